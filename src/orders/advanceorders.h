#pragma once
// Advance orders (PO_H, PO_I): ORDERP from an order terminal (numbered here,
// then printed on the counter printer) and UPDPOD from another source (a
// second upload of the same source, ship date and time replaces the first).
// Each request writes its rows in one transaction and answers 00 only once
// it is on the disk; ORDERP's counter-printer copies are part of it.
#include <QString>

#include "orders/ordermodel.h"
#include "util/status.h"

namespace qz {

class OrderDb;

class Session;
struct Request;

Status MsgOrdreP(OrderDb& odb, Session& s, const Request& req);
Status MsgWriteOrderP(OrderDb& odb, Session& s, const Request& req);

// One INSERT each on the store connection, then the new-row-id query into rno.
bool ADD_PO_H(OrderDb& odb, PoHRecord& h);
bool ADD_PO_I(OrderDb& odb, PoIRecord& i);

}  // namespace qz
