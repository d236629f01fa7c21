#pragma once
// The reads of the order documents (order, pack, to-go and port kitchen
// slips, the advance-order copies): ORDERH and ORDERI of an order, the
// customer of a delivery, the order remarks, the table type and the
// advance order's PO_H and PO_I rows. Every value is bound, in the form
// the literal of the same statement had (orderstore.h's textValue and
// dateValue), so the rows read are the ones the written-out statements read.
// A date of an order is the business date's open order when it is null or
// empty, else the closed order of that OrderDate.
// Loop-only (the store connection's thread).
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "data/orderrecords.h"
#include "util/status.h"

namespace qz {

class Database;

namespace orderdocstore {

// The ORDERH columns as a record.
OrderHRecord orderHFromRecord(const QSqlRecord& rec);

// The open order's ORDERH row; nullopt when none.
Result<std::optional<OrderHRecord>> openOrderHead(Database& db, const QString& orderPID);
// The order's ORDERH row on orderDate (open when orderDate is empty).
Result<std::optional<OrderHRecord>> orderHeadOn(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QVariant& orderDate);
// The open order whose CheckNo (byCheckNo) or OrderPID is key.
Result<std::optional<OrderHRecord>> openOrderHeadBy(Database& db, bool byCheckNo, const QString& key);
// The table names of the orders joined to mainTblName ("主:" remark), by
// area and table; orderDate null: the open orders.
Result<QStringList> joinedTableNames(Database& db, const QString& dateQuote, const QString& mainTblName,
                                     const QVariant& orderDate);
// xxCode OrderRemark descriptions, code order.
Result<QStringList> orderRemarks(Database& db);

// ---- ORDERI lines (all columns, or the grouped columns with Qty and Amt summed)
// One posting's lines of the open order, by ListNo and RNo.
Result<QList<QSqlRecord>> postingLines(Database& db, const QString& orderPID, const QString& orderTime);
// The order slip's lines without the ".." lines: orderTime empty for every
// posting (by FileDate, ListNo), else one posting's (by ListNo).
Result<QList<QSqlRecord>> orderSlipLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                         const QString& orderTime, const QVariant& orderDate);
// The same grouped by menu item (joined to MENUITEM for ItemNo); byName
// groups by the time, name and type first.
Result<QList<QSqlRecord>> orderSlipGroupedLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QString& orderTime, const QVariant& orderDate, bool byName);
// The port order slip's grouped lines, add-ons and tastes left out
// (withItemCode: grouped and sorted by ItemCode too).
Result<QList<QSqlRecord>> portOrderGroupedLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                                const QString& orderTime, const QVariant& orderDate, bool withItemCode);
// One posting's lines of a kitchen port (byType: by TypeNo and name, else by ListNo).
Result<QList<QSqlRecord>> kitchenPortLines(Database& db, const QString& orderPID, const QString& orderTime,
                                           const QString& kport, bool byType);
// The pack slip's lines of the open order (orderTime empty: every posting);
// takeOutTable false keeps the take-out service types only; grouped by menu
// item, else every line not led by "^".
Result<QList<QSqlRecord>> packLines(Database& db, const QString& orderPID, const QString& orderTime, bool takeOutTable,
                                    bool grouped);
// The portions per RefKPType of a posting (add-ons and tastes left out), as
// (RefKPType, summed quantity) records.
Result<QList<QSqlRecord>> packDepartmentSums(Database& db, const QString& orderPID, const QString& orderTime,
                                             bool takeOutTable);
// Every line of an order (open when orderDate is empty), by RNo.
Result<QList<QSqlRecord>> serviceLines(Database& db, const QString& dateQuote, const QString& orderPID,
                                       const QVariant& orderDate);

// ---- other tables
// TBLINFO.TblType of a table of an area; empty when it has no row.
Result<QString> tableTypeInArea(Database& db, const QString& tblName, long long areaNo);
// The Cust row by CustNo, or (byName) by CustName; an empty record when none.
Result<QSqlRecord> customer(Database& db, bool byName, const QString& key);
// The advance order's PO_H row (empty record when none) and its PO_I lines by RNo.
Result<QSqlRecord> advanceOrderHead(Database& db, const QString& orderNo);
Result<QList<QSqlRecord>> advanceOrderLines(Database& db, const QString& orderNo);

}  // namespace orderdocstore
}  // namespace qz
