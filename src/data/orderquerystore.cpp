/*
 * Runs the order query and line-return statements through db.execPrepared, with a fresh QSqlQuery
 * for each call and every value bound through orderstore's textValue, numberValue and dateValue. A
 * table's unbilled lines come back as OpenOrderLine values, and orderIFromRecord maps one ORDERI
 * row into an OrderIRecord. The ORDERI sum and the ORDERH update share kOrderOfDay, so both
 * address the open order of one business day.
 */
#include "data/orderquerystore.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "data/database.h"
#include "data/orderstore.h"
#include "data/records.h"
#include "util/dbvalue.h"

namespace qz {
namespace orderquerystore {

namespace {

// Numeric columns go through recordNumber and are then cast to long long, so a fractional RNo or
// TblSeq is truncated. OrderPID is the only column trimmed, and OrderDate stays a QVariant so a
// NULL date survives.
OrderIRecord orderIFromRecord(const QSqlRecord& r) {
  auto t = [&r](const char* c) { return recordText(r, c); };
  auto n = [&r](const char* c) { return recordNumber(r, c); };
  OrderIRecord i;
  i.rno = static_cast<long long>(n("RNo"));
  i.orderPID = t("OrderPID").trimmed();
  i.orderDate = recordValue(r, "OrderDate");
  i.orderTime = t("OrderTime");
  i.tblName = t("TblName");
  i.tblSeq = static_cast<long long>(n("TblSeq"));
  i.typeNo = static_cast<long long>(n("TypeNo"));
  i.listNo = static_cast<long long>(n("ListNo"));
  i.itemName = t("ItemName");
  i.itemType = t("ItemType");
  i.price = n("Price");
  i.qty = n("Qty");
  i.amt = n("Amt");
  i.priceType = t("PriceType");
  i.priceCap = t("PriceCap");
  i.kport = t("KPort");
  i.posId = t("POSID");
  i.delMark = t("DelMark");
  i.kpMark = t("KPMark");
  i.remark = t("Remark");
  i.itemCode = t("ItemCode");
  i.orderUserId = t("OrderUserID");
  i.refCheckNo = t("RefCheckNo");
  i.refKPType = t("RefKPType");
  i.servType = t("ServType");
  i.ksMark = t("KSMark");
  i.storeId = t("StoreID");
  return i;
}

// The order's own day only: an order id repeats every business day.
const QString kOrderOfDay = QStringLiteral(" WHERE OPDate is NULL    AND OrderPID = ?   AND OrderDate = ?");

}  // namespace

// Must keep the same order as the select in openLinesOfTable and its fields array; changing one
// order without the others shifts every column of the answer.
QVariantList OpenOrderLine::columns() const {
  return {rno,       tblName,  typeNo, itemName, itemType, price,     qty,    amt,
          priceType, priceCap, posId,  delMark,  itemCode, refKPType, remark, orderPID};
}

// The left join keeps lines whose ORDERH row is missing, and h.BillTime is then NULL, so those
// lines count as unbilled too; lines with no OPDate or with the given business date qualify.
Result<QList<OpenOrderLine>> openLinesOfTable(Database& db, const QString& dateQuote, const QString& tblName,
                                              const QVariant& businessDate) {
  QSqlQuery q;
  const Status st = db.execPrepared(
      q,
      QStringLiteral("Select i.Rno , i.TblName , i.TypeNo , i.ItemName , i.ItemType ,   i.Price , i.Qty , i.Amt , "
                     "i.PriceType , i.PriceCap ,i.POSID ,  i.DelMark , i.ItemCode , i.RefKPType , i.Remark ,i.orderPID "
                     "From OrderI i   left join orderH h on ( i.orderDate = h.orderdate And i.orderPID = h.orderpid ) "
                     "Where ( h.BillTime = '' or h.BillTime is null)    And i.TblName = ?"
                     "   And ( i.opdate is null or i.opdate = ?) Order by i.orderpid , i.Filedate , i.listNO "),
      {orderstore::textValue(tblName), orderstore::dateValue(dateQuote, businessDate)});
  if (!st) return st;
  QList<OpenOrderLine> lines;
  while (q.next()) {
    OpenOrderLine l;
    QVariant* fields[] = {&l.rno,      &l.tblName,   &l.typeNo,    &l.itemName, &l.itemType, &l.price,
                          &l.qty,      &l.amt,       &l.priceType, &l.priceCap, &l.posId,    &l.delMark,
                          &l.itemCode, &l.refKPType, &l.remark,    &l.orderPID};
    // Copies by position: index c is the c-th selected column, so the 16 here must match both the
    // select list and the fields array.
    for (int c = 0; c < 16; ++c) *fields[c] = q.value(c);
    lines << l;
  }
  return lines;
}

Result<std::optional<OrderIRecord>> orderLine(Database& db, long long rno) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, QStringLiteral("Select * from OrderI Where Rno = ?"), {rno}); !st) return st;
  // No row gives an empty optional rather than an error; only a failed statement returns a Status.
  if (!q.next()) return std::optional<OrderIRecord>();
  return std::optional<OrderIRecord>(orderIFromRecord(q.record()));
}

// serverNow is joined into the SQL text as the dialect's expression, so the server evaluates it;
// the returned quantity is bound as numberText's text, trimmed of spaces by textValue.
Status setReturnedQty(Database& db, const QString& serverNow, long long rno, double returned, bool stampUpdDate) {
  QString sql = QStringLiteral("update Orderi set DelMark = ?");
  if (stampUpdDate) sql += QStringLiteral(" , UPDDate = ") + serverNow;
  sql += QStringLiteral(" Where RNo = ?");
  QSqlQuery q;
  return db.execPrepared(q, sql, {orderstore::textValue(numberText(returned)), rno});
}

Result<double> orderLinesTotal(Database& db, const QString& dateQuote, const QString& orderPID,
                               const QVariant& orderDate) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, QStringLiteral("Select Sum(Amt) as OrderAmt From OrderI ") + kOrderOfDay,
                                        {orderstore::textValue(orderPID), orderstore::dateValue(dateQuote, orderDate)});
      !st)
    return st;
  // SUM over no matching lines yields NULL, and a missing row passes an invalid QVariant; both go
  // through dbNumber, which decides the number returned.
  return dbNumber(q.next() ? q.value(0) : QVariant());
}

Status setOrderAmount(Database& db, const QString& dateQuote, const QString& orderPID, const QVariant& orderDate,
                      double amount) {
  QSqlQuery q;
  // Values bind in placeholder order: the amount for OrderAmt first, then the OrderPID and
  // OrderDate of kOrderOfDay.
  return db.execPrepared(
      q, QStringLiteral("Update OrderH Set OrderAmt = ?") + kOrderOfDay,
      {orderstore::numberValue(amount), orderstore::textValue(orderPID), orderstore::dateValue(dateQuote, orderDate)});
}

}  // namespace orderquerystore
}  // namespace qz
