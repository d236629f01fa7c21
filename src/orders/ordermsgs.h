#pragma once
// Registers the order module's message handlers: ORDERB, ORDERP, UPDPOD,
// QRYODR, RTNODR and QSTORE.
namespace qz {
class OrderDb;
class Service;

// odb outlives the service's handlers.
void registerOrderHandlers(Service& service, OrderDb& odb);
}  // namespace qz
