#pragma once
// The statements of the order query (QRYODR) and of a returned line
// (RTNODR) on ORDERI and ORDERH: a table's unbilled lines, one line by its
// RNo, the returned quantity of a line, the order's total. Values are bound
// in the form of orderstore.h. Loop-only (the store connection's thread).
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include "data/orderstore.h"
#include "util/status.h"

namespace qz {

class Database;

namespace orderstore {

// The lines of the table's unbilled orders of the business date (or with no
// OPDate), in order, line number order: RNo, TblName, TypeNo, ItemName,
// ItemType, Price, Qty, Amt, PriceType, PriceCap, POSID, DelMark, ItemCode,
// RefKPType, Remark, OrderPID.
Result<QList<QSqlRecord>> unbilledTableLines(Database& db, const SqlDialect& d, const QString& tblName,
                                             const QVariant& businessDate);
// The ORDERI row (all columns); an empty record when there is none.
Result<QSqlRecord> orderLine(Database& db, long long rno);
// DelMark of the line set to the quantity returned so far (as text); with
// stamp, UPDDate set to the server's now (the whole line is returned).
Status setReturnedQty(Database& db, const SqlDialect& d, long long rno, const QString& returned, bool stamp);
// The sum of the order's line amounts of its own day (open lines only).
Result<double> orderLinesTotal(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate);
// ORDERH.OrderAmt of the open order of that day.
Status setOrderAmount(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate,
                      double amount);

}  // namespace orderstore
}  // namespace qz
