// The kitchen list ("菜口單") of an order for the pass, with the Finch and
// English variants.
#include <QTime>

#include "kitchen/kslips.h"
#include "platform/print/surface.h"
#include "util/text.h"

namespace qz {

namespace {

enum Variant { kDefault = 0, kFinch = 1, kEnglish = 2 };

constexpr double kRuleEnd = 3680;

// "hhmm" of a bill or order time ("12:34:56", or a date and time).
QString hhmmDigits(const QString& t) {
  QString s = t.trimmed();
  const int sp = s.lastIndexOf(QLatin1Char(' '));
  if (sp >= 0) s = s.mid(sp + 1);
  return s.left(5).remove(QLatin1Char(':'));
}

QString plus15hhmm(const QString& orderTime) {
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

}  // namespace

void layoutKitchenList(KListVariant v, const SlipContext& c, const KRowSet& rows, PrintSurface& vsp) {
  using namespace kslip;
  const int variant = static_cast<int>(v);
  const KitchenSettings& s = c.settings;
  const QString& orderPID = c.orderPID;
  const QString& orderTime = c.orderTime;
  const QString& taker = c.taker;
  const QString& serial = c.serial;
  const QString& mode = c.sortMode;
  const QString kArial = arial();
  const QString kMing = QStringLiteral("細明體");
  const QString kRedFont = redFont();
  KRowSet rs = rows;
  const double xlt = s.tmxlt;
  // The whole list is shifted right by the X offset.
  vsp.setMarginLeft(xlt);
  vsp.setCurrentX(xlt);
  vsp.setFontName(kArial);

  QString label;
  if (s.hideCheckNo) {
    label = hhmmDigits(c.order.billTime.trimmed().isEmpty() ? orderTime : c.order.billTime) + orderPID.right(1);
  } else if (s.chkNoSeqNo) {
    label = c.order.tblName;
  } else {
    label = orderPID;
    if (variant != kFinch && s.orderAddNo && !c.addNo.isEmpty())
      label = QStringLiteral("加點:") + orderPID + QStringLiteral(" +") + c.addNo;
  }

  if (variant != kFinch && c.areaRemark == QLatin1String("RED")) {
    vsp.setTextColor(kRed);
    vsp.setFontBold(false);
    vsp.setFontName(kRedFont);
    vsp.setFontSize(8);
    vsp.Paragraph(QStringLiteral("<RED>"));
  }
  vsp.setCurrentY(s.lblTopMarginKP2 > 0 ? s.lblTopMarginKP2 : 200);
  vsp.setCurrentX(xlt);

  const bool bold = s.kListFontBold;
  if (variant == kEnglish) {
    vsp.setFontName(kArial);
    vsp.setFontSize(17);
    vsp.setFontBold(bold);
    vsp.Paragraph(QStringLiteral("Table: ") + label);
  } else if (variant == kFinch) {
    vsp.setFontName(kArial);
    vsp.setFontSize(17);
    vsp.Paragraph(QStringLiteral("(菜口單) "));
    vsp.setFontSize(20);
    vsp.setFontBold(true);
    vsp.Paragraph(label + QStringLiteral("  "));
    vsp.setFontBold(false);
  } else {
    const QString p2 = orderPID.left(2);
    if (p2 == QStringLiteral("外賣") || p2 == QStringLiteral("外帶") || p2 == QStringLiteral("外送")) {
      vsp.setFontBold(false);
      rowColour(vsp, true, QStringLiteral(" "));
      vsp.setFontName(kArial);
      vsp.setFontSize(17);
      vsp.Paragraph(QStringLiteral("(菜口單) ") + label);
      rowColour(vsp, false, QStringLiteral(" "));
      vsp.setFontName(kArial);
    } else {
      vsp.setFontName(kArial);
      vsp.setFontSize(17);
      vsp.setFontBold(bold);
      vsp.Paragraph(QStringLiteral("(菜口單) ") + label);
    }
  }

  // A list printed again says so under its title where its number line
  // (which then reads "補印單-" and the number) is not printed.
  const bool numberLine = variant != kEnglish && !s.is(KitchenCustomer::Kestrel) && !s.hideCheckNo && !s.chkNoSeqNo;
  if (c.reprint && !numberLine) {
    vsp.setFontSize(12);
    vsp.Paragraph(serial);
  }

  if (!c.orderRemark.isEmpty()) {
    vsp.setLineSpacing(110);
    vsp.setFontSize(11);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   .") + c.orderRemark + QLatin1Char('.'));
  }
  if (variant == kDefault && s.is(KitchenCustomer::Bunting)) {
    vsp.setFontSize(14);
    vsp.Paragraph(QStringLiteral("[大人: ") + QString::number(c.order.custCount01) + QStringLiteral("位") +
                  (c.order.custCount02 > 0
                       ? QStringLiteral(", 小孩: ") + QString::number(c.order.custCount02) + QStringLiteral("位")
                       : QString()) +
                  QStringLiteral("]"));
  }

  vsp.setFontBold(false);
  if (variant == kEnglish) {
    vsp.setFontSize(15);
    vsp.setLineSpacing(110);
    vsp.Paragraph(QStringLiteral(" Guest: ") + QString::number(c.order.custTotal));
    vsp.Paragraph(QStringLiteral(" Table: ") + c.order.tblName);
    vsp.Paragraph(QStringLiteral(" Server: ") + taker);
    vsp.Paragraph(QStringLiteral(" Time: ") + hhmm(orderTime) + QStringLiteral("  ") + c.today);
  } else if (s.is(KitchenCustomer::Kestrel)) {
    vsp.setFontSize(12);
    vsp.setLineSpacing(110);
    vsp.Paragraph(QStringLiteral("點餐時間: ") + hhmm(orderTime));
    vsp.Paragraph(QStringLiteral("出餐時間: ") + plus15hhmm(orderTime));
  } else {
    vsp.setFontSize(10);
    vsp.setLineSpacing(110);
    if (!s.hideCheckNo && !s.chkNoSeqNo)
      vsp.Paragraph(QStringLiteral(" 單 號: ") + serial + QStringLiteral("     POS: ") + s.posId);
    vsp.Paragraph(QStringLiteral(" 點 單: ") + hhmm(orderTime) + QStringLiteral("    ") + QStringLiteral("人員: ") +
                  taker.left(10));
    vsp.Paragraph(QStringLiteral(" 客 數: ") + QString::number(c.order.custTotal));
  }

  const bool noAmt = s.chkKListNoAmt;
  rule(vsp, xlt, kRuleEnd + xlt);
  vsp.setFontBold(false);
  if (noAmt) {
    vsp.AddTable(QStringLiteral("<2650|>900"),
                 variant == kEnglish ? QStringLiteral("      Item|Qty;") : QStringLiteral("      品名|數量;"),
                 QString());
  } else {
    vsp.AddTable(QStringLiteral("<2050|^650|>880"),
                 variant == kEnglish ? QStringLiteral("      Item|Qty|Amt;") : QStringLiteral("      品名|數量|金額;"),
                 QString());
  }
  rule(vsp, xlt, kRuleEnd + xlt);
  vsp.setCurrentY(vsp.currentY() + 100);
  vsp.setLineSpacing(110);

  const QString bodyFmt = noAmt ? QStringLiteral("2650|>900") : QStringLiteral("2120|^580|>880");
  auto bodyFont = [&](const QString& face) {
    vsp.setFontName(face);
    vsp.setFontBold(bold);
    vsp.setFontSize(s.kListFontSize);
  };
  bodyFont(kArial);
  const bool heron = s.is(KitchenCustomer::Heron);
  const bool bunting = variant == kDefault && s.is(KitchenCustomer::Bunting);
  int counter = 0, itemCount = 0;
  double amtTotal = 0;
  QString prevStore;
  bool firstRow = true;

  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const KRow r = rs.cur();
    ++counter;
    if ((mode == QLatin1String("S") || mode == QLatin1String("Y")) && !firstRow && r.storeID != prevStore) {
      if (variant == kEnglish) {
        vsp.Paragraph(QStringLiteral("  ****** ") +
                      QString(r.storeID).replace(QStringLiteral("LV"), QStringLiteral("C")) +
                      QStringLiteral(" ******"));
      } else {
        vsp.setCurrentY(vsp.currentY() + 100);
        rule(vsp, xlt, 3000);
        vsp.setCurrentY(vsp.currentY() + 200);
      }
    }
    firstRow = false;
    prevStore = r.storeID;
    if (r.itemName.endsWith(QStringLiteral("-."))) continue;
    const QString cap = sizeLabel(r.itemName, r.priceCap);
    const double q = r.qty;
    bool redLine = false;
    if (q < 0 || r.itemName.endsWith(QStringLiteral("!R"))) {
      rowColour(vsp, true);
      bodyFont(kMing);
      redLine = true;
    }
    if (r.itemName.trimmed() == QLatin1String("------")) {
      vsp.setCurrentY(vsp.currentY() + 100);
      rule(vsp, xlt + 100, 3000);
      vsp.setCurrentY(vsp.currentY() + 200);
      if (redLine) {
        rowColour(vsp, false);
        bodyFont(kMing);
      }
      continue;
    }
    QString name = r.itemName;
    if (bunting) name = QString::number(counter).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
    ++itemCount;
    const QString t = r.itemType.trimmed().toUpper();
    if (t == QLatin1String("S2") || t == QLatin1String("SX")) {
      name = (variant == kFinch ? QStringLiteral("～") : QStringLiteral("-")) + name;
    } else if (t == QLatin1String("S3")) {
      if (redLine) {
        rowColour(vsp, false);
        bodyFont(kMing);
      }
      continue;  // counted, not printed
    } else if (isAddOnType(t)) {
      name = QStringLiteral(" (") + name + QLatin1Char(')');
    }
    if (!cap.isEmpty()) name += QLatin1Char('-') + cap;
    QString remark = r.remark.trimmed();
    const bool free = r.amt == 0 && r.price > 0;
    if (heron && free && s.noFreeRemark && remark.contains(QLatin1Char('*')))
      remark = remark.mid(remark.indexOf(QLatin1Char('*')));
    const bool remarkRow = variant != kDefault;  // the variants print the remark under the item
    QString row;
    if (noAmt) {
      if (!remark.isEmpty() && !remarkRow) name += QStringLiteral(" [") + remark + QLatin1Char(']');
      if (free && !heron) name = (variant == kEnglish ? QStringLiteral("[Free]") : QStringLiteral("[招待]")) + name;
      row = name + QLatin1Char('|') + qtyText(q) + QLatin1Char(';');
    } else {
      if (!remark.isEmpty() && !remarkRow) name += QLatin1Char('[') + remark + QLatin1Char(']');
      QString amtText;
      if (free) amtText = heron ? QString() : (variant == kEnglish ? QStringLiteral("FREE") : QStringLiteral("招待"));
      else if (q < 0) amtText = variant == kEnglish ? QStringLiteral(" RTN") : QStringLiteral("退單");
      else amtText = FormatAmount(r.amt, c.amtFmt);
      row = name + QLatin1Char('|') + qtyText(q) + QLatin1Char('|') + amtText + QLatin1Char(';');
    }
    vsp.AddTable(bodyFmt, QString(), row);
    if (remarkRow && !remark.isEmpty()) {
      if (variant == kFinch)
        vsp.AddTable(QStringLiteral("200|>3300;"), QString(), QLatin1Char('|') + remark + QLatin1Char(';'));
      else vsp.AddTable(QStringLiteral("3550"), QString(), QStringLiteral(" [") + remark + QStringLiteral("];"));
    }
    if (t == QLatin1String("S1") || t == QLatin1String("SN")) vsp.setCurrentY(vsp.currentY() + 50);
    QString addons;
    while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) {
      ++rs.pos;
      const KRow& a = rs.cur();
      addons += a.itemName + (a.qty > 1 ? QLatin1Char('*') + qtyText(a.qty) : QString()) +
                (a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-')) + QLatin1Char(' ');
    }
    if (!addons.isEmpty())
      vsp.AddTable(variant == kFinch ? QStringLiteral("<200|<3300;") : QStringLiteral("<200|<3450;"), QString(),
                   QStringLiteral("|-") + addons + QLatin1Char(';'));
    if (redLine) {
      rowColour(vsp, false);
      bodyFont(kMing);
    }
    amtTotal += r.amt;
  }
  (void)amtTotal;

  if (vsp.currentY() < s.listMinLen) vsp.setCurrentY(s.listMinLen);
  rule(vsp, xlt, kRuleEnd + xlt);
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  vsp.setCurrentY(vsp.currentY() + 50);
  vsp.Paragraph(variant == kEnglish ? QStringLiteral(" <Items :") + QString::number(itemCount) + QLatin1Char('>')
                                    : QStringLiteral(" <共") + QString::number(itemCount) + QStringLiteral("項>"));
  vsp.setCurrentX(xlt + 50);
  vsp.setCurrentY(vsp.currentY() + 100);

  if (s.addTableName) {
    vsp.setFontSize(14);
    vsp.setFontBold(true);
    vsp.Paragraph(QString());
    vsp.Paragraph(orderPID);
  }

  vsp.setFontName(kArial);
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  vsp.Text(c.businessDate + QStringLiteral("\r\n"));
  if (!s.kListRemark.isEmpty()) {
    vsp.setFontName(kMing);
    vsp.setFontSize(12);
    vsp.setFontBold(false);
    vsp.Paragraph(s.kListRemark);
  }
  vsp.setFontBold(false);
}

}  // namespace qz

namespace qz {

namespace {

// The form of the list slip.
enum class ListForm { Plain, Order, AlertQty };

}  // namespace

void layoutPortList(const SlipContext& c, const KRowSet& rows, PrintSurface& vsp) {
  using namespace kslip;
  const KitchenSettings& s = c.settings;
  const QString kArial = arial();
  const QString kRedFont = redFont();
  const qint64 guests = c.guests;
  const QString guestsText = s.chkPrintKPortCust ? QString::number(guests) + QStringLiteral("位") : QString();
  vsp.setLineSpacing(110);
  if (s.lblKPortTopMargin > 0) vsp.setCurrentY(s.lblKPortTopMargin);

  const ListForm form = s.alertQty ? ListForm::AlertQty : s.kportFORM ? ListForm::Order : ListForm::Plain;
  const double left = vsp.marginLeft();

  // Header line.
  const bool redHeader = c.listRedHeader;
  if (redHeader) {
    redMark(vsp, 8, QStringLiteral(" "), 250);
    vsp.setFontName(kArial);
    vsp.setFontSize(13);
    vsp.Text(c.printer + QStringLiteral("     ") + c.title + QStringLiteral("\r\n"));
    blackMark(vsp, 8, QStringLiteral(" "), 300);
  } else {
    if (c.areaRemark == QLatin1String("RED") || (c.takeOut && s.takeOutRed)) {
      vsp.setFontBold(false);
      vsp.setFontName(kRedFont);
      vsp.setTextColor(kRed);
      vsp.setFontSize(8);
      vsp.Paragraph(QStringLiteral("<RED>"));
    }
    vsp.setFontName(kArial);
    vsp.setFontSize(13);
    vsp.setFontBold(false);
    vsp.Text(c.printer + QStringLiteral("     ") + c.title + QStringLiteral("\r\n"));
    rule(vsp, 0, 2800);
    vsp.setCurrentY(vsp.currentY() + 90);
  }

  // Table line.
  vsp.setFontName(kArial);
  vsp.setFontSize(20);
  vsp.setFontBold(true);
  QString tableLine;
  if (s.orderAddNo) {
    const QString& a = c.addNo;
    tableLine = a.isEmpty() ? QLatin1Char(' ') + c.orderPID + QLatin1Char(' ') + guestsText
                            : QStringLiteral("加點: ") + c.orderPID + QStringLiteral(" +") + a;
  } else if (s.chkNoSeqNo) {
    tableLine =
        QStringLiteral(" 桌: ") + c.order.tblName + (guests > 0 ? QStringLiteral("  ") + guestsText : QString());
  } else {
    tableLine = guests > 0 ? QLatin1Char(' ') + c.orderPID + QStringLiteral("  ") + guestsText
                           : QStringLiteral("    ") + c.orderPID;
  }
  vsp.Text(tableLine + QStringLiteral("\r\n"));

  vsp.setLineSpacing(s.kportLP);
  if (s.is(KitchenCustomer::Bunting)) {
    vsp.setFontSize(14);
    vsp.Paragraph(QStringLiteral("[大人: ") + QString::number(c.order.custCount01) + QStringLiteral("位") +
                  (c.order.custCount02 > 0
                       ? QStringLiteral(", 小孩: ") + QString::number(c.order.custCount02) + QStringLiteral("位")
                       : QString()) +
                  QStringLiteral("]"));
  }
  if (s.chkPrintKPremark && !c.orderRemark.isEmpty()) {
    vsp.setFontSize(14);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   [") + c.orderRemark + QStringLiteral("]"));
  }
  vsp.setFontSize(10);
  vsp.setFontBold(false);
  vsp.setCurrentY(vsp.currentY() + 30);
  vsp.Paragraph(PadRightB(QStringLiteral("點單: ") + c.taker, 16) + QStringLiteral("時間: ") + c.businessDate.right(5) +
                QStringLiteral("  ") + hhmm(c.orderTime));
  rule(vsp, left, kRuleEnd);

  // Column heading and body format.
  vsp.setFontName(kArial);
  QString bodyFmt;
  if (form == ListForm::Order) {
    vsp.setFontSize(11);
    vsp.AddTable(QStringLiteral("<2150|^650|>850"), QStringLiteral("      品名|數量|金額;"), QString());
  } else if (form == ListForm::AlertQty) {
    vsp.setFontSize(8);
    vsp.AddTable(QStringLiteral("<650|<3000"), QStringLiteral("數量|        品名;"), QString());
    bodyFmt = QStringLiteral("<650|<3000");
  } else {
    vsp.setFontSize(8);
    vsp.AddTable(QStringLiteral("<3000|<650"), QStringLiteral("        品名|數量;"), QString());
    bodyFmt = QStringLiteral("<3000|<650");
  }
  rule(vsp, left, kRuleEnd);
  vsp.setCurrentY(vsp.currentY() + 50);
  auto bodyFont = [&] {
    vsp.setFontName(kArial);
    if (form == ListForm::Order) {
      vsp.setFontSize(13);
      vsp.setFontBold(false);
    } else {
      vsp.setFontSize(s.fontSize);
      vsp.setFontBold(form == ListForm::AlertQty);
    }
  };
  bodyFont();
  if (form == ListForm::Order) bodyFmt = QStringLiteral("2170|^570|^910");

  // Rows.
  KRowSet rs = rows;
  const bool heron = s.is(KitchenCustomer::Heron);
  const bool bunting = s.is(KitchenCustomer::Bunting);
  int itemCount = 0;
  double qtyTotal = 0;
  int running = 0;
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const KRow r = rs.cur();
    const QString nm = r.itemName.trimmed();
    if (nm == QLatin1String("---")) {
      rule(vsp, left, kRuleEnd);
      vsp.Paragraph(QStringLiteral("      (續次頁)"));
      vsp.newPage();
      vsp.Paragraph(c.title + QStringLiteral("  ") + c.orderPID + QStringLiteral(" (續)"));
      rule(vsp, left, kRuleEnd);
      vsp.setCurrentY(vsp.currentY() + 50);
      continue;
    }
    if (isHeldItem(r, s.fire)) continue;
    if (nm == QLatin1String("------")) {
      vsp.setCurrentY(vsp.currentY() + 100);
      rule(vsp, left + 100, kRuleEnd);
      vsp.setCurrentY(vsp.currentY() + 200);
      continue;
    }
    QString name = r.itemName;
    if (bunting) name = QString::number(++running).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
    const QString cap = sizeLabel(r.itemName, r.priceCap);
    const QString menuName = menuPrintName(r, c.menuOf(rs.pos), s.menuRemark, s.printItemCode, true);
    if (!menuName.isEmpty()) name = menuName;
    const QString t = r.itemType.trimmed().toUpper();
    const double q = r.qty;
    if (t == QLatin1String("S1") || t == QLatin1String("SN")) {
      ++itemCount;
      qtyTotal += q;
    } else if (isSetComponentType(t)) {
      ++itemCount;
      qtyTotal += q;
      name = QStringLiteral(" -") + name;
    } else if (isAddOnType(t)) {
      name = QStringLiteral(" -(") + name + QLatin1Char(')');
    } else {
      ++itemCount;
      qtyTotal += q;
    }
    bool redLine = false;
    if (cap == QStringLiteral("時價")) {
      name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
    } else if (!cap.isEmpty()) {
      name = form == ListForm::AlertQty ? cap + QLatin1Char('*') + name : name + QLatin1Char('-') + cap;
    }
    if (cap == QStringLiteral("[換]") && s.changeItemRed) {
      vsp.setTextColor(kRed);
      vsp.setFontName(kRedFont);
      vsp.setFontSize(12);
      vsp.Text(QStringLiteral("  ..<<換菜>>.. \r\n"));
      bodyFont();
      redLine = true;
    }
    QString remark = r.remark.trimmed();
    if (r.amt == 0 && r.price != 0) {
      if (!heron) name = QStringLiteral("[招]") + name;
      else if (s.noFreeRemark && remark.contains(QLatin1Char('*')))
        remark = remark.mid(remark.indexOf(QLatin1Char('*')));
    }
    QString row;
    if (q > 0) {
      const bool bang = r.itemName.endsWith(QStringLiteral("!R"));
      if (bang || (s.itemRed2 && q > 1)) {
        redMark(vsp, 12, QString(bang ? 10 : 8, QLatin1Char(' ')), bang ? 250 : 300);
        bodyFont();
        redLine = true;
      }
      row = (remark.isEmpty() ? name : name + QStringLiteral(" -[") + remark + QLatin1Char(']')) + QLatin1Char('|') +
            qtyText(q);
    } else {
      --itemCount;
      vsp.setTextColor(kRed);
      vsp.setFontName(kRedFont);
      vsp.setFontSize(12);
      vsp.Text(QStringLiteral("  ..<<通知>>.. \r\n"));
      redLine = true;
      row = name + (remark.isEmpty() ? QString() : QLatin1Char('<') + remark + QLatin1Char('>')) +
            QStringLiteral(" 退") + qtyText(-q) + (cap.isEmpty() ? QStringLiteral("份") : cap) + QStringLiteral("|退");
      bodyFont();
      if (q == 0 && r.amt == 0) row = name + QLatin1Char(' ') + qtyText(q) + QStringLiteral("份|快");
    }
    if (form == ListForm::Order) {
      row += QLatin1Char('|') + FormatAmount(r.amt, c.amtFmt) + QLatin1Char(';');
    } else if (form == ListForm::AlertQty) {
      const QString rem = remark.isEmpty() ? QString() : QStringLiteral(" <") + remark + QLatin1Char('>');
      if (q > 0) {
        row = qtyText(q) + (cap == QLatin1String("SET") ? QStringLiteral(" *") : QString()) + QLatin1Char('|') + name +
              rem + QLatin1Char(';');
      } else if (q == 0 && r.amt == 0) {
        row = QStringLiteral("快!|") + r.itemName + QLatin1Char(' ') + qtyText(q) + QStringLiteral("份;");
      } else {
        row = QStringLiteral("退!|") + name +
              (remark.isEmpty() ? QString() : QLatin1Char('<') + remark + QLatin1Char('>')) + QStringLiteral(" 退") +
              qtyText(-q) + QStringLiteral("份;");
      }
    } else {
      row += QLatin1Char(';');
    }
    vsp.AddTable(bodyFmt, QString(), row);
    if (redLine) {
      blackMark(vsp, 12, QString(10, QLatin1Char(' ')), 300);
      bodyFont();
    }
    // The item's add-ons, read ahead.
    QString addons;
    while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) {
      ++rs.pos;
      const KRow& a = rs.cur();
      const QString piece = a.itemName + (a.qty > 1 ? QLatin1Char('*') + qtyText(a.qty) : QString()) +
                            (a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-')) +
                            QLatin1Char(' ');
      if (s.addOnLines) {
        vsp.AddTable(QStringLiteral("<200|<3100|350"), QString(), QStringLiteral("|-") + piece + QStringLiteral("|;"));
      } else {
        addons += piece;
      }
    }
    if (!addons.isEmpty())
      vsp.AddTable(QStringLiteral("<150|<3400|100"), QString(), QStringLiteral("|-") + addons + QStringLiteral("|;"));
  }
  (void)itemCount;

  if (vsp.currentY() < s.listMinLen) vsp.setCurrentY(s.listMinLen);
  rule(vsp, left, kRuleEnd);
  vsp.setCurrentY(vsp.currentY() + 100);
  vsp.setLineSpacing(120);
  vsp.setFontName(QStringLiteral("細明體"));
  vsp.setFontSize(12);
  vsp.setFontBold(false);
  vsp.Paragraph(PadRightB(QStringLiteral("[共") + qtyText(qtyTotal) + QStringLiteral("項]"), 12) +
                PadLeftB(guests > 0 ? QStringLiteral("人數: ") + QString::number(guests) : QString(), 12));
}

}  // namespace qz
