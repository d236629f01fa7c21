#pragma once
// QRYODR lists a table's open order lines; RTNODR returns a quantity of one
// line: the source line's DelMark counts what was returned, a negative return
// line (DelMark "D") is added and the order total recomputed, all in one
// transaction together with the return's print round (print dispatch); the
// terminal gets 00 once that commit is on the disk, or only the failure code.
#include <QString>

#include "util/status.h"

namespace qz {

class OrderDb;

class Session;
struct Request;

Status MsgQryOrder(OrderDb& odb, Session& s, const Request& req);
Status MsgReturnOrder(OrderDb& odb, Session& s, const Request& req);

}  // namespace qz
