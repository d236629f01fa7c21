/*
 * Binds each of the six order message names to its handler on the service's dispatcher, all
 * sharing the one OrderDb passed in.
 */
#include "orders/ordermsgs.h"

#include "core/service.h"
#include "orders/advanceorders.h"
#include "orders/orderdb.h"
#include "orders/orderintake.h"
#include "orders/orderquery.h"
#include "orders/storeview.h"

namespace qz {

void registerOrderHandlers(Service& service, OrderDb& odb) {
  // The settings pointer is handed over before any handler is registered, so no handler can run
  // without it.
  odb.setServiceSettings(&service.settings);
  Dispatcher& d = service.dispatcher();
  using Fn = Status (*)(OrderDb&, Session&, const Request&);
  // Each handler is a lambda holding odb by reference around a plain function pointer, so odb must
  // outlive the dispatcher; UPDPOD goes to MsgWriteOrderP.
  auto bind = [&odb](Fn fn) { return [&odb, fn](Session& s, const Request& req) { return fn(odb, s, req); }; };
  d.registerHandler(QStringLiteral("ORDERB"), bind(MsgOrdreB));
  d.registerHandler(QStringLiteral("ORDERP"), bind(MsgOrdreP));
  d.registerHandler(QStringLiteral("UPDPOD"), bind(MsgWriteOrderP));
  d.registerHandler(QStringLiteral("QRYODR"), bind(MsgQryOrder));
  d.registerHandler(QStringLiteral("RTNODR"), bind(MsgReturnOrder));
  d.registerHandler(QStringLiteral("QSTORE"), bind(StoreView));
}

}  // namespace qz
