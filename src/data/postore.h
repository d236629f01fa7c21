#pragma once
// The statements of the advance-order tables PO_H and PO_I on the store
// connection: adding a header or a line, whether an order number is stored,
// removing an order's lines, marking an order shipped. Values are bound in
// the form the literal statements of rowtexts.h write them (orderstore.h's
// textValue, numberValue, dateValue), so the rows stored are the same.
// Loop-only (the store connection's thread).
#include <QString>

#include "data/orderstore.h"
#include "data/porecords.h"
#include "util/status.h"

namespace qz {

class Database;

namespace postore {

using orderstore::SqlDialect;

// INSERT of a new PO_H / PO_I row (FileDate the server's now); the caller
// reads the new RNo with the dialect's query when it needs it.
Status insertPoH(Database& db, const SqlDialect& d, const PoHRecord& h);
Status insertPoI(Database& db, const SqlDialect& d, const PoIRecord& i);
// True when a PO_H row has this OrderNo.
Result<bool> orderStored(Database& db, const QString& orderNo);
// Removes every PO_I row of the order.
Status deleteOrderLines(Database& db, const QString& orderNo);
// Sets PO_H.Status to "已出貨" unless the order was picked up ("已取貨").
Status markShipped(Database& db, const QString& orderNo);

}  // namespace postore
}  // namespace qz
