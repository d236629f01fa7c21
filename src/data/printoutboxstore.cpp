/*
 * Keeps the PRINTOUTBOX table on the store connection. ensurePrintOutboxTable makes it or adds its
 * missing column, and insertPrintOutbox adds a row and reads back the new RNo. readPrintOutbox
 * returns every row, and removePrintOutboxRows deletes a list of them in a transaction of its own.
 * Only the key column and the commit setting differ by dialect.
 */
#include "data/printoutboxstore.h"

#include <QSqlQuery>
#include <QStringList>

#include "data/database.h"

namespace qz {

namespace {

// The key column is the only dialect-dependent part: SERIAL on PostgreSQL, IDENTITY(1,1) on SQL
// Server, AUTOINCREMENT on any other engine.
QString createSql(const Dialect& d) {
  QString id = QStringLiteral("RNo INTEGER PRIMARY KEY AUTOINCREMENT");
  if (d.isPg()) id = QStringLiteral("RNo SERIAL PRIMARY KEY");
  else if (d.isMsSql()) id = QStringLiteral("RNo INT IDENTITY(1,1) PRIMARY KEY");
  return QStringLiteral("CREATE TABLE PRINTOUTBOX (") + id +
         QStringLiteral(
             ", Kind VARCHAR(1) NOT NULL, OrderPID VARCHAR(30), OrderTime VARCHAR(10), TblName VARCHAR(20),"
             " TblSeq INTEGER, TblType VARCHAR(20), AreaNo INTEGER, TblNo INTEGER, NewOrder INTEGER,"
             " BusinessDate VARCHAR(10), Printer VARCHAR(60), Numbers VARCHAR(200))");
}

}  // namespace

Status ensurePrintOutboxTable(Database& db, const Dialect& d) {
  // WHERE 1 = 0 reads no rows, so each probe only tests whether the table, and then its Numbers
  // column, can be read.
  if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTOUTBOX WHERE 1 = 0"))) {
    // A table made by an earlier version keeps no numbers: add the column.
    if (db.scalar(QStringLiteral("SELECT COUNT(Numbers) FROM PRINTOUTBOX WHERE 1 = 0"))) return Status::Ok();
    return db.exec(QStringLiteral("ALTER TABLE PRINTOUTBOX ADD Numbers VARCHAR(200)"));
  }
  return db.exec(createSql(d));
}

// The record's raw values are bound, not the orderstore forms; newOrder becomes 1 or 0 for the
// INTEGER column.
Result<long long> insertPrintOutbox(Database& db, const Dialect& d, const PrintOutboxRecord& r) {
  const Result<QSqlQuery*> st = db.runCached(
      QStringLiteral("INSERT INTO PRINTOUTBOX (Kind, OrderPID, OrderTime, TblName, TblSeq, TblType, AreaNo, TblNo, "
                     "NewOrder, BusinessDate, Printer, Numbers) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {r.kind, r.orderPID, r.orderTime, r.tblName, r.tblSeq, r.tblType, r.areaNo, r.tblNo, r.newOrder ? 1 : 0,
       r.businessDate, r.printer, r.numbers});
  if (!st) return st.status();
  (*st)->finish();
  // The insert's query is finished before the new-row-id query runs on the same connection. No
  // row, or a null value, from that query becomes an error.
  const Result<QSqlQuery*> id = db.runCached(d.newRowIdSql);
  if (!id) return id.status();
  const QVariant v = (*id)->next() ? (*id)->value(0) : QVariant();
  (*id)->finish();
  if (!v.isValid() || v.isNull()) return Status::Error(QStringLiteral("no new row id"));
  return v.toLongLong();
}

Result<QList<PrintOutboxRecord>> readPrintOutbox(Database& db) {
  QSqlQuery q = db.newQuery();
  const Status st =
      db.query(q, QStringLiteral("SELECT RNo, Kind, OrderPID, OrderTime, TblName, TblSeq, TblType, AreaNo, TblNo, "
                                 "NewOrder, BusinessDate, Printer, Numbers FROM PRINTOUTBOX ORDER BY RNo"));
  if (!st) return st;
  QList<PrintOutboxRecord> rows;
  while (q.next()) {
    PrintOutboxRecord r;
    // Columns are read by position, in the SELECT's order. A null number reads as 0, and NewOrder
    // is true for any non-zero value.
    r.rno = q.value(0).toLongLong();
    r.kind = q.value(1).toString().trimmed();
    r.orderPID = q.value(2).toString().trimmed();
    r.orderTime = q.value(3).toString().trimmed();
    r.tblName = q.value(4).toString().trimmed();
    r.tblSeq = q.value(5).toLongLong();
    r.tblType = q.value(6).toString().trimmed();
    r.areaNo = q.value(7).toLongLong();
    r.tblNo = q.value(8).toLongLong();
    r.newOrder = q.value(9).toInt() != 0;
    r.businessDate = q.value(10).toString().trimmed();
    r.printer = q.value(11).toString().trimmed();
    r.numbers = q.value(12).toString().trimmed();
    rows << r;
  }
  return rows;
}

Status removePrintOutboxRows(Database& db, const Dialect& d, const QList<long long>& rnos) {
  // Bound in groups: every engine takes this many values in one statement.
  constexpr qsizetype kGroup = 500;
  // An empty rnos list still begins and commits an empty transaction. SET LOCAL lasts only until
  // the current transaction ends, so it has to follow the begin.
  Status st = db.beginTransNoSync();
  if (st && d.isPg()) st = db.exec(QStringLiteral("SET LOCAL synchronous_commit TO OFF"));
  // Each group is one DELETE with one placeholder per RNo. For example, 1200 rows give groups
  // 0–499, 500–999 and 1000–1199, three statements. A failing group stops the loop.
  for (qsizetype from = 0; st && from < rnos.size(); from += kGroup) {
    QStringList marks;
    QVariantList values;
    for (qsizetype i = from; i < rnos.size() && i < from + kGroup; ++i) {
      marks << QStringLiteral("?");
      values << rnos.at(i);
    }
    QSqlQuery q;
    st = db.execPrepared(
        q, QStringLiteral("DELETE FROM PRINTOUTBOX WHERE RNo IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
        values);
  }
  if (st) st = db.commitTrans();
  // A failed begin, DELETE or commit rolls back what was deleted so far, and that failure is
  // returned.
  if (!st) db.rollbackTrans();
  return st;
}

}  // namespace qz
