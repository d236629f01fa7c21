/*
 * Builds the store menu for two requests. MsgDDMENU checks the file name and the folder, removes
 * any old file, and has GenDDMenu append one block per menu table: a TABLECSV_ line, then
 * SaveRST2CSV's column line and value lines, in CP950 with CR LF. Each column's declared SQLite
 * type, or else its value type, decides whether values are written as quoted text, quoted dates,
 * plain numbers or raw text. MsgDownLoadMenu first checks that categories exist, then gives one
 * bound statement to a row stream that sends rows as the terminal's session drains.
 */
#include "hq/menudist.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "data/database.h"
#include "data/menustore_dist.h"
#include "platform/pathmapper.h"
#include "remote/rowstream.h"
#include "util/cp950.h"
#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/offloop.h"
#include "util/paths.h"
#include "util/text.h"

namespace qz::hq {

namespace {

// How a column's values are written in a table data file.
enum class Kind { Text, Date, Number, Other };

// The checks run in order, so date or time wins first and text beats number. Example: VARCHAR(20)
// is Text, DECIMAL(10,2) Number, DATETIME Date, BLOB Other.
Kind kindOfDeclared(const QString& declared) {
  const QString u = declared.toUpper();
  if (u.contains(QLatin1String("DATE")) || u.contains(QLatin1String("TIME"))) return Kind::Date;
  for (const char* t : {"CHAR", "CLOB", "TEXT", "STRING"})
    if (u.contains(QLatin1String(t))) return Kind::Text;
  for (const char* n : {"INT", "DEC", "NUM", "REAL", "FLOA", "DOUB", "MONEY", "CURRENCY"})
    if (u.contains(QLatin1String(n))) return Kind::Number;
  return Kind::Other;
}

// This is used when no SQLite statement can be reached, and it maps every integer and floating
// type to Number.
Kind kindOfMeta(int typeId) {
  switch (typeId) {
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return Kind::Date;
    case QMetaType::QString:
    case QMetaType::QChar:
      return Kind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return Kind::Number;
    default:
      return Kind::Other;
  }
}

// The column kinds of q, which is on its first row. SQLite reports the
// declared column types only through its own statement: the driver's value
// types say nothing of dates, and an expression column goes by its value.
QList<Kind> columnKinds(const QSqlQuery& q) {
  QList<Kind> kinds;
  const QSqlRecord rec = q.record();
  sqlite3_stmt* st = nullptr;
  const QVariant h = q.result() ? q.result()->handle() : QVariant();
  // The handle is read as a statement pointer only when its type name says so; with any other
  // driver, each column goes by kindOfMeta.
  if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
    st = *static_cast<sqlite3_stmt* const*>(h.constData());
  for (int i = 0; i < rec.count(); ++i) {
    if (!st) {
      kinds << kindOfMeta(rec.field(i).metaType().id());
      continue;
    }
    // An expression column has no declared type, so the current row's value type decides, and a
    // NULL there gives Other.
    const char* decl = sqlite3_column_decltype(st, i);
    if (decl && *decl) {
      kinds << kindOfDeclared(QString::fromUtf8(decl));
      continue;
    }
    const int t = sqlite3_column_type(st, i);
    kinds << (t == SQLITE_INTEGER || t == SQLITE_FLOAT ? Kind::Number : t == SQLITE_TEXT ? Kind::Text : Kind::Other);
  }
  return kinds;
}

// A date or time is written quoted as yyyy/MM/dd HH:mm:ss; a QDate becomes that day at 00:00:00.
QString dateText(const QVariant& v) {
  static const QString fmt = QStringLiteral("yyyy/MM/dd HH:mm:ss");
  switch (v.typeId()) {
    case QMetaType::QDateTime:
      return QuotStr(v.toDateTime().toString(fmt));
    case QMetaType::QDate:
      return QuotStr(v.toDate().startOfDay().toString(fmt));
    case QMetaType::QTime:
      // A time of day alone is a date-time on day zero of the date system.
      return QuotStr(QDateTime(QDate(1899, 12, 30), v.toTime()).toString(fmt));
    default:
      break;
  }
  // Other values, such as text in a date column, are parsed with toDateTime; text that does not
  // parse is quoted as it stands.
  const QString text = dbText(v);
  bool ok = false;
  const QDateTime dt = toDateTime(text, &ok);
  return QuotStr(ok ? dt.toString(fmt) : text);
}

QString valueText(const QVariant& v, Kind k) {
  switch (k) {
    case Kind::Text:
      return QuotStr(dbText(v));
    case Kind::Date:
      // An empty or NULL date is written as the bare word NULL, unquoted.
      if (v.isNull() || dbText(v).isEmpty()) return QStringLiteral("NULL");
      return dateText(v);
    case Kind::Number:
      // A NULL number is written as 0, never as NULL.
      return numberText(v.isNull() ? 0.0 : dbNumber(v));
    case Kind::Other:
      break;
  }
  return dbText(v);
}

// PostgreSQL folds unquoted names to lower case; the file keeps the spelling
// of the select list.
QString columnName(const QSqlQuery& q, int i) {
  const QString n = q.record().fieldName(i);
  // Only an all-lower-case name is looked up in the query text; a name with any capital is kept.
  return n == n.toLower() ? restoreNameCase(n, q.lastQuery()) : n;
}

}  // namespace

MenuDistribution::MenuDistribution(Database& db, Logs& logs, const PathMapper& paths, Values values, Param param)
    : db_(db), logs_(logs), paths_(paths), values_(std::move(values)), param_(std::move(param)) {}

bool MenuDistribution::SaveRST2CSV(QSqlQuery& q, const QString& localPath, bool append, const QString& table,
                                   QString* refusal) {
  QZ_ASSERT_LOOP_THREAD();
  // Accepts a query already on a row or moves it to its first; with no rows the file is never
  // opened.
  if (!q.isValid() && !q.next()) return false;
  QFile f(localPath);
  if (!f.open(append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate))) {
    logs_.ShowErrLog(QStringLiteral("SaveRST2CSV"), 75, f.errorString() + QStringLiteral(": ") + localPath);
    return false;
  }
  const QList<Kind> kinds = columnKinds(q);
  const int n = static_cast<int>(kinds.size());
  // A leading row id is the store's own numbering: it never travels.
  const int first = n > 0 && q.record().fieldName(0).compare(QLatin1String("RNo"), Qt::CaseInsensitive) == 0 ? 1 : 0;
  QString line;
  for (int i = first; i < n; ++i) {
    if (i > first) line += QLatin1Char(',');
    line += columnName(q, i);
  }
  // The names are joined by commas and written unquoted.
  bool ok = f.write(toCp950(line + QLatin1String("\r\n"))) >= 0;
  qint64 row = 0;
  // Each pass writes the current row before advancing, so the row the query starts on comes first;
  // the loop ends when next() or a write fails.
  while (ok) {
    line.clear();
    ++row;
    for (int i = first; i < n; ++i) {
      if (i > first) line += QLatin1Char(',');
      const QString value = valueText(q.value(i), kinds[i]);
      // The file has no escape for its separators: a value holding one would
      // make a file its loader refuses. Nothing is written for such a table.
      if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        const QString why = table + QStringLiteral(" 第") + QString::number(row) + QStringLiteral("筆 欄位") +
                            columnName(q, i) + QStringLiteral(" 含有逗號或換行");
        logs_.WriteErrLog(QStringLiteral("SaveRST2CSV"), 5, why + QStringLiteral(": ") + value);
        if (refusal) *refusal = why;
        // When called from GenDDMenu, its failure path removes the partly written file.
        f.close();
        return false;
      }
      line += value;
    }
    line += QLatin1String("\r\n");
    ok = f.write(toCp950(line)) >= 0;
    if (!q.next()) break;
  }
  // next() returns false both at the end and on an error; lastError tells the two apart.
  if (ok && q.lastError().isValid()) {
    logs_.ShowErrLog(QStringLiteral("SaveRST2CSV"), 5, q.lastError().text());
    return false;
  }
  // Flushing and the error check after close report write failures that QFile buffered past
  // write().
  if (ok) ok = f.flush();
  if (!ok) {
    logs_.ShowErrLog(QStringLiteral("SaveRST2CSV"), 75, f.errorString() + QStringLiteral(": ") + localPath);
    return false;
  }
  f.close();
  if (f.error() != QFileDevice::NoError) {
    logs_.ShowErrLog(QStringLiteral("SaveRST2CSV"), 75, f.errorString() + QStringLiteral(": ") + localPath);
    return false;
  }
  return true;
}

bool MenuDistribution::GenDDMenu(const QString& localPath, const QString& mode, QString* refusal) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("fmDIRIre_GenDDMenu");
  const bool full = mode == QLatin1String("F");
  // A file that could not be written whole is not left for anyone to load.
  auto failed = [&](const QString& why) {
    if (!why.isEmpty()) logs_.WriteErrLog(label, 5, why);
    QFile::remove(localPath);
    return false;
  };
  // Blocks are written in the list's order; in full mode the first table is the table areas.
  const QStringList tables = menudist::menuFileTables(full);
  for (qsizetype t = 0; t < tables.size(); ++t) {
    const QString& table = tables[t];
    QSqlQuery q;
    if (const Status st = menudist::selectMenuFileTable(db_, table, q); !st) return failed(st.message());
    // A table without rows writes no block, not even its TABLECSV_ line.
    if (!q.next()) {
      if (q.lastError().isValid()) return failed(q.lastError().text());
      // Nothing of this call is in the file yet, so there is nothing to remove.
      if (full && t == 0) return false;  // full mode needs the table areas
      continue;
    }
    // The TABLECSV_ line is flushed and the file closed before SaveRST2CSV reopens it to append,
    // so the header stays ahead of the rows.
    QFile f(localPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) ||
        f.write(toCp950(QStringLiteral("TABLECSV_") + table + QLatin1String("\r\n"))) < 0 || !f.flush())
      return failed(f.errorString() + QStringLiteral(": ") + localPath);
    f.close();
    // The reason is left empty because SaveRST2CSV has already logged its own failure.
    if (!SaveRST2CSV(q, localPath, true, table, refusal)) return failed(QString());
  }
  return true;
}

Status MenuDistribution::MsgDDMENU(Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("fmDIRIre_MsgDDMENU");
  // Parameters start after six characters. Example: "DDMENU D:\MENU,Y,F" gives folder D:\MENU,
  // per-store Y, mode F.
  const QStringList params = r.body.mid(6).trimmed().split(QLatin1Char(','));
  if (params.size() < 2) { return Status::Error(QStringLiteral("參數錯誤")); }
  const QString dir = params[0].trimmed();
  const QString perStore = params[1].toUpper().trimmed();
  const QString mode = params.size() > 2 ? params[2].toUpper().trimmed() : QString();
  QString localDir;
  if (!paths_.toLocal(dir, &localDir)) return Status::Error(dir + QStringLiteral("無法建立"));
  const MenuDistValues v = values_();
  const QString storeId = param_(QStringLiteral("StoreID"));
  QString name = QStringLiteral("DDMENU");
  // Example: flag Y with StoreID 12 names the file DDMENU_12.txt; flag N or an empty StoreID gives
  // DDMENU.txt.
  if (perStore == QLatin1String("Y") && !storeId.isEmpty()) name += QLatin1Char('_') + storeId;
  name += QStringLiteral(".txt");
  // The store number comes from a table terminals can write: it names a
  // file in the folder, never a path.
  if (!PathMapper::isPlainName(name) || name.contains(QLatin1Char(':'))) {
    logs_.WriteLog(QStringLiteral("DDMENU 檔名不是單純的檔案名稱:") + name);
    return Status::Error(QStringLiteral("檔名不是單純的檔案名稱:") + name);
  }
  QString local;
  if (!paths_.toLocalIn(dir, name, &local)) { return Status::Error(dir + QStringLiteral("無法建立")); }
  if (refuseTarget) {
    // Both the folder and the file are checked, and a refusal names the target in the requester's
    // path form.
    for (const QString& target : {localDir, local}) {
      if (refuseTarget(target).isEmpty()) continue;
      const QString win = target == local ? AddTrailingChar(dir, QLatin1Char('\\')) + name : dir;
      logs_.WriteLog(QStringLiteral("DDMENU 受保護的系統檔案, 不可更改:") + win);
      return Status::Error(QStringLiteral("受保護的系統檔案, 不可更改:") + win);
    }
  }
  if (!QDir().mkpath(localDir)) return Status::Error(dir + QStringLiteral("無法建立"));
  // An old file goes first because GenDDMenu only appends.
  if (QFileInfo::exists(local) && !QFile::remove(local)) {
    logs_.WriteErrLog(label, 75, QStringLiteral("無法刪除檔案: ") + local);
    return Status::Error(QString());
  }
  QString refusal;
  if (!GenDDMenu(local, mode, &refusal)) {
    return Status::Error(QStringLiteral("無法產生DDMENU檔") +
                         (refusal.isEmpty() ? QString() : QStringLiteral(": ") + refusal));
  }
  // The reply names the requester's folder with a trailing backslash plus the file name, never the
  // local path.
  s.send(buildReply(v.apid, QStringLiteral("DDMENU"), QStringLiteral("00"),
                    AddTrailingChar(dir, QLatin1Char('\\')) + name));
  return Status::Ok();
}

Status MenuDistribution::MsgDownLoadMenu(Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("fmDIRIre_MsgDownLoadMenu");
  const MenuDistValues v = values_();
  const Result<long long> categories = menudist::categoryCount(db_);
  // A failed count is logged with its cause and answered with an empty text; a zero count has a
  // refusal of its own.
  if (!categories) {
    logs_.WriteErrLog(label, 5, categories.message());
    return Status::Error(QString());
  }
  if (*categories <= 0) { return Status::Error(QStringLiteral("未設定產品類別檔")); }
  // One statement for the whole answer, read as the socket drains.
  const menudist::BoundStatement list = menudist::categoryItemList(v.loadKPType);
  RowStreamSpec spec;
  spec.header = v.apid + QStringLiteral("DLMenu00000000");
  spec.names = {QStringLiteral("類別號"), QStringLiteral("類別名稱"), QStringLiteral("排序號"),
                QStringLiteral("產品名稱")};
  spec.countWhenEmpty = true;
  spec.errLabel = label;
  spec.log = &logs_;
  // A failure during streaming is answered with the request's own system id and type and code 28,
  // whatever the error text.
  spec.failReply = [r](const QString&) { return buildReply(r.sysId, r.type, QStringLiteral("28"), QString()); };
  if (v.debug) {
    const QString trace = paths_.programDir() + QStringLiteral("/KYRTCP.LOG");
    Logs* logs = &logs_;
    // With debug on, each sent row is traced to KYRTCP.LOG in the program folder with a ';' end,
    // and the total as RECORD_n.
    spec.rowSink = [logs, trace](const QString& row) { logs->WriteLog(row + QLatin1Char(';'), trace); };
    spec.onComplete = [logs, trace](qint64 n) {
      logs->WriteLog(QStringLiteral("RECORD_") + QString::number(n), trace);
    };
  }
  // Ok means only that streaming started; the rows go out later as the session drains.
  if (const Status started = startRowStream(s, db_, list.sql, list.values, std::move(spec)); !started) {
    logs_.WriteErrLog(label, 5, started.message());
    return Status::Error(QString());
  }
  return Status::Ok();
}

}  // namespace qz::hq
