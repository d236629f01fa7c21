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
  const double edge = vsp.pageWidth() > 0 ? vsp.pageWidth() - 20 : x2;
  vsp.DrawLine(x1, vsp.currentY(), std::min(x2, edge), vsp.currentY());
}

void redMark(PrintSurface& vsp, double size, const QString& text, double up) {
  vsp.setFontName(redFont());
  vsp.setTextColor(kRed);
  vsp.setFontSize(size);
  vsp.Text(text + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() - up);
}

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

QString plus15(const QString& orderTime) {
  QTime t = QTime::fromString(orderTime.left(8), QStringLiteral("HH:mm:ss"));
  if (!t.isValid()) t = QTime::fromString(orderTime.left(5), QStringLiteral("HH:mm"));
  return t.isValid() ? t.addSecs(15 * 60).toString(QStringLiteral("HH:mm:ss")) : QString();
}

bool isNumericText(const QString& s) {
  bool ok = false;
  s.trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

ItemLayout itemLayoutFor(const KitchenSettings& s, const KRow& row) {
  // The variants take over the whole slip.
  if (s.is(KitchenCustomer::Finch)) return ItemLayout::Finch;
  if (s.is(KitchenCustomer::Wren)) return ItemLayout::Wren;
  if (s.thrushStyle) return ItemLayout::Thrush;
  if (s.addOnsWithItem) return ItemLayout::A1PS;
  if (s.is(KitchenCustomer::TK) && row.refKPType.trimmed().toUpper() == QLatin1String("TK")) return ItemLayout::TK;
  return ItemLayout::Default;
}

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

QString itemSlipDocName(const SlipContext& c, const KRow& r) {
  const QString orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  return QStringLiteral("[出單機_") + c.printer + QStringLiteral("][部門_") + c.dept + QStringLiteral("][桌次_") +
         orderPID + QStringLiteral("] 菜條號: ") + c.serial;
}

QList<int> itemSlipAddOns(const KRowSet& rs) {
  QList<int> out;
  if (rs.eof() || isAddOnType(rs.cur().itemType)) return out;
  for (int i = rs.pos + 1; i < rs.count() && isAddOnType(rs.rows[i].itemType); ++i) out << i;
  return out;
}

int itemSlipCursorAfter(ItemLayout L, const KRowSet& rs) {
  const QList<int> addOns = itemSlipAddOns(rs);
  return addOns.isEmpty() || L == ItemLayout::Finch ? rs.pos : addOns.last();
}

int longItemSlipCursorAfter(const KRowSet& rs) {
  if (rs.eof()) return rs.pos;
  const QString t = rs.cur().itemType.trimmed().toUpper();
  int pos = rs.pos;
  if (t == QLatin1String("S1") || t == QLatin1String("SN"))
    while (pos + 1 < rs.count() && isAddOnType(rs.rows[pos + 1].itemType)) ++pos;
  return pos;
}

void layoutItemSlip(ItemLayout L, const SlipContext& c, KRowSet& rs, PrintSurface& vsp, QList<int>* addOns) {
  using Layout = ItemLayout;
  using namespace kslip;
  if (rs.eof()) return;
  const KitchenSettings& s = c.settings;
  const QString& serial = c.serial;
  const int split = c.split;
  const qint64 guests = c.guests;
  const QString& dept = c.dept;
  const bool A1PSlike = L == Layout::A1PS || L == Layout::Thrush || L == Layout::TK;
  const KRow r = rs.cur();
  const int itemPos = rs.pos;

  // 1. The row; the print name.
  const QString orderPID = r.orderPID.isEmpty() ? c.order.orderPID : r.orderPID;
  const QString tblName = r.tblName.isEmpty() ? c.order.tblName : r.tblName;
  const QString orderTime = r.orderTime.isEmpty() ? c.orderTime : r.orderTime;
  const QString taker = r.orderUserID;
  const double q = r.qty;
  QString cap = sizeLabel(r.itemName, r.priceCap);
  QString name = r.itemName;
  {
    const bool onlyCode = L == Layout::Red || L == Layout::TK;
    const QString m = menuPrintName(r, c.menuOf(itemPos), !onlyCode && s.menuRemark, s.printItemCode, false);
    if (!m.isEmpty()) name = m;
  }

  // 2. Document (opened by the caller).
  vsp.setLineSpacing(110);

  // 3. Colour.
  bool slipRed = false;
  bool headerRedOnly = false;
  if (L == Layout::Red) {
    vsp.setTextColor(kRed);
    vsp.setFontName(kRedFont);
    vsp.setFontSize(9);
    vsp.Paragraph(QStringLiteral("<RED>"));
    vsp.setFontName(kArial);
    vsp.setFontSize(17);
    vsp.setCurrentX(0);
    slipRed = true;
  } else if (s.chkPrintKPItemRED && L != Layout::Wren) {
    vsp.setTextColor(kRed);
    vsp.setFontBold(false);
    vsp.setFontName(kRedFont);
    vsp.setFontSize(7);
    vsp.Paragraph(QStringLiteral("<RED>"));
    vsp.setFontName(kArial);
    vsp.setFontSize(16);
    vsp.setCurrentX(0);
    slipRed = true;
    headerRedOnly = A1PSlike && q > 0;
  } else {
    vsp.setFontName(kArial);
    vsp.setFontSize(16);
    vsp.setFontBold(false);
    vsp.setCurrentX(0);
    vsp.setCurrentY(s.lblSlipTopMargin);
  }

  // 4. Table label.
  const bool kestrel = s.is(KitchenCustomer::Kestrel) && (L == Layout::Default || L == Layout::Finch);
  QString label;
  QString word = s.tableWord;
  if (L == Layout::Wren || L == Layout::Finch) {
    label = tblName;
  } else if (A1PSlike) {
    label = s.hideTime() || s.chkNoSeqNo ? tblName : orderPID;
  } else if (s.hideTime() || s.chkNoSeqNo) {
    label = tblName;
  } else if (s.itemNoSeqIn) {
    label = tblName.startsWith(QStringLiteral("外帶")) ? orderPID : tblName;
  } else {
    label = orderPID;
  }
  if (s.is(KitchenCustomer::Kestrel) && L == Layout::Default) {
    const int dash = orderPID.indexOf(QLatin1Char('-'));
    label =
        QStringLiteral("桌號:") + tblName + QStringLiteral(" 單號:") + (dash >= 0 ? orderPID.mid(dash + 1) : orderPID);
    word.clear();
  }

  // 5. Title.
  if (L == Layout::Wren || L == Layout::Finch) {
    vsp.setTextColor(kRed);
    vsp.setFontName(kArial);
    vsp.setFontSize(20);
    vsp.setFontBold(true);
    vsp.Paragraph(tblName);
    if (L == Layout::Wren) {
      vsp.setFontSize(10);
      vsp.setFontBold(false);
      vsp.Paragraph(dept + QLatin1Char('-') + serial);
    }
    vsp.setFontBold(false);
    if (!(slipRed) && (L == Layout::Wren || q > 0)) vsp.setTextColor(0);
  } else {
    QString title;
    if (L == Layout::Red) {
      title = dept + QLatin1Char('-') + serial + (split > 0 ? QLatin1Char('-') + QString::number(split) : QString()) +
              QStringLiteral("  ") + label;
    } else if (A1PSlike) {
      title = split > 0 ? dept + QLatin1Char('-') + serial + QLatin1Char('-') + QString::number(split) +
                              QStringLiteral("  ") + label
                        : dept + QLatin1Char('-') + serial + QLatin1Char(' ') + word + QLatin1Char(' ') + label;
    } else {
      title = split > 0 ? dept + QLatin1Char(' ') + serial + QLatin1Char('-') + QString::number(split) +
                              QStringLiteral("  ") + label
                        : dept + QLatin1Char(' ') + serial + QLatin1Char(' ') + word + QLatin1Char(' ') + label;
    }
    vsp.setFontBold(false);
    vsp.setCurrentX(0);
    vsp.Text(title);
    vsp.setCurrentY(vsp.currentY() + 420);
    vsp.setCurrentX(0);
  }

  // 6. Returns and rush calls print red.
  if (q <= 0 && !slipRed) {
    redMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
    slipRed = true;
    headerRedOnly = false;
  }

  // 7. Second line.
  auto takerLine = [&](double size, const QString& sep) {
    vsp.setFontSize(size);
    vsp.Text(PadRightB(QStringLiteral(" 點單: ") + taker, 20) + sep + c.printTime + QStringLiteral("\r\n"));
  };
  vsp.setFontName(kArial);
  if (L == Layout::Red) {
    takerLine(9, QStringLiteral("印單時間:"));
  } else if (L == Layout::Thrush) {
    takerLine(9, QStringLiteral("印單時間:"));
    vsp.Text(QStringLiteral("   桌: ") + tblName +
             (guests > 0 ? QStringLiteral("    客數: ") + QString::number(guests) : QString()) +
             QStringLiteral("\r\n"));
  } else if (L == Layout::Wren) {
    takerLine(10, QStringLiteral("印單時間:"));
  } else if (kestrel) {
    vsp.setFontSize(12);
    vsp.Paragraph(QStringLiteral("點餐時間: ") + orderTime);
    if (r.refKPType.trimmed().toUpper() != QLatin1String("K3"))
      vsp.Paragraph(QStringLiteral("出餐時間: ") + plus15(orderTime));
  } else if (s.chkKPortItemTime) {
    vsp.setFontSize(14);
    vsp.Text(QStringLiteral("點單: ") + hhmm(orderTime) +
             (guests > 0 ? QStringLiteral("           客數: ") + QString::number(guests) : QString()) +
             QStringLiteral("\r\n"));
  } else if (L == Layout::Finch) {
    takerLine(10, QStringLiteral("  印單:"));
  } else {
    takerLine(9, QStringLiteral("印單時間:"));
  }

  // 8. Order remark.
  if (s.chkPrintKPremark && !c.orderRemark.isEmpty()) {
    vsp.setFontSize(10);
    vsp.setCurrentY(vsp.currentY() + 30);
    vsp.Paragraph(QStringLiteral("   [") + c.orderRemark + QLatin1Char(']'));
  }
  if (headerRedOnly) {
    blackMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
    slipRed = false;
  }
  vsp.setCurrentY(vsp.currentY() + 20);
  const QString itemRemark = r.remark.trimmed();
  QString remarkText;
  if (!itemRemark.isEmpty()) {
    if (L == Layout::Thrush) remarkText = itemRemark;
    else if (L != Layout::Wren && L != Layout::Finch) remarkText = QStringLiteral(" <") + itemRemark + QLatin1Char('>');
  }

  // 9. Item line.
  vsp.setFontName(kArial);
  vsp.setFontBold(true);
  QString fmt = QStringLiteral("<2750|^900;");
  bool tailCap = s.priceCapTail;
  bool alert = s.alertQty;
  if (L == Layout::Red) {
    vsp.setFontSize(18);
    fmt = QStringLiteral("<2800|^850;");
    tailCap = false;
  } else {
    vsp.setFontSize(s.itemFontSize);
  }
  if (L == Layout::TK) {
    fmt = tailCap ? QStringLiteral("<2750|^900;") : QStringLiteral("<2800|^850;");
    alert = false;
  }
  QString tail;
  if (!cap.isEmpty()) {
    if (tailCap) tail = cap;
    else name += QLatin1Char('-') + cap;
  }
  const bool showPrice = cap == QStringLiteral("時價") || (L != Layout::Red && s.printPrice);
  if (showPrice) name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
  if (r.delMark.trimmed().toUpper() == QLatin1String("F") && r.amt == 0) name = QStringLiteral("[招待]") + name;
  QString row;
  if (q < 0) {
    row = QStringLiteral("[退]") + name + QLatin1Char(' ') + remarkText + QLatin1Char(' ') + qtyText(q) + tail +
          QStringLiteral("|[退];");
  } else if (q == 0) {
    row = QStringLiteral("[快]") + name + remarkText + QStringLiteral("|快上;");
  } else {
    const QString qs = split > 0 ? QStringLiteral("1") : qtyText(q);
    if (alert) {
      row = qs + tail + QLatin1Char('|') + name + remarkText + QLatin1Char(';');
      fmt = QStringLiteral("^900|<2750;");
    } else {
      row = name + remarkText + QLatin1Char('|') + qs + tail + QLatin1Char(';');
    }
  }
  vsp.AddTable(fmt, QString(), row);
  if (!itemRemark.isEmpty() && (L == Layout::Wren || L == Layout::Finch)) {
    const long keep = vsp.textColor();
    vsp.setTextColor(kRed);
    if (L == Layout::Wren) vsp.AddTable(QStringLiteral("3650;"), QString(), itemRemark + QLatin1Char(';'));
    else vsp.AddTable(QStringLiteral("^300|<3300;"), QString(), QLatin1Char('|') + itemRemark + QLatin1Char(';'));
    vsp.setTextColor(keep);
  }

  // 10. Add-ons of a main item.
  if (!isAddOnType(r.itemType)) {
    QStringList lines;
    QString joined;
    const bool oneLine = s.addOnLines && L != Layout::Red;
    for (const int at : itemSlipAddOns(rs)) {
      rs.pos = at;
      const KRow& a = rs.rows[rs.pos];
      const QString arem = a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-');
      QString qpart;
      if (L == Layout::Finch && a.qty == q) qpart = QStringLiteral(" ");
      if (oneLine) {
        if (qpart.isEmpty() && a.qty > 1) qpart = qtyText(a.qty) + QLatin1Char('*');
        lines << a.itemName + qpart + QLatin1Char(' ') + arem;
      } else {
        if (qpart.isEmpty()) {
          if (L == Layout::Red ? std::abs(a.qty) > 1 : a.qty > 1) qpart = QLatin1Char('*') + qtyText(a.qty);
        }
        joined += QLatin1Char('/') + a.itemName + qpart + arem;
      }
      if (addOns) addOns->append(rs.pos);
    }
    const QString text =
        oneLine ? lines.join(L == Layout::TK ? QStringLiteral("\r\n-") : QStringLiteral("\r\n")) : joined;
    if (!text.isEmpty()) {
      vsp.AddTable(L == Layout::Finch ? QStringLiteral("300|3300;") : QStringLiteral("150|3500;"), QString(),
                   QLatin1Char('|') + text + QLatin1Char(';'));
    }
    if (L == Layout::Finch) rs.pos = itemPos;
  }

  // After the add-ons.
  if (L == Layout::Thrush && !itemRemark.isEmpty()) {
    for (const QString& part : itemRemark.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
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
  if (L == Layout::TK) {
    vsp.setFontSize(s.itemFontSize - 2);
    vsp.Paragraph(QString());
    vsp.setCurrentY(vsp.currentY() + 300);
    vsp.AddTable(QStringLiteral("^1900|^1900;"), QString(),
                 s.tkSlipRemark + QLatin1Char('|') + s.tkSlipRemark + QLatin1Char(';'));
  }

  // 11. Footer.
  vsp.setFontName(kArial);
  vsp.setFontBold(false);
  if (vsp.currentY() < s.slipMinLen) vsp.setCurrentY(s.slipMinLen);
  vsp.setFontSize(10);
  if (L == Layout::Red) {
    vsp.Text(QStringLiteral("  <") + c.businessDate + QStringLiteral(">  [客數: ") + QString::number(guests) +
             QLatin1Char(']'));
  } else if (s.chkKPortItemTime) {
    vsp.Text(QStringLiteral(" (") + c.businessDate + QStringLiteral(")  [人員: ") + taker + QLatin1Char(']'));
  } else {
    vsp.Text(QStringLiteral(" (") + c.businessDate + QStringLiteral(")  [客數: ") + QString::number(guests) +
             QLatin1Char(']'));
  }

  // 12. Back to black.
  if (slipRed && L != Layout::Red) {
    blackMark(vsp, 8, QStringLiteral(" "), 200);
    vsp.setFontName(kArial);
  }

  // 13. Table name at the foot.
  if (s.addTableName && L != Layout::TK) {
    vsp.setFontBold(true);
    vsp.setFontSize(L == Layout::Red ? 16 : s.itemFontSize + 2);
    vsp.Paragraph(QString());
    vsp.setCurrentY(vsp.currentY() + 300);
    vsp.Paragraph(L == Layout::Red ? c.title : QStringLiteral("   桌: ") + tblName);
  }

  // 14. Buzzer and end: the caller's.
}

// The long layout: one slip per row with its place among the posting's rows.
void layoutLongItemSlip(const SlipContext& c, KRowSet& rs, PrintSurface& vsp) {
  using namespace kslip;
  if (rs.eof()) return;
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
  vsp.Text(serial + QStringLiteral("  桌號: ") + (s.hideTime() ? tblName : orderPID) + QStringLiteral("\r\n"));
  vsp.setFontBold(false);
  vsp.setFontSize(10);
  vsp.Text(QStringLiteral(" 點單時間:") + hhmm(r.orderTime.isEmpty() ? c.orderTime : r.orderTime) +
           QStringLiteral("    印單時間:") + c.printTime + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() + 50);
  if (q <= 0) {
    vsp.setTextColor(kRed);
    vsp.setFontName(kRedFont);
  }
  vsp.Text(QStringLiteral(" 服務員: ") + c.waiter + QStringLiteral("\r\n"));
  vsp.setCurrentY(vsp.currentY() + 50);
  vsp.setFontBold(true);
  vsp.setFontSize(14);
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
  if (q < 0) row = QStringLiteral("[退]") + name + QLatin1Char(' ') + qtyText(-q) + QStringLiteral("份|[退];");
  else if (q == 0 && r.amt == 0) row = QStringLiteral("[快]") + name + rem + QStringLiteral("|快上;");
  else if (s.alertQty && q > 1) row = name + rem + QStringLiteral("(*)|") + qtyText(q) + QLatin1Char(';');
  else row = name + rem + QLatin1Char('|') + qtyText(q) + QLatin1Char(';');
  vsp.AddTable(QStringLiteral("<2800|^850;"), QString(), row);
  const int last = longItemSlipCursorAfter(rs);
  while (rs.pos < last) {
    ++rs.pos;
    vsp.Text(QStringLiteral("    -(") + rs.cur().itemName + QStringLiteral(")\r\n"));
  }
  vsp.setCurrentY(vsp.currentY() + 50);
  vsp.setFontBold(false);
  vsp.setFontSize(12);
  if (vsp.currentY() < s.slipMinLen) vsp.setCurrentY(s.slipMinLen);
  vsp.Text(QStringLiteral("  <") + c.businessDate + QStringLiteral("> 共") + QString::number(c.count) +
           QStringLiteral("項"));
  if (s.addTableName) {
    vsp.setFontSize(14);
    vsp.setFontBold(true);
    vsp.Paragraph(QString());
    vsp.Paragraph(tblName);
  }
}

}  // namespace qz
