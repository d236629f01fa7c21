// The raw kitchen forms as pure layouts: ESC/POS commands and text for the
// pass-through blocks, built from the slip context and the rows.
#include "kitchen/escpos.h"
#include "kitchen/kslips.h"
#include "util/text.h"

namespace qz {

namespace {

// A rule of 42 dashes. In escPortList it goes under the column heading and again after the rows;
// in escItemSlip it goes under the header and again under the item.
const QString kRule42 = QString(42, QLatin1Char('-'));

// The item type is trimmed and upper-cased before it is compared, so "s2 " counts as S2. Types S2
// and SX get a leading " -", add-on types are wrapped as " (name) ", and every other type prints
// the bare name.
QString rawItemName(const KRow& r) {
  const QString t = r.itemType.trimmed().toUpper();
  if (t == QLatin1String("S2") || t == QLatin1String("SX")) return QStringLiteral(" -") + r.itemName;
  if (isAddOnType(t)) return QStringLiteral(" (") + r.itemName + QStringLiteral(") ");
  return r.itemName;
}

// The flag is stored beside the text in the EscLine. Callers pass true for printed text lines and
// false for esc:: command blocks.
void put(QList<EscLine>& out, bool lf, const QString& text) { out.append(EscLine{text, lf}); }

}  // namespace

// Builds the port list slip. It prints a title, the table line with the guest count when
// chkPrintKPortCust is set, the taker and times, and a column heading. Then comes one line per
// row, with an indented remark line after it, and finally the row count, the business date, one
// feed line and, when escCut is set, a partial cut. Print mode and kanji mode are always switched
// together, and both are set back to 0 before the plain lines.
QList<EscLine> escPortList(const SlipContext& c, const KRowSet& rows) {
  const KitchenSettings& s = c.settings;
  QList<EscLine> out;
  put(out, false, esc::Init());
  put(out, false, esc::Justify(0));
  put(out, false, esc::PrintMode(32));
  put(out, false, esc::KanjiMode(4));
  put(out, false, esc::LineSpacing(70));
  put(out, true, QStringLiteral(" <<") + c.title + QStringLiteral(">>"));
  put(out, false, esc::PrintMode(48));
  put(out, false, esc::KanjiMode(12));
  // Without chkPrintKPortCust the guest part is empty, and the line ends with the two spaces.
  put(out, true,
      QStringLiteral("桌次: [") + c.orderPID + QStringLiteral("]") + QStringLiteral("  ") +
          (s.chkPrintKPortCust ? QString::number(c.order.custTotal) + QStringLiteral("位") : QString()));
  put(out, false, esc::PrintMode(0));
  put(out, false, esc::KanjiMode(0));
  put(out, false, esc::LineSpacing(70));
  put(out, true, QStringLiteral(" "));
  put(out, true, QStringLiteral("點單人員: ") + c.order.servID);
  // Only the first five characters of printTime are printed, so "14:32:07" prints as "14:32".
  put(out, true,
      QStringLiteral("點單時間: ") + hhmm(c.orderTime) + QStringLiteral("     ") + QStringLiteral("印單:") +
          c.printTime.left(5));
  put(out, false, esc::LineSpacing(20));
  put(out, true, QStringLiteral("               品名 x數量 "));
  put(out, true, kRule42);
  put(out, false, esc::LineSpacing(80));
  put(out, false, esc::PrintMode(32));
  put(out, false, esc::KanjiMode(4));

  const KRowSet& rs = rows;
  int count = 0;
  double total = 0;
  // Each row, add-on rows included, gets its own line. For example, a row of type S2 named 麵 with
  // size label 大 prints " -麵-大 x" followed by qtyText(qty).
  for (const KRow& r : rs.rows) {
    const QString cap = sizeLabel(r.itemName, r.priceCap);
    put(out, true,
        rawItemName(r) + (cap.isEmpty() ? QString() : QLatin1Char('-') + cap) + QStringLiteral(" x") + qtyText(r.qty));
    if (!r.remark.trimmed().isEmpty()) put(out, true, QStringLiteral("  ->") + r.remark.trimmed());
    // The count in the footer is the number of rows printed, not the sum of the quantities.
    ++count;
    total += r.amt;
  }
  (void)total;
  put(out, false, esc::PrintMode(0));
  put(out, false, esc::KanjiMode(0));
  put(out, true, kRule42);
  put(out, false, esc::LineSpacing(20));
  put(out, false, QStringLiteral("  <本次點單共") + QString::number(count) + QStringLiteral("項>"));
  put(out, false, esc::LineSpacing(70));
  put(out, true, QStringLiteral("  <") + c.businessDate + QStringLiteral(">"));
  put(out, false, esc::FeedLines(1));
  if (s.escCut) put(out, false, esc::PartialCut());
  return out;
}

// Builds one slip for a single row. The order id, order time and table name come from the row, or
// from the slip context when the row's field is empty.
QList<EscLine> escItemSlip(const SlipContext& c, const KRow& r) {
  const KitchenSettings& s = c.settings;
  QList<EscLine> out;
  const QString orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  put(out, false, esc::Init());
  put(out, false, esc::Justify(0));
  put(out, false, esc::PrintMode(48));
  put(out, false, esc::KanjiMode(12));
  put(out, true, QStringLiteral("     [") + orderPID + QStringLiteral("]"));
  put(out, false, esc::PrintMode(0));
  put(out, false, esc::KanjiMode(0));
  put(out, true, QString());
  put(out, false, esc::LineSpacing(70));
  put(out, true,
      QStringLiteral(" 點單時間:") + hhmm(r.orderTime.isEmpty() ? c.orderTime : r.orderTime) +
          QString(10, QLatin1Char(' ')) + QStringLiteral("印單時間:") + c.printTime);
  put(out, true, QStringLiteral(" 出菜單號:") + c.title);
  put(out, true, kRule42);
  put(out, false, esc::PrintMode(48));
  put(out, false, esc::KanjiMode(12));
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  const QString name = rawItemName(r) + (cap.isEmpty() ? QString() : QLatin1Char('-') + cap);
  // A negative quantity prints as "[退] name qty份!" with no "x". Any other quantity prints as "name
  // x" followed by the quantity.
  const QString text = r.qty < 0
                           ? QStringLiteral("[退] ") + name + QLatin1Char(' ') + qtyText(r.qty) + QStringLiteral("份!")
                           : name + QStringLiteral(" x") + qtyText(r.qty);
  // The item text is split by SplitKeepingNumbers with a limit of 20. Only the first piece is
  // padded to 40 with PadRightB; the pieces after it print as they are.
  const QStringList pieces = SplitKeepingNumbers(text, 20);
  for (qsizetype k = 0; k < pieces.size(); ++k) put(out, true, k == 0 ? PadRightB(pieces[k], 40) : pieces[k]);
  if (!r.remark.trimmed().isEmpty()) put(out, true, QStringLiteral(" <") + r.remark.trimmed() + QLatin1Char('>'));
  put(out, false, esc::PrintMode(0));
  put(out, false, esc::KanjiMode(0));
  put(out, true, kRule42);
  put(out, true, QStringLiteral("  <") + c.businessDate + QStringLiteral(">"));
  // The table line is printed only when addTableName is set.
  if (s.addTableName) put(out, true, QStringLiteral("   桌: ") + (r.tblName.isEmpty() ? c.order.tblName : r.tblName));
  put(out, false, esc::FeedLines(1));
  // The cut follows the feed, so the last text line clears the cutter.
  if (s.escCut) put(out, false, esc::PartialCut());
  return out;
}

}  // namespace qz
