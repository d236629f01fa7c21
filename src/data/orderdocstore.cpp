/*
 * Reads order heads (ORDERH), order lines (ORDERI) and related lookups from the store database for
 * slips, ports and display. Each function builds its SQL text with '?' placeholders and a value
 * list in the same order, then passes both to the shared boundrows readers. Open orders are those
 * whose OPDate is null; closed ones are matched on OrderDate, bound through dateValue with the
 * caller's dateQuote. Failures come back as the reader's status. Single-row reads give an empty
 * record or nullopt when nothing matches.
 */
#include "data/orderdocstore.h"

#include <QSqlQuery>

#include "data/boundrows.h"
#include "data/database.h"
#include "data/orderstore.h"
#include "data/records.h"

namespace qz {
namespace orderdocstore {

namespace {

using orderstore::dateValue;
using orderstore::textValue;

// Leading spaces and AND let the filter be appended after any condition. It carries no
// placeholders, so it never shifts the bound values.
const QString kTakeOutTypes = QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') ");

// The shared readers over the connection's cached statements.
constexpr auto* rows = &boundrows::all;
constexpr auto* firstRow = &boundrows::first;

// An empty record means no matching row and gives nullopt; a failed read passes its status
// through.
Result<std::optional<OrderHRecord>> firstHead(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlRecord> r = firstRow(db, sql, values);
  if (!r) return r.status();
  if (r->isEmpty()) return std::optional<OrderHRecord>();
  return std::optional<OrderHRecord>(orderHFromRecord(*r));
}

// Both a null value and an empty text count as an open order.
bool isOpen(const QVariant& orderDate) { return orderDate.isNull() || orderDate.toString().isEmpty(); }

// The order's date condition after prefix: open, or its OrderDate (bound).
QString dateCondition(const QVariant& orderDate, const QString& prefix, const QString& dateQuote,
                      QVariantList& values) {
  // The open case binds nothing. Because the date value is appended exactly where its '?' goes,
  // callers must add values before and after this call in their SQL order.
  if (isOpen(orderDate)) return prefix + QStringLiteral("OPDate Is Null");
  values << dateValue(dateQuote, orderDate);
  return prefix + QStringLiteral("OrderDate = ?");
}

}  // namespace

// Each field is read by column name from the record, so the column order of SELECT * does not
// matter.
OrderHRecord orderHFromRecord(const QSqlRecord& rec) {
  OrderHRecord h;
  h.rno = recordInt(rec, "RNo");
  h.orderPID = recordText(rec, "OrderPID");
  h.checkNo = recordText(rec, "CheckNo");
  h.tblName = recordText(rec, "TblName");
  h.userId = recordText(rec, "UserID");
  h.servId = recordText(rec, "ServID");
  h.remark = recordText(rec, "Remark");
  h.billTime = recordText(rec, "BillTime");
  h.areaNo = recordInt(rec, "AreaNo");
  h.custTotal = recordInt(rec, "CustTotal");
  h.tblNo = recordInt(rec, "TblNo");
  h.tblSeq = recordInt(rec, "TblSeq");
  h.orderDate = recordValue(rec, "OrderDate");
  h.fileDate = recordValue(rec, "FileDate");
  h.posId = recordText(rec, "POSID");
  h.orderAmt = recordNumber(rec, "OrderAmt");
  return h;
}

Result<std::optional<OrderHRecord>> openOrderHead(Database& db, const QString& orderPID) {
  return firstHead(db, QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null   AND OrderPID = ?"),
                   {textValue(orderPID)});
}

// Values are bound as OrderPID, then the date when the order is closed.
Result<std::optional<OrderHRecord>> orderHeadOn(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QVariant& orderDate) {
  QVariantList values{textValue(orderPID)};
  const QString sql = QStringLiteral(" SELECT * From ORDERH Where OrderPID = ?") +
                      dateCondition(orderDate, QStringLiteral("   AND "), dateQuote, values);
  return firstHead(db, sql, values);
}

// Only the key column changes; either way only open orders match.
Result<std::optional<OrderHRecord>> openOrderHeadBy(Database& db, bool byCheckNo, const QString& key) {
  return firstHead(db,
                   byCheckNo ? QStringLiteral("Select * From ORDERH Where CheckNo = ? AND OPDate Is Null")
                             : QStringLiteral("Select * From ORDERH Where OrderPID = ? AND OPDate Is Null"),
                   {textValue(key)});
}

Result<QStringList> joinedTableNames(Database& db, const QString& dateQuote, const QString& mainTblName,
                                     const QVariant& orderDate) {
  QVariantList values;
  QString sql = QStringLiteral("SELECT TblName, OrderPID, OrderAmt  From OrderH ");
  // Only a null date selects open orders here, so an empty text is bound as an OrderDate.
  if (orderDate.isNull()) {
    sql += QStringLiteral(" WHERE OPDate is NULL ");
  } else {
    sql += QStringLiteral(" WHERE OrderDate = ?");
    values << dateValue(dateQuote, orderDate);
  }
  sql += QStringLiteral("   AND Remark = ? order by areano , tblno ");
  // Joined tables are found by a Remark made of the prefix and the main table's name. Only their
  // TblName (the first column) is kept, in area and table order.
  values << textValue(QStringLiteral("主:") + mainTblName);
  const Result<QList<QSqlRecord>> r = rows(db, sql, values);
  if (!r) return r.status();
  QStringList out;
  for (const QSqlRecord& rec : *r) out << rec.value(0).toString();
  return out;
}

Result<QStringList> orderRemarks(Database& db) {
  const Result<QList<QSqlRecord>> r =
      rows(db, QStringLiteral("Select * From xxCode Where CodeType = 'OrderRemark' Order By Code"), {});
  if (!r) return r.status();
  QStringList out;
  // Each description comes from the Dscp column, in Code order.
  for (const QSqlRecord& rec : *r) out << rec.value(QStringLiteral("Dscp")).toString();
  return out;
}

// The open lines of one batch (OrderTime) of one order, in list order and then row number.
Result<QList<QSqlRecord>> postingLines(Database& db, const QString& orderPID, const QString& orderTime) {
  return rows(db,
              QStringLiteral(" SELECT * From ORDERI Where OPDate Is Null   AND OrderPID = ?   AND OrderTime = ?"
                             "   ORDER BY ListNO, RNo "),
              {textValue(orderPID), textValue(orderTime)});
}

Result<QList<QSqlRecord>> orderSlipLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                         const QString& orderTime, const QVariant& orderDate) {
  QVariantList values{textValue(orderPID)};
  QString sql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ?") +
                dateCondition(orderDate, QStringLiteral("   AND "), dateQuote, values) +
                QStringLiteral("   AND Right(itemname, 2) <> '..' ");
  // An empty orderTime means every batch, ordered by FileDate. Otherwise the batch's time is bound
  // last, matching its '?'.
  if (orderTime.isEmpty()) {
    sql += QStringLiteral("   ORDER BY FileDate, ListNo ");
  } else {
    sql += QStringLiteral("   AND OrderTime = ?   ORDER BY ListNO");
    values << textValue(orderTime);
  }
  return rows(db, sql, values);
}

// The LEFT JOIN keeps lines that have no menu item, whose ItemNo is then null. Lines with the same
// grouped columns are combined and their Qty and Amt summed.
Result<QList<QSqlRecord>> orderSlipGroupedLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QString& orderTime, const QVariant& orderDate, bool byName) {
  QVariantList values{textValue(orderPID)};
  QString sql = QStringLiteral(
                    "Select i.OrderTime, i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , "
                    "i.PriceCap, i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) "
                    "as Amt  From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = "
                    "mi.ItemName  WHERE i.OrderPID = ?") +
                dateCondition(orderDate, QStringLiteral("   AND i."), dateQuote, values) +
                QStringLiteral("   AND Right(i.itemname, 2) <> '..' ");
  if (!orderTime.isEmpty()) {
    sql += QStringLiteral("   AND i.OrderTime = ?");
    values << textValue(orderTime);
  }
  const QString cols =
      byName ? QStringLiteral(
                   "i.OrderTime, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType , "
                   "i.Remark, i.TypeNO, i.StoreID, mi.ItemNo, i.OrderUserID ")
             : QStringLiteral(
                   "i.OrderTime, i.TypeNO, i.StoreID, mi.ItemNo, i.ItemName , i.ItemType , i.Price , "
                   "i.PriceCap, i.ServType, i.RefKPType, i.OrderUserID  , i.Remark");
  // The same column list is used for grouping and ordering: byName sorts by item name first,
  // otherwise by type number.
  sql += QStringLiteral(" Group by ") + cols + QStringLiteral(" Order By ") + cols;
  return rows(db, sql, values);
}

Result<QList<QSqlRecord>> portOrderGroupedLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QString& orderTime, const QVariant& orderDate,
                                                bool withItemCode) {
  QVariantList values{textValue(orderPID)};
  // withItemCode adds ItemCode to the select and group lists and places it ahead of TypeNo in the
  // ordering. Item types A1 and T1 are left out.
  QString sql =
      (withItemCode ? QStringLiteral("SELECT i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemCode ")
                    : QStringLiteral("SELECT i.OrderUserID, i.OrderTime, i.TypeNo ")) +
      QStringLiteral(
          "   , i.ItemType, i.ItemName    , i.PriceCap, i.ServType, i.Price, i.Remark    , Sum(i.Qty) as "
          "Qty, Sum(i.Amt) as Amt  FROM ORDERI i  Where OrderPID = ?") +
      dateCondition(orderDate, QStringLiteral("   AND "), dateQuote, values) +
      QStringLiteral("   AND Right(itemname, 2) <> '..'    AND i.ItemType <> 'A1'    AND i.ItemType <> 'T1' ");
  if (!orderTime.isEmpty()) {
    sql += QStringLiteral("   AND OrderTime = ?");
    values << textValue(orderTime);
  }
  sql += (withItemCode ? QStringLiteral(" GROUP BY i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemCode ")
                       : QStringLiteral(" GROUP BY i.OrderUserID, i.OrderTime, i.TypeNo ")) +
         QStringLiteral("   , i.ItemType, i.ItemName   , i.PriceCap, i.ServType, i.Price, i.Remark ") +
         (withItemCode ? QStringLiteral(" ORDER BY i.OrderUserID, i.OrderTime, i.ItemCode , i.TypeNo , i.ItemName, "
                                        "i.PriceCap, i.Remark ")
                       : QStringLiteral(" ORDER BY i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemName, i.PriceCap, "
                                        "i.Remark "));
  return rows(db, sql, values);
}

Result<QList<QSqlRecord>> kitchenPortLines(Database& db, const QString& orderPID, const QString& orderTime,
                                           const QString& kport, bool byType) {
  // One kitchen port's open lines for a batch, ordered by type and name, or in list order.
  return rows(db,
              QStringLiteral(" SELECT * From ORDERI Where OrderPID = ?   AND OPDate Is Null   AND OrderTime = ?"
                             "   AND KPort = ?") +
                  (byType ? QStringLiteral("   ORDER BY TypeNo, ItemName ") : QStringLiteral("   ORDER BY ListNO")),
              {textValue(orderPID), textValue(orderTime), textValue(kport)});
}

Result<QList<QSqlRecord>> packLines(Database& db, const QString& orderPID, const QString& orderTime, bool takeOutTable,
                                    bool grouped) {
  QVariantList values{textValue(orderPID)};
  // A take-out table gets every line; any other table gets only the listed ServType values.
  const QString filter = takeOutTable ? QString() : kTakeOutTypes;
  QString time;
  if (!orderTime.isEmpty()) {
    time = QStringLiteral("   AND OrderTime = ?");
    values << textValue(orderTime);
  }
  // The grouped form keeps item names starting with '^', which the plain form leaves out.
  if (grouped) {
    const QString g = QStringLiteral(
        "i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType, "
        "i.OrderUserID  , i.Remark");
    return rows(
        db,
        QStringLiteral("Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
                       "i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as "
                       "Amt  From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = "
                       "mi.ItemName  WHERE i.OrderPID = ?   AND i.OPDate Is Null") +
            filter + time + QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g,
        values);
  }
  return rows(db,
              QStringLiteral(" SELECT * From ORDERI Where OrderPID = ?   AND OPDate Is Null   AND Left(itemName, 1) "
                             "<> '^' ") +
                  time + filter + QStringLiteral("   ORDER BY ListNO"),
              values);
}

Result<QList<QSqlRecord>> packDepartmentSums(Database& db, const QString& orderPID, const QString& orderTime,
                                             bool takeOutTable) {
  // Qty is summed per RefKPTYPE, leaving out item types A1, AN, T1 and TN. OrderTime is always
  // bound here, even when it is empty.
  return rows(db,
              QStringLiteral(" SELECT RefKPTYPE, sum(Qty) as SumQty  From ORDERI Where OrderPID = ?"
                             "   AND OPDate Is Null   AND OrderTime = ?"
                             "   AND ItemType <> 'A1'    AND ItemType <> 'AN'    AND ItemType <> 'T1'    AND "
                             "ItemType <> 'TN' ") +
                  (takeOutTable ? QString() : kTakeOutTypes) + QStringLiteral("  Group By RefKPTYPE "),
              {textValue(orderPID), textValue(orderTime)});
}

Result<QList<QSqlRecord>> serviceLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                       const QVariant& orderDate) {
  QVariantList values;
  // When the order is closed, the date value is bound first, because its '?' comes before the
  // OrderPID '?'.
  const QString sql = QStringLiteral("SELECT * FROM ORDERI") +
                      (isOpen(orderDate) ? QStringLiteral("  Where OPDate Is Null")
                                         : dateCondition(orderDate, QStringLiteral("  Where "), dateQuote, values)) +
                      QStringLiteral("   AND ORDERPID = ? ORDER BY RNo ");
  values << textValue(orderPID);
  return rows(db, sql, values);
}

// An empty text means no such table in that area.
Result<QString> tableTypeInArea(Database& db, const QString& tblName, long long areaNo) {
  const Result<QSqlRecord> r = firstRow(db, QStringLiteral("Select * From TBLINFO WHERE TblName = ?   AND AreaNo = ?"),
                                        {textValue(tblName), areaNo});
  if (!r) return r.status();
  return r->isEmpty() ? QString() : r->value(QStringLiteral("TblType")).toString();
}

Result<QSqlRecord> customer(Database& db, bool byName, const QString& key) {
  // A name lookup returns contact fields; a number lookup also returns the number and name.
  return firstRow(
      db,
      byName ? QStringLiteral("Select Tel1 , BillAddr1 , BillAddr2, Remark1, Mobile From Cust  Where CustName = ?")
             : QStringLiteral("Select CUSTNO, CUSTNAME, Tel1 , BillAddr1 , BillAddr2, Remark1 From Cust  "
                              "Where CustNo = ?"),
      {textValue(key)});
}

Result<QSqlRecord> advanceOrderHead(Database& db, const QString& orderNo) {
  // An empty record means no advance order with that number.
  return firstRow(db, QStringLiteral("Select * from po_h where orderno = ?"), {textValue(orderNo)});
}

Result<QList<QSqlRecord>> advanceOrderLines(Database& db, const QString& orderNo) {
  return rows(db, QStringLiteral("select * from po_i  where orderno = ? order by rno "), {textValue(orderNo)});
}

}  // namespace orderdocstore
}  // namespace qz
