// The kitchen list ("菜口單") of an order for the pass, with the Finch and
// English variants.
#include <QTime>

#include "kitchen/kslips.h"
#include "platform/print/surface.h"
#include "util/text.h"

namespace qz {

namespace {

// Lays out two kitchen slips on a PrintSurface. layoutKitchenList draws the kitchen list in one of
// three variants, whose differences are fixed in a KListStyle picked once. layoutPortList draws
// the list slip, whose columns come from a PortForm picked from the settings. Each layout runs its
// header, heading, row loop and footer in that order, because each step leaves the font, colour,
// margin and current Y that the next step builds on. Row functions return the last row they
// consumed, so an item's following add-on rows print with it and the loop skips them.
constexpr double kRuleEnd = 3680;

// "hhmm" of a bill or order time ("12:34:56", or a date and time).
QString hhmmDigits(const QString& t) {
  QString s = t.trimmed();
  // Only the part after the last space is kept, so a date before the time is dropped. Then
  // "12:34:56" gives left(5) "12:34" and then "1234".
  const int sp = s.lastIndexOf(QLatin1Char(' '));
  if (sp >= 0) s = s.mid(sp + 1);
  return s.left(5).remove(QLatin1Char(':'));
}

QString plus15hhmm(const QString& orderTime) {
  // Only the first five characters are parsed as HH:mm, and an unparsable time gives an empty
  // string. QTime::addSecs wraps past midnight, so 23:50 gives 00:05.
  QTime t = QTime::fromString(orderTime.left(5), QStringLiteral("HH:mm"));
  return t.isValid() ? t.addSecs(15 * 60).toString(QStringLiteral("HH:mm")) : QString();
}

// Switches the driver's colour for what follows: blank text in the red (or
// black) driver font, the line it takes given back, so the switch moves
// nothing and the next line starts where it would have anyway.
void rowColour(PrintSurface& vsp, bool red, const QString& blank = QString(10, QLatin1Char(' '))) {
  const double y = vsp.currentY();
  if (red) kslip::redMark(vsp, 8, blank, 0);
  else kslip::blackMark(vsp, 8, blank, 0);
  vsp.setCurrentY(y);
}

// The words of a kitchen list: Chinese, or English for the English list.
struct ListWords {
  // Column heading rows in AddTable form, with cells split by '|' and ended by ';'. headNoAmt has
  // two cells for the quantity-only layout and headAmt has three.
  const char* headNoAmt;
  const char* headAmt;
  const char* freeName;  // before a free item's name (no amounts)
  const char* freeAmt;   // a free item's amount
  const char* returned;  // a returned item's amount
  bool englishCount;     // " <Items :n>" instead of " <共n項>"
};

// The Default and Finch styles both use kChinese. freeAmt and returned go in the amount column in
// place of a figure.
const ListWords kChinese{"      品名|數量;", "      品名|數量|金額;", "[招待]", "招待", "退單", false};
const ListWords kEnglishWords{"      Item|Qty;", "      Item|Qty|Amt;", "[Free]", "FREE", " RTN", true};

// Selects which of the three title branches kListTitle takes.
enum class ListTitle { Default, Finch, English };

// What sets one kitchen list variant apart, chosen once per list.
struct KListStyle {
  ListTitle title;
  bool addNoLabel;     // the "加點:" label of an add-on round
  bool areaRed;        // an area remarked "RED" prints the list red
  bool numberLine;     // the "單 號" line (a reprint's serial there)
  bool bunting;        // a Bunting store's guest counts and row numbers
  bool englishInfo;    // guest, table, server and time lines in English
  bool starSeparator;  // stores separated by "****** store ******"
  bool remarkRow;      // the remark on a row of its own
  // remarkFormat is the AddTable format of the remark row, and remarkOpen and remarkClose wrap its
  // text. They are read only when remarkRow is set, which is why the default style leaves them
  // empty.
  const char* remarkFormat;
  const char* remarkOpen;
  const char* remarkClose;
  const char* setMark;  // before a set component's name
  const char* addOnFormat;
  // Refers to one of the two namespace-level ListWords, which outlive every style.
  const ListWords& words;
};

// The styles are function-local statics built on first use and returned by reference. Any variant
// other than Finch and English gets kDefault.
const KListStyle& kListStyle(KListVariant v) {
  static const KListStyle kDefault{.title = ListTitle::Default,
                                   .addNoLabel = true,
                                   .areaRed = true,
                                   .numberLine = true,
                                   .bunting = true,
                                   .englishInfo = false,
                                   .starSeparator = false,
                                   .remarkRow = false,
                                   .remarkFormat = "",
                                   .remarkOpen = "",
                                   .remarkClose = "",
                                   .setMark = "-",
                                   .addOnFormat = "<200|<3450;",
                                   .words = kChinese};
  static const KListStyle kFinch{.title = ListTitle::Finch,
                                 .addNoLabel = false,
                                 .areaRed = false,
                                 .numberLine = true,
                                 .bunting = false,
                                 .englishInfo = false,
                                 .starSeparator = false,
                                 .remarkRow = true,
                                 .remarkFormat = "200|>3300;",
                                 .remarkOpen = "|",
                                 .remarkClose = ";",
                                 .setMark = "～",
                                 .addOnFormat = "<200|<3300;",
                                 .words = kChinese};
  static const KListStyle kEnglish{.title = ListTitle::English,
                                   .addNoLabel = true,
                                   .areaRed = true,
                                   .numberLine = false,
                                   .bunting = false,
                                   .englishInfo = true,
                                   .starSeparator = true,
                                   .remarkRow = true,
                                   .remarkFormat = "3550",
                                   .remarkOpen = " [",
                                   .remarkClose = "];",
                                   .setMark = "-",
                                   .addOnFormat = "<200|<3450;",
                                   .words = kEnglishWords};
  return v == KListVariant::Finch ? kFinch : v == KListVariant::English ? kEnglish : kDefault;
}

// The face used by red and black rows and by the footer remark.
const QString kMing = QStringLiteral("細明體");

// Bold and size always come from the kitchen list settings; only the face varies. Rows call this
// again after each colour switch to put the body font back.
void bodyFont(const KitchenSettings& s, PrintSurface& vsp, const QString& face) {
  vsp.setFontName(face);
  vsp.setFontBold(s.kListFontBold);
  vsp.setFontSize(s.kListFontSize);
}

// The settings are checked in priority order: hideCheckNo, then chkNoSeqNo, then the add-on label.
// With hideCheckNo, a billTime of "12:34:56" and an orderPID of "A105" give "1234" + "5" =
// "12345". An empty billTime falls back to orderTime. The add-on label needs the style, orderAddNo
// and a non-empty addNo.
QString kListLabel(const KListStyle& st, const SlipContext& c) {
  const KitchenSettings& s = c.settings;
  if (s.hideCheckNo)
    return hhmmDigits(c.order.billTime.trimmed().isEmpty() ? c.orderTime : c.order.billTime) + c.orderPID.right(1);
  if (s.chkNoSeqNo) return c.order.tblName;
  if (st.addNoLabel && s.orderAddNo && !c.addNo.isEmpty())
    return QStringLiteral("加點:") + c.orderPID + QStringLiteral(" +") + c.addNo;
  return c.orderPID;
}

// There are three shapes. A Default-style take-out order, whose orderPID starts with one of the
// three two-character prefixes, prints its one-line title in red and not bold, then switches back
// to black. Finch prints "(菜口單)" and then the label on its own line at size 20 in bold. The rest
// print one line, prefixed "Table: " for English.
void kListTitle(const KListStyle& st, const SlipContext& c, PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const QString label = kListLabel(st, c);
  const QString arial = kslip::arial();
  const QString p2 = c.orderPID.left(2);
  const bool takeOut = p2 == QStringLiteral("外賣") || p2 == QStringLiteral("外帶") || p2 == QStringLiteral("外送");
  if (st.title == ListTitle::Default && takeOut) {
    vsp.setFontBold(false);
    rowColour(vsp, true, QStringLiteral(" "));
    vsp.setFontName(arial);
    vsp.setFontSize(17);
    vsp.Paragraph(QStringLiteral("(菜口單) ") + label);
    rowColour(vsp, false, QStringLiteral(" "));
    vsp.setFontName(arial);
    return;
  }
  vsp.setFontName(arial);
  vsp.setFontSize(17);
  if (st.title == ListTitle::Finch) {
    vsp.Paragraph(QStringLiteral("(菜口單) "));
    vsp.setFontSize(20);
    vsp.setFontBold(true);
    vsp.Paragraph(label + QStringLiteral("  "));
    vsp.setFontBold(false);
    return;
  }
  vsp.setFontBold(s.kListFontBold);
  vsp.Paragraph((st.title == ListTitle::English ? QStringLiteral("Table: ") : QStringLiteral("(菜口單) ")) + label);
}

// The guest counts of a Bunting store: adults, and children when there are any.
void buntingGuests(const KOrder& o, PrintSurface& vsp) {
  // The children part appears only when custCount02 is positive. For example, 4 adults and 0
  // children give "[大人: 4位]", and 4 and 2 give "[大人: 4位, 小孩: 2位]".
  vsp.setFontSize(14);
  vsp.Paragraph(QStringLiteral("[大人: ") + QString::number(o.custCount01) + QStringLiteral("位") +
                (o.custCount02 > 0 ? QStringLiteral(", 小孩: ") + QString::number(o.custCount02) + QStringLiteral("位")
                                   : QString()) +
                QStringLiteral("]"));
}

// The header from the colour to the column heading.
void kListHeader(const KListStyle& st, const SlipContext& c, PrintSurface& vsp) {
  using namespace kslip;
  const KitchenSettings& s = c.settings;
  const double xlt = s.tmxlt;
  // The whole list is shifted right by the X offset.
  vsp.setMarginLeft(xlt);
  vsp.setCurrentX(xlt);
  vsp.setFontName(arial());
  // Only the Default and English styles honour an area remarked "RED". The marker prints in the
  // red font at size 8, and nothing in this function sets the text colour back.
  if (st.areaRed && c.areaRemark == QLatin1String("RED")) {
    vsp.setTextColor(kRed);
    vsp.setFontBold(false);
    vsp.setFontName(redFont());
    vsp.setFontSize(8);
    vsp.Paragraph(QStringLiteral("<RED>"));
  }
  // The title starts at lblTopMarginKP2 when that is positive; zero or negative falls back to Y
  // 200.
  vsp.setCurrentY(s.lblTopMarginKP2 > 0 ? s.lblTopMarginKP2 : 200);
  vsp.setCurrentX(xlt);
  kListTitle(st, c, vsp);
  // A list printed again says so under its title where its number line
  // (which then reads "補印單-" and the number) is not printed.
  const bool numberLine = st.numberLine && !s.is(KitchenCustomer::Kestrel) && !s.hideCheckNo && !s.chkNoSeqNo;
  if (c.reprint && !numberLine) {
    vsp.setFontSize(12);
    vsp.Paragraph(c.serial);
  }
  // The order remark is wrapped as "   .remark." 30 units below the title, at size 11.
  if (!c.orderRemark.isEmpty()) {
    vsp.setLineSpacing(110);
    vsp.setFontSize(11);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   .") + c.orderRemark + QLatin1Char('.'));
  }
  if (st.bunting && s.is(KitchenCustomer::Bunting)) buntingGuests(c.order, vsp);
}

// Prints one of three info blocks: English lines for the English style, order and ready times for
// Kestrel, and otherwise the number, taker and guest lines. It then prints the column heading
// between two rules and leaves the body font set for the rows.
void kListInfo(const KListStyle& st, const SlipContext& c, PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  vsp.setFontBold(false);
  if (st.englishInfo) {
    vsp.setFontSize(15);
    vsp.setLineSpacing(110);
    vsp.Paragraph(QStringLiteral(" Guest: ") + QString::number(c.order.custTotal));
    vsp.Paragraph(QStringLiteral(" Table: ") + c.order.tblName);
    vsp.Paragraph(QStringLiteral(" Server: ") + c.taker);
    vsp.Paragraph(QStringLiteral(" Time: ") + hhmm(c.orderTime) + QStringLiteral("  ") + c.today);
  } else if (s.is(KitchenCustomer::Kestrel)) {
    vsp.setFontSize(12);
    vsp.setLineSpacing(110);
    vsp.Paragraph(QStringLiteral("點餐時間: ") + hhmm(c.orderTime));
    // The ready time is the order time plus 15 minutes. It is blank when the order time does not
    // parse.
    vsp.Paragraph(QStringLiteral("出餐時間: ") + plus15hhmm(c.orderTime));
  } else {
    vsp.setFontSize(10);
    vsp.setLineSpacing(110);
    if (!s.hideCheckNo && !s.chkNoSeqNo)
      vsp.Paragraph(QStringLiteral(" 單 號: ") + c.serial + QStringLiteral("     POS: ") + s.posId);
    vsp.Paragraph(QStringLiteral(" 點 單: ") + hhmm(c.orderTime) + QStringLiteral("    ") + QStringLiteral("人員: ") +
                  c.taker.left(10));
    vsp.Paragraph(QStringLiteral(" 客 數: ") + QString::number(c.order.custTotal));
  }
  const double xlt = s.tmxlt;
  kslip::rule(vsp, xlt, kRuleEnd + xlt);
  vsp.setFontBold(false);
  // chkKListNoAmt is also read by kListItem and kListRowText, so the heading and the rows always
  // have the same column count: two without amounts and three with them.
  if (s.chkKListNoAmt) vsp.AddTable(QStringLiteral("<2650|>900"), QString::fromUtf8(st.words.headNoAmt), QString());
  else vsp.AddTable(QStringLiteral("<2050|^650|>880"), QString::fromUtf8(st.words.headAmt), QString());
  kslip::rule(vsp, xlt, kRuleEnd + xlt);
  // Leaves 100 units of space between the heading's lower rule and the first row.
  vsp.setCurrentY(vsp.currentY() + 100);
  vsp.setLineSpacing(110);
  bodyFont(s, vsp, kslip::arial());
}

// The running counts of a list's rows.
struct KListCounts {
  // Counts every row kListRow sees, including separators, hidden "-." rows and "------" rules.
  // Bunting's row numbers come from this count and so can skip values.
  int counter = 0;    // rows seen
  // Counts rows past the "-." and "------" checks, including S3 rows that are never printed; the
  // footer shows this figure.
  int itemCount = 0;  // items printed or counted
  // prevStore and firstRow drive the store separator, which never prints before the first row.
  QString prevStore;
  bool firstRow = true;
};

// One add-on as the lists print it: name, "*" count, remark and "-".
QString addOnPiece(const KRow& a) {
  return a.itemName + (a.qty > 1 ? QLatin1Char('*') + qtyText(a.qty) : QString()) +
         (a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-')) + QLatin1Char(' ');
}

// The add-ons after row pos in one line; *last gets the last add-on row.
QString addOnLine(const KRowSet& rs, int pos, int* last) {
  QString out;
  int at = pos;
  while (at + 1 < rs.count() && isAddOnType(rs.rows[at + 1].itemType)) out += addOnPiece(rs.rows[++at]);
  *last = at;
  return out;
}

// The remark of a list row (a free item of a Heron store: from its "*").
QString listRemark(const KitchenSettings& s, const KRow& r) {
  QString remark = r.remark.trimmed();
  if (s.is(KitchenCustomer::Heron) && r.amt == 0 && r.price > 0 && s.noFreeRemark && remark.contains(QLatin1Char('*')))
    remark = remark.mid(remark.indexOf(QLatin1Char('*')));
  return remark;
}

// The name and amount columns of a list row.
QString kListRowText(const KListStyle& st, const SlipContext& c, const KRow& r, QString name) {
  const KitchenSettings& s = c.settings;
  const bool heron = s.is(KitchenCustomer::Heron);
  const double q = r.qty;
  const QString remark = listRemark(s, r);
  const bool free = r.amt == 0 && r.price > 0;
  if (s.chkKListNoAmt) {
    if (!remark.isEmpty() && !st.remarkRow) name += QStringLiteral(" [") + remark + QLatin1Char(']');
    if (free && !heron) name = QString::fromUtf8(st.words.freeName) + name;
    return name + QLatin1Char('|') + qtyText(q) + QLatin1Char(';');
  }
  if (!remark.isEmpty() && !st.remarkRow) name += QLatin1Char('[') + remark + QLatin1Char(']');
  QString amtText;
  if (free) amtText = heron ? QString() : QString::fromUtf8(st.words.freeAmt);
  else if (q < 0) amtText = QString::fromUtf8(st.words.returned);
  else amtText = FormatAmount(r.amt, c.amtFmt);
  return name + QLatin1Char('|') + qtyText(q) + QLatin1Char('|') + amtText + QLatin1Char(';');
}

// The item of a list row with its remark row and add-ons; returns the cursor.
int kListItem(const KListStyle& st, const SlipContext& c, const KRowSet& rs, int pos, const QString& name,
              PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const KRow& r = rs.rows[pos];
  vsp.AddTable(s.chkKListNoAmt ? QStringLiteral("2650|>900") : QStringLiteral("2120|^580|>880"), QString(),
               kListRowText(st, c, r, name));
  const QString remark = listRemark(s, r);
  if (st.remarkRow && !remark.isEmpty())
    vsp.AddTable(QString::fromUtf8(st.remarkFormat), QString(),
                 QString::fromUtf8(st.remarkOpen) + remark + QString::fromUtf8(st.remarkClose));
  const QString t = r.itemType.trimmed().toUpper();
  if (t == QLatin1String("S1") || t == QLatin1String("SN")) vsp.setCurrentY(vsp.currentY() + 50);
  int last = pos;
  const QString addons = addOnLine(rs, pos, &last);
  if (!addons.isEmpty())
    vsp.AddTable(QString::fromUtf8(st.addOnFormat), QString(), QStringLiteral("|-") + addons + QLatin1Char(';'));
  return last;
}

// One row of the list (a separator, a set's hidden part, an item with its
// add-ons); returns the cursor.
int kListRow(const KListStyle& st, const SlipContext& c, const KRowSet& rs, int pos, KListCounts& n,
             PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const double xlt = s.tmxlt;
  const KRow& r = rs.rows[pos];
  ++n.counter;
  // In sort modes S and Y, a change of storeID prints a separator: stars for English, with "LV"
  // replaced by "C" in the ID, or otherwise a rule to X 3000 with space around it. This runs
  // before the skip checks, so a hidden row can still trigger a separator.
  if ((c.sortMode == QLatin1String("S") || c.sortMode == QLatin1String("Y")) && !n.firstRow &&
      r.storeID != n.prevStore) {
    if (st.starSeparator) {
      vsp.Paragraph(QStringLiteral("  ****** ") +
                    QString(r.storeID).replace(QStringLiteral("LV"), QStringLiteral("C")) + QStringLiteral(" ******"));
    } else {
      vsp.setCurrentY(vsp.currentY() + 100);
      kslip::rule(vsp, xlt, 3000);
      vsp.setCurrentY(vsp.currentY() + 200);
    }
  }
  n.firstRow = false;
  n.prevStore = r.storeID;
  // Rows ending "-." are dropped after the counter and store tracking but before any colour switch
  // or item count.
  if (r.itemName.endsWith(QStringLiteral("-."))) return pos;
  // Returns (negative quantity) and names ending "!R" print red. Every later exit calls
  // backToBlack, so the next row starts black.
  const bool redLine = r.qty < 0 || r.itemName.endsWith(QStringLiteral("!R"));
  if (redLine) {
    rowColour(vsp, true);
    bodyFont(s, vsp, kMing);
  }
  const auto backToBlack = [&] {
    if (!redLine) return;
    rowColour(vsp, false);
    bodyFont(s, vsp, kMing);
  };
  // A "------" row becomes an indented rule and is not counted as an item.
  if (r.itemName.trimmed() == QLatin1String("------")) {
    vsp.setCurrentY(vsp.currentY() + 100);
    kslip::rule(vsp, xlt + 100, 3000);
    vsp.setCurrentY(vsp.currentY() + 200);
    backToBlack();
    return pos;
  }
  QString name = r.itemName;
  // Bunting numbers come from the row counter, padded to two digits; the third row seen gives
  // "03.".
  if (st.bunting && s.is(KitchenCustomer::Bunting))
    name = QString::number(n.counter).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
  ++n.itemCount;
  const QString t = r.itemType.trimmed().toUpper();
  if (t == QLatin1String("S3")) {
    backToBlack();
    return pos;  // counted, not printed
  }
  // An add-on reaches here only when no preceding item consumed it, for example after a rule or an
  // S3 row, so it is shown in parentheses.
  if (t == QLatin1String("S2") || t == QLatin1String("SX")) name = QString::fromUtf8(st.setMark) + name;
  else if (isAddOnType(t)) name = QStringLiteral(" (") + name + QLatin1Char(')');
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  if (!cap.isEmpty()) name += QLatin1Char('-') + cap;
  const int last = kListItem(st, c, rs, pos, name, vsp);
  backToBlack();
  return last;
}

void kListFooter(const KListStyle& st, const SlipContext& c, int itemCount, PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const double xlt = s.tmxlt;
  // A short list is padded down to listMinLen before the closing rule. A list already longer is
  // left as it is.
  if (vsp.currentY() < s.listMinLen) vsp.setCurrentY(s.listMinLen);
  kslip::rule(vsp, xlt, kRuleEnd + xlt);
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  vsp.setCurrentY(vsp.currentY() + 50);
  // The count printed is itemCount, which includes counted but unprinted S3 rows.
  vsp.Paragraph(st.words.englishCount ? QStringLiteral(" <Items :") + QString::number(itemCount) + QLatin1Char('>')
                                      : QStringLiteral(" <共") + QString::number(itemCount) + QStringLiteral("項>"));
  vsp.setCurrentX(xlt + 50);
  vsp.setCurrentY(vsp.currentY() + 100);
  if (s.addTableName) {
    vsp.setFontSize(14);
    vsp.setFontBold(true);
    vsp.Paragraph(QString());
    vsp.Paragraph(c.orderPID);
  }
  vsp.setFontName(kslip::arial());
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  // The business date is written as raw text ended by CRLF rather than as a paragraph.
  vsp.Text(c.businessDate + QStringLiteral("\r\n"));
  if (!s.kListRemark.isEmpty()) {
    vsp.setFontName(kMing);
    vsp.setFontSize(12);
    vsp.setFontBold(false);
    vsp.Paragraph(s.kListRemark);
  }
  vsp.setFontBold(false);
}

}  // namespace

void layoutKitchenList(KListVariant v, const SlipContext& c, const KRowSet& rows, PrintSurface& vsp) {
  const KListStyle& st = kListStyle(v);
  kListHeader(st, c, vsp);
  kListInfo(st, c, vsp);
  KListCounts n;
  // The row function returns the last row it used, and ++pos moves past it. For example, an item
  // at 0 with add-ons at 1 and 2 returns 2, and the loop resumes at 3.
  for (int pos = 0; pos >= 0 && pos < rows.count(); ++pos) pos = kListRow(st, c, rows, pos, n, vsp);
  kListFooter(st, c, n.itemCount, vsp);
}

namespace {

// The form of the list slip: its column heading, row columns and row font.
struct PortForm {
  // The order form alone has the amount column.
  bool amounts;   // an amount column (the order form)
  // The quantity column comes first and the row font is bold.
  bool qtyFirst;  // the quantity column first (KPAlertQty)
  // headSize is the font size of the column heading. headFormat and heading are the heading's
  // AddTable format and text, and bodyFormat is the format for each row.
  double headSize;
  const char* headFormat;
  const char* heading;
  const char* bodyFormat;
};

// alertQty takes priority over kportFORM; with neither set, the plain two-column form is used.
const PortForm& portForm(const KitchenSettings& s) {
  static const PortForm kPlain{false, false, 8, "<3000|<650", "        品名|數量;", "<3000|<650"};
  static const PortForm kOrder{true, false, 11, "<2150|^650|>850", "      品名|數量|金額;", "2170|^570|^910"};
  static const PortForm kAlertQty{false, true, 8, "<650|<3000", "數量|        品名;", "<650|<3000"};
  return s.alertQty ? kAlertQty : s.kportFORM ? kOrder : kPlain;
}

// The order form uses a fixed 13-point non-bold font, and the other forms use the settings'
// fontSize. This is called after every red or black mark to restore the row font.
void portBodyFont(const PortForm& f, const KitchenSettings& s, PrintSurface& vsp) {
  vsp.setFontName(kslip::arial());
  if (f.amounts) {
    vsp.setFontSize(13);
    vsp.setFontBold(false);
  } else {
    vsp.setFontSize(s.fontSize);
    vsp.setFontBold(f.qtyFirst);
  }
}

// The printer and title line, red or with a rule under it.
void portHeaderLine(const SlipContext& c, PrintSurface& vsp) {
  using namespace kslip;
  const KitchenSettings& s = c.settings;
  if (c.listRedHeader) {
    redMark(vsp, 8, QStringLiteral(" "), 250);
    vsp.setFontName(arial());
    vsp.setFontSize(13);
    vsp.Text(c.printer + QStringLiteral("     ") + c.title + QStringLiteral("\r\n"));
    blackMark(vsp, 8, QStringLiteral(" "), 300);
    return;
  }
  if (c.areaRemark == QLatin1String("RED") || (c.takeOut && s.takeOutRed)) {
    vsp.setFontBold(false);
    vsp.setFontName(redFont());
    vsp.setTextColor(kRed);
    vsp.setFontSize(8);
    vsp.Paragraph(QStringLiteral("<RED>"));
  }
  vsp.setFontName(arial());
  vsp.setFontSize(13);
  vsp.setFontBold(false);
  vsp.Text(c.printer + QStringLiteral("     ") + c.title + QStringLiteral("\r\n"));
  rule(vsp, 0, 2800);
  vsp.setCurrentY(vsp.currentY() + 90);
}

// From the table line to the column heading.
void portHeader(const PortForm& f, const SlipContext& c, PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const QString guestsText = s.chkPrintKPortCust ? QString::number(c.guests) + QStringLiteral("位") : QString();
  vsp.setLineSpacing(110);
  // Only a positive lblKPortTopMargin moves the start down.
  if (s.lblKPortTopMargin > 0) vsp.setCurrentY(s.lblKPortTopMargin);
  // The left margin is read before the header, and the rules below start from it.
  const double left = vsp.marginLeft();
  portHeaderLine(c, vsp);
  vsp.setFontName(kslip::arial());
  vsp.setFontSize(20);
  vsp.setFontBold(true);
  QString tableLine;
  // The priority is orderAddNo, then chkNoSeqNo, then the plain table line. guestsText is empty
  // unless chkPrintKPortCust is set. For example, with the flag set, 3 guests and orderPID "A105",
  // the plain line is " A105  3位".
  if (s.orderAddNo) {
    tableLine = c.addNo.isEmpty() ? QLatin1Char(' ') + c.orderPID + QLatin1Char(' ') + guestsText
                                  : QStringLiteral("加點: ") + c.orderPID + QStringLiteral(" +") + c.addNo;
  } else if (s.chkNoSeqNo) {
    tableLine =
        QStringLiteral(" 桌: ") + c.order.tblName + (c.guests > 0 ? QStringLiteral("  ") + guestsText : QString());
  } else {
    tableLine = c.guests > 0 ? QLatin1Char(' ') + c.orderPID + QStringLiteral("  ") + guestsText
                             : QStringLiteral("    ") + c.orderPID;
  }
  vsp.Text(tableLine + QStringLiteral("\r\n"));
  // kportLP sets the line spacing for everything below the table line.
  vsp.setLineSpacing(s.kportLP);
  if (s.is(KitchenCustomer::Bunting)) buntingGuests(c.order, vsp);
  if (s.chkPrintKPremark && !c.orderRemark.isEmpty()) {
    vsp.setFontSize(14);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   [") + c.orderRemark + QStringLiteral("]"));
  }
  vsp.setFontSize(10);
  vsp.setFontBold(false);
  vsp.setCurrentY(vsp.currentY() + 30);
  // The taker part is padded by PadRightB to 16 so the time starts at a fixed column. Only the
  // last five characters of the business date are shown.
  vsp.Paragraph(PadRightB(QStringLiteral("點單: ") + c.taker, 16) + QStringLiteral("時間: ") + c.businessDate.right(5) +
                QStringLiteral("  ") + hhmm(c.orderTime));
  kslip::rule(vsp, left, kRuleEnd);
  vsp.setFontName(kslip::arial());
  vsp.setFontSize(f.headSize);
  vsp.AddTable(QString::fromUtf8(f.headFormat), QString::fromUtf8(f.heading), QString());
  kslip::rule(vsp, left, kRuleEnd);
  vsp.setCurrentY(vsp.currentY() + 50);
  portBodyFont(f, s, vsp);
}

// The name a list slip row prints (numbered, menu name, set and add-on
// marks, size label, free mark); counts it into *qtyTotal.
QString portRowName(const PortForm& f, const SlipContext& c, const KRowSet& rs, int pos, int* running,
                    double* qtyTotal) {
  const KitchenSettings& s = c.settings;
  const KRow& r = rs.rows[pos];
  QString name = r.itemName;
  if (s.is(KitchenCustomer::Bunting))
    name = QString::number(++*running).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
  const QString menuName = menuPrintName(r, c.menuOf(pos), s.menuRemark, s.printItemCode, true);
  if (!menuName.isEmpty()) name = menuName;
  const QString t = r.itemType.trimmed().toUpper();
  if (isAddOnType(t)) name = QStringLiteral(" -(") + name + QLatin1Char(')');
  else *qtyTotal += r.qty;
  if (isSetComponentType(t)) name = QStringLiteral(" -") + name;
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  // A "時價" size label shows the price in parentheses. Any other label goes in front as "cap*name"
  // in the quantity-first form, or after as "name-cap" otherwise.
  if (cap == QStringLiteral("時價")) name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
  else if (!cap.isEmpty()) name = f.qtyFirst ? cap + QLatin1Char('*') + name : name + QLatin1Char('-') + cap;
  // Unlike the kitchen list, any non-zero price with a zero amount counts as free here; Heron is
  // exempt.
  if (r.amt == 0 && r.price != 0 && !s.is(KitchenCustomer::Heron)) name = QStringLiteral("[招]") + name;
  return name;
}

// The columns of a list slip row.
QString portRowText(const PortForm& f, const SlipContext& c, const KRow& r, const QString& name) {
  const KitchenSettings& s = c.settings;
  const double q = r.qty;
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  QString remark = r.remark.trimmed();
  if (r.amt == 0 && r.price != 0 && s.is(KitchenCustomer::Heron) && s.noFreeRemark && remark.contains(QLatin1Char('*')))
    remark = remark.mid(remark.indexOf(QLatin1Char('*')));
  const QString angled = remark.isEmpty() ? QString() : QLatin1Char('<') + remark + QLatin1Char('>');
  if (f.qtyFirst) {
    if (q > 0)
      return qtyText(q) + (cap == QLatin1String("SET") ? QStringLiteral(" *") : QString()) + QLatin1Char('|') + name +
             (remark.isEmpty() ? QString() : QLatin1Char(' ') + angled) + QLatin1Char(';');
    if (q == 0 && r.amt == 0)
      return QStringLiteral("快!|") + r.itemName + QLatin1Char(' ') + qtyText(q) + QStringLiteral("份;");
    return QStringLiteral("退!|") + name + angled + QStringLiteral(" 退") + qtyText(-q) + QStringLiteral("份;");
  }
  QString row;
  if (q > 0) {
    row = (remark.isEmpty() ? name : name + QStringLiteral(" -[") + remark + QLatin1Char(']')) + QLatin1Char('|') +
          qtyText(q);
  } else if (q == 0 && r.amt == 0) {
    row = name + QLatin1Char(' ') + qtyText(q) + QStringLiteral("份|快");
  } else {
    row = name + angled + QStringLiteral(" 退") + qtyText(-q) + (cap.isEmpty() ? QStringLiteral("份") : cap) +
          QStringLiteral("|退");
  }
  return f.amounts ? row + QLatin1Char('|') + FormatAmount(r.amt, c.amtFmt) + QLatin1Char(';') : row + QLatin1Char(';');
}

// The add-ons of row pos, on lines of their own or in one; returns the cursor.
int portAddOns(const SlipContext& c, const KRowSet& rs, int pos, PrintSurface& vsp) {
  if (!c.settings.addOnLines) {
    int last = pos;
    const QString addons = addOnLine(rs, pos, &last);
    if (!addons.isEmpty())
      vsp.AddTable(QStringLiteral("<150|<3400|100"), QString(), QStringLiteral("|-") + addons + QStringLiteral("|;"));
    return last;
  }
  while (pos + 1 < rs.count() && isAddOnType(rs.rows[pos + 1].itemType)) {
    const QString piece = addOnPiece(rs.rows[++pos]);
    vsp.AddTable(QStringLiteral("<200|<3100|350"), QString(), QStringLiteral("|-") + piece + QStringLiteral("|;"));
  }
  return pos;
}

// One row of the list slip (a page break, a rule, an item with its add-ons);
// returns the cursor.
int portListRow(const PortForm& f, const SlipContext& c, const KRowSet& rs, int pos, int* running, double* qtyTotal,
                PrintSurface& vsp) {
  using namespace kslip;
  const KitchenSettings& s = c.settings;
  const double left = vsp.marginLeft();
  const KRow& r = rs.rows[pos];
  const QString nm = r.itemName.trimmed();
  // A "---" row breaks the page: a rule and a continuation note, then a new page headed by the
  // title, the orderPID and "(續)".
  if (nm == QLatin1String("---")) {
    rule(vsp, left, kRuleEnd);
    vsp.Paragraph(QStringLiteral("      (續次頁)"));
    vsp.newPage();
    vsp.Paragraph(c.title + QStringLiteral("  ") + c.orderPID + QStringLiteral(" (續)"));
    rule(vsp, left, kRuleEnd);
    vsp.setCurrentY(vsp.currentY() + 50);
    return pos;
  }
  // Held rows are skipped before naming, so they are neither numbered nor added to qtyTotal.
  if (isHeldItem(r, s.fire)) return pos;
  if (nm == QLatin1String("------")) {
    vsp.setCurrentY(vsp.currentY() + 100);
    rule(vsp, left + 100, kRuleEnd);
    vsp.setCurrentY(vsp.currentY() + 200);
    return pos;
  }
  const QString name = portRowName(f, c, rs, pos, running, qtyTotal);
  const auto redNote = [&](const QString& text) {
    vsp.setTextColor(kRed);
    vsp.setFontName(redFont());
    vsp.setFontSize(12);
    vsp.Text(text);
    portBodyFont(f, s, vsp);
  };
  // A "[換]" size label, when changeItemRed is set, puts a red note above the row.
  const bool changed = sizeLabel(r.itemName, r.priceCap) == QStringLiteral("[換]") && s.changeItemRed;
  if (changed) redNote(QStringLiteral("  ..<<換菜>>.. \r\n"));
  const bool bang = r.itemName.endsWith(QStringLiteral("!R"));
  // The quantity is marked red for a positive row ending in "!R", or with itemRed2 when the
  // quantity is above 1. "!R" uses a 10-space mark at offset 250; the other case uses 8 spaces at
  // offset 300.
  const bool redQty = r.qty > 0 && (bang || (s.itemRed2 && r.qty > 1));
  if (redQty) {
    redMark(vsp, 12, QString(bang ? 10 : 8, QLatin1Char(' ')), bang ? 250 : 300);
    portBodyFont(f, s, vsp);
  }
  if (r.qty <= 0) redNote(QStringLiteral("  ..<<通知>>.. \r\n"));
  vsp.AddTable(QString::fromUtf8(f.bodyFormat), QString(), portRowText(f, c, r, name));
  // A single black mark undoes whichever red notes or marks came before the row.
  if (changed || redQty || r.qty <= 0) {
    blackMark(vsp, 12, QString(10, QLatin1Char(' ')), 300);
    portBodyFont(f, s, vsp);
  }
  // The add-ons print after the black mark. The returned cursor is the loop's next starting point,
  // less one.
  return portAddOns(c, rs, pos, vsp);
}

}  // namespace

void layoutPortList(const SlipContext& c, const KRowSet& rows, PrintSurface& vsp) {
  const KitchenSettings& s = c.settings;
  const PortForm& f = portForm(s);
  portHeader(f, c, vsp);
  int running = 0;
  double qtyTotal = 0;
  for (int pos = 0; pos >= 0 && pos < rows.count(); ++pos) pos = portListRow(f, c, rows, pos, &running, &qtyTotal, vsp);
  // The footer is padded to listMinLen in the same way as the kitchen list.
  if (vsp.currentY() < s.listMinLen) vsp.setCurrentY(s.listMinLen);
  kslip::rule(vsp, vsp.marginLeft(), kRuleEnd);
  vsp.setCurrentY(vsp.currentY() + 100);
  vsp.setLineSpacing(120);
  vsp.setFontName(kMing);
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  // The total is qtyTotal, which excludes add-ons. The guest count shows only when it is positive,
  // padded left to width 12.
  vsp.Paragraph(PadRightB(QStringLiteral("[共") + qtyText(qtyTotal) + QStringLiteral("項]"), 12) +
                PadLeftB(c.guests > 0 ? QStringLiteral("人數: ") + QString::number(c.guests) : QString(), 12));
}

}  // namespace qz
