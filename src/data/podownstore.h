#pragma once
// The statements of the advance-order download on the store's PO_H and PO_I
// tables (the order number bound): whether an order is stored, removing an
// order's lines before they are stored afresh, and marking an order of this
// store shipped elsewhere. Loop-only (the store connection's thread).
#include <QString>

#include "util/status.h"

namespace qz {

class Database;

namespace podownstore {

// True when PO_H holds the order.
Result<bool> orderStored(Database& db, const QString& orderNo);
// Removes every PO_I line of the order.
Status deleteOrderLines(Database& db, const QString& orderNo);
// PO_H.Status of the order becomes "已出貨", unless it is "已取貨" (picked up).
Status markShipped(Database& db, const QString& orderNo);

}  // namespace podownstore
}  // namespace qz
