/*
 * Builds the QSTORE answer text from a StoreFigures value. The labelled lines are collected first,
 * and each one is then joined with a CR LF after it, so the text always ends with one. storeLine
 * pads the label and the value with PadLeftB, so the columns line up by byte width rather than by
 * character count. The godwit variant adds a second, indented line of cash and pay-type-1 detail
 * under the total and under each shift.
 */
#include "orders/storetext.h"

#include <QStringList>
#include <cmath>

#include "orders/ordermodel.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}  // namespace

QString storeLine(const QString& label, const QString& value) {
  return PadLeftB(label, 14) + QLatin1Char(':') + PadLeftB(value, 10);
}

QString buildStoreViewText(const StoreFigures& f, bool godwit, const QString& payType1Name, const QString& amtFmt) {
  auto fmt = [&amtFmt](double v) { return FormatAmount(v, amtFmt); };
  auto cashDetail = [&](double cash, double pay1) {
    return QStringLiteral("(現金:") + numText(cash) + QLatin1Char(',') + payType1Name + QLatin1Char(':') +
           numText(pay1) + QLatin1Char(')');
  };
  QStringList lines;
  QString total = QStringLiteral("目前收銀總金額:") + fmt(f.sumAmt);
  if (godwit) total += kCrLf + QLatin1Char(' ') + cashDetail(f.sumCashAmt, f.sumPayAmt1);
  lines << total << QString();
  lines << QStringLiteral("    支出總金額:") + fmt(f.expenses);
  if (f.advanceReceipts != 0) lines << QStringLiteral("  預收代收金額:") + fmt(f.advanceReceipts);
  if (f.advanceDeductions != 0) lines << QStringLiteral("  預收抵扣金額:") + fmt(f.advanceDeductions);
  lines << QString();

  lines << QStringLiteral("各班收銀(不含支出)");
  double shiftsTotal = 0;
  for (const StoreShift& s : f.shifts) {
    // Each shift shows its checked sum less its own expenses. For example, 5000 with an expense of
    // 200 shows 4800, and that net value is what goes into shiftsTotal.
    const double amount = s.sumCheckAmt - s.expense;
    shiftsTotal += amount;
    // A blank or whitespace-only shift name falls back to the default label. A non-blank name is
    // printed untrimmed.
    QString line = storeLine(s.name.trimmed().isEmpty() ? QStringLiteral("當班收銀") : s.name, fmt(amount));
    if (s.expense != 0) line += QStringLiteral("  (支出") + numText(s.expense) + QLatin1Char(')');
    if (godwit) line += kCrLf + QString(14, QLatin1Char(' ')) + cashDetail(s.sumCashAmt, s.sumPayAmt1);
    lines << line;
  }
  lines << QString() << QString();

  // Revenue takes the advance receipts, the deductions and the overflow (sumTax) out of the shift
  // total. For example, shifts netting 7800, with receipts of 500 and sumTax of 100, give 7200.
  // The subtotal line then adds the open amount to this.
  const double revenue = shiftsTotal - f.advanceReceipts - f.advanceDeductions - f.sumTax;
  lines << storeLine(QStringLiteral("當日累計營收"), fmt(revenue));
  lines << storeLine(QStringLiteral("未買單金額"), fmt(f.openAmount));
  lines << storeLine(QStringLiteral("當日小計金額"), fmt(revenue + f.openAmount));
  if (f.sumTax != 0) lines << QStringLiteral("      溢收金額:") + PadLeftB(fmt(f.sumTax), 10);
  lines << QString();

  if (f.seatedGuests > 0) lines << QString() << storeLine(QStringLiteral("入座總客數"), numText(f.seatedGuests));
  if (f.billedGuests > 0) lines << storeLine(QStringLiteral("已買單客數"), numText(f.billedGuests));
  if (f.seats > 0 && f.seatedGuests > 0) {
    // The percentage is rounded to one decimal place by scaling it by ten, rounding, and scaling
    // back. The seats > 0 condition keeps the division from dividing by zero.
    const double occupancy = std::round(f.seatedGuests / f.seats * 100.0 * 10.0) / 10.0;
    lines << QString()
          << PadLeftB(QStringLiteral("入座率(") + numText(f.seats) + QStringLiteral("位)"), 14) +
                 QStringLiteral(":  ") + numText(occupancy) + QLatin1Char('%');
  }
  QString text;
  for (const QString& l : lines) text += l + kCrLf;
  return text;
}

}  // namespace qz
