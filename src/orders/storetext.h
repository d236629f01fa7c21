#pragma once
// The QSTORE answer text: labelled lines with labels and values right-aligned
// in CP950 byte widths, built from the day's figures (summed elsewhere by SQL).
// Thread-safe (pure functions).
#include <QList>
#include <QString>

namespace qz {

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

// label right-aligned in 14 bytes & ":" & value right-aligned in 10 bytes.
QString storeLine(const QString& label, const QString& value);
// The answer text; godwit selects the customer variant with cash/pay-type detail.
QString buildStoreViewText(const StoreFigures& f, bool godwit, const QString& payType1Name, const QString& amtFmt);

// Bill condition B of the queries: open and closed bills when the date asked
// for is the business date, else bills closed with that date; billed only.
QString storeBillCondition(const QString& dateQuote, const QString& dateAsked, const QString& businessDate);

}  // namespace qz
