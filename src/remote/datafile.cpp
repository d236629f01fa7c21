#include "data/datacontext.h"
#include "remote/datafile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "core/dispatcher.h"
#include "core/session.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "remote/protectedfiles.h"
#include "remote/remotecommon.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/yieldloop.h"

namespace qz {

namespace {

// How much of a statement or a database message a refusal or log line shows.
constexpr int kReasonChars = 200;
// How much of the database's own message the error log keeps: all of it but
// a value of the file of megabytes (PostgreSQL repeats the failing row).
constexpr int kEngineLogChars = 2000;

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

// One data file being read and loaded, a run of lines at a time, on the
// caller's transaction.
struct DataFileRun {
  explicit DataFileRun(bool skip) : reader(file), skipFileDate(skip) {}
  Status open(const QString& localPath) {
    file.setFileName(localPath);
    if (!file.open(QIODevice::ReadOnly)) return Status::Error(file.errorString());
    return Status::Ok();
  }
  // Loads lines until the end of the file (*atEnd), maxLines lines or maxMs
  // (no bound when maxLines is 0). A failure stops at its line (place).
  Status load(Database& db, int maxLines, qint64 maxMs, bool* atEnd);

  QFile file;
  LineReader reader;
  bool skipFileDate;
  bool ended = false;
  QString table, columns;
  QStringList columnNames;
  QSet<QString> dateCols;  // SQLite keeps dates as text: only these are rewritten
  int lineNo = 0;
  DataFilePlace place;

 private:
  bool read(QString* out) {
    if (!reader.next(out)) return false;
    place.line = ++lineNo;
    return true;
  }
  // The database refused the current line's statement.
  Status refused(const Status& st) {
    place.engine = st.message();
    const QString first = st.message().section(QLatin1Char('\n'), 0, 0).trimmed();
    return Status::Error(QStringLiteral("資料庫拒絕此行(第%1行): ").arg(place.line) + clipped(first));
  }
  // The file ended (or could not be read further).
  Status end(bool* atEnd) {
    ended = *atEnd = true;
    if (reader.tooLong) {
      place.line = lineNo + 1;
      return Status::Error(QStringLiteral("資料行超過%1位元組(第%2行)").arg(LineReader::kMaxLine).arg(place.line));
    }
    if (reader.error) return Status::Error(file.errorString());
    return Status::Ok();
  }
};

Status DataFileRun::load(Database& db, int maxLines, qint64 maxMs, bool* atEnd) {
  *atEnd = ended;
  if (ended) return Status::Ok();
  QElapsedTimer spent;
  spent.start();
  QString line;
  for (int n = 0; maxLines <= 0 || (n < maxLines && spent.nsecsElapsed() < maxMs * 1000000); ++n) {
    if (!read(&line)) return end(atEnd);
    if (skipFileDate && line.startsWith(QLatin1String("FILEDATE"))) continue;
    if (line.startsWith(QLatin1String("TABLECSV"))) {
      table = line.mid(9).trimmed();
      if (!isSqlName(table))
        return Status::Error(QStringLiteral("資料表名稱錯誤(第%1行):").arg(place.line) + clipped(table));
      place.sql = QStringLiteral("Delete from ") + table;
      if (const Status st = db.exec(place.sql); !st) return refused(st);
      // The column line; an empty one ends the load as the end of the file would.
      QString cols;
      if (!read(&cols) || cols.isEmpty()) return end(atEnd);
      columnNames = cols.split(QLatin1Char(','));
      for (const QString& c : std::as_const(columnNames))
        if (!isSqlName(c)) return Status::Error(QStringLiteral("欄位名稱錯誤(第%1行):").arg(place.line) + clipped(c));
      columns = cols;
      dateCols = db.engineIsSqlite() ? sqliteDateColumns(db, table) : QSet<QString>();
      continue;
    }
    QStringList values;
    const QStringList raws = line.split(QLatin1Char(','));
    for (qsizetype c = 0; c < raws.size(); ++c) {
      QString v;
      const bool dateColumn = c < columnNames.size() && dateCols.contains(columnNames[c].trimmed().toUpper());
      if (!valueSql(raws[c], dateColumn, &v))
        return Status::Error(QStringLiteral("資料值格式錯誤(第%1行):").arg(place.line) + clipped(raws[c]));
      values << v;
    }
    place.sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + columns + QStringLiteral(" ) ") +
                QStringLiteral(" Values ( ") + values.join(QLatin1Char(',')) + QStringLiteral(" ) ");
    if (table.isEmpty()) return Status::Error(QStringLiteral("TABLECSV之前不可有資料行(第%1行)").arg(place.line));
    if (const Status st = db.exec(place.sql); !st) return refused(st);
  }
  return Status::Ok();
}

}  // namespace

Status loadDataFile(DataContext& ctx, const QString& localPath, bool skipFileDate, DataFilePlace* place) {
  QZ_ASSERT_LOOP_THREAD();
  DataFileRun run(skipFileDate);
  Status st = run.open(localPath);
  Database& db = ctx.storeDb;
  if (st) st = db.beginTrans();
  if (st) {
    bool atEnd = false;
    st = run.load(db, 0, 0, &atEnd);
    if (st) st = db.commitTrans();
    if (!st) db.rollbackTrans();
  }
  if (place) *place = run.place;
  return st;
}

struct DataFileLoads::Job {
  explicit Job(DataContext& c) : ctx(c), run(false) {}
  DataContext& ctx;
  DataFileRun run;
  Done done;
};

void DataFileLoads::start(DataContext& ctx, const QString& localPath, Done done) {
  QZ_ASSERT_LOOP_THREAD();
  auto job = std::make_shared<Job>(ctx);
  job->done = std::move(done);
  if (const Status opened = job->run.open(localPath); !opened) {
    if (job->done) job->done(opened, job->run.place);
    return;
  }
  waiting_.enqueue(std::move(job));
  next();
}

void DataFileLoads::next() {
  if (running_ || waiting_.isEmpty()) return;
  running_ = waiting_.dequeue();
  std::weak_ptr<bool> alive = alive_;
  runAfterWaitingEvents(nullptr, [this, alive] {
    if (!alive.expired()) slice();
  });
}

void DataFileLoads::slice() {
  Job& job = *running_;
  Database& db = job.ctx.storeDb;
  std::weak_ptr<bool> alive = alive_;
  auto again = [this, alive](int ms) {
    QTimer::singleShot(ms, [this, alive] {
      if (!alive.expired()) slice();
    });
  };
  // Another routine's transaction (none should be open between events):
  // wait for it rather than load into it.
  if (db.inTransaction()) {
    again(10);
    return;
  }
  const bool savepoints = db.statementSavepoints();
  db.setStatementSavepoints(true);
  bool atEnd = false;
  // Each slice's commit does not wait for the disk; the whole file is synced
  // once at its end, before anyone is told.
  Status loaded = db.beginTransNoWait();
  if (loaded) {
    loaded = job.run.load(db, kSliceLines, kSliceMs, &atEnd);
    // A failing line ends the load; what the slice did before it stays, as
    // the earlier slices do.
    if (const Status committed = db.commitTrans(); !committed) {
      db.rollbackTrans();
      if (loaded) loaded = committed;
    }
  }
  db.setStatementSavepoints(savepoints);
  if (loaded && !atEnd) {
    runAfterWaitingEvents(nullptr, [this, alive] {
      if (!alive.expired()) slice();
    });
    return;
  }
  // What was committed stays (also after a failing line): on the disk before the outcome is told.
  if (const Status synced = db.syncCommitted(); !synced && loaded) loaded = synced;
  const std::shared_ptr<Job> finished = std::move(running_);
  running_.reset();
  if (finished->done) finished->done(loaded, finished->run.place);
  if (!alive.expired()) next();
}

bool LoadStoreMenu(DataContext& ctx, const QString& localPath) {
  QZ_ASSERT_LOOP_THREAD();
  if (!FileExists(localPath)) return false;
  DataFilePlace at;
  const Status r = loadDataFile(ctx, localPath, true, &at);
  if (!r.ok()) {
    ctx.logs.ShowErrLog(
        QStringLiteral("LoadStoreMenu:") + QStringLiteral("資料行數:") + QString::number(at.line), 5,
        clipped(r.message(), kReasonChars) +
            (at.engine.isEmpty() ? QString() : QStringLiteral(" ") + clipped(at.engine, kEngineLogChars)) +
            (at.sql.isEmpty() ? QString() : QStringLiteral(" SQL:") + clipped(at.sql, kReasonChars)));
    return false;
  }
  WriteAPLog(ctx, ctx.globals.programName, QStringLiteral("StoreMenu"), QStringLiteral("載入分店共用資料檔OK"));
  return true;
}

Status MsgUPDDAT(DataContext& ctx, DataFileLoads& loads, Service& sv, Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("fmDIRIre_MsgUPDDAT");
  return guarded(ctx.logs, label, true, [&] {
    const QString path = r.body.mid(6).trimmed();
    QString local;
    if (!ctx.paths.toLocal(path, &local) || !FileExists(local)) { return Status::Error(QStringLiteral("檔案不存在")); }
    // The loaded file is deleted afterwards: never one the service runs on.
    if (!protectedReason(ctx, local).isEmpty()) return Status::Error(protectedRefusal(path));
    DataContext* cx = &ctx;
    Service* svp = &sv;
    QPointer<Session> sp(&s);
    const quint64 gen = s.generation();
    s.hold();
    loads.start(ctx, local, [cx, svp, sp, gen, r, local, label](const Status& res, const DataFilePlace& at) {
      QString reply;
      if (!res.ok()) {
        // A statement or a database message may carry a whole value of the file.
        const QString why = clipped(res.message(), kReasonChars);
        // The log has the database's whole message with its line.
        const QString logged =
            at.engine.isEmpty() ? why : QStringLiteral("第%1行: ").arg(at.line) + clipped(at.engine, kEngineLogChars);
        cx->logs.WriteErrLog(label + QStringLiteral(". SQL:") + clipped(at.sql, kReasonChars), 5, logged);
        reply = Dispatcher::reply(r, QStringLiteral("25"), why);
      } else {
        WriteAPLog(*cx, cx->globals.programName, QStringLiteral("UPDMenu"),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        reply = okReply(*svp, QStringLiteral("UPDDAT"), QStringLiteral("成功更新資料庫"));
        // Gone before the answer: a terminal that is told may look at once.
        QFile::remove(local);
      }
      if (sp && sp->generation() == gen) {
        sp->send(reply);
        sp->resume();
      }
    });
    return Status::Ok();
  });
}

}  // namespace qz
