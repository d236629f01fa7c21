#pragma once
// The statements of the order query and the line return on the store
// connection: a table's open order lines as the query lists them, one ORDERI
// line by its row id, the returned quantity of a line, and an order's total
// summed from its lines and written to its ORDERH row. Values are bound;
// dates in the given date quote's form. Loop-only (the store connection's
// thread).
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "data/orderrecords.h"
#include "util/status.h"

namespace qz {

class Database;

namespace orderquerystore {

// One line of a table's open orders as the query lists it, each value as the
// engine returned it (the answer formats them by their type).
struct OpenOrderLine {
  QVariant rno, tblName, typeNo, itemName, itemType, price, qty, amt, priceType, priceCap, posId, delMark, itemCode,
      refKPType, remark, orderPID;
  // The values in the answer's column order (the fields above, in order).
  QVariantList columns() const;
};
// The lines of the table's orders not billed yet, of the business date (or
// without one), by order, filing time and line number.
Result<QList<OpenOrderLine>> openLinesOfTable(Database& db, const QString& dateQuote, const QString& tblName,
                                              const QVariant& businessDate);

// The ORDERI line with row id rno; none when there is no such row.
Result<std::optional<OrderIRecord>> orderLine(Database& db, long long rno);
// The line's DelMark becomes the quantity returned so far; with stampUpdDate
// its UPDDate becomes the server's now (serverNow: the dialect's expression).
Status setReturnedQty(Database& db, const QString& serverNow, long long rno, double returned, bool stampUpdDate);
// The sum of Amt over the order's lines of its own business date (0 for none).
Result<double> orderLinesTotal(Database& db, const QString& dateQuote, const QString& orderPID,
                               const QVariant& orderDate);
// ORDERH.OrderAmt of the order of that business date.
Status setOrderAmount(Database& db, const QString& dateQuote, const QString& orderPID, const QVariant& orderDate,
                      double amount);

}  // namespace orderquerystore
}  // namespace qz
