#pragma once
// The day's figures of the store view (QSTORE), summed by the database over
// the bills (OCHECK), their lines (ORDERI), the open orders (ORDERH) and the
// seats (TBLINFO), and the names of the main pay types (XXCODE). The date
// asked for is a bound value; the dialect's spelling is decided here.
// Loop-only (the store connection's thread).
#include <QList>
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

class Database;
struct Dialect;

struct StoreShift {
  QString id;
  QString name;
  double sumCheckAmt = 0;
  double sumCashAmt = 0;
  double sumPayAmt1 = 0;
  double expense = 0;  // expense lines of the shift (X)
};

struct StoreFigures {
  double sumTax = 0;
  double sumAmt = 0;
  double sumCashAmt = 0;
  double sumPayAmt1 = 0;
  double expenses = 0;           // E
  double advanceReceipts = 0;    // R
  double advanceDeductions = 0;  // D
  QList<StoreShift> shifts;
  double openAmount = 0;    // U
  double seatedGuests = 0;  // G
  double billedGuests = 0;
  double seats = 0;  // T
};

// The descriptions of pay types 1 to 4, in that order (empty where missing).
Result<QStringList> mainPayTypeNames(Database& db, const Dialect& d);

// The figures of dateAsked. Bills: open and closed ones when dateAsked is the
// business date, else those closed with that date; billed ones only. Dates
// are as QuotDate reads them (dateQuote). The first failing sum ends it.
Result<StoreFigures> sumStoreFigures(Database& db, const QString& dateQuote, const QString& dateAsked,
                                     const QString& businessDate);

}  // namespace qz
