#pragma once
// QSTORE (StoreView): sums the day's bills, expenses, advance receipts and
// deductions, shifts, open orders, guests and seats on the store database and
// answers with the text of storetext.h.
#include <QString>

#include "orders/storetext.h"
#include "util/status.h"

namespace qz {

class OrderDb;

class Session;
struct Request;

// getMainPayType: descriptions of pay types 1 to 4 (empty when missing).
bool getMainPayType(OrderDb& odb, QString& pay1, QString& pay2, QString& pay3, QString& pay4);

// The QSTORE handler.
Status StoreView(OrderDb& odb, Session& s, const Request& req);

}  // namespace qz
