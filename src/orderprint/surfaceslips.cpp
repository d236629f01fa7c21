/*
 * Draws the order-print slips onto a PrintSurface in twips: the framed order slip, the
 * configurable S1/Wren order slip, the pack slip, the to-go number slip and one advance-order
 * copy. Each public layout only sets fonts, alignment, margins and the cursor and emits Text,
 * Paragraph, AddTable and DrawLine calls, so the caller must already have started a document and
 * must end it. The helpers move the cursor down by fixed steps and draw rules clipped to the paper
 * width. The S1 slip chooses an S1Style once and threads an S1Sums accumulator through its row and
 * totals steps, so those steps must run in the order layoutPrintOrderS1 calls them.
 */
#include "orderprint/surfaceslips.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "platform/print/surface.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kMing = QStringLiteral("細明體");
const QString kArial = QStringLiteral("Arial");
const QString kCrLf = QStringLiteral("\r\n");

// A rule across the slip, ending at the paper's edge on a narrower roll.
void rule(PrintSurface& v, double x1, double x2) {
  // With no known page width (0 or less) the rule keeps its requested end; otherwise it stops 20
  // twips short of the edge. Example: pageWidth 3200 and x2 3680 give a line ending at 3180.
  const double edge = v.pageWidth() > 0 ? v.pageWidth() - 20 : x2;
  v.DrawLine(x1, v.currentY(), std::min(x2, edge), v.currentY());
}
// Moves only the Y cursor; X stays where the last call left it.
void down(PrintSurface& v, double dy) { v.setCurrentY(v.currentY() + dy); }

// Keeps the first five characters, so "12:34:56" prints as "12:34"; a shorter string comes back
// whole.
QString hhmmOf(const QString& t) { return t.left(5); }

}  // namespace

// ---------------------------------------------------------------- TM-88II

namespace {

// The right edge of the TM-88II frame: 3800 twips right of the left offset,
// or the paper's edge on a roll narrower than that.
double frameRight(PrintSurface& v, const OrderPrintSettings& s) {
  const double paper = v.pageWidth();
  // Example: tmxlt 200 gives 4000; on paper 3600 wide the frame ends at 3580 instead, and with no
  // page width it stays at 4000.
  const double wide = s.tmxlt + 3800.0;
  return paper > 0 ? std::min(wide, paper - 20) : wide;
}

void orderHead(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d) {
  const double x0 = s.tmxlt, x1 = frameRight(v, s);
  // Tables inside the frame.
  if (v.pageWidth() > 0) v.setMarginRight(std::max(0.0, v.pageWidth() - x1));
  v.setLineSpacing(100);
  // The four lines close a box from kOrderTop down kOrderPage twips (100 to 8100). Because
  // orderHead runs again after every newPage, each page gets the same frame.
  v.DrawLine(x0, kOrderTop, x1, kOrderTop);
  v.DrawLine(x1, kOrderTop, x1, kOrderPage + kOrderTop);
  v.DrawLine(x1, kOrderPage + kOrderTop, x0, kOrderPage + kOrderTop);
  v.DrawLine(x0, kOrderPage + kOrderTop, x0, kOrderTop);
  v.setTextAlign(0);
  v.setFontSize(14);
  // The head always starts at Y 200, just inside the frame's top line, whatever the cursor was
  // before.
  v.setCurrentY(200);
  v.setCurrentX(v.marginLeft());
  v.Text(QStringLiteral("     ") + d.slipNoText + kCrLf);
  rule(v, x0, x1);
  v.setTextAlign(6);
  v.setFontSize(10);
  v.setFontBold(false);
  v.setTableBorder(0);
  // The same four-cell format serves all three head rows: a label cell, then its value, twice per
  // row.
  const QString fmt = QStringLiteral(">850|<1150|>880|<800;");
  // A guest count of 0 leaves the cell empty instead of printing "0".
  const QString guests = d.head.custTotal == 0 ? QString() : QString::number(d.head.custTotal);
  v.AddTable(fmt, QString(),
             QStringLiteral("桌 次:|") + d.head.orderPID + QStringLiteral("|人 數:|") + guests + QLatin1Char(';'));
  v.AddTable(fmt, QString(),
             QStringLiteral("日 期:|") + d.orderDateText + QStringLiteral("|時 間:|") + hhmmOf(d.orderTime) +
                 QLatin1Char(';'));
  v.AddTable(fmt, QString(),
             QStringLiteral("服務員|") + PadRightB(d.head.servId, 9) + QStringLiteral("|頁 次:|") +
                 QString::number(v.pageCount()) + QLatin1Char(';'));
  down(v, 100);
  v.setTableBorder(6);
  v.setTextAlign(6);
  v.setFontSize(10);
  v.AddTable(QStringLiteral("^550|<1900|>600|<700;"), QString(), QStringLiteral("項|品   名|數量|備註;"));
}

void orderTail(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d) {
  v.setFontBold(false);
  v.setTextAlign(0);
  v.setFontSize(10);
  // The footer sits 250 twips above the frame's bottom line (Y 7850), not after the last row, so
  // it lands at the same place on every page.
  v.setCurrentY(kOrderPage + kOrderTop - 250);
  v.setCurrentX(s.tmxlt + 50);
  v.Text(d.footer);
}

}  // namespace

void layoutPrintOrder(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d) {
  orderHead(v, s, d);
  v.setTableBorder(4);
  for (const KRow& r : d.lines) {
    // The check runs before each row: once the cursor passes 7400, the page is closed with its
    // footer and a new page gets a fresh frame and head before the row is drawn.
    if (v.currentY() > 7400) {
      orderTail(v, s, d);
      v.newPage();
      orderHead(v, s, d);
    }
    v.setTableBorder(0);
    v.setTextAlign(6);
    v.setFontSize(10);
    v.setFontBold(false);
    QString name = r.itemName;
    // Set members get a " -" lead and add-ons or tastes are wrapped in parentheses, so they read
    // as belonging to the item above.
    if (isSetMember(r.itemType)) name = QStringLiteral(" -") + name;
    else if (isAddOnOrTaste(r.itemType)) name = QStringLiteral(" (") + name + QStringLiteral(") ");
    if (!r.priceCap.isEmpty()) name += QLatin1Char('-') + r.priceCap;
    v.AddTable(QStringLiteral("^500|<2000|>600|<700;"), QString(),
               QString::number(r.listNo) + QLatin1Char('|') + name + QLatin1Char('|') + qtyText(r.qty) +
                   QLatin1Char('|') + (isComplimentary(r) ? QStringLiteral("招待") : QString()) + QLatin1Char(';'));
    // A line remark gets its own full-width row, led by " >> ".
    if (!r.remark.isEmpty())
      v.AddTable(QStringLiteral("<3800;"), QString(), QStringLiteral(" >> ") + r.remark + QLatin1Char(';'));
  }
  // One rule across the frame closes the last page's rows, and then the footer is placed on that
  // page.
  rule(v, s.tmxlt, frameRight(v, s));
  orderTail(v, s, d);
}

// ---------------------------------------------------------------- TM-88S1 / Wren

namespace {

// What the form of a drawn order slip changes, chosen once.
struct S1Style {
  bool wren = false;
  // Bunting, Finch and Linnet apply only when wren is false; see s1Style.
  bool bunting = false;  // rows numbered "01."
  bool finch = false;    // set members led by "～"
  bool linnet = false;   // "時價" kept as the price caption
  // The left offset (tmxlt) from which the S1 rules and the footer are placed.
  double left = 0;
};

S1Style s1Style(const OrderPrintSettings& s, bool wren) {
  // On the Wren form the three customer switches are forced off whatever the settings say.
  return S1Style{wren, !wren && s.is(SlipCustomer::Bunting), !wren && s.is(SlipCustomer::Finch),
                 !wren && s.is(SlipCustomer::Linnet), static_cast<double>(s.tmxlt)};
}

// The dashed lead and the table line.
void s1Title(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, const S1Style& st) {
  const SlipHead& h = d.head;
  v.setTextAlign(6);
  // A topMargin of 0 or less falls back to Y 200.
  v.setCurrentY(s.topMargin > 0 ? s.topMargin : 200);
  // The dashed lead is 40 dashes and a blank line, printed only on the Wren form when the loyalty
  // tag asked for it.
  if (st.wren && d.loyaltyDashes) {
    v.setFontName(kMing);
    v.setFontSize(s.fontSizeH);
    v.Text(QString(40, QLatin1Char('-')) + kCrLf);
    v.Text(kCrLf);
  }
  v.setCurrentX(st.left + 500);
  v.setFontName(kMing);
  v.setFontSize(s.fontSizeH);
  v.setFontBold(true);
  // The first matching case wins: chkNoSeqNo prints the table name; otherwise outside Wren addNo
  // prints "加點:" with the round when there is one; otherwise the table id, with addHao appended
  // outside Wren.
  if (s.chkNoSeqNo) {
    v.Text(QStringLiteral("桌名: ") + h.tblName + kCrLf);
  } else if (!st.wren && s.addNo) {
    v.Text(d.addRound.isEmpty() ? QStringLiteral("桌次: ") + h.orderPID + kCrLf
                                : QStringLiteral("加點: ") + h.orderPID + QStringLiteral(" +") + d.addRound + kCrLf);
  } else {
    v.Text(QStringLiteral("桌次: ") + h.orderPID + (st.wren ? QString() : s.addHao) + kCrLf);
  }
}

// Seating time, customer and remark.
void s1Notes(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, const S1Style& st) {
  const SlipHead& h = d.head;
  v.setLineSpacing(110);
  if (s.enterTime) {
    v.setFontSize(s.fontSizeH);
    down(v, 30);
    // The seating time comes from the head's fileDate, shown as hh:mm.
    v.Text(QStringLiteral("[入座時間:") + toDateTime(h.fileDate).toString(QStringLiteral("hh:mm")) + QLatin1Char(']') +
           kCrLf);
  }
  // The customer line prints for a "外送+" table, and for "來電+" only outside the Wren form.
  const bool custLookup = h.tblName == QStringLiteral("外送+") || (!st.wren && h.tblName == QStringLiteral("來電+"));
  if (custLookup) {
    v.setFontSize(13);
    down(v, 30);
    v.Paragraph(QStringLiteral("客戶: ") + d.custName);
  }
  if (!h.remark.isEmpty()) {
    v.setFontSize(13);
    down(v, 30);
    v.Paragraph(QStringLiteral("  ") + h.remark);
  }
}

// The slip number, guests, time and staff.
void s1Numbers(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, const S1Style& st) {
  const SlipHead& h = d.head;
  v.setFontSize(12);
  down(v, 90);
  // A reprint (empty order time) prints "  -  " in the time's place.
  const QString timeText = d.orderTime.isEmpty() ? QStringLiteral("  -  ") : hhmmOf(d.orderTime);
  // The staff is the orderUserID of the first line, padded to 6 by PadRightB; with no lines it is
  // padding alone.
  const QString staff = PadRightB(d.lines.isEmpty() ? QString() : d.lines.first().orderUserID, 6);
  const QString guests = QString::number(h.custTotal);
  const QString timeAndStaff =
      QStringLiteral("點單時間:") + timeText + QStringLiteral("   ") + QStringLiteral("人員:") + staff + kCrLf;
  // Three layouts: noSeqNoNow puts the slip number on its own line (with "點單號:" on Wren) followed
  // by guests and staff; noCustId prints number and time on one line with no guests or staff;
  // otherwise number and guests share a line, then time and staff. Guests print only above 0,
  // except in the noTime branch of the first case.
  if (d.noSeqNoNow) {
    v.Text((st.wren ? QStringLiteral("點單號:") : QString()) + d.slipNoText + kCrLf);
    if (s.noTime) {
      v.Text(QStringLiteral(" 客數: ") + guests + QStringLiteral("   ") + QStringLiteral("人員:") + staff + kCrLf);
    } else {
      if (h.custTotal > 0) v.Text(QStringLiteral(" 客 數: ") + guests + kCrLf);
      v.Text(timeAndStaff);
    }
  } else if (s.noCustId) {
    v.Text(d.slipNoText + QStringLiteral("      ") + QStringLiteral("時間:") + timeText + kCrLf);
  } else {
    v.Text(d.slipNoText);
    v.Text(h.custTotal > 0 ? QStringLiteral("     客數:") + guests + kCrLf : kCrLf);
    if (s.noTime) v.Text(QStringLiteral("人員: ") + staff + kCrLf);
    else v.Text(timeAndStaff);
  }
}

// The column titles between two rules.
void s1ColumnTitles(PrintSurface& v, const OrderPrintSettings& s, const S1Style& st) {
  down(v, 50);
  rule(v, st.left, st.left + kOrderRule);
  v.setFontBold(false);
  v.setTableBorder(0);
  // The titles must match the row columns s1RowText builds: two cells without amount, a "確認" check
  // cell with addBox, otherwise an amount cell.
  if (s.noAmount) {
    v.AddTable(QStringLiteral("<2650|>900"), QString(), QStringLiteral("      品名|數量;"));
  } else if (s.addBox) {
    // This spacing stays in force for the item rows that follow.
    v.setLineSpacing(120);
    v.AddTable(QStringLiteral("<2350|^700|^600"), QString(), QStringLiteral("      品名|數量|確認;"));
  } else {
    v.AddTable(QStringLiteral("<2250|^700|>700"), QString(), QStringLiteral("      品名|數量|金額;"));
  }
  v.setFontBold(false);
  rule(v, st.left, st.left + kOrderRule);
  down(v, 100);
  v.setTextAlign(6);
  v.setFontSize(s.fontSize);
  v.setFontBold(false);
}

// The counts the rows leave for the totals.
struct S1Sums {
  // Counts every row drawn as an item; skipped rows and separators do not advance it.
  int seq = 0;
  // Counts only rows with a price of 0 or more; this is the "<共n項>" figure.
  int items = 0;
  double subtotal = 0;
  // The amount later left out of the service charge in the listAll calculation.
  double exempt = 0;
  // Set once the double rule marking the posting's own lines has been considered, so it is drawn
  // at most once.
  bool listAllMarked = false;
};

// The table text of one row: name (with its caption), quantity and amount.
QString s1RowText(const OrderPrintSettings& s, const QString& name, const QString& cap, const KRow& r) {
  // Example: on Linnet with noAmount, a "魚" row with caption "時價" reads "魚(時價" plus qtyText of the
  // price and ")". With addBox the "時價" caption is dropped and the row ends with a "[ ]" check
  // cell.
  const bool free = isComplimentary(r);
  QString capPart = name;
  if (cap == QStringLiteral("時價"))
    capPart = name + QLatin1Char('(') + QStringLiteral("時價") + (s.noAmount ? qtyText(r.price) : QString()) +
              QLatin1Char(')');
  else if (!cap.isEmpty()) capPart = name + QLatin1Char('-') + cap;
  if (s.noAmount)
    return capPart + (free ? QStringLiteral("[招待]") : QString()) + QLatin1Char('|') + qtyText(r.qty) +
           QLatin1Char(';');
  if (s.addBox)
    return (cap.isEmpty() || cap == QStringLiteral("時價") ? name : name + QLatin1Char('-') + cap) + QLatin1Char('|') +
           qtyText(r.qty) + QStringLiteral("|[ ];");
  return capPart + QLatin1Char('|') + qtyText(r.qty) + QLatin1Char('|') +
         (free ? QStringLiteral("招待") : qtyText(r.amt)) + QLatin1Char(';');
}

void s1Separator(PrintSurface& v, const S1Style& st) {
  down(v, 100);
  rule(v, st.left, 3500);
  down(v, 200);
}

// One row of the slip (skipped, a separator, or an item with its remark).
void s1Row(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, const S1Style& st, const KRow& r,
           S1Sums& sums) {
  QString name = r.itemName;
  QString cap = r.priceCap;
  QString remark = r.remark;
  // A name already ending in ")" drops a "例" or "小" caption, and "時價" survives only on the Linnet
  // form; any other caption passes through.
  if (name.endsWith(QLatin1Char(')')) && (cap == QStringLiteral("例") || cap == QStringLiteral("小"))) cap.clear();
  else if (cap == QStringLiteral("時價") && !st.linnet) cap.clear();
  // Names ending "-." print nothing and "------" prints only a separator; neither advances seq or
  // items nor adds to the totals.
  if (name.endsWith(QStringLiteral("-."))) return;
  if (name == QStringLiteral("------")) {
    s1Separator(v, st);
    return;
  }
  ++sums.seq;
  // Example: the third drawn row "湯" becomes "03.湯".
  if (st.bunting) name = QString::number(sums.seq).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
  if (r.price >= 0) ++sums.items;
  // Once two items have been counted, every following row, counted or not, gets a separator before
  // it.
  if (sums.items > 1 && s.addLine) s1Separator(v, st);
  if (isSetMember(r.itemType)) {
    name = (st.finch ? QStringLiteral("～") : QStringLiteral(" -")) + name;
    // A short set-member name (under 7 characters with its lead) takes its remark in brackets,
    // e.g. " -湯" becomes " -湯[少鹽]", and no remark row follows.
    if (!remark.isEmpty() && name.size() < 7) {
      name += QLatin1Char('[') + remark + QLatin1Char(']');
      remark.clear();
    }
  } else if (isAddOnOrTaste(r.itemType)) {
    name = QStringLiteral(" (") + name + QLatin1Char(')');
  }
  // Exempt amounts: service-exempt types, and with takeOutNS any row of a take-out table or served
  // as "外帶".
  if (isServiceExemptType(r.itemType, false)) sums.exempt += r.amt;
  else if (s.takeOutNS && (isTakeOutTable(d.head.areaNo, d.head.tblNo) || r.servType == QStringLiteral("外帶")))
    sums.exempt += r.amt;
  // The first row whose order time equals the posting's time starts the posting's own lines; a
  // double rule marks it unless it is the first counted item, where nothing precedes it.
  if (s.chkPrintOrderListAll && !sums.listAllMarked && r.orderTime == d.orderTime) {
    // Where the posting's own lines begin: a double rule.
    sums.listAllMarked = true;
    if (sums.items != 1) {
      rule(v, st.left, st.left + kOrderRule);
      down(v, 30);
      rule(v, st.left, st.left + kOrderRule);
      down(v, 100);
    }
  }
  v.AddTable(s.noAmount ? QStringLiteral("2650|>900") : QStringLiteral("2400|>450|>800"), QString(),
             s1RowText(s, name, cap, r));
  if (!remark.isEmpty()) {
    // Remarks longer than 12 characters, or any remark when addLine is on, print bare; shorter
    // ones get a " -> " lead.
    const QString t = remark.size() > 12 || s.addLine ? remark : QStringLiteral(" -> ") + remark;
    v.AddTable(QStringLiteral("<3680;"), QString(), t + QLatin1Char(';'));
  }
  // Every drawn row adds to the subtotal, complimentary ones and negative prices included.
  sums.subtotal += r.amt;
}

// The item count and the totals (subtotal, service charge, order total).
void s1Totals(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, const S1Style& st,
              const S1Sums& sums) {
  const double subtotal = roundSubtotal(sums.subtotal, s);
  rule(v, st.left, st.left + kOrderRule);
  v.setFontSize(12);
  v.setFontBold(false);
  down(v, 50);
  v.Paragraph(QStringLiteral(" <共") + QString::number(sums.items) + QStringLiteral("項>"));
  down(v, 100);
  v.setFontSize(14);
  v.setFontBold(true);
  v.setTableBorder(0);
  v.setTextAlign(6);
  // Without printTotal the slip ends after the item count; the service rows also need
  // printService.
  if (!d.printTotal) return;
  auto total = [&](const QString& label, double amount) {
    v.AddTable(QStringLiteral(">1800|<1600;"), QString(),
               label + QLatin1Char('|') + amountText(amount, s) + QStringLiteral("元") + QLatin1Char(';'));
  };
  total(QStringLiteral("小計:"), subtotal);
  if (!d.printService) return;
  if (s.chkPrintOrderListAll) {
    // Example: subtotal 1000, exempt 200 and rate 10 give floor(0.5 + 80) = 80 service and a 1080
    // total; adding 0.5 before floor rounds halves up.
    const double svc = std::floor(0.5 + (subtotal - sums.exempt) * s.rate() / 100.0);
    total(QStringLiteral("服務費:"), svc);
    total(QStringLiteral("合計:"), svc + subtotal);
  } else {
    // Here the figures are the charge read for the whole order, not the rows on this slip, and the
    // final total adds the service even when calcService hides its row.
    const ServiceCharge& c = d.charge;
    total(QStringLiteral("總消費:"), c.orderAmount);
    if (s.calcService) total(QStringLiteral("服務費:"), c.service);
    if (c.deduction != 0) total(QStringLiteral("抵扣額:"), c.deduction);
    total(QStringLiteral("總金額:"), c.deduction + c.service + c.orderAmount);
  }
}

// Order remarks, the table again, the footer and the business date.
void s1Foot(PrintSurface& v, const OrderSlipData& d, const S1Style& st) {
  if (!d.orderRemarks.isEmpty()) {
    v.setFontSize(12);
    v.setFontBold(false);
    down(v, 50);
    // Each order remark gets its own paragraph with a three-space indent, in the list's order.
    for (const QString& r : d.orderRemarks) v.Paragraph(QStringLiteral("   ") + r);
  }
  if (d.tableAgain) {
    down(v, 50);
    v.Paragraph(QStringLiteral(" [桌次:") + d.head.orderPID + QLatin1Char(']'));
  }
  v.setFontBold(true);
  v.setTextAlign(6);
  v.setFontSize(12);
  down(v, 100);
  v.setCurrentX(st.left + 50);
  v.Text(d.footer + kCrLf);
  v.setFontBold(false);
  v.setFontSize(10);
  v.Text(QLatin1Char('[') + d.businessDate + QStringLiteral("] ") + kCrLf);
  v.setTableBorder(4);
}

}  // namespace

// Title, notes, numbers and column titles set the cursor for the rows; the rows fill sums, which
// the totals then read, so the order of these calls matters.
void layoutPrintOrderS1(PrintSurface& v, const OrderPrintSettings& s, const OrderSlipData& d, bool wren) {
  const S1Style st = s1Style(s, wren);
  s1Title(v, s, d, st);
  s1Notes(v, s, d, st);
  s1Numbers(v, s, d, st);
  s1ColumnTitles(v, s, st);
  S1Sums sums;
  for (const KRow& r : d.lines) s1Row(v, s, d, st, r, sums);
  s1Totals(v, s, d, st, sums);
  s1Foot(v, d, st);
}

// ---------------------------------------------------------------- pack slip

namespace {

// The title, the table and the posting's time, staff, guests, bill time and remark.
void packHead(PrintSurface& v, const OrderPrintSettings& s, const PackSlipData& d) {
  const double left = s.tmxlt;
  const SlipHead& h = d.head;
  v.setLineSpacing(110);
  v.setTextAlign(6);
  v.setFontName(kArial);
  // The title uses a fixed X of 500 while the lines below start from tmxlt.
  v.setCurrentX(500);
  v.setFontSize(14);
  v.Text(QStringLiteral("  <打包單>   ") + kCrLf);

  v.setCurrentX(left + 200);
  down(v, 100);
  v.setFontBold(true);
  v.setFontSize(18);
  // Example: table "外帶" with seq 12 prints "外帶 - 12"; the Plain time mark or noSeqNo print the
  // name alone.
  const bool plain = s.timeMark == SlipTimeMark::Plain || d.noSeqNo;
  v.Text((plain ? h.tblName : h.tblName + QStringLiteral(" - ") + QString::number(h.tblSeq)) + kCrLf);

  v.setCurrentX(left + 50);
  down(v, 100);
  v.setFontBold(false);
  v.setFontSize(12);
  // A reprint (empty order time) shows "補印:" with the print time instead of the posting time.
  QString t =
      d.orderTime.isEmpty() ? QStringLiteral("補印:") + d.nowHHmm : QStringLiteral("點單:") + d.orderTime.left(5);
  t += QStringLiteral("  人員:") + PadRightB(h.userId, 6);
  t += h.custTotal > 0 ? QStringLiteral("  客數:") + QString::number(h.custTotal) + kCrLf : kCrLf;
  v.Text(t);
  // The bill time and the head remark each get a bracketed paragraph when not empty.
  for (const QString& note : {h.billTime, h.remark}) {
    if (note.isEmpty()) continue;
    down(v, 30);
    v.setFontSize(14);
    v.Paragraph(QStringLiteral("  [") + note + QLatin1Char(']'));
  }
}

// The items between the column titles and the closing rule; returns the
// quantity of the items (add-ons and tastes left out) and their amount.
QPair<double, double> packRows(PrintSurface& v, const OrderPrintSettings& s, const PackSlipData& d) {
  const double left = s.tmxlt;
  down(v, 50);
  rule(v, left, left + kOrderRule);
  v.setFontSize(12);
  v.setLineSpacing(110);
  v.setTableBorder(0);
  v.AddTable(QStringLiteral("<2700|>900"), QString(), QStringLiteral("      品名|數量;"));
  v.setFontBold(false);
  rule(v, left, left + kOrderRule);
  down(v, 100);

  v.setFontSize(s.packFontSize);
  v.setTextAlign(6);
  v.setFontBold(false);
  double qty = 0, amount = 0;
  for (const KRow& r : d.lines) {
    QString name = r.itemName;
    if (isSetMember(r.itemType)) name = QStringLiteral(" -") + name;
    else if (isAddOnOrTaste(r.itemType)) name = QStringLiteral(" (") + name + QLatin1Char(')');
    // Add-ons and tastes are drawn but left out of the quantity; every row adds to the amount.
    if (!isAddOnOrTaste(r.itemType)) qty += r.qty;
    QString text = r.priceCap.isEmpty() ? name : name + QLatin1Char('-') + r.priceCap;
    // Every "外帶" is removed from the remark; when nothing is left no bracket is added.
    const QString remark = QString(r.remark).remove(QStringLiteral("外帶"));
    if (!remark.isEmpty()) text += QStringLiteral(" [") + remark + QLatin1Char(']');
    v.AddTable(QStringLiteral("<2700|>900"), QString(), text + QLatin1Char('|') + qtyText(r.qty) + QLatin1Char(';'));
    amount += r.amt;
  }
  rule(v, left, left + kOrderRule);
  return {qty, amount};
}

// The amount, the counts (or department sums), the delivery block and the remarks.
void packFoot(PrintSurface& v, const OrderPrintSettings& s, const PackSlipData& d, double qty, double amount) {
  // The amount is rounded by the settings before it prints.
  amount = roundSubtotal(amount, s);
  if (d.printTotal) {
    down(v, 100);
    v.setFontBold(true);
    v.setTableBorder(0);
    v.setTextAlign(6);
    v.AddTable(QStringLiteral(">1800|<1600;"), QString(),
               QStringLiteral("點單金額:") + QLatin1Char('|') + amountText(amount, s) + QStringLiteral("元") +
                   QLatin1Char(';'));
  }
  v.setFontSize(14);
  v.setFontBold(false);
  down(v, 150);
  // With packSumKPType the department sums and today's date replace the count line; otherwise the
  // line count includes add-on and taste rows while the quantity does not.
  if (s.packSumKPType) {
    for (const auto& [dept, sum] : d.deptSums)
      v.Paragraph(QStringLiteral("  ") + dept + QStringLiteral(" : ") + qtyText(sum) + QStringLiteral("份"));
    v.Paragraph(d.today);
  } else {
    v.Paragraph(d.nowStamp + QStringLiteral(" <共") + QString::number(d.lines.size()) + QStringLiteral("項, ") +
                qtyText(qty) + QStringLiteral("份> "));
  }
  if (d.delivery) {
    v.Paragraph(QStringLiteral("客戶：") + d.custName);
    v.Paragraph(QStringLiteral("電話：") + d.custPhone);
    v.Paragraph(QStringLiteral("地址：") + d.custAddr1 + QLatin1Char(' ') + d.custAddr2);
    v.Paragraph(QStringLiteral("備註：") + d.custRemark);
  }
  v.setFontSize(11);
  if (!s.packRemark1.isEmpty()) v.Paragraph(QLatin1Char(' ') + s.packRemark1);
  if (!s.packRemark2.isEmpty()) v.Paragraph(QLatin1Char(' ') + s.packRemark2);
  v.setFontBold(false);
}

}  // namespace

void layoutPrintPack(PrintSurface& v, const OrderPrintSettings& s, const PackSlipData& d) {
  packHead(v, s, d);
  // The row pass returns the sums the foot prints, so the head and rows must be drawn first.
  const auto [qty, amount] = packRows(v, s, d);
  packFoot(v, s, d, qty, amount);
}

// ---------------------------------------------------------------- to-go slip

void layoutPrintToGo(PrintSurface& v, const OrderPrintSettings& s, const ToGoSlipData& d) {
  // The to-go slip uses fixed positions (X 500, Y 300) and ignores tmxlt.
  v.setLineSpacing(110);
  v.setTextAlign(6);
  v.setCurrentX(500);
  v.setCurrentY(300);
  v.setFontSize(12);
  v.Text(d.orderTime.isEmpty() ? QStringLiteral("<號碼單>") + kCrLf
                               : QStringLiteral("<號碼單>") + QStringLiteral(" 點單時間:") + d.orderTime + kCrLf);
  down(v, 50);
  v.setCurrentX(500);
  v.DrawLine(v.currentX(), v.currentY(), 3600, v.currentY());
  down(v, 200);
  v.setFontSize(20);
  v.setFontBold(true);
  // The sequence line is left out under the Plain time mark or noSeqNo.
  if (!(s.timeMark == SlipTimeMark::Plain || d.noSeqNo)) {
    v.setCurrentX(500);
    v.Text(QStringLiteral("  序號: ") + QString::number(d.tblSeq) + kCrLf);
  }
  v.setCurrentX(500);
  down(v, 100);
  v.setFontBold(true);
  v.setFontSize(18);
  v.Text(QStringLiteral("  ") + d.tblName + kCrLf);
  v.setCurrentX(500);
  down(v, 100);
  v.setFontSize(12);
  v.Text(QStringLiteral("  <") + d.businessDate + QStringLiteral(">") + kCrLf);
}

// ---------------------------------------------------------------- advance order

QString advanceRemark(const QString& remark) {
  QStringList keep;
  // Example: "A1/少冰/b2//去蔥" keeps "少冰/去蔥": empty parts go, and only parts led by an ASCII letter
  // (either case) are dropped.
  for (const QString& part : remark.split(QLatin1Char('/'))) {
    if (part.isEmpty()) continue;
    const QChar c = part.at(0).toUpper();
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) continue;
    keep << part;
  }
  return keep.join(QLatin1Char('/'));
}

void layoutAdvanceOrder(PrintSurface& v, const AdvanceOrderData& d) {
  // Nothing is printed nearer the paper's edges than this.
  constexpr double kEdge = 120;
  const double paper = v.pageWidth();
  // The title block is held 120 twips from both edges; the body below uses its own margin of 350.
  v.setMarginLeft(kEdge);
  v.setMarginRight(kEdge);
  v.setCurrentX(kEdge);
  v.setTextAlign(7);
  v.setFontSize(16);
  v.setFontBold(true);
  v.Paragraph(d.custNameTitle);
  v.Paragraph(QStringLiteral("客戶訂單"));
  v.setFontBold(false);
  v.setTextAlign(6);
  v.setFontSize(12);
  v.Paragraph(d.copyTitle);
  if (d.reprint) v.Paragraph(QStringLiteral("補印"));

  v.setMarginLeft(350);
  v.setCurrentX(350);
  v.setLineSpacing(110);
  v.setFontSize(11);
  if (!d.invHead2.isEmpty()) v.Paragraph(d.invHead2);
  if (!d.invHead3.isEmpty()) v.Paragraph(QStringLiteral("電話:") + d.invHead3);
  down(v, 200);
  v.Paragraph(QStringLiteral("訂單編號:") + d.orderNo);
  v.Paragraph(QStringLiteral("訂貨日期:") + d.orderDate);
  v.Paragraph(QStringLiteral("交貨日期:") + d.shipDate);
  v.Paragraph(QStringLiteral("交貨時間:") + d.shipTime);
  v.Paragraph(QStringLiteral("取貨方式:") + d.shipTerm);
  down(v, 150);
  v.Paragraph(QStringLiteral("客戶姓名:") + d.custName);
  v.Paragraph(QStringLiteral("聯絡電話:") + d.tel1);
  v.Paragraph(QStringLiteral("手機:") + d.tel2);
  down(v, 150);
  if (!d.shipCustName.isEmpty()) v.Paragraph(QStringLiteral("收貨人:") + d.shipCustName);
  if (!d.shipAddr.isEmpty()) v.Paragraph(QStringLiteral("地址:") + d.shipAddr);
  down(v, 150);
  v.Paragraph(QStringLiteral("訂金:") + FormatAmount(d.payedAmt, d.amtFmt));
  v.Paragraph(QStringLiteral("金額:") + FormatAmount(d.amt, d.amtFmt));
  // The balance is the amount less the deposit and prints negative when the deposit is larger.
  v.Paragraph(QStringLiteral("餘額:") + FormatAmount(d.amt - d.payedAmt, d.amtFmt));
  v.Paragraph(QStringLiteral("備註:") + d.remark);

  // The item table, centred: indented on wide paper; on a receipt roll it
  // takes the width between the edges, its columns narrowed in proportion
  // when even that is too little.
  double widths[] = {1500, 700, 650, 800};
  // The four column widths add up to 3650 twips.
  const double total = widths[0] + widths[1] + widths[2] + widths[3];
  double tableLeft = 720;
  // Example: paper 3000 wide is under 720 + 3650 + 120, so the table starts at 120 with 2760 of
  // room, and the widths become 1134, 529, 491 and 604. With no page width it stays at 720 with
  // full widths.
  if (paper > 0 && paper < tableLeft + total + kEdge) {
    tableLeft = kEdge;
    const double room = paper - 2 * kEdge;
    if (room < total)
      for (double& w : widths) w = std::floor(w * room / total);
  }
  v.setMarginLeft(tableLeft);
  v.setCurrentX(tableLeft);
  v.setFontSize(11);
  v.setTableBorder(7);
  // The widths go into the format as numbers, so narrowed widths change the table's columns and
  // its titles alike.
  const QString fmt = QStringLiteral("<%1|>%2|^%3|<%4;").arg(widths[0]).arg(widths[1]).arg(widths[2]).arg(widths[3]);
  const QString titles = QStringLiteral("品名|單價|數量|備註;");
  down(v, 200);
  v.setTextAlign(7);
  v.AddTable(fmt, QString(), titles);
  for (const AdvanceOrderData::Line& l : d.lines) {
    const QString name = l.priceCap.isEmpty() ? l.itemName : l.itemName + QLatin1Char('-') + l.priceCap;
    v.AddTable(fmt, QString(),
               name + QLatin1Char('|') + qtyText(l.price) + QLatin1Char('|') + qtyText(l.qty) + QLatin1Char('|') +
                   advanceRemark(l.remark) + QLatin1Char(';'));
  }
  v.setTableBorder(0);
  v.setTextAlign(8);
  down(v, 200);
  v.setFontSize(12);
  // The 19 spaces leave room after the label for the signature.
  v.Paragraph(QStringLiteral("收貨人簽名:") + QString(19, QLatin1Char(' ')));
}

}  // namespace qz
