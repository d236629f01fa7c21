/*
 * Adds PO_H and PO_I rows and runs the order-number statements of the advance-order tables, each
 * through the connection's statement cache with its values bound. The inserts list their columns
 * in the same order as sqlAddPoH and sqlAddPoI of rowtexts.cpp. Each field is converted by the
 * matching rule: textValue for QuotStr, numberValue for numberText, dateValue for QuotDate. That
 * match keeps a bound row identical to one written as literal text, so a change to a column list
 * belongs in both places.
 */
#include "data/postore.h"

#include <QSqlQuery>

#include "data/boundrows.h"
#include "data/database.h"

namespace qz {
namespace postore {

namespace {

using orderstore::dateValue;
using orderstore::numberValue;
using orderstore::textValue;

// The shared readers over the connection's cached statements.
constexpr auto* run = &boundrows::none;

}  // namespace

// There are 33 placeholders for the first 33 columns. FileDate takes the dialect's server-now
// expression, spliced into the text because it is an expression, not a value. The SQL text then
// depends only on the dialect, so every header reuses one cached statement.
Status insertPoH(Database& db, const SqlDialect& d, const PoHRecord& h) {
  const QString sql =
      QStringLiteral(
          "INSERT INTO PO_H (SourceID, OrderType, OrderNo, OrderDate, AreaCode, CustName, VIPNo, Addr, "
          "TEL1, TEL2, UBNo, INVCustName, INVType, PayType, ShipDate, ShipTime, ShipCustName, ShipAddr, "
          "ShipTerm, ShipTEL1, ShipTEL2, Discount, MiscAmt, Amt, Remark, INVMark, ClearMark, Status, "
          "PayedAmt, POSID, UserID, UpdUserID, StoreID, FileDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ") +
      d.serverNow + QLatin1Char(')');
  // There is one value per placeholder, in column order. OrderDate and ShipDate go through
  // dateValue with the dialect's quote, MiscAmt, Amt and PayedAmt through numberValue, and every
  // other field through textValue.
  const QVariantList v{textValue(h.sourceId),
                       textValue(h.orderType),
                       textValue(h.orderNo),
                       dateValue(d.dateQuote, h.orderDate),
                       textValue(h.areaCode),
                       textValue(h.custName),
                       textValue(h.vipNo),
                       textValue(h.addr),
                       textValue(h.tel1),
                       textValue(h.tel2),
                       textValue(h.ubNo),
                       textValue(h.invCustName),
                       textValue(h.invType),
                       textValue(h.payType),
                       dateValue(d.dateQuote, h.shipDate),
                       textValue(h.shipTime),
                       textValue(h.shipCustName),
                       textValue(h.shipAddr),
                       textValue(h.shipTerm),
                       textValue(h.shipTel1),
                       textValue(h.shipTel2),
                       textValue(h.discount),
                       numberValue(h.miscAmt),
                       numberValue(h.amt),
                       textValue(h.remark),
                       textValue(h.invMark),
                       textValue(h.clearMark),
                       textValue(h.status),
                       numberValue(h.payedAmt),
                       textValue(h.posId),
                       textValue(h.userId),
                       textValue(h.updUserId),
                       textValue(h.storeId)};
  // Nothing is read back; the new row's RNo is left to the caller's new-row-id query.
  return run(db, sql, v);
}

// There are 26 placeholders, then the server-now expression for FileDate, as in insertPoH.
Status insertPoI(Database& db, const SqlDialect& d, const PoIRecord& i) {
  const QString sql =
      QStringLiteral(
          "INSERT INTO PO_I (SourceID, OrderType, OrderNo, OrderDate, AreaCode, ShipDate, ShipTime, PayType, "
          "ListNo, TypeNo, TypeName, ItemName, Price, PriceType, PriceCap, Qty, Amt, KPType, ItemType, ItemCode, "
          "DelMark, Remark, POSID, UserID, UpdUserID, StoreID, FileDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ") +
      d.serverNow + QLatin1Char(')');
  // ListNo and TypeNo are whole numbers in the record but go through numberValue, which takes a
  // double, like the other numeric columns; the two dates use dateValue.
  const QVariantList v{textValue(i.sourceId),
                       textValue(i.orderType),
                       textValue(i.orderNo),
                       dateValue(d.dateQuote, i.orderDate),
                       textValue(i.areaCode),
                       dateValue(d.dateQuote, i.shipDate),
                       textValue(i.shipTime),
                       textValue(i.payType),
                       numberValue(static_cast<double>(i.listNo)),
                       numberValue(static_cast<double>(i.typeNo)),
                       textValue(i.typeName),
                       textValue(i.itemName),
                       numberValue(i.price),
                       textValue(i.priceType),
                       textValue(i.priceCap),
                       numberValue(i.qty),
                       numberValue(i.amt),
                       textValue(i.kpType),
                       textValue(i.itemType),
                       textValue(i.itemCode),
                       textValue(i.delMark),
                       textValue(i.remark),
                       textValue(i.posId),
                       textValue(i.userId),
                       textValue(i.updUserId),
                       textValue(i.storeId)};
  return run(db, sql, v);
}

Result<bool> orderStored(Database& db, const QString& orderNo) {
  const Result<QSqlQuery*> q =
      db.runCached(QStringLiteral("Select OrderNo From PO_H Where OrderNo = ?"), {textValue(orderNo)});
  if (!q) return q.status();
  // runCached hands back the cached query itself; finish() ends its fetch so the statement's next
  // run starts clean.
  const bool found = (*q)->next();
  (*q)->finish();
  return found;
}

Status deleteOrderLines(Database& db, const QString& orderNo) {
  return run(db, QStringLiteral("Delete from po_i where orderno = ?"), {textValue(orderNo)});
}

// The NULL test is needed because <> on NULL is not true; an order already marked picked up keeps
// its status.
Status markShipped(Database& db, const QString& orderNo) {
  return run(db,
             QStringLiteral("Update po_h set Status = '已出貨' where orderno = ? and (Status is null or Status <> "
                            "'已取貨')"),
             {textValue(orderNo)});
}

}  // namespace postore
}  // namespace qz
