#pragma once
// Registers the order module's message handlers: ORDERB, ORDERP, UPDPOD,
// QRYODR, RTNODR and QSTORE.
namespace qz {
class Service;
void registerOrderHandlers(Service& service);
}  // namespace qz
