/*
 * Runs the advance-order download's three PO_H and PO_I statements, each prepared on a fresh
 * QSqlQuery through Database::execPrepared with the order number bound as orderstore::textValue
 * gives it.
 */
#include "data/podownstore.h"

#include <QSqlQuery>

#include "data/database.h"
#include "data/orderstore.h"

namespace qz {
namespace podownstore {

Result<bool> orderStored(Database& db, const QString& orderNo) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, QStringLiteral("Select OrderNo From PO_H Where OrderNo = ?"),
                                        {orderstore::textValue(orderNo)});
      !st)
    return st;
  // One row is enough to count the order as stored; finish() then releases the rest of the result.
  const bool found = q.next();
  q.finish();
  return found;
}

Status deleteOrderLines(Database& db, const QString& orderNo) {
  QSqlQuery q;
  return db.execPrepared(q, QStringLiteral("Delete from po_i where orderno = ?"), {orderstore::textValue(orderNo)});
}

// Status is tested for NULL on its own because <> on a NULL Status is not true, so without that
// test such an order would never be marked.
Status markShipped(Database& db, const QString& orderNo) {
  QSqlQuery q;
  return db.execPrepared(q,
                         QStringLiteral("Update po_h set Status = '已出貨' where orderno = ?"
                                        " and (Status is null or Status <> '已取貨')"),
                         {orderstore::textValue(orderNo)});
}

}  // namespace podownstore
}  // namespace qz
