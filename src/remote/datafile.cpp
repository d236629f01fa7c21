#include "data/datacontext.h"
#include "remote/datafile.h"

#include <QDateTime>
#include <QFile>

#include "core/session.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "remote/protectedfiles.h"
#include "remote/remotecommon.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/paths.h"

namespace qz {

namespace {

// One value of a data line as the SQL text it stands for; false when it is
// not a single literal.
bool valueSql(const QString& raw, bool dateColumn, QString* out) {
  QString v = raw;
  if (v.isEmpty()) {
    *out = QStringLiteral("NULL");
    return true;
  }
  // Text values are written between "#" marks in the file.
  if (v.startsWith(QLatin1Char('#'))) v.replace(QLatin1Char('#'), QLatin1Char('\''));
  if (!isSqlLiteral(v)) return false;
  *out = dateColumn ? sqliteDateLiteral(v) : v;
  return true;
}

}  // namespace

namespace {

// Reads a data file one line at a time (CP950, CR LF or LF), so a large file
// is never held whole; a line longer than kMaxLine fails the load.
class LineReader {
 public:
  static constexpr qint64 kMaxLine = 4 * 1024 * 1024;
  explicit LineReader(QFile& f) : f_(f) {}
  // False at the end of the file or on a fault (tooLong / error tell which).
  bool next(QString* line) {
    if (f_.atEnd()) return false;
    QByteArray b = f_.readLine(kMaxLine + 1);
    if (b.isEmpty() && !f_.atEnd()) {
      error = true;
      return false;
    }
    if (b.size() > kMaxLine && !b.endsWith('\n')) {
      tooLong = true;
      return false;
    }
    if (b.endsWith('\n')) b.chop(1);
    if (b.endsWith('\r')) b.chop(1);
    *line = fromCp950(b);
    return true;
  }
  bool tooLong = false;
  bool error = false;

 private:
  QFile& f_;
};

}  // namespace

Status loadDataFile(DataContext& ctx, const QString& localPath, bool skipFileDate, DataFilePlace* place) {
  DataFilePlace scratch;
  DataFilePlace& res = place ? *place : scratch;
  res = DataFilePlace();
  QFile f(localPath);
  if (!f.open(QIODevice::ReadOnly)) return Status::Error(f.errorString());
  LineReader reader(f);

  Database& db = ctx.storeDb;
  if (Status begun = db.beginTrans(); !begun) return begun;
  auto failed = [&](const QString& why) {
    db.rollbackTrans();
    return Status::Error(why);
  };
  QString table, columns, line;
  QStringList columnNames;
  QSet<QString> dateCols;  // SQLite keeps dates as text: only these are rewritten
  int lineNo = 0;
  auto read = [&](QString* out) {
    if (!reader.next(out)) return false;
    res.line = ++lineNo;
    return true;
  };
  while (read(&line)) {
    if (skipFileDate && line.startsWith(QLatin1String("FILEDATE"))) continue;
    if (line.startsWith(QLatin1String("TABLECSV"))) {
      table = line.mid(9).trimmed();
      if (!isSqlName(table)) return failed(QStringLiteral("not a table name: ") + table);
      res.sql = QStringLiteral("Delete from ") + table;
      if (const Status st = db.exec(res.sql); !st) return failed(st.message());
      // The column line; an empty one ends the load as the end of the file would.
      QString cols;
      if (!read(&cols) || cols.isEmpty()) break;
      columnNames = cols.split(QLatin1Char(','));
      for (const QString& c : std::as_const(columnNames))
        if (!isSqlName(c)) return failed(QStringLiteral("not a column name: ") + c);
      columns = cols;
      dateCols = db.engineIsSqlite() ? sqliteDateColumns(db, table) : QSet<QString>();
      continue;
    }
    QStringList values;
    const QStringList raws = line.split(QLatin1Char(','));
    for (qsizetype c = 0; c < raws.size(); ++c) {
      QString v;
      const bool dateColumn = c < columnNames.size() && dateCols.contains(columnNames[c].trimmed().toUpper());
      if (!valueSql(raws[c], dateColumn, &v)) return failed(QStringLiteral("not an SQL value: ") + raws[c]);
      values << v;
    }
    res.sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + columns + QStringLiteral(" ) ") +
              QStringLiteral(" Values ( ") + values.join(QLatin1Char(',')) + QStringLiteral(" ) ");
    if (table.isEmpty()) return failed(QStringLiteral("data line before TABLECSV"));
    if (const Status st = db.exec(res.sql); !st) return failed(st.message());
  }
  if (reader.tooLong) {
    res.line = lineNo + 1;
    return failed(QStringLiteral("line longer than %1 bytes").arg(LineReader::kMaxLine));
  }
  if (reader.error) return failed(f.errorString());
  if (const Status st = db.commitTrans(); !st) return failed(st.message());
  return Status::Ok();
}

bool LoadStoreMenu(DataContext& ctx, const QString& localPath) {
  try {
    if (!FileExists(localPath)) return false;
    DataFilePlace at;
    const Status r = loadDataFile(ctx, localPath, true, &at);
    if (!r.ok()) {
      ctx.logs.ShowErrLog(QStringLiteral("LoadStoreMenu:") + QStringLiteral("資料行數:") + QString::number(at.line), 5,
                          r.message() + (at.sql.isEmpty() ? QString() : QStringLiteral(" SQL:") + at.sql));
      return false;
    }
    WriteAPLog(ctx, ctx.globals.programName, QStringLiteral("StoreMenu"), QStringLiteral("載入分店共用資料檔OK"));
    return true;
  } catch (const std::exception& ex) {
    ctx.logs.ShowErrLog(QStringLiteral("LoadStoreMenu:") + QStringLiteral("資料行數:0"), 5, QString::fromUtf8(ex.what()));
    return false;
  }
}

Status MsgUPDDAT(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  return guarded(ctx.logs, QStringLiteral("fmDIRIre_MsgUPDDAT"), true, [&] {
    const QString path = r.body.mid(6).trimmed();
    QString local;
    if (!ctx.paths.toLocal(path, &local) || !FileExists(local)) { return Status::Error(QStringLiteral("檔案不存在")); }
    // The loaded file is deleted afterwards: never one the service runs on.
    if (!protectedReason(ctx, local).isEmpty()) return Status::Error(protectedRefusal(path));
    DataFilePlace at;
    const Status res = loadDataFile(ctx, local, false, &at);
    if (!res.ok()) {
      ctx.logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgUPDDAT") + QStringLiteral(". SQL:") + at.sql, 5, res.message());
      return Status::Error(res.message());
    }
    WriteAPLog(ctx, ctx.globals.programName, QStringLiteral("UPDMenu"),
               QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    s.send(okReply(sv, QStringLiteral("UPDDAT"), QStringLiteral("成功更新資料庫")));
    QFile::remove(local);
    return Status::Ok();
  });
}

}  // namespace qz
