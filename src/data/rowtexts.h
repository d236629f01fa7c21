#pragma once
// The INSERT statements of ORDERH, ORDERI, PO_H and PO_I written out with
// their values as literals (QuotStr, QuotDate, numberText): the form in which
// the activity log shows a stored row. The rows themselves are stored by the
// bound statements of orderstore.h and postore.h, which store the same values.
// serverNow is the dialect's server-now expression, spliced unquoted.
// Thread-safe (pure functions).
#include <QString>

#include "data/orderrecords.h"
#include "data/porecords.h"

namespace qz {

QString sqlAddOrderH(const OrderHRecord& h, const QString& serverNow, const QString& dateQuote);
QString sqlAddOrderI(const OrderIRecord& i, const QString& serverNow, const QString& dateQuote);
QString sqlAddPoH(const PoHRecord& h, const QString& serverNow, const QString& dateQuote);
QString sqlAddPoI(const PoIRecord& i, const QString& serverNow, const QString& dateQuote);

}  // namespace qz
