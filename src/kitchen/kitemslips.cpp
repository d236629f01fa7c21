// The kitchen item slip layouts. The default slip and its variants share one
// drawing routine; each variant differs from the default at a few points.
#include "kitchen/kslips.h"

#include <QTime>
#include <algorithm>
#include <cmath>

#include "platform/print/surface.h"
#include "util/text.h"

namespace qz {

namespace kslip {

QString arial() { return QStringLiteral("Arial"); }
QString redFont() { return QStringLiteral("8 cpi (RED)"); }
QString blackFont() { return QStringLiteral("8 cpi"); }

// A rule across the slip, ending at the paper's edge on a narrower roll.
void rule(PrintSurface& vsp, double x1, double x2) {
  // When the page width is known, the rule stops 20 short of the paper's edge. For example, with
  // pageWidth 3000 and x2 4000 the rule ends at 2980. With no page width, x2 is used as given.
  const double edge = vsp.pageWidth() > 0 ? vsp.pageWidth() - 20 : x2;
  vsp.DrawLine(x1, vsp.currentY(), std::min(x2, edge), vsp.currentY());
}

// Prints the text in the red font and colour, then moves the cursor up by the given amount so the
// next line overlaps the mark. The red font and colour stay set afterwards, which is why callers
// set Arial again straight after.
void redMark(PrintSurface& vsp, double size, const QString& text, double up) {
  vsp.setFontName(redFont());
  vsp.setTextColor(kRed);
  vsp.setFontSize(size);
  vsp.Text(text + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() - up);
}

// The black counterpart of redMark: it sets colour 0 and the black font, prints the text, and
// moves the cursor up by the given amount.
void blackMark(PrintSurface& vsp, double size, const QString& text, double up) {
  vsp.setTextColor(0);
  vsp.setFontName(blackFont());
  vsp.setFontSize(size);
  vsp.Text(text + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() - up);
}

}  // namespace kslip

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kRedFont = QStringLiteral("8 cpi (RED)");

// Reads HH:mm:ss from the first eight characters, or HH:mm from the first five, and adds 15
// minutes. For example, "12:50:10" gives "13:05:10", and "23:50" wraps to "00:05:00". An
// unparsable time gives an empty string.
QString plus15(const QString& orderTime) {
  QTime t = QTime::fromString(orderTime.left(8), QStringLiteral("HH:mm:ss"));
  if (!t.isValid()) t = QTime::fromString(orderTime.left(5), QStringLiteral("HH:mm"));
  return t.isValid() ? t.addSecs(15 * 60).toString(QStringLiteral("HH:mm:ss")) : QString();
}

// True only when the whole trimmed text parses as a number: " 12 " is true, "12a" is false.
bool isNumericText(const QString& s) {
  bool ok = false;
  s.trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

// The checks run in order, so Finch wins over Wren, Wren over thrushStyle, and so on. The TK
// layout needs both the TK customer and a row whose refKPType is TK. This function never returns
// ItemLayout::Red.
ItemLayout itemLayoutFor(const KitchenSettings& s, const KRow& row) {
  // The variants take over the whole slip.
  if (s.is(KitchenCustomer::Finch)) return ItemLayout::Finch;
  if (s.is(KitchenCustomer::Wren)) return ItemLayout::Wren;
  if (s.thrushStyle) return ItemLayout::Thrush;
  if (s.addOnsWithItem) return ItemLayout::A1PS;
  if (s.is(KitchenCustomer::TK) && row.refKPType.trimmed().toUpper() == QLatin1String("TK")) return ItemLayout::TK;
  return ItemLayout::Default;
}

// The Default layout leaves the switch and gets the short-size label.
QString itemLayoutLabel(ItemLayout layout) {
  switch (layout) {
    case ItemLayout::Red:
      return QStringLiteral("PrintKPortRed");
    case ItemLayout::Finch:
      return QStringLiteral("PrintKPortItem_2018");
    case ItemLayout::Wren:
      return QStringLiteral("PrintKPortItem_Wren");
    case ItemLayout::Thrush:
      return QStringLiteral("PrintKPortItem_Thrush");
    case ItemLayout::A1PS:
      return QStringLiteral("PrintKPortItem_A1PS");
    case ItemLayout::TK:
      return QStringLiteral("frmTMSlip_PrintKPortTKSlip");
    case ItemLayout::Default:
      break;
  }
  return QStringLiteral("PrintKPortShortSize");
}

// Returns an empty string when there are no menu names or neither flag is set. A found, non-empty
// menu remark is added after the item name, for example "湯" with remark "A" gives "湯A". With
// listRule, only a non-numeric remark is used, and it stands alone. A non-empty item code, when
// itemCode is set, replaces either result.
QString menuPrintName(const KRow& r, const MenuNames* m, bool menuRemark, bool itemCode, bool listRule) {
  if (!m || (!menuRemark && !itemCode)) return QString();
  QString out;
  if (menuRemark && m->found) {
    const QString& rem = m->remark;
    bool numeric = false;
    rem.toDouble(&numeric);
    if (listRule) {
      if (!rem.isEmpty() && !numeric) out = rem;
    } else if (!rem.isEmpty()) {
      out = r.itemName + rem;
    }
  }
  if (itemCode && !m->itemCode.isEmpty()) out = m->itemCode;
  return out;
}

// The document name joins the printer, the department, the order id (the row's, or the context's
// when the row has none) and the slip serial.
QString itemSlipDocName(const SlipContext& c, const KRow& r) {
  const QString orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  return QStringLiteral("[出單機_") + c.printer + QStringLiteral("][部門_") + c.dept + QStringLiteral("][桌次_") +
         orderPID + QStringLiteral("] 菜條號: ") + c.serial;
}

// Collects the indexes of the add-on rows that directly follow the current row, stopping at the
// first row that is not an add-on. For example, with types [main, add-on, add-on, main] at pos 0
// the result is {1, 2}. The list is empty at the end of the set or when the current row is itself
// an add-on.
QList<int> itemSlipAddOns(const KRowSet& rs) {
  QList<int> out;
  if (rs.eof() || isAddOnType(rs.cur().itemType)) return out;
  for (int i = rs.pos + 1; i < rs.count() && isAddOnType(rs.rows[i].itemType); ++i) out << i;
  return out;
}

namespace {

// Where an item slip's second line, remark and add-ons differ between layouts.
enum class RemarkForm {
  Inline,        // " <remark>" after the name
  Bare,          // the remark after the name as it is, and in pieces at the foot
  Below,         // a red line of its own under the item
  BelowIndented  // the same, one column in
};

// What sets one item slip layout apart from the default, chosen once per slip.
struct ItemStyle {
  bool allRed = false;          // the whole slip red, with its own sizes and forms
  bool itemRedSetting = true;   // chkPrintKPItemRED turns the slip red
  bool orderIdLabel = false;    // order id unless hidden, "dept-serial" title, red header only
  bool tableTitle = false;      // the table name as a red title instead of the serial line
  bool deptUnderTitle = false;  // "dept-serial" under the table title
  bool menuRemark = true;       // the menu remark may name the item
  bool customerLines = true;    // the Kestrel and item-time second lines apply
  bool kestrelForms = false;    // Kestrel times (and, with kestrelLabel, the label)
  bool kestrelLabel = false;    // "桌號:... 單號:..." label of a Kestrel store
  double takerSize = 9;         // the taker line
  const char* takerSep = "印單時間:";
  bool tableLine = false;  // table and guests under the taker line
  RemarkForm remark = RemarkForm::Inline;
  bool alertQty = true;       // KPAlertQty puts the quantity first
  bool formatByTail = false;  // the item columns follow the tail size label
  // The AddTable column format for the add-on table; the add-on text always goes into its second
  // column.
  const char* addOnFormat = "150|3500;";
  const char* addOnJoin = "\r\n";  // between add-on lines
  bool sameQtyMark = false;        // an add-on of the item's quantity shows none
  bool cursorStaysOnItem = false;  // the add-ons print but the cursor stays
  bool tkFooter = false;           // the TK remark twice at the foot, no table name
};

// Each style's designated initializer sets only the fields it lists; every other field keeps the
// struct's default. The default layout is not the plain struct: it turns on the Kestrel times and
// label. Layouts without a case of their own fall back to kDefault.
const ItemStyle& itemStyle(ItemLayout L) {
  static const ItemStyle kDefault{.kestrelForms = true, .kestrelLabel = true};
  static const ItemStyle kRed{.allRed = true, .menuRemark = false, .customerLines = false};
  static const ItemStyle kA1PS{.orderIdLabel = true};
  static const ItemStyle kThrush{
      .orderIdLabel = true, .customerLines = false, .tableLine = true, .remark = RemarkForm::Bare};
  static const ItemStyle kWren{.itemRedSetting = false,
                               .tableTitle = true,
                               .deptUnderTitle = true,
                               .customerLines = false,
                               .takerSize = 10,
                               .remark = RemarkForm::Below};
  static const ItemStyle kTK{.orderIdLabel = true,
                             .menuRemark = false,
                             .alertQty = false,
                             .formatByTail = true,
                             .addOnJoin = "\r\n-",
                             .tkFooter = true};
  static const ItemStyle kFinch{.tableTitle = true,
                                .kestrelForms = true,
                                .takerSize = 10,
                                .takerSep = "  印單:",
                                .remark = RemarkForm::BelowIndented,
                                .addOnFormat = "300|3300;",
                                .sameQtyMark = true,
                                .cursorStaysOnItem = true};
  switch (L) {
    case ItemLayout::Red:
      return kRed;
    case ItemLayout::A1PS:
      return kA1PS;
    case ItemLayout::Thrush:
      return kThrush;
    case ItemLayout::Wren:
      return kWren;
    case ItemLayout::TK:
      return kTK;
    case ItemLayout::Finch:
      return kFinch;
    case ItemLayout::Default:
      break;
  }
  return kDefault;
}

// Returns the last row the slip used up. That is the last add-on index, or rs.pos when there are
// no add-ons or the style keeps the cursor on the item. For example, at pos 0 with add-ons {1, 2}
// this gives 2, but 0 for Finch.
int cursorAfter(const ItemStyle& st, const KRowSet& rs) {
  const QList<int> addOns = itemSlipAddOns(rs);
  return addOns.isEmpty() || st.cursorStaysOnItem ? rs.pos : addOns.last();
}

// What one item slip prints of its row and the order.
struct ItemSlip {
  // Holds references to the context, the style and the row, so an ItemSlip is valid only while the
  // KRowSet and SlipContext it was built from are alive.
  ItemSlip(const SlipContext& context, const ItemStyle& style, const KRow& row) : c(context), st(style), r(row) {}
  const SlipContext& c;
  const ItemStyle& st;
  const KRow& r;
  QString orderPID, tblName, orderTime;
  QString cap, name, itemRemark;
  bool kestrel = false;  // the Kestrel second line
  // The colour state as the slip goes.
  bool slipRed = false;
  bool headerRedOnly = false;
};

// menuPrintName is called without listRule, so a menu remark is added after the item name rather
// than replacing it. The menu remark applies only when both the style and the settings allow it.
ItemSlip itemSlip(const ItemStyle& st, const SlipContext& c, const KRowSet& rs) {
  const KRow& r = rs.cur();
  const KitchenSettings& s = c.settings;
  ItemSlip it(c, st, r);
  it.orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  it.tblName = r.tblName.isEmpty() ? c.order.tblName : r.tblName;
  it.orderTime = r.orderTime.isEmpty() ? c.orderTime : r.orderTime;
  it.cap = sizeLabel(r.itemName, r.priceCap);
  it.name = r.itemName;
  const QString m = menuPrintName(r, c.menuOf(rs.pos), st.menuRemark && s.menuRemark, s.printItemCode, false);
  if (!m.isEmpty()) it.name = m;
  it.itemRemark = r.remark.trimmed();
  // The Kestrel second line applies only to a Kestrel store with a style that has kestrelForms,
  // which is the default and Finch.
  it.kestrel = s.is(KitchenCustomer::Kestrel) && st.kestrelForms;
  return it;
}

// The slip's colour at its start.
void colourSection(ItemSlip& it, PrintSurface& vsp) {
  using namespace kslip;
  const KitchenSettings& s = it.c.settings;
  // The slip turns red when the style is all red, or when chkPrintKPItemRED is set and the style
  // follows that setting (Wren never does). Only the black branch moves the cursor to
  // lblSlipTopMargin; the red branch starts after a small "<RED>" paragraph.
  if (it.st.allRed || (s.chkPrintKPItemRED && it.st.itemRedSetting)) {
    vsp.setTextColor(kRed);
    if (!it.st.allRed) vsp.setFontBold(false);
    vsp.setFontName(kRedFont);
    vsp.setFontSize(it.st.allRed ? 9 : 7);
    vsp.Paragraph(QStringLiteral("<RED>"));
    vsp.setFontName(kArial);
    vsp.setFontSize(it.st.allRed ? 17 : 16);
    vsp.setCurrentX(0);
    it.slipRed = true;
    // For layouts with the order-id label (A1PS, Thrush, TK) and a positive quantity, only the
    // header is red. layoutItemSlip switches back to black after the second line.
    it.headerRedOnly = !it.st.allRed && it.st.orderIdLabel && it.r.qty > 0;
  } else {
    vsp.setFontName(kArial);
    vsp.setFontSize(16);
    vsp.setFontBold(false);
    vsp.setCurrentX(0);
    vsp.setCurrentY(s.lblSlipTopMargin);
  }
}

// The table label of the title line, and the table word before it.
QString tableLabel(const ItemSlip& it, QString* word) {
  // The checks run in a fixed order. A Kestrel store under a style with kestrelLabel gets its own
  // label, with the table word cleared and the order id shown after its first dash, so "A-123"
  // shows "123". Next, a table title, hideTime or chkNoSeqNo give the table name, and an order-id
  // label gives the order id. Next, itemNoSeqIn gives the order id for a takeaway table (name
  // starting with 外帶) and the table name otherwise. Otherwise the order id is used.
  const KitchenSettings& s = it.c.settings;
  *word = s.tableWord;
  if (it.st.kestrelLabel && s.is(KitchenCustomer::Kestrel)) {
    const int dash = it.orderPID.indexOf(QLatin1Char('-'));
    word->clear();
    return QStringLiteral("桌號:") + it.tblName + QStringLiteral(" 單號:") +
           (dash >= 0 ? it.orderPID.mid(dash + 1) : it.orderPID);
  }
  if (it.st.tableTitle || s.hideTime() || s.chkNoSeqNo) return it.tblName;
  if (it.st.orderIdLabel) return it.orderPID;
  if (s.itemNoSeqIn) return it.tblName.startsWith(QStringLiteral("外帶")) ? it.orderPID : it.tblName;
  return it.orderPID;
}

void titleSection(const ItemSlip& it, PrintSurface& vsp) {
  using namespace kslip;
  const SlipContext& c = it.c;
  // Table-title layouts (Wren, Finch) print the table name large in red and return, so they have
  // no serial line. The colour goes back to black only when the slip is not red and there is a
  // department line or the quantity is positive. A Finch return therefore keeps its red.
  if (it.st.tableTitle) {
    vsp.setTextColor(kRed);
    vsp.setFontName(kArial);
    vsp.setFontSize(20);
    vsp.setFontBold(true);
    vsp.Paragraph(it.tblName);
    if (it.st.deptUnderTitle) {
      vsp.setFontSize(10);
      vsp.setFontBold(false);
      vsp.Paragraph(c.dept + QLatin1Char('-') + c.serial);
    }
    vsp.setFontBold(false);
    if (!it.slipRed && (it.st.deptUnderTitle || it.r.qty > 0)) vsp.setTextColor(0);
    return;
  }
  QString word;
  const QString label = tableLabel(it, &word);
  // For example, department K, serial 0012 and split 2 give "K 0012-2  label" on the default
  // layout. Without a split, the default layout prints "K 0012", then the table word, then the
  // label, each separated by a space.
  const QChar sep = it.st.allRed || it.st.orderIdLabel ? QLatin1Char('-') : QLatin1Char(' ');
  const QString head = c.dept + sep + c.serial;
  QString title;
  if (c.split > 0) title = head + QLatin1Char('-') + QString::number(c.split) + QStringLiteral("  ") + label;
  else if (it.st.allRed) title = head + QStringLiteral("  ") + label;
  else title = head + QLatin1Char(' ') + word + QLatin1Char(' ') + label;
  vsp.setFontBold(false);
  vsp.setCurrentX(0);
  vsp.Text(title);
  // Text leaves no line break, so the cursor is moved down 420 by hand before the second line.
  vsp.setCurrentY(vsp.currentY() + 420);
  vsp.setCurrentX(0);
}

// The taker, times and guests under the title.
void secondLineSection(const ItemSlip& it, PrintSurface& vsp) {
  const SlipContext& c = it.c;
  const KitchenSettings& s = c.settings;
  const auto takerLine = [&] {
    vsp.setFontSize(it.st.takerSize);
    // The taker part is padded to 20 with PadRightB, so the style's separator and the print time
    // line up across slips.
    vsp.Text(PadRightB(QStringLiteral(" 點單: ") + it.r.orderUserID, 20) + QString::fromUtf8(it.st.takerSep) +
             c.printTime + QStringLiteral("\r\n"));
  };
  vsp.setFontName(kArial);
  // The Kestrel times come first, then the item-time line, and otherwise the taker line, which
  // Thrush follows with a table and guests line. A row whose refKPType is K3 gets no due-time
  // line.
  if (it.st.customerLines && it.kestrel) {
    vsp.setFontSize(12);
    vsp.Paragraph(QStringLiteral("點餐時間: ") + it.orderTime);
    if (it.r.refKPType.trimmed().toUpper() != QLatin1String("K3"))
      vsp.Paragraph(QStringLiteral("出餐時間: ") + plus15(it.orderTime));
  } else if (it.st.customerLines && s.chkKPortItemTime) {
    vsp.setFontSize(14);
    vsp.Text(QStringLiteral("點單: ") + hhmm(it.orderTime) +
             (c.guests > 0 ? QStringLiteral("           客數: ") + QString::number(c.guests) : QString()) +
             QStringLiteral("\r\n"));
  } else {
    takerLine();
    if (it.st.tableLine)
      vsp.Text(QStringLiteral("   桌: ") + it.tblName +
               (c.guests > 0 ? QStringLiteral("    客數: ") + QString::number(c.guests) : QString()) +
               QStringLiteral("\r\n"));
  }
}

// The item row: name, size label, price, quantity; a remark below it.
void itemLineSection(const ItemSlip& it, PrintSurface& vsp) {
  const KitchenSettings& s = it.c.settings;
  const KRow& r = it.r;
  const double q = r.qty;
  vsp.setFontName(kArial);
  vsp.setFontBold(true);
  vsp.setFontSize(it.st.allRed ? 18 : s.itemFontSize);
  // With priceCapTail, the size label follows the quantity in its column instead of the name. The
  // all-red slip never does this.
  const bool tailCap = !it.st.allRed && s.priceCapTail;
  const bool alert = it.st.alertQty && s.alertQty;
  // The all-red slip, and TK without a tail label, use the wider name column. When KPAlertQty puts
  // the quantity first, the two columns are swapped to "^900|<2750;".
  QString fmt =
      it.st.allRed || (it.st.formatByTail && !tailCap) ? QStringLiteral("<2800|^850;") : QStringLiteral("<2750|^900;");
  QString name = it.name, tail;
  if (!it.cap.isEmpty()) {
    if (tailCap) tail = it.cap;
    else name += QLatin1Char('-') + it.cap;
  }
  // A market-price item (時價) always shows its price. Other items show it only with printPrice, and
  // never on the all-red slip.
  if (it.cap == QStringLiteral("時價") || (!it.st.allRed && s.printPrice))
    name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
  // A row with delMark F and amount 0 is printed as complimentary.
  if (r.delMark.trimmed().toUpper() == QLatin1String("F") && r.amt == 0) name = QStringLiteral("[招待]") + name;
  QString remarkText;
  // Bare and Inline remarks go into the item row. The Below forms print the remark on a line of
  // their own after the row.
  if (!it.itemRemark.isEmpty() && it.st.remark == RemarkForm::Bare) remarkText = it.itemRemark;
  else if (!it.itemRemark.isEmpty() && it.st.remark == RemarkForm::Inline)
    remarkText = QStringLiteral(" <") + it.itemRemark + QLatin1Char('>');
  QString row;
  // A return puts [退] in the second column. A zero quantity is a rush call and prints "快上". A
  // positive quantity on a split slip always shows "1", whatever the row's quantity.
  if (q < 0) {
    row = QStringLiteral("[退]") + name + QLatin1Char(' ') + remarkText + QLatin1Char(' ') + qtyText(q) + tail +
          QStringLiteral("|[退];");
  } else if (q == 0) {
    row = QStringLiteral("[快]") + name + remarkText + QStringLiteral("|快上;");
  } else {
    const QString qs = it.c.split > 0 ? QStringLiteral("1") : qtyText(q);
    if (alert) {
      row = qs + tail + QLatin1Char('|') + name + remarkText + QLatin1Char(';');
      fmt = QStringLiteral("^900|<2750;");
    } else {
      row = name + remarkText + QLatin1Char('|') + qs + tail + QLatin1Char(';');
    }
  }
  vsp.AddTable(fmt, QString(), row);
  if (it.itemRemark.isEmpty() || (it.st.remark != RemarkForm::Below && it.st.remark != RemarkForm::BelowIndented))
    return;
  // The current colour is saved so that the red remark line does not change the colour of what
  // follows.
  const long keep = vsp.textColor();
  vsp.setTextColor(kslip::kRed);
  if (it.st.remark == RemarkForm::Below)
    vsp.AddTable(QStringLiteral("3650;"), QString(), it.itemRemark + QLatin1Char(';'));
  else vsp.AddTable(QStringLiteral("^300|<3300;"), QString(), QLatin1Char('|') + it.itemRemark + QLatin1Char(';'));
  vsp.setTextColor(keep);
}

// The add-on rows after a main item, in one table; returns the cursor.
int addOnSection(const ItemSlip& it, const KRowSet& rs, PrintSurface& vsp, QList<int>* addOns) {
  // An add-on row printed on its own slip lists no add-ons, and the cursor stays on it.
  if (isAddOnType(it.r.itemType)) return rs.pos;
  QStringList lines;
  QString joined;
  // With addOnLines, each add-on gets its own line, joined by the style's addOnJoin; TK puts "-"
  // before each line after the first. Otherwise all add-ons go into one string, each one starting
  // with "/". For example, 蛋 with quantity 2 and remark 少, followed by 蔥 with quantity 1, gives
  // "/蛋*" + qtyText(2) + "少-/蔥".
  const bool oneLine = it.c.settings.addOnLines && !it.st.allRed;
  for (const int at : itemSlipAddOns(rs)) {
    const KRow& a = rs.rows[at];
    const QString arem = a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-');
    QString qpart;
    // Finch marks an add-on with the item's own quantity with a single space, so no count is shown
    // for it.
    if (it.st.sameQtyMark && a.qty == it.r.qty) qpart = QStringLiteral(" ");
    if (oneLine) {
      if (qpart.isEmpty() && a.qty > 1) qpart = qtyText(a.qty) + QLatin1Char('*');
      lines << a.itemName + qpart + QLatin1Char(' ') + arem;
    } else {
      // The all-red slip compares the absolute value, so a returned add-on of -2 still shows its
      // count.
      if (qpart.isEmpty() && (it.st.allRed ? std::abs(a.qty) > 1 : a.qty > 1))
        qpart = QLatin1Char('*') + qtyText(a.qty);
      joined += QLatin1Char('/') + a.itemName + qpart + arem;
    }
    if (addOns) addOns->append(at);
  }
  const QString text = oneLine ? lines.join(QString::fromUtf8(it.st.addOnJoin)) : joined;
  // The leading "|" puts the text into the second column of addOnFormat. Nothing is drawn when
  // there are no add-ons.
  if (!text.isEmpty())
    vsp.AddTable(QString::fromUtf8(it.st.addOnFormat), QString(), QLatin1Char('|') + text + QLatin1Char(';'));
  return cursorAfter(it.st, rs);
}

// What some layouts print after the add-ons.
void afterAddOnsSection(const ItemSlip& it, PrintSurface& vsp) {
  const KitchenSettings& s = it.c.settings;
  // For Thrush, the remark is split on '.'. Numeric parts print alone at size 64. Other parts
  // print bold at size 48, one paragraph per 、-separated piece, with the 、 kept on every piece but
  // the last. For example, "3.少辣、去冰" prints "3", then "少辣、" and "去冰".
  if (it.st.remark == RemarkForm::Bare && !it.itemRemark.isEmpty()) {
    for (const QString& part : it.itemRemark.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      if (isNumericText(part)) {
        vsp.setFontSize(64);
        vsp.setFontBold(false);
        vsp.Paragraph(part.trimmed());
      } else {
        vsp.setFontSize(48);
        vsp.setFontBold(true);
        const QStringList pieces = part.split(QStringLiteral("、"));
        for (qsizetype i = 0; i < pieces.size(); ++i)
          vsp.Paragraph(pieces[i] + (i + 1 < pieces.size() ? QStringLiteral("、") : QString()));
      }
    }
  }
  // TK prints its slip remark twice, side by side, in place of the table name.
  if (it.st.tkFooter) {
    vsp.setFontSize(s.itemFontSize - 2);
    vsp.Paragraph(QString());
    vsp.setCurrentY(vsp.currentY() + 300);
    vsp.AddTable(QStringLiteral("^1900|^1900;"), QString(),
                 s.tkSlipRemark + QLatin1Char('|') + s.tkSlipRemark + QLatin1Char(';'));
  }
}

// The date and guests (or taker) line, back to black, the table name.
void footerSection(const ItemSlip& it, PrintSurface& vsp) {
  using namespace kslip;
  const SlipContext& c = it.c;
  const KitchenSettings& s = c.settings;
  vsp.setFontName(kArial);
  vsp.setFontBold(false);
  // The footer never starts above slipMinLen, so short slips are still cut to a minimum length.
  if (vsp.currentY() < s.slipMinLen) vsp.setCurrentY(s.slipMinLen);
  vsp.setFontSize(10);
  if (it.st.allRed) {
    vsp.Text(QStringLiteral("  <") + c.businessDate + QStringLiteral(">  [客數: ") + QString::number(c.guests) +
             QLatin1Char(']'));
  } else if (s.chkKPortItemTime) {
    vsp.Text(QStringLiteral(" (") + c.businessDate + QStringLiteral(")  [人員: ") + it.r.orderUserID +
             QLatin1Char(']'));
  } else {
    vsp.Text(QStringLiteral(" (") + c.businessDate + QStringLiteral(")  [客數: ") + QString::number(c.guests) +
             QLatin1Char(']'));
  }
  // A slip that is still red (other than the all-red slip) is switched back to black through an
  // overlapping blank mark before the table name.
  if (it.slipRed && !it.st.allRed) {
    blackMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
  }
  if (s.addTableName && !it.st.tkFooter) {
    vsp.setFontBold(true);
    vsp.setFontSize(it.st.allRed ? 16 : s.itemFontSize + 2);
    vsp.Paragraph(QString());
    vsp.setCurrentY(vsp.currentY() + 300);
    // The all-red slip prints the context title here instead of the table name.
    vsp.Paragraph(it.st.allRed ? c.title : QStringLiteral("   桌: ") + it.tblName);
  }
}

}  // namespace

// Lets callers skip the rows a layout would use up without drawing anything.
int itemSlipCursorAfter(ItemLayout L, const KRowSet& rs) { return cursorAfter(itemStyle(L), rs); }

// Only main items of type S1 or SN take the add-on rows that follow them. For any other type, the
// cursor stays on the current row.
int longItemSlipCursorAfter(const KRowSet& rs) {
  if (rs.eof()) return rs.pos;
  const QString t = rs.cur().itemType.trimmed().toUpper();
  int pos = rs.pos;
  if (t == QLatin1String("S1") || t == QLatin1String("SN"))
    while (pos + 1 < rs.count() && isAddOnType(rs.rows[pos + 1].itemType)) ++pos;
  return pos;
}

// Draws the sections in a fixed order: colour, title, red mark for returns, second line, order
// remark, back to black, item row, add-ons, after-add-ons, footer. It returns the last row used,
// so the caller continues at the index after it. A set at its end draws nothing and returns pos.
int layoutItemSlip(ItemLayout L, const SlipContext& c, const KRowSet& rs, PrintSurface& vsp, QList<int>* addOns) {
  using namespace kslip;
  if (rs.eof()) return rs.pos;
  ItemSlip it = itemSlip(itemStyle(L), c, rs);
  vsp.setLineSpacing(110);  // the document is the caller's
  colourSection(it, vsp);
  titleSection(it, vsp);
  // Returns and rush calls print red.
  if (it.r.qty <= 0 && !it.slipRed) {
    redMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
    it.slipRed = true;
    it.headerRedOnly = false;
  }
  secondLineSection(it, vsp);
  // The order remark is printed only with chkPrintKPremark and when the order has a remark.
  if (c.settings.chkPrintKPremark && !c.orderRemark.isEmpty()) {
    vsp.setFontSize(10);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   [") + c.orderRemark + QLatin1Char(']'));
  }
  if (it.headerRedOnly) {
    blackMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
    it.slipRed = false;
  }
  // A small gap before the item row.
  vsp.setCurrentY(vsp.currentY() + 20);
  itemLineSection(it, vsp);
  const int cursor = addOnSection(it, rs, vsp, addOns);
  afterAddOnsSection(it, vsp);
  footerSection(it, vsp);
  return cursor;  // the buzzer and the end of the document: the caller's
}

// The long layout: one slip per row with its place among the posting's rows.
int layoutLongItemSlip(const SlipContext& c, const KRowSet& rs, PrintSurface& vsp) {
  using namespace kslip;
  if (rs.eof()) return rs.pos;
  const KitchenSettings& s = c.settings;
  const QString& serial = c.serial;
  const KRow r = rs.cur();
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  const double q = r.qty;
  vsp.setLineSpacing(110);
  vsp.setFontBold(true);
  vsp.setFontSize(16);
  vsp.setCurrentX(300);
  const QString orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  const QString tblName = r.tblName.isEmpty() ? c.order.tblName : r.tblName;
  // With hideTime, the 桌號 label shows the table name; otherwise it shows the order id.
  vsp.Text(serial + QStringLiteral("  桌號: ") + (s.hideTime() ? tblName : orderPID) + QStringLiteral("\r\n"));
  vsp.setFontBold(false);
  vsp.setFontSize(10);
  vsp.Text(QStringLiteral(" 點單時間:") + hhmm(r.orderTime.isEmpty() ? c.orderTime : r.orderTime) +
           QStringLiteral("    印單時間:") + c.printTime + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() + 50);
  // For a return or rush row, the colour turns red from the waiter line on. Nothing here sets it
  // back.
  if (q <= 0) {
    vsp.setTextColor(kRed);
    vsp.setFontName(kRedFont);
  }
  vsp.Text(QStringLiteral(" 服務員: ") + c.waiter + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() + 50);
  vsp.setFontBold(true);
  vsp.setFontSize(14);
  // c.position is this row's place among the posting's rows, printed as 第n項.
  vsp.Text(QStringLiteral("  第") + QString::number(c.position) + QStringLiteral("項\r\n"));
  vsp.setFontName(kArial);
  vsp.setFontBold(true);
  vsp.setFontSize(s.itemFontSize);
  QString name = r.itemName;
  if (!cap.isEmpty()) name += QLatin1Char('-') + cap;
  if (cap == QStringLiteral("時價") || s.printPrice) name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
  const QString rem =
      r.remark.trimmed().isEmpty() ? QString() : QStringLiteral(" <") + r.remark.trimmed() + QLatin1Char('>');
  QString row;
  // A return prints -q, so the count shows as a positive number. A zero quantity is a rush call
  // only when the amount is also 0; otherwise it falls through to the plain form. With alertQty, a
  // quantity over 1 marks the name with "(*)".
  if (q < 0) row = QStringLiteral("[退]") + name + QLatin1Char(' ') + qtyText(-q) + QStringLiteral("份|[退];");
  else if (q == 0 && r.amt == 0) row = QStringLiteral("[快]") + name + rem + QStringLiteral("|快上;");
  else if (s.alertQty && q > 1) row = name + rem + QStringLiteral("(*)|") + qtyText(q) + QLatin1Char(';');
  else row = name + rem + QLatin1Char('|') + qtyText(q) + QLatin1Char(';');
  vsp.AddTable(QStringLiteral("<2800|^850;"), QString(), row);
  // Each following add-on of an S1 or SN item prints as "    -(name)" on its own line.
  const int last = longItemSlipCursorAfter(rs);
  for (int i = rs.pos + 1; i <= last; ++i)
    vsp.Text(QStringLiteral("    -(") + rs.rows[i].itemName + QStringLiteral(")\r\n"));
  vsp.setCurrentY(vsp.currentY() + 50);
  vsp.setFontBold(false);
  vsp.setFontSize(12);
  if (vsp.currentY() < s.slipMinLen) vsp.setCurrentY(s.slipMinLen);
  // The footer gives the business date and c.count, the number of items in the posting.
  vsp.Text(QStringLiteral("  <") + c.businessDate + QStringLiteral("> 共") + QString::number(c.count) +
           QStringLiteral("項"));
  if (s.addTableName) {
    vsp.setFontSize(14);
    vsp.setFontBold(true);
    vsp.Paragraph(QString());
    vsp.Paragraph(tblName);
  }
  // Returns the last add-on printed, or pos when there were none.
  return last;
}

}  // namespace qz
