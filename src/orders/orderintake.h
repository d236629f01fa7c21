#pragma once
// ORDERB: a terminal's table order, stored in one transaction (a new ORDERH
// numbered per table and business day, or the table's open order extended)
// with one ORDERI row per posted line, its print-outbox row and its print
// round's serials and marks. Either the whole posting is stored or none; the
// terminal gets 00 once the commit is on the disk (then the slips go to the
// spool), or only the failure code.
#include <QString>
#include <QStringList>
#include <QTime>

#include "orders/ordermodel.h"
#include "util/status.h"

namespace qz {

class OrderDb;

class Session;
struct Request;

// The ORDERB handler; false (reply code 12) when nothing was stored.
Status MsgOrdreB(OrderDb& odb, Session& s, const Request& req);

// One INSERT each on the store connection, then the new-row-id query into rno.
bool ADD_ORDERH(OrderDb& odb, OrderHRecord& h);
bool ADD_ORDERI(OrderDb& odb, OrderIRecord& i);

// The batch times of the open order orderPID's postings in the order they
// were made (date and time together: by their first stored row, so a posting
// at 00:10 follows one at 23:50). Returns are no postings of the order and
// are left out. False when the query fails.
bool orderPostingTimes(OrderDb& odb, const QString& orderPID, QStringList& times);

// The add-on round of the batch with orderTime within the open order orderPID:
// "" for the first batch (and for a return), "1" for the first addition, and so on.
QString getOrderAddNo(OrderDb& odb, const QString& orderPID, const QString& orderTime);

// The batch time for an order: now, moved past the order's latest batch
// when that one is not earlier (same-second postings, also at midnight).
Result<QString> batchTimeFor(OrderDb& odb, const QString& orderPID, const QVariant& orderDate,
                             const QTime& now = QTime::currentTime());

}  // namespace qz
