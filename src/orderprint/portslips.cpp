/*
 * Builds raw printer byte streams for port-attached printers: order slips in a default and a 58 mm
 * form, kitchen list and per-item slips, pack slips, to-go number slips and a QR loyalty tag. Text
 * is converted to CP950 and widths are counted in bytes, so a double-byte character takes two
 * columns. cp950Edge and lineEnd keep every cut on a character edge and outside numbers. portOrder
 * composes title, head, rule, rows, totals and footer, and passes one PortOrderSums through the
 * rows so the totals add exactly what the rows printed.
 */
#include "orderprint/portslips.h"

#include <cmath>

#include "kitchen/escpos.h"
#include "util/cp950.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {

// Each int is narrowed to one char, so only values 0..255 come through unchanged.
QByteArray cmd(std::initializer_list<int> bytes) {
  QByteArray b;
  for (int v : bytes) b += static_cast<char>(v);
  return b;
}
// The QString overload converts to CP950 first; the QByteArray overload appends CRLF to bytes that
// are already encoded.
QByteArray line(const QString& t) { return toCp950(t) + "\r\n"; }
QByteArray line(const QByteArray& b) { return b + "\r\n"; }
const QByteArray kCrLf = "\r\n";
const QByteArray kNormal = cmd({0x1B, 0x21, 0x00}) + cmd({0x1C, 0x21, 0x00});
const QByteArray kDouble = cmd({0x1B, 0x21, 0x30}) + cmd({0x1C, 0x21, 0x0C});
const QByteArray kWide = cmd({0x1B, 0x21, 0x20}) + cmd({0x1C, 0x21, 0x04});

QString dashes(int n) { return QString(n, QLatin1Char('-')); }

// Length of the first bytes of a CP950 text that end on a character edge.
qsizetype cp950Edge(const QByteArray& b, qsizetype width) {
  // A byte of 0x81 or more starts a two-byte character unless it is the last byte. For example,
  // with "A", a two-byte character, then "B" and width 2, the loop stops at i=1 because 1+2>2.
  qsizetype i = 0;
  while (i < b.size()) {
    const int step = static_cast<uchar>(b[i]) >= 0x81 && i + 1 < b.size() ? 2 : 1;
    if (i + step > width) break;
    i += step;
  }
  return i;
}

// numberByte accepts "," and "." inside a number; digitByte is used where a lone "x" or "-" must
// be followed by a real digit.
bool numberByte(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; }
bool digitByte(char c) { return c >= '0' && c <= '9'; }

// Where a line of at most width bytes taken from b at `from` ends: on a
// character edge and never inside a number (digits with "," and ".", and the
// "x" or "-" just before them). A number cut by the edge goes whole to the
// next line; one that begins the line stays whole on it.
qsizetype lineEnd(const QByteArray& b, qsizetype from, qsizetype width) {
  // Returns the plain edge when nothing fits, when the rest fits entirely, or when the next byte
  // starts a double-byte character, since a number cannot be cut there.
  qsizetype end = from + cp950Edge(b.mid(from), width);
  if (end <= from || end >= b.size() || static_cast<uchar>(b[end]) >= 0x81) return end;
  // The number, or the "x"/"-" that leads one, running up to the edge.
  qsizetype number = -1, lead = -1;
  // Tracks where the run of number bytes that reaches the edge begins, counting a leading "x" or
  // "-"; a double-byte character or any other byte resets the run.
  for (qsizetype i = from; i < end;) {
    if (static_cast<uchar>(b[i]) >= 0x81 && i + 1 < b.size()) {
      number = lead = -1;
      i += 2;
      continue;
    }
    const char c = b[i];
    if (numberByte(c)) {
      if (number < 0) number = lead >= 0 ? lead : i;
      lead = -1;
    } else if (c == 'x' || c == '-') {
      number = -1;
      lead = i;
    } else {
      number = lead = -1;
    }
    ++i;
  }
  qsizetype start = -1;
  // The run counts as cut only if the byte at the edge continues it. For "Tea x12" with width 6,
  // the edge is 6, the run starts at the "x" at 4, and b[6] is "2", so the line ends at 4 and
  // "x12" moves down.
  if (number >= 0 && numberByte(b[end])) start = number;
  else if (lead >= 0 && digitByte(b[end])) start = lead;
  if (start < 0) return end;
  // When the number begins the line, the line is extended past width to the number's end, so a
  // returned line can be wider than width.
  if (start > from) return start;
  while (end < b.size() && numberByte(b[end])) ++end;
  return end;
}

}  // namespace

QByteArray portItemRow(const QString& text, const QString& amount, int width, int amountWidth, bool noAmount,
                       bool overflow) {
  // An amount wider than its column takes the room from the text: an amount
  // never loses a digit.
  const int amountBytes = static_cast<int>(toCp950(amount).size());
  // For example, amount "12345678" (8 bytes) with amountWidth 7 and width 30 gives a text column
  // of 29. With noAmount the text takes the whole width.
  const int textWidth =
      noAmount || amountBytes <= amountWidth ? width : std::max(0, width - (amountBytes - amountWidth));
  const QByteArray b = toCp950(text);
  // With overflow the cut keeps numbers whole and the rest goes on later lines; without it, the
  // text is cut on a character edge and the rest is dropped.
  const qsizetype cut = b.size() <= textWidth ? b.size()
                        : overflow            ? lineEnd(b, 0, textWidth)
                                              : cp950Edge(b, textWidth);
  // The text is padded with spaces to textWidth; a cut that lineEnd stretched past the column gets
  // no padding.
  QByteArray out = b.left(cut) + QByteArray(std::max<qsizetype>(0, textWidth - cut), ' ');
  // The amount is right-aligned in at least amountWidth bytes after one space, so the first line
  // is textWidth+1+max(amountWidth, amountBytes) bytes before CRLF.
  if (!noAmount) out += ' ' + PadLeftBytes(amount, std::max(amountWidth, amountBytes));
  out += kCrLf;
  // The rest of a longer text on the lines below, as wide as the text column.
  for (qsizetype at = cut; overflow && at < b.size();) {
    // Continuation lines are cut at width bytes and carry no amount; at+1 forces progress when
    // lineEnd returns at itself, such as a two-byte character with width 1.
    const qsizetype end = std::max(lineEnd(b, at, width), at + 1);
    out += b.mid(at, end - at) + kCrLf;
    at = end;
  }
  return out;
}

// A slip is take-out for table 0, an area of 90 or more, or a table name starting with any of the
// three prefixes.
bool isPortTakeOut(const SlipHead& h) {
  return h.tblNo == 0 || h.areaNo >= 90 || h.tblName.startsWith(QStringLiteral("外帶")) ||
         h.tblName.startsWith(QStringLiteral("外賣")) || h.tblName.startsWith(QStringLiteral("外送"));
}

// ---------------------------------------------------------------- order slips

namespace {

// The defaults are the default paper form; order58mmSlip narrows every width. rule and tildes are
// character counts for the separator lines, and width and amountWidth are byte columns for
// portItemRow.
struct PortForm {
  bool mm58 = false;
  int rule = 39;
  int tildes = 37;
  int width = 30;
  int amountWidth = 7;
};

// The table line (with the take-out number before it).
QByteArray portOrderTitle(const OrderPrintSettings& s, const PortOrderData& d, const PortForm& f) {
  const OrderSlipData& o = d.slip;
  const SlipHead& h = o.head;
  QByteArray out;
  // The take-out number line prints only on the default form with printTakeOutNo set, and only for
  // two of the three take-out prefixes.
  if (!f.mm58 && s.printTakeOutNo &&
      (h.tblName.startsWith(QStringLiteral("外帶")) || h.tblName.startsWith(QStringLiteral("外賣"))))
    out += line(QStringLiteral("      號碼: ") + QString::number(h.tblSeq));
  QString tl;
  const QString seq = QString::number(h.tblSeq);
  // The title forms are checked in order: chkNoSeqNo shows the name alone, a Hidden time mark adds
  // slipNoText, the 58 mm form adds the sequence, and the default form's marker depends on
  // isPortTakeOut.
  if (s.chkNoSeqNo) {
    tl = QStringLiteral("點單> ") + h.tblName;
  } else if (s.timeMark == SlipTimeMark::Hidden) {
    tl = (f.mm58 ? QStringLiteral("[點單] ") : QStringLiteral("點單> ")) + h.tblName + QLatin1Char(' ') + o.slipNoText;
  } else if (f.mm58) {
    tl = QStringLiteral("[點單] ") + h.tblName + QStringLiteral(" - ") + seq;
  } else {
    tl = (isPortTakeOut(h) ? QStringLiteral("點單* ") : QStringLiteral("點單> ")) + h.tblName + QStringLiteral(" - ") +
         seq;
  }
  // The reprint mark goes in front of whichever title form was chosen.
  if (d.reprint) tl.prepend(QStringLiteral("[補印]"));
  return out + line(tl);
}

// The remark and the staff, guests and time (58 mm: station and print time).
QByteArray portOrderHead(const OrderPrintSettings& s, const PortOrderData& d, const PortForm& f) {
  const OrderSlipData& o = d.slip;
  const SlipHead& h = o.head;
  QByteArray out;
  if (f.mm58) {
    out += cmd({0x1B, 0x61, 0x00});
  } else {
    if (!s.chkLPTNoAdjustHS) out += cmd({0x1C, 0x53, 0x01, 0x01}) + cmd({0x1B, 0x20, 0x01});
    out += cmd({0x1B, 0x33, 0x55});
  }
  if (!h.remark.isEmpty()) out += line(QStringLiteral("    ") + h.remark);
  // The staff is the first line's orderUserID; a slip with no lines prints an empty staff field.
  const QString staff = o.lines.isEmpty() ? QString() : o.lines.first().orderUserID;
  if (f.mm58) {
    out += line(QStringLiteral("機台") + QStringLiteral(": ") + d.posId);
    out += line(QStringLiteral("印單") + QStringLiteral(": ") + o.businessDate + QStringLiteral("  ") + d.nowHHmm);
  } else {
    QString st = QStringLiteral("員: ") + PadRightB(staff, 10) + QStringLiteral("  客數: ") +
                 PadRightB(QString::number(h.custTotal), 2);
    // Takes the first five characters of orderTime, so a time of "12:34:56" prints as "12:34".
    if (!s.noTime) st += QStringLiteral("   時間: ") + o.orderTime.left(5);
    out += line(st);
  }
  return out;
}

QByteArray portOrderRule(const PortForm& f) {
  QByteArray out;
  if (!f.mm58) out += cmd({0x1B, 0x33, 0x14});
  out += line(dashes(f.rule));
  if (!f.mm58) out += cmd({0x1B, 0x33, 0x46});
  return out;
}

// What the rows leave for the totals; the add-on grid rows not printed yet.
struct PortOrderSums {
  QList<AddOnRow> grid;
  int items = 0;
  double subtotal = 0;
  double exempt = 0;
  bool marked = false;
};

// One line of the slip: a separator, or the item (merged with its add-on
// grid rows) and its remark.
QByteArray portOrderRow(const OrderPrintSettings& s, const PortOrderData& d, const PortForm& f, const KRow& r,
                        PortOrderSums& sums) {
  const SlipHead& h = d.slip.head;
  QByteArray out;
  // With chkPrintOrderListAll, the first row whose orderTime matches the slip's gets a tilde line
  // above it, unless exactly one item has been counted before it.
  if (s.chkPrintOrderListAll && !sums.marked && r.orderTime == d.slip.orderTime) {
    sums.marked = true;
    if (sums.items != 1) out += line(QLatin1Char(' ') + QString(f.tildes, QLatin1Char('~')) + QLatin1Char(' '));
  }
  QString name = r.itemName;
  // Rows ending in "-." print nothing and add nothing to items, exempt or subtotal.
  if (name.endsWith(QStringLiteral("-."))) return out;
  if (name == QStringLiteral("------")) return out + line(QLatin1Char(' ') + dashes(30));
  QString cap = r.priceCap;
  // The price cap is dropped when the name already ends in ")" and the cap is one of the two
  // listed values.
  if (name.endsWith(QLatin1Char(')')) && (cap == QStringLiteral("例") || cap == QStringLiteral("小"))) cap.clear();
  const bool takeOut = isTakeOutTable(h.areaNo, h.tblNo) || r.servType == QStringLiteral("外帶") ||
                       r.remark.startsWith(QStringLiteral("外帶"));
  if (isSetMember(r.itemType)) {
    ++sums.items;
    name = QStringLiteral(" -") + name;
  } else if (isAddOnOrTaste(r.itemType)) {
    name = QStringLiteral(" (") + name + QLatin1Char(')');
  } else {
    ++sums.items;
  }
  // Service-exempt types always add their amount to exempt; other rows add it only for a take-out
  // row when takeOutNS is set.
  if (isServiceExemptType(r.itemType, true)) sums.exempt += r.amt;
  else if (s.takeOutNS && takeOut) sums.exempt += r.amt;
  QString text = QLatin1Char(' ') + name;
  if (!cap.isEmpty()) text += QLatin1Char('-') + cap;
  const QString x = f.mm58 ? QStringLiteral(" x") : QStringLiteral("  x ");
  auto row = [&](const QString& t, double amount) {
    // A text longer than the row goes on on the next line, never cut.
    out += portItemRow(t, qtyText(amount), f.width, f.amountWidth, s.noAmount, true);
  };
  double qty = r.qty, amt = r.amt;
  // The grouped lines leave the add-ons out: a merged row carries their
  // amounts, so the subtotal adds what the rows print.
  double addOnAmt = 0;
  // Each unmerged grid row with the same item name prints first with its own quantity and total,
  // and its quantity and amount come off the item's row. For example, an item with qty 3 and amt
  // 300 and a grid row with qty 1, amt 100 and total 130 prints "x 1" at 130, then "x 2" at 200,
  // and the subtotal grows by 330.
  for (AddOnRow& g : sums.grid) {
    if (g.name.isEmpty() || g.name != r.itemName) continue;
    row(text + x + qtyText(g.qty), g.total);
    out += line(QStringLiteral("  -> ") + g.remark);
    g.name.clear();
    qty -= g.qty;
    amt -= g.amt;
    addOnAmt += g.total - g.amt;
  }
  // The remaining row prints even when the merged rows used up its whole quantity.
  row(text + x + qtyText(qty), amt);
  if (!r.remark.isEmpty()) out += line(QStringLiteral("  -> ") + r.remark);
  sums.subtotal += r.amt + addOnAmt;
  // For a take-out row under takeOutNS, the extra amount from merged add-ons is exempt too;
  // exempt-type rows added only r.amt above.
  if (s.takeOutNS && takeOut && !isServiceExemptType(r.itemType, true)) sums.exempt += addOnAmt;
  return out;
}

// The subtotal, and with the service switch the charge and the total.
QByteArray portOrderTotals(const OrderPrintSettings& s, const OrderSlipData& o, const PortOrderSums& sums) {
  if (!o.printTotal) return {};
  const double subtotal = roundSubtotal(sums.subtotal, s);
  auto amt = [&](double v) { return amountText(v, s); };
  // Without the service switch, the subtotal is truncated to whole units and printed on one line
  // padded to 19 bytes.
  if (!o.printService)
    return kDouble +
           line(PadLeftBytes(QStringLiteral("小計:") + amt(std::trunc(subtotal)) + QStringLiteral("元"), 19)) + kNormal;
  QByteArray out = line(QStringLiteral("    小計: ") + amt(subtotal) + QStringLiteral("元"));
  if (s.chkPrintOrderListAll) {
    // The store's service rate, as the surface slip charges it.
    const double svc = std::floor(0.5 + (subtotal - sums.exempt) * s.rate() / 100.0);
    out += line(QStringLiteral("  服務費: ") + amt(svc) + QStringLiteral("元 "));
    out += kDouble + line(QStringLiteral("    合計: ") + amt(svc + subtotal) + QStringLiteral("元")) + kNormal;
    return out;
  }
  // Otherwise the figures come from the slip's charge rather than from the row sums; the deduction
  // line prints only when it is non-zero.
  const ServiceCharge& c = o.charge;
  out += line(QStringLiteral("  總消費: ") + amt(c.orderAmount) + QStringLiteral("元"));
  out += line(QStringLiteral("  服務費: ") + amt(c.service) + QStringLiteral("元 "));
  if (c.deduction != 0) out += line(QStringLiteral("  抵扣額: ") + amt(c.deduction) + QStringLiteral("元 "));
  out += kDouble +
         line(QStringLiteral("    合計: ") + amt(c.deduction + c.service + c.orderAmount) + QStringLiteral("元")) +
         kNormal;
  return out;
}

// The order remarks, the footer and the date, and the cut.
QByteArray portOrderFoot(const OrderPrintSettings& s, const OrderSlipData& o, const PortForm& f) {
  QByteArray out;
  for (const QString& r : o.orderRemarks) out += line(QStringLiteral("    ") + r);
  // There are three footer layouts: chkLPTRemarkDW takes precedence over the 58 mm form, and the
  // default form puts the date and footer on one line.
  if (s.chkLPTRemarkDW) {
    out += cmd({0x1B, 0x21, 0x0C}) + cmd({0x1C, 0x21, 0x04}) + kCrLf;
    out += line(o.footer);
    out += line(QLatin1Char('[') + o.businessDate + QLatin1Char(']'));
  } else if (f.mm58) {
    out += kCrLf;
    out += line(QLatin1Char('[') + o.businessDate + QLatin1Char(']'));
    out += line(o.footer);
  } else {
    out += kCrLf;
    out += line(QLatin1Char('[') + o.orderDateText + QLatin1Char(']') + o.footer);
  }
  out += kNormal + cmd({0x1B, 0x64, 0x04}) + cmd({0x1B, 0x69, 0x01});
  return out;
}

QByteArray portOrder(const OrderPrintSettings& s, const PortOrderData& d, const PortForm& f) {
  QByteArray out = cmd({0x1B, 0x40}) + cmd({0x1B, 0x61, 0x00}) + kDouble;
  out += portOrderTitle(s, d, f);
  out += kNormal + kCrLf;
  out += portOrderHead(s, d, f);
  out += portOrderRule(f);
  PortOrderSums sums;
  // The 58 mm form merges no add-on rows and, below, prints no totals.
  if (!f.mm58) sums.grid = d.addOns;
  for (const KRow& r : d.slip.lines) out += portOrderRow(s, d, f, r, sums);
  out += portOrderRule(f);
  if (!f.mm58) out += portOrderTotals(s, d.slip, sums);
  out += portOrderFoot(s, d.slip, f);
  return out;
}

}  // namespace

QByteArray portOrderSlip(const OrderPrintSettings& s, const PortOrderData& d) { return portOrder(s, d, PortForm{}); }

QByteArray order58mmSlip(const OrderPrintSettings& s, const PortOrderData& d) {
  PortForm f;
  f.mm58 = true;
  f.rule = 30;
  f.tildes = 28;
  f.width = 24;
  f.amountWidth = 5;
  return portOrder(s, d, f);
}

// ---------------------------------------------------------------- kitchen slips

namespace {

// An add-on or taste name also gets a trailing space, which the pack slip's version does not add.
QString kitchenName(const KRow& r) {
  QString name = r.itemName;
  if (isSetMember(r.itemType)) name = QStringLiteral(" -") + name;
  else if (isAddOnOrTaste(r.itemType)) name = QStringLiteral(" (") + name + QStringLiteral(") ");
  if (!r.priceCap.isEmpty()) name += QLatin1Char('-') + r.priceCap;
  return name;
}

}  // namespace

QByteArray portKitchenSlips(const PortKitchenData& d) {
  QByteArray out = cmd({0x1B, 0x40}) + cmd({0x1B, 0x61, 0x00});
  // list and items are independent, so one stream can hold the list slip followed by one slip per
  // line.
  if (d.list) {
    out += kWide + cmd({0x1B, 0x33, 0x46});
    out += line(QStringLiteral(" <<") + d.slipText + QStringLiteral(">>"));
    out += kDouble + line(QStringLiteral("桌次: [") + d.head.orderPID + QLatin1Char(']'));
    out += kNormal + cmd({0x1B, 0x33, 0x46});
    out += line(QStringLiteral(" "));
    out += line(QStringLiteral("點單人員: ") + d.head.servId);
    out += line(QStringLiteral("點單時間: ") + d.orderTime.left(5));
    out += cmd({0x1B, 0x33, 0x14});
    out += line(QStringLiteral("               品名 x數量 "));
    out += line(dashes(42));
    out += cmd({0x1B, 0x33, 0x50}) + kWide;
    for (const KRow& r : d.lines) {
      out += line(kitchenName(r) + QStringLiteral(" x") + qtyText(r.qty));
      if (!r.remark.isEmpty()) out += line(QStringLiteral("  ->") + r.remark);
    }
    out += kNormal + line(dashes(42)) + cmd({0x1B, 0x33, 0x14});
    // The count is every line, including add-ons and tastes.
    out += line(QStringLiteral("  <本次點單共") + QString::number(d.lines.size()) + QStringLiteral("項>"));
    out += cmd({0x1B, 0x33, 0x46});
    out += line(QStringLiteral("  <") + d.businessDate + QStringLiteral(">"));
    out += cmd({0x1B, 0x64, 0x05}) + cmd({0x1B, 0x69, 0x01});
  }
  if (d.items) {
    int index = 0;
    for (const KRow& r : d.lines) {
      ++index;
      out += kDouble + line(QStringLiteral("     [") + d.head.orderPID + QLatin1Char(']'));
      out += kNormal + kCrLf + cmd({0x1B, 0x33, 0x46});
      out += line(QStringLiteral(" 點單時間:") + d.orderTime.left(5) + QStringLiteral("          ") +
                  QStringLiteral("印單時間:") + d.nowTime);
      out += line(QStringLiteral(" 出菜單號:") + d.slipText + QStringLiteral(" 第") + QString::number(index) +
                  QStringLiteral("項"));
      out += line(dashes(42));
      out += kDouble;
      const QString name = kitchenName(r);
      // A negative quantity prints as a return line that shows the quantity itself, sign included.
      const QString text =
          r.qty < 0 ? QStringLiteral("[退] ") + name + QLatin1Char(' ') + qtyText(r.qty) + QStringLiteral("份!")
                    : name + QStringLiteral(" x") + qtyText(r.qty);
      const QStringList pieces = SplitKeepingNumbers(text, 20);
      for (qsizetype k = 0; k < pieces.size(); ++k)
        out += line(k == 0 ? PadRightBytes(pieces[k], 40) : toCp950(pieces[k]));
      if (!r.remark.isEmpty()) out += line(QStringLiteral(" <") + r.remark + QLatin1Char('>'));
      out += kNormal + line(dashes(42));
      out += line(QStringLiteral("  <") + d.businessDate + QStringLiteral(">"));
      out += cmd({0x1B, 0x64, 0x05}) + cmd({0x1B, 0x69, 0x01});
    }
  }
  return out;
}

// ---------------------------------------------------------------- pack and to-go

QByteArray portPackSlip(const OrderPrintSettings& s, const PortPackData& pd) {
  const PackSlipData& d = pd.pack;
  const SlipHead& h = d.head;
  QByteArray out = cmd({0x1B, 0x40}) + cmd({0x1B, 0x61, 0x00}) + kDouble;
  out += line(QStringLiteral(" ")) + kCrLf;
  out += line(QStringLiteral("  <打包單>   ")) + kCrLf;
  // Plain shows the table name without its sequence, and applies when the time mark is Plain or
  // the slip has no sequence number.
  const bool plain = s.timeMark == SlipTimeMark::Plain || d.noSeqNo;
  out += line(plain ? h.tblName : h.tblName + QStringLiteral(" - ") + QString::number(h.tblSeq)) + kCrLf;
  if (!h.billTime.isEmpty()) out += line(QStringLiteral("  [") + h.billTime + QLatin1Char(']'));
  if (!h.remark.isEmpty()) out += line(QStringLiteral("  [") + h.remark + QLatin1Char(']'));
  out += kNormal + kCrLf + cmd({0x1B, 0x33, 0x55});
  out += line(QStringLiteral("點單時間:") + d.orderTime.left(5));
  out += cmd({0x1B, 0x33, 0x14});
  out += line(QStringLiteral("             品   名                數量 "));
  out += line(dashes(42));
  out += cmd({0x1B, 0x33, 0x55}) + kWide;
  double qty = 0, amount = 0;
  for (const KRow& r : d.lines) {
    QString name = r.itemName;
    if (isSetMember(r.itemType)) name = QStringLiteral(" -") + name;
    else if (isAddOnOrTaste(r.itemType)) name = QStringLiteral(" (") + name + QLatin1Char(')');
    // The quantity total leaves out add-ons and tastes, while the amount adds every row.
    if (!isAddOnOrTaste(r.itemType)) qty += r.qty;
    const QString text = r.priceCap.isEmpty() ? name : name + QLatin1Char('-') + r.priceCap;
    const QStringList pieces = SplitKeepingNumbers(text, 8);
    // The first piece is padded to 16 bytes with the row quantity right-aligned in 4; the other
    // pieces go on their own lines.
    out += line(PadRightBytes(pieces.value(0), 16) + PadLeftBytes(qtyText(r.qty), 4));
    for (qsizetype k = 1; k < pieces.size(); ++k) out += line(pieces[k]);
    // The take-out word is removed from the remark, and the remark prints only if something is
    // left.
    const QString remark = QString(r.remark).remove(QStringLiteral("外帶"));
    if (!remark.isEmpty()) out += line(QStringLiteral(" >") + remark);
    amount += r.amt;
  }
  out += kNormal + cmd({0x1B, 0x33, 0x14}) + line(dashes(42));
  // The amount is rounded once, after all rows are summed.
  amount = roundSubtotal(amount, s);
  out += cmd({0x1B, 0x33, 0x55}) + kWide;
  if (s.packSumKPType) {
    for (const auto& [dept, sum] : d.deptSums)
      out += line(QStringLiteral("  ") + dept + QStringLiteral(" : ") + qtyText(sum) + QStringLiteral("份"));
    out += line(pd.today);
  } else {
    out += line(pd.todayYY + QStringLiteral("  <共") + QLatin1Char(' ') + qtyText(qty) + QStringLiteral("份>"));
  }
  out += kNormal + cmd({0x1B, 0x33, 0x46});
  if (d.printTotal)
    out += kDouble + line(PadLeftBytes(QStringLiteral("小計:") + amountText(amount, s) + QStringLiteral("元"), 19)) +
           kNormal;
  out += kCrLf + cmd({0x1B, 0x33, 0x64});
  if (d.delivery) {
    QString a1 = d.custAddr1, a2 = d.custAddr2;
    // When the customer is not found, blank address lines are printed to fill in by hand; a2 holds
    // its own CRLF, so it spans two lines.
    if (!pd.custFound) {
      a1 = QStringLiteral(" _______ 路/街");
      a2 = QStringLiteral("              號\r\n               樓");
    }
    out += kWide;
    out += line(QStringLiteral("客戶：") + d.custName);
    out += line(QStringLiteral("電話：") + d.custPhone);
    out += line(QStringLiteral("地址：") + a1 + QLatin1Char(' ') + a2);
    out += line(QStringLiteral("備註：") + d.custRemark);
    out += kNormal;
  }
  if (!s.packRemark1.isEmpty()) out += line(QLatin1Char(' ') + s.packRemark1);
  if (!s.packRemark2.isEmpty()) out += line(QLatin1Char(' ') + s.packRemark2);
  out += cmd({0x1B, 0x64, 0x04}) + cmd({0x1B, 0x69, 0x01});
  return out;
}

QByteArray portToGoSlip(const OrderPrintSettings& s, const ToGoSlipData& d) {
  QByteArray out = cmd({0x1B, 0x40}) + cmd({0x1B, 0x61, 0x00}) + kDouble;
  out += line(QStringLiteral("  <號碼單> "));
  out += kNormal + kCrLf;
  out += line(QStringLiteral("  點單時間:") + d.orderTime) + kCrLf + kCrLf;
  out += kDouble;
  // The table name is shown when the time mark is Plain or the slip has no sequence number;
  // otherwise the sequence number is shown.
  if (s.timeMark == SlipTimeMark::Plain || d.noSeqNo) out += line(QStringLiteral("      桌號: ") + d.tblName);
  else out += line(QStringLiteral("        序號: ") + QString::number(d.tblSeq));
  out += kNormal;
  out += line(QString(13, QLatin1Char(' ')) + dashes(20)) + kCrLf;
  out += line(QStringLiteral("  <") + d.businessDate + QStringLiteral(">"));
  out += cmd({0x1B, 0x64, 0x05}) + cmd({0x1B, 0x69, 0x01});
  return out;
}

// ---------------------------------------------------------------- loyalty tag

QByteArray tagFansSlip(const OrderPrintSettings& s, int blankLines, const QString& qrText) {
  QByteArray out = cmd({0x1B, 0x40}) + cmd({0x1B, 0x61, 0x01});
  // A blankLines value of zero or less adds no lines before the QR code.
  for (int i = 0; i < blankLines; ++i) out += kCrLf;
  // The QR text is URL-encoded before it is placed in the QR command.
  out += QRCodeCmd(50, 4, 49, URLEncode(qrText));
  out += line(s.tagRemark);
  out += cmd({0x1B, 0x61, 0x00});
  // The closing dashes are added without a CRLF.
  out += toCp950(dashes(42));
  return out;
}

}  // namespace qz
