#include "data/xxtables.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "data/orderstore.h"
#include "util/cp950.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

namespace {

// A text as QuotStr writes it, bound.
QVariant quotedValue(const QString& v) { return orderstore::textValue(v); }

QString fieldText(const QSqlQuery& q, const QString& name) {
  const int i = q.record().indexOf(name);
  if (i < 0) return QString();
  return dbText(q.value(i));
}

}  // namespace

bool getParamValue(DataContext& ctx, const QString& id, QString& value) {
  Database& db = ctx.storeDb;
  const bool pg = ctx.dialect.isPg();
  const Result<QSqlQuery*> got = db.runCached(pg ? QStringLiteral("Select *  from xxPARAM WHERE upper(ParamID) = ?")
                                                 : QStringLiteral("Select *  from xxPARAM WHERE ParamID = ?"),
                                              {quotedValue(pg ? id.toUpper() : id)});
  if (!got) {
    ctx.logs.WriteErrLog(QStringLiteral("getParamValue"), 5, got.message());
    return false;
  }
  QSqlQuery& q = **got;
  const bool found = q.next();
  if (found) value = fieldText(q, QStringLiteral("ParamValue"));
  q.finish();
  if (!found) return false;
  return !value.isEmpty();
}

bool getParamRow(DataContext& ctx, const QString& id, QString& value) {
  // getParamValue leaves the value alone when there is no row.
  const QString noRow(QChar(0x01));
  QString v = noRow;
  const bool set = getParamValue(ctx, id, v);
  if (!set && v == noRow) return false;
  value = set ? v : QString();
  return true;
}

bool SetParamValue(DataContext& ctx, const QString& id, const QString& value) {
  Database& db = ctx.storeDb;
  const QString now = ctx.dialect.serverNow.isEmpty() ? QStringLiteral("getDate()") : ctx.dialect.serverNow;
  // Ids compare without case (PostgreSQL compares text with case).
  const bool pg = ctx.dialect.isPg();
  const Result<QSqlQuery*> updated =
      db.runCached(QStringLiteral("Update xxPARAM  Set ParamValue = ? , UpdDate = ") + now +
                       (pg ? QStringLiteral(" WHERE upper(ParamID) = ?") : QStringLiteral(" WHERE ParamID = ?")),
                   {quotedValue(value), quotedValue(pg ? id.toUpper() : id)});
  if (!updated) {
    ctx.logs.WriteErrLog(QStringLiteral("SetParamValue"), 5, updated.message());
    return false;
  }
  const int rows = (*updated)->numRowsAffected();
  (*updated)->finish();
  if (rows >= 1) return true;
  const Result<QSqlQuery*> inserted = db.runCached(
      QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue, FileDate)  VALUES ( ? , ? , ") + now + QLatin1Char(')'),
      {quotedValue(id), quotedValue(value)});
  if (!inserted) {
    ctx.logs.WriteErrLog(QStringLiteral("SetParamValue"), 5, inserted.message());
    return false;
  }
  const int added = (*inserted)->numRowsAffected();
  (*inserted)->finish();
  return added != 0;
}

namespace {

QString rawText(const QSqlQuery& q, const QString& name) {
  const int i = q.record().indexOf(name);
  return i < 0 ? QString() : q.value(i).toString();
}

ParamRecord paramFrom(const QSqlQuery& q) {
  return {rawText(q, QStringLiteral("ParamID")), rawText(q, QStringLiteral("ParamValue")),
          rawText(q, QStringLiteral("Remark"))};
}

CodeRecord codeFrom(const QSqlQuery& q) {
  return {rawText(q, QStringLiteral("Code")), rawText(q, QStringLiteral("Dscp")), rawText(q, QStringLiteral("Remark"))};
}

// The first row of a cached statement, or nullopt.
template <typename T, typename Read>
Result<std::optional<T>> firstOf(Database& db, const QString& sql, const QVariantList& values, Read read) {
  const Result<QSqlQuery*> q = db.runCached(sql, values);
  if (!q) return q.status();
  std::optional<T> out;
  if ((*q)->next()) out = read(**q);
  (*q)->finish();
  return out;
}

}  // namespace

Result<std::optional<ParamRecord>> readParamUpper(Database& db, const QString& idUpper) {
  return firstOf<ParamRecord>(db, QStringLiteral("Select * From xxPARAM Where upper(ParamID) = ?"),
                              {quotedValue(idUpper)}, paramFrom);
}

Result<std::optional<ParamRecord>> readParam(DataContext& ctx, const QString& id) {
  const bool pg = ctx.dialect.isPg();
  return firstOf<ParamRecord>(ctx.storeDb,
                              pg ? QStringLiteral("Select *  from xxPARAM WHERE upper(ParamID) = ?")
                                 : QStringLiteral("Select *  from xxPARAM WHERE ParamID = ?"),
                              {quotedValue(pg ? id.toUpper() : id)}, paramFrom);
}

Result<QList<CodeRecord>> readCodes(Database& db, const QString& codeType) {
  const Result<QSqlQuery*> q = db.runCached(
      QStringLiteral("select code , Dscp  , Remark from xxcode  where codetype = ?"), {quotedValue(codeType)});
  if (!q) return q.status();
  QList<CodeRecord> out;
  while ((*q)->next())
    out << CodeRecord{(*q)->value(0).toString(), (*q)->value(1).toString(), (*q)->value(2).toString()};
  (*q)->finish();
  return out;
}

Result<std::optional<CodeRecord>> findCodeByDscp(Database& db, const QString& codeType, const QString& dscp,
                                                 bool withLike) {
  return firstOf<CodeRecord>(db,
                             withLike ? QStringLiteral("Select * From xxCode Where CodeType = ?  And Dscp Like ?")
                                      : QStringLiteral("Select * From xxCODE Where CodeType = ? And Dscp = ?"),
                             {quotedValue(codeType), quotedValue(dscp)}, codeFrom);
}

bool getCodeDscp(DataContext& ctx, const QString& codeType, const QString& code, QString& dscp, QString* remark) {
  const bool pg = ctx.dialect.isPg();
  const Result<QSqlQuery*> got =
      ctx.storeDb.runCached(pg ? QStringLiteral("Select *  from xxCODE  WHERE upper(CodeType) = ?   AND Code = ?")
                               : QStringLiteral("Select *  from xxCODE  WHERE CodeType = ?   AND Code = ?"),
                            {quotedValue(pg ? codeType.toUpper() : codeType), quotedValue(code)});
  if (!got) {
    ctx.logs.WriteErrLog(QStringLiteral("getCodeDscp"), 5, got.message());
    return false;
  }
  QSqlQuery& q = **got;
  const bool found = q.next();
  if (found) {
    dscp = fieldText(q, QStringLiteral("Dscp"));
    if (remark) *remark = fieldText(q, QStringLiteral("Remark"));
  }
  q.finish();
  return found;
}

void WriteAPLog(DataContext& ctx, const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark) {
  const GlobalSettings& g = ctx.globals;
  const QString now = ctx.dialect.serverNow.isEmpty() ? QStringLiteral("getDate()") : ctx.dialect.serverNow;
  QVariantList values{quotedValue(g.userId), quotedValue(g.computerName), quotedValue(progId), quotedValue(actionId),
                      quotedValue(message)};
  if (remark) values << quotedValue(*remark);
  const QString sql = QStringLiteral("INSERT INTO xxAPLOG ( UserID, LoginWS, ProgID, ActionID, LogMsg, ") +
                      (remark ? QStringLiteral("Remark, ") : QString()) +
                      QStringLiteral("FileDate ) VALUES ( ?, ?, ?, ?, ?, ") +
                      (remark ? QStringLiteral("?, ") : QString()) + now + QStringLiteral(") ");
  const Result<QSqlQuery*> q = ctx.storeDb.runCached(sql, values);
  if (!q) {
    ctx.logs.WriteErrLog(QStringLiteral("WriteAPLog"), 5, q.message());
    return;
  }
  (*q)->finish();
}

QString noText(const QString& noBy, qint64 number) {
  if (number <= 999) return noBy + QLatin1Char('-') + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
  return noBy + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------- numbering

namespace {

// The next number of the pair inside the current transaction: raise NoNext,
// or create the row handing out 1.
Result<qint64> takeNumber(Database& db, const QString& serverNow, const QString& noCode, const QString& noBy) {
  const QString now = serverNow.isEmpty() ? QStringLiteral("getDate()") : serverNow;
  Result<QSqlQuery*> q = db.runCached(QStringLiteral("UPDATE xxNO SET NoNext = NoNext + 1, UpdDate = ") + now +
                                          QStringLiteral(" WHERE NoCode = ? AND NoBy = ?"),
                                      {noCode, noBy});
  if (!q) return q.status();
  const int rows = (*q)->numRowsAffected();
  (*q)->finish();
  if (rows <= 0) {
    q = db.runCached(QStringLiteral("INSERT INTO xxNO (NoCode, NoBy, NoNext, FileDate, UpdDate) VALUES (?, ?, 2, ") +
                         now + QStringLiteral(", ") + now + QLatin1Char(')'),
                     {noCode, noBy});
    if (!q) return q.status();
    (*q)->finish();
    return qint64(1);
  }
  q = db.runCached(QStringLiteral("SELECT NoNext - 1 FROM xxNO WHERE NoCode = ? AND NoBy = ?"), {noCode, noBy});
  if (!q) return q.status();
  const bool found = (*q)->next();
  const qint64 n = found ? (*q)->value(0).toLongLong() : 0;
  (*q)->finish();
  if (!found) return Status::Error(QStringLiteral("xxNO row vanished"));
  return n;
}

// Runs takeNumber in its own transaction, or in a savepoint of the caller's.
Result<qint64> numberInTransaction(Database& db, const QString& serverNow, const QString& noCode, const QString& noBy) {
  const bool own = !db.inTransaction();
  if (Status begun = own ? db.beginTrans() : db.exec(QStringLiteral("SAVEPOINT qz_getno")); !begun) return begun;
  const Result<qint64> n = takeNumber(db, serverNow, noCode, noBy);
  if (!n) {
    if (own) db.rollbackTrans();
    else {
      // Undoing the number's statements only; the caller's transaction goes on.
      db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT qz_getno")).ignore();
      db.exec(QStringLiteral("RELEASE SAVEPOINT qz_getno")).ignore();
    }
    return n;
  }
  if (Status ended = own ? db.commitTrans() : db.exec(QStringLiteral("RELEASE SAVEPOINT qz_getno")); !ended) {
    if (own) db.rollbackTrans();
    return ended;
  }
  return n;
}

Status getNoPg(Database& db, const QString& noCode, const QString& noBy, qint64& number, QString& text) {
  const Result<QSqlQuery*> got =
      db.runCached(QStringLiteral("Select * From getnonext( ?, ? )"), {quotedValue(noCode), quotedValue(noBy)});
  if (!got) return got.status();
  QSqlQuery& q = **got;
  if (!q.next()) {
    q.finish();
    return Status::Error(QStringLiteral("getnonext returned no row"));
  }
  number = q.value(q.record().indexOf(QStringLiteral("pnonext"))).toLongLong();
  text = fieldText(q, QStringLiteral("pnonextstr"));
  q.finish();
  return Status::Ok();
}

}  // namespace

Result<DocNumber> getNoNext(DataContext& ctx, const QString& noCode, const QString& noBy) {
  Database& db = ctx.storeDb;
  QString err;
  qint64 n = -1;
  QString t;
  if (db.engineIsSqlite()) {
    const Result<qint64> got = numberInTransaction(db, ctx.dialect.serverNow, noCode, noBy);
    if (got) {
      n = *got;
      t = noText(noBy, n);
    } else {
      err = got.message();
    }
  } else if (db.engineIsPg()) {
    if (const Status st = getNoPg(db, noCode, noBy, n, t); !st) {
      n = -1;
      err = st.message();
    }
  } else {
    // SQL Server: the store's stored procedure, outputs @pNoStr and @pNoNext.
    QSqlQuery q;
    const Status st = db.execPrepared(q,
                                      QStringLiteral("SET NOCOUNT ON; DECLARE @s varchar(40), @n int; "
                                                     "EXEC getNoNext ?, ?, @pNoStr = @s OUTPUT, @pNoNext = @n OUTPUT; "
                                                     "SELECT @n AS pNoNext, @s AS pNoStr"),
                                      {noCode, noBy});
    if (st && q.next()) {
      n = q.value(0).toLongLong();
      t = q.value(1).toString();
    } else {
      err = st.message().isEmpty() ? QStringLiteral("getNoNext returned nothing") : st.message();
    }
  }
  if (n < 0) {
    ctx.logs.WriteErrLog(QStringLiteral("getNoNext"), 5, err);
    return Status::Database(err);
  }
  return DocNumber{n, t};
}

Result<DocNumber> getNoMDB(DataContext& ctx, const QString& noCode, const QString& noBy) {
  const Result<qint64> n = numberInTransaction(ctx.storeDb, ctx.dialect.serverNow, noCode, noBy);
  if (!n) {
    ctx.logs.WriteErrLog(QStringLiteral("getNoMDB"), 5, n.message());
    return Status::Database(n.message());
  }
  return DocNumber{*n, noText(noBy, *n)};
}

Result<DocNumber> getXXNo(DataContext& ctx, const QString& noCode, const QString& noBy) {
  const Dialect& d = ctx.dialect;
  const QString prog = ctx.globals.programName;
  const QString pair = QStringLiteral("NoCode:") + noCode + QStringLiteral("/NoBy:") + noBy;
  if (d.serverNow != QLatin1String("now()")) {
    Result<DocNumber> got = getNoNext(ctx, noCode, noBy);
    if (!got) {
      const QString failure = QStringLiteral("SQL編號程序錯誤-") + pair;
      WriteAPLog(ctx, prog, QStringLiteral("getNoNext"), failure);
      return Status::Database(failure);
    }
    return got;
  }
  if (d.dateQuote == QLatin1String("#")) {
    Result<DocNumber> got = getNoMDB(ctx, noCode, noBy);
    if (!got) {
      const QString failure = QStringLiteral("編號程序錯誤-") + pair;
      WriteAPLog(ctx, prog, QStringLiteral("getNoMDB"), failure);
      return Status::Database(failure);
    }
    return got;
  }
  qint64 n = 0;
  QString t;
  Database& db = ctx.storeDb;
  Status st;
  if (db.engineIsPg()) {
    st = getNoPg(db, noCode, noBy, n, t);
  } else {
    // "now()" with "'" on a store that has no getnonext (an SQLite store after a
    // headquarters answer changed the values): our own numbering.
    const Result<qint64> got = numberInTransaction(db, ctx.dialect.serverNow, noCode, noBy);
    st = got.status();
    if (got) {
      n = *got;
      t = noText(noBy, n);
    }
  }
  if (!st) {
    if (!st.message().isEmpty()) ctx.logs.WriteErrLog(QStringLiteral("basADODB_getXXNo"), 5, st.message());
    const QString failure = QStringLiteral("編號程序錯誤-") + pair;
    WriteAPLog(ctx, prog, QStringLiteral("getNo_PGSQL"), failure);
    return Status::Database(failure);
  }
  return DocNumber{n, t};
}

// ---------------------------------------------------------------- LoadText2DB

QString sqliteDateLiteral(const QString& field) {
  if ((field.size() != 12 && field.size() != 21) || !field.startsWith(QLatin1Char('\'')) ||
      !field.endsWith(QLatin1Char('\'')))
    return field;
  bool isDate = false;
  toDateTime(Unquote(field), &isDate);
  if (!isDate) return field;
  QString f = field;
  return f.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QSet<QString> sqliteDateColumns(Database& conn, const QString& table) {
  QSet<QString> out;
  if (!isSqlName(table)) return out;
  QSqlQuery q = conn.newQuery();
  if (!conn.query(q, QStringLiteral("PRAGMA table_info(") + table.trimmed() + QLatin1Char(')'))) return out;
  while (q.next()) {
    const QString type = q.value(2).toString().toUpper();
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
      out.insert(q.value(1).toString().toUpper());
  }
  return out;
}

bool isSqlLiteral(const QString& field) {
  static const QRegularExpression kNumber(QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?\\s*$"));
  static const QRegularExpression kText(QStringLiteral("^\\s*[Nn]?'([^']|'')*'\\s*$"));
  static const QRegularExpression kNull(QStringLiteral("^\\s*NULL\\s*$"), QRegularExpression::CaseInsensitiveOption);
  return kNull.match(field).hasMatch() || kNumber.match(field).hasMatch() || kText.match(field).hasMatch();
}

bool isSqlName(const QString& name) {
  static const QRegularExpression kName(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?\\s*$"));
  static const QRegularExpression kBracketed(QStringLiteral("^\\s*\\[[^\\]]+\\]\\s*$"));
  return kName.match(name).hasMatch() || kBracketed.match(name).hasMatch();
}

bool LoadText2DB(DataContext& ctx, const QString& path, const QString& table, Database& conn, qint64& lineCount,
                 qint64& errorCount) {
  errorCount = 0;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    ctx.logs.WriteErrLog(QStringLiteral("LoadText2DB"), 53,
                         QStringLiteral("cannot open ") + path + QStringLiteral(": ") + f.errorString());
    return false;
  }
  const QString all = fromCp950(f.readAll());
  f.close();
  QStringList lines = all.split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  // A line break at the very end does not start another line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) {
    lineCount = 0;
    return true;
  }
  if (!isSqlName(table)) {
    ctx.logs.WriteErrLog(QStringLiteral("LoadText2DB"), 5, QStringLiteral("資料表名稱錯誤:") + clipped(table));
    return false;
  }
  QStringList cols = lines.first().split(QLatin1Char(','));
  for (QString& c : cols) {
    c = Unquote(c.trimmed());
    if (!isSqlName(c)) {
      ctx.logs.WriteErrLog(QStringLiteral("LoadText2DB"), 5, QStringLiteral("欄位名稱錯誤:") + clipped(c));
      return false;
    }
  }
  const QString colList = cols.join(QLatin1Char(','));
  const bool sqlite = ctx.dialect.isSqlite();
  const QSet<QString> dateCols = sqlite ? sqliteDateColumns(conn, table) : QSet<QString>();
  qint64 n = 0;
  for (qsizetype li = 1; li < lines.size(); ++li) {
    const QString& line = lines.at(li);
    ++n;
    QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() != cols.size()) {
      ctx.logs.WriteLog(QStringLiteral("行號:") + QString::number(n) + QStringLiteral("欄位數不符,") + line);
      ++errorCount;
      continue;
    }
    bool literal = true;
    for (qsizetype c = 0; c < fields.size(); ++c) {
      QString& fld = fields[c];
      if (fld.isEmpty()) fld = QStringLiteral("NULL");
      if (fld.startsWith(QLatin1Char('#'))) fld.replace(QLatin1Char('#'), QLatin1Char('\''));
      if (dateCols.contains(cols[c].toUpper())) fld = sqliteDateLiteral(fld);
      literal = literal && isSqlLiteral(fld);
    }
    if (!literal) {
      // Only plain values are loaded: a field that is an expression or more SQL is refused.
      ctx.logs.WriteLog(QStringLiteral("行號:") + QString::number(n) + QStringLiteral("欄位值不合格式,") + line);
      ++errorCount;
      continue;
    }
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ") + colList +
                        QStringLiteral(" ) ") + QStringLiteral(" Values ( ") + fields.join(QLatin1Char(',')) +
                        QStringLiteral(" ) ");
    if (const Status st = conn.exec(sql); !st) {
      ctx.logs.WriteLog(line);
      ctx.logs.WriteLog(sql);
      if (!st.message().isEmpty()) ctx.logs.WriteLog(st.message());
      ++errorCount;
    }
  }
  lineCount = n;
  return true;
}

QString IDMSG(DataContext& ctx, const QString& id, const std::optional<QString>&, const std::optional<QString>&,
              const std::optional<QString>&) {
  ctx.logs.WriteErrLog(QStringLiteral("IDMSG"), 91,
                       QStringLiteral("no message database is open (message id ") + id + QLatin1Char(')'));
  return QString();
}

// ---------------------------------------------------------------- queue tables

void CheckTable(DataContext& ctx) {
  Database& db = ctx.storeDb;
  if (db.exec(QStringLiteral("Select  * from KYR_SendBuf ") + QStringLiteral(" Where 1 <> 1 "))) return;
  QString sql;
  if (db.engineIsSqlite()) {
    sql = QStringLiteral(
        "CREATE TABLE KYR_SendBuf (RNo INTEGER PRIMARY KEY AUTOINCREMENT, MsgType varchar(12), "
        "SendMsg varchar(200), SendTime datetime NULL, filedate datetime NULL)");
  } else if (db.engineIsPg()) {
    sql = QStringLiteral(
        "CREATE TABLE KYR_SendBuf (RNo SERIAL PRIMARY KEY, MsgType varchar(12), SendMsg varchar(200), "
        "SendTime timestamp NULL, filedate timestamp NULL)");
  } else {
    sql = QStringLiteral("  CREATE TABLE KYR_SendBuf (") + QStringLiteral("    RNo int IDENTITY (1, 1) NOT NULL ,") +
          QStringLiteral("    MsgType varchar (12)  ,") + QStringLiteral("    SendMsg varchar (200)  ,") +
          QStringLiteral("    SendTime datetime NULL  ,") + QStringLiteral("    filedate datetime NULL ") +
          QStringLiteral(" CONSTRAINT [PKey_KYR_SendBuf] PRIMARY KEY ([RNo]) )");
  }
  db.exec(sql).ignore();  // errors are ignored
}

void CheckTable_SendBuf(DataContext& ctx) {
  Database& db = ctx.storeDb;
  if (db.exec(QStringLiteral("Select  * from KYRSendBuf ") + QStringLiteral(" Where 1 <> 1 "))) return;
  QString sql;
  if (db.engineIsSqlite()) {
    sql = QStringLiteral(
        "CREATE TABLE KYRSendBuf (RNo INTEGER PRIMARY KEY AUTOINCREMENT, ServType varchar(20), "
        "MsgType varchar(12), SendMsg varchar(500), Remark varchar(40), F1 varchar(40), F2 varchar(40), "
        "SendTime datetime NULL, filedate datetime NULL)");
  } else if (db.engineIsPg()) {
    sql = QStringLiteral(
        "CREATE TABLE KYRSendBuf (RNo SERIAL PRIMARY KEY, ServType varchar(20), MsgType varchar(12), "
        "SendMsg varchar(500), Remark varchar(40), F1 varchar(40), F2 varchar(40), "
        "SendTime timestamp NULL, filedate timestamp NULL)");
  } else {
    sql = QStringLiteral("  CREATE TABLE KYRSendBuf (") + QStringLiteral("    RNo int IDENTITY (1, 1) NOT NULL ,") +
          QStringLiteral("    ServType varchar (20)  ,") + QStringLiteral("    MsgType varchar (12)  ,") +
          QStringLiteral("    SendMsg nvarchar (500)  ,") + QStringLiteral("    Remark nvarchar (40)  ,") +
          QStringLiteral("    F1 nvarchar (40)  ,") + QStringLiteral("    F2 nvarchar (40)  ,") +
          QStringLiteral("    SendTime datetime NULL  ,") + QStringLiteral("    filedate datetime NULL ") +
          QStringLiteral(" CONSTRAINT [PKey_KYR_SendBuf] PRIMARY KEY ([RNo]) )");
  }
  db.exec(sql).ignore();  // errors are ignored
}

}  // namespace qz
