#pragma once
// ORDERB: a terminal's table order. Acknowledged at once, then stored in one
// transaction (a new ORDERH numbered per table and business day, or the
// table's open order extended) with one ORDERI row per posted line, then
// handed to the print dispatch. Either the whole posting is stored or none.
#include <QString>

#include "orders/ordermodel.h"

namespace qz {

class Session;
struct Request;

// The ORDERB handler; false (reply code 12) when nothing was stored.
bool MsgOrdreB(Session& s, const Request& req, QString& replyText);

// One INSERT each on the store connection, then the new-row-id query into rno.
bool ADD_ORDERH(OrderHRecord& h);
bool ADD_ORDERI(OrderIRecord& i);

// The add-on round of the batch with orderTime within the open order orderPID:
// "" for the first batch, "1" for the first addition, and so on.
QString getOrderAddNo(const QString& orderPID, const QString& orderTime);

// The batch time for an order: now, moved past the latest time the open
// order already holds when that time is not earlier (same-second postings).
bool batchTimeFor(const QString& orderPID, const QVariant& orderDate, QString& time, QString& err);

}  // namespace qz
