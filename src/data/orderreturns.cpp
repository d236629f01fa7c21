/*
 * Runs the QRYODR and RTNODR statements on the connection's cached queries through db.runCached,
 * binding values with textValue, numberValue and dateValue. Each function reads what it needs and
 * then calls finish(), which tells the driver no more rows will be fetched until the statement is
 * run again. orderLinesTotal and setOrderAmount share kOrderOfItsDay, so the summed lines and the
 * updated header belong to the same open order of one OrderDate.
 */
#include "data/orderreturns.h"

#include <QSqlQuery>

#include "data/database.h"
#include "util/dbvalue.h"

namespace qz {
namespace orderstore {

namespace {

// The order's own day only: an order id repeats every business day.
const char kOrderOfItsDay[] = " WHERE OPDate is NULL    AND OrderPID = ?   AND OrderDate = ?";

}  // namespace

// Returned as raw records. Lines whose ORDERH row is missing also pass, because the left join
// leaves h.BillTime NULL.
Result<QList<QSqlRecord>> unbilledTableLines(Database& db, const SqlDialect& d, const QString& tblName,
                                             const QVariant& businessDate) {
  const Result<QSqlQuery*> q = db.runCached(
      QStringLiteral(
          "Select i.Rno , i.TblName , i.TypeNo , i.ItemName , i.ItemType ,   i.Price , i.Qty , i.Amt , "
          "i.PriceType , i.PriceCap ,i.POSID ,  i.DelMark , i.ItemCode , i.RefKPType , i.Remark ,i.orderPID "
          "From OrderI i   left join orderH h on ( i.orderDate = h.orderdate And i.orderPID = h.orderpid ) "
          "Where ( h.BillTime = '' or h.BillTime is null)    And i.TblName = ?   And ( i.opdate is null or i.opdate = "
          "?) Order by i.orderpid , i.Filedate , i.listNO "),
      {textValue(tblName), dateValue(d.dateQuote, businessDate)});
  if (!q) return q.status();
  QList<QSqlRecord> out;
  while ((*q)->next()) out << (*q)->record();
  (*q)->finish();
  return out;
}

Result<QSqlRecord> orderLine(Database& db, long long rno) {
  const Result<QSqlQuery*> q = db.runCached(QStringLiteral("Select * from OrderI Where Rno = ?"), {rno});
  if (!q) return q.status();
  // An empty QSqlRecord stands for no row, which isEmpty() reports.
  QSqlRecord rec = (*q)->next() ? (*q)->record() : QSqlRecord();
  (*q)->finish();
  return rec;
}

// returned is already text, and textValue trims its spaces before binding; the UPDDate expression
// is joined into the SQL text.
Status setReturnedQty(Database& db, const SqlDialect& d, long long rno, const QString& returned, bool stamp) {
  QString sql = QStringLiteral("update Orderi set DelMark =  ?");
  if (stamp) sql += QStringLiteral(" , UPDDate = ") + d.serverNow;
  sql += QStringLiteral(" Where RNo = ?");
  const Result<QSqlQuery*> q = db.runCached(sql, {textValue(returned), rno});
  if (!q) return q.status();
  (*q)->finish();
  return Status::Ok();
}

Result<double> orderLinesTotal(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate) {
  const Result<QSqlQuery*> q =
      db.runCached(QStringLiteral("Select Sum(Amt) as OrderAmt From OrderI ") + QLatin1String(kOrderOfItsDay),
                   {textValue(orderPID), dateValue(d.dateQuote, orderDate)});
  if (!q) return q.status();
  // Gives 0 when the query returns no row; a NULL sum still goes through dbNumber.
  const double total = (*q)->next() ? dbNumber((*q)->value(0)) : 0;
  (*q)->finish();
  return total;
}

Status setOrderAmount(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate,
                      double amount) {
  const Result<QSqlQuery*> q =
      db.runCached(QStringLiteral("Update OrderH Set OrderAmt = ?") + QLatin1String(kOrderOfItsDay),
                   {numberValue(amount), textValue(orderPID), dateValue(d.dateQuote, orderDate)});
  if (!q) return q.status();
  (*q)->finish();
  return Status::Ok();
}

}  // namespace orderstore
}  // namespace qz
