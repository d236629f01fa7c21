#include "orders/ordermsgs.h"

#include "core/service.h"
#include "orders/advanceorders.h"
#include "orders/orderdb.h"
#include "orders/orderintake.h"
#include "orders/orderquery.h"
#include "orders/storeview.h"

namespace qz {

void registerOrderHandlers(Service& service) {
  orderdb::setService(&service);
  Dispatcher& d = service.dispatcher();
  d.registerHandler(QStringLiteral("ORDERB"), MsgOrdreB);
  d.registerHandler(QStringLiteral("ORDERP"), MsgOrdreP);
  d.registerHandler(QStringLiteral("UPDPOD"), MsgWriteOrderP);
  d.registerHandler(QStringLiteral("QRYODR"), MsgQryOrder);
  d.registerHandler(QStringLiteral("RTNODR"), MsgReturnOrder);
  d.registerHandler(QStringLiteral("QSTORE"), StoreView);
}

}  // namespace qz
