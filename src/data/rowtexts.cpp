/*
 * Writes the INSERT statements of ORDERH, ORDERI, PO_H and PO_I as literal SQL text. Each field
 * becomes its literal: QuotStr for texts, numberText for numbers, QuotDate with the dialect's
 * quote for dates. The literals are joined with commas in column-list order, with the server-now
 * expression last for FileDate. The bound statements of postore.cpp follow the same column order
 * and conversions, so both forms store the same row.
 */
#include "data/rowtexts.h"

#include <QStringList>

#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

// There are 21 columns and 21 values. OPDate is NULL, CheckNo, BillTime and StoreID are empty
// texts, the four CustCount columns are 0, and ServID and UserID both take servId.
QString sqlAddOrderH(const OrderHRecord& h, const QString& serverNow, const QString& dateQuote) {
  const QStringList v = {
      QStringLiteral("NULL"), QuotStr(h.orderPID),     QuotDate(dateQuote, h.orderDate),
      numberText(h.areaNo),   numberText(h.tblNo),     QuotStr(h.tblName),
      numberText(h.tblSeq),   numberText(h.orderAmt),  QStringLiteral("''"),
      QStringLiteral("''"),   numberText(h.custTotal), QStringLiteral("0"),
      QStringLiteral("0"),    QStringLiteral("0"),     QStringLiteral("0"),
      QuotStr(h.servId),      QuotStr(h.servId),       QuotStr(h.remark),
      QuotStr(h.posId),       QStringLiteral("''"),    serverNow,
  };
  // The value list and the column list must stay the same length and in the same order; a value
  // added to one without the other shifts every later column.
  return QStringLiteral(
             "INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
             "CheckNo, BillTime, CustTotal, CustCount01, CustCount02, CustCount03, CustCount04, "
             "ServID, UserID, Remark, POSID, StoreID, FileDate) VALUES (") +
         v.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// There are 29 columns. OPDate and UpdDate are NULL, FileDate is the server-now expression, and
// the other 26 come from the record.
QString sqlAddOrderI(const OrderIRecord& i, const QString& serverNow, const QString& dateQuote) {
  const QStringList v = {
      QStringLiteral("NULL"),
      QuotStr(i.orderPID),
      QuotDate(dateQuote, i.orderDate),
      QuotStr(i.orderTime),
      QuotStr(i.tblName),
      numberText(i.tblSeq),
      numberText(i.typeNo),
      numberText(i.listNo),
      QuotStr(i.itemName),
      QuotStr(i.itemType),
      numberText(i.price),
      numberText(i.qty),
      numberText(i.amt),
      QuotStr(i.priceType),
      QuotStr(i.priceCap),
      QuotStr(i.kport),
      QuotStr(i.posId),
      QuotStr(i.delMark),
      QuotStr(i.kpMark),
      QuotStr(i.remark),
      QuotStr(i.itemCode),
      QuotStr(i.orderUserId),
      QuotStr(i.refCheckNo),
      QuotStr(i.refKPType),
      QuotStr(i.servType),
      QuotStr(i.ksMark),
      QuotStr(i.storeId),
      QStringLiteral("NULL"),
      serverNow,
  };
  return QStringLiteral(
             "INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
             "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, Remark, "
             "ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, UpdDate, FileDate) VALUES (") +
         v.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// There are 34 columns, and no column but FileDate takes a fixed literal. MiscAmt, Amt and
// PayedAmt go through numberText, and OrderDate and ShipDate through QuotDate.
QString sqlAddPoH(const PoHRecord& h, const QString& serverNow, const QString& dateQuote) {
  const QStringList v = {
      QuotStr(h.sourceId),
      QuotStr(h.orderType),
      QuotStr(h.orderNo),
      QuotDate(dateQuote, h.orderDate),
      QuotStr(h.areaCode),
      QuotStr(h.custName),
      QuotStr(h.vipNo),
      QuotStr(h.addr),
      QuotStr(h.tel1),
      QuotStr(h.tel2),
      QuotStr(h.ubNo),
      QuotStr(h.invCustName),
      QuotStr(h.invType),
      QuotStr(h.payType),
      QuotDate(dateQuote, h.shipDate),
      QuotStr(h.shipTime),
      QuotStr(h.shipCustName),
      QuotStr(h.shipAddr),
      QuotStr(h.shipTerm),
      QuotStr(h.shipTel1),
      QuotStr(h.shipTel2),
      QuotStr(h.discount),
      numberText(h.miscAmt),
      numberText(h.amt),
      QuotStr(h.remark),
      QuotStr(h.invMark),
      QuotStr(h.clearMark),
      QuotStr(h.status),
      numberText(h.payedAmt),
      QuotStr(h.posId),
      QuotStr(h.userId),
      QuotStr(h.updUserId),
      QuotStr(h.storeId),
      serverNow,
  };
  // Same columns, in the same order, as insertPoH in postore.cpp.
  return QStringLiteral(
             "INSERT INTO PO_H (SourceID, OrderType, OrderNo, OrderDate, AreaCode, CustName, VIPNo, Addr, "
             "TEL1, TEL2, UBNo, INVCustName, INVType, PayType, ShipDate, ShipTime, ShipCustName, ShipAddr, "
             "ShipTerm, ShipTEL1, ShipTEL2, Discount, MiscAmt, Amt, Remark, INVMark, ClearMark, Status, "
             "PayedAmt, POSID, UserID, UpdUserID, StoreID, FileDate) VALUES (") +
         v.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// There are 27 columns, the last being the server-now expression. ListNo, TypeNo, Price, Qty and
// Amt are numbers, OrderDate and ShipDate are dates, and the rest are texts.
QString sqlAddPoI(const PoIRecord& i, const QString& serverNow, const QString& dateQuote) {
  const QStringList v = {
      QuotStr(i.sourceId),
      QuotStr(i.orderType),
      QuotStr(i.orderNo),
      QuotDate(dateQuote, i.orderDate),
      QuotStr(i.areaCode),
      QuotDate(dateQuote, i.shipDate),
      QuotStr(i.shipTime),
      QuotStr(i.payType),
      numberText(i.listNo),
      numberText(i.typeNo),
      QuotStr(i.typeName),
      QuotStr(i.itemName),
      numberText(i.price),
      QuotStr(i.priceType),
      QuotStr(i.priceCap),
      numberText(i.qty),
      numberText(i.amt),
      QuotStr(i.kpType),
      QuotStr(i.itemType),
      QuotStr(i.itemCode),
      QuotStr(i.delMark),
      QuotStr(i.remark),
      QuotStr(i.posId),
      QuotStr(i.userId),
      QuotStr(i.updUserId),
      QuotStr(i.storeId),
      serverNow,
  };
  // The column list matches insertPoI's in postore.cpp, one value per placeholder.
  return QStringLiteral(
             "INSERT INTO PO_I (SourceID, OrderType, OrderNo, OrderDate, AreaCode, ShipDate, ShipTime, PayType, "
             "ListNo, TypeNo, TypeName, ItemName, Price, PriceType, PriceCap, Qty, Amt, KPType, ItemType, ItemCode, "
             "DelMark, Remark, POSID, UserID, UpdUserID, StoreID, FileDate) VALUES (") +
         v.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace qz
