// frmTMSlip: the item slip layouts. The default slip and its variants share
// one drawing routine; each variant differs from the default at a few points.
#include <QDateTime>
#include <QSqlQuery>

#include "data/datacontext.h"
#include "core/logs.h"
#include "data/database.h"
#include "kitchen/kpsql.h"
#include "kitchen/tmslip.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kRedFont = QStringLiteral("8 cpi (RED)");
const QString kBlackFont = QStringLiteral("8 cpi");
constexpr long kRed = 255;

QString nowHms() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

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

bool TMSlip::PrintKPortShortSize(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  // The variants take over the whole slip.
  if (s_.is(KitchenCustomer::Finch)) return PrintKPortItem_2018(rs, serial, split, guests, dept);
  if (s_.is(KitchenCustomer::Wren)) return PrintKPortItem_Wren(rs, serial, split, guests, dept);
  if (s_.thrushStyle)
    return PrintKPortItem_Thrush(rs, serial, split, guests, dept);
  if (s_.addOnsWithItem) return PrintKPortItem_A1PS(rs, serial, split, guests, dept);
  if (s_.is(KitchenCustomer::TK) && !rs.eof() && rs.cur().refKPType.trimmed().toUpper() == QLatin1String("TK"))
    return PrintKPortTKSlip(rs, serial, split, guests, dept);
  label_ = QStringLiteral("PrintKPortShortSize");
  return printItemLayout(Layout::Default, rs, serial, split, guests, dept);
}

bool TMSlip::PrintKPortRed(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("PrintKPortRed");
  return printItemLayout(Layout::Red, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_2018(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("PrintKPortItem_2018");
  return printItemLayout(Layout::Finch, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_Wren(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("PrintKPortItem_Wren");
  return printItemLayout(Layout::Wren, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_Thrush(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("PrintKPortItem_Thrush");
  return printItemLayout(Layout::Thrush, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_A1PS(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("PrintKPortItem_A1PS");
  return printItemLayout(Layout::A1PS, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortTKSlip(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("frmTMSlip_PrintKPortTKSlip");
  return printItemLayout(Layout::TK, rs, serial, split, guests, dept);
}

bool TMSlip::printItemLayout(Layout L, KRowSet& rs, const QString& serial, int split, qint64 guests,
                             const QString& dept) {
  if (rs.eof()) return false;
  const bool A1PSlike = L == Layout::A1PS || L == Layout::Thrush || L == Layout::TK;
  const KRow r = rs.cur();
  const int itemPos = rs.pos;
  QString err;

  // 1. The row; the print name.
  const QString orderPID = r.orderPID.isEmpty() ? order_.orderPID : r.orderPID;
  const QString tblName = r.tblName.isEmpty() ? order_.tblName : r.tblName;
  const QString orderTime = r.orderTime.isEmpty() ? orderTime_ : r.orderTime;
  const QString taker = r.orderUserID;
  const double q = r.qty;
  QString cap = sizeLabel(r.itemName, r.priceCap);
  QString name = r.itemName;
  {
    const bool onlyCode = L == Layout::Red || L == Layout::TK;
    const QString m = menuPrintName(r, !onlyCode && s_.menuRemark,
                                    s_.printItemCode, false);
    if (!m.isEmpty()) name = m;
  }

  // 2. Document.
  const QString docName = QStringLiteral("[出單機_") + printer_ + QStringLiteral("][部門_") + dept +
                          QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 菜條號: ") + serial;
  if (!openDocument(printer_, docName)) return false;
  vsp_.setLineSpacing(110);

  // 3. Colour.
  bool slipRed = false;
  bool headerRedOnly = false;
  if (L == Layout::Red) {
    vsp_.setTextColor(kRed);
    vsp_.setFontName(kRedFont);
    vsp_.setFontSize(9);
    vsp_.Paragraph(QStringLiteral("<RED>"));
    vsp_.setFontName(kArial);
    vsp_.setFontSize(17);
    vsp_.setCurrentX(0);
    slipRed = true;
  } else if (s_.chkPrintKPItemRED && L != Layout::Wren) {
    vsp_.setTextColor(kRed);
    vsp_.setFontBold(false);
    vsp_.setFontName(kRedFont);
    vsp_.setFontSize(7);
    vsp_.Paragraph(QStringLiteral("<RED>"));
    vsp_.setFontName(kArial);
    vsp_.setFontSize(16);
    vsp_.setCurrentX(0);
    slipRed = true;
    headerRedOnly = A1PSlike && q > 0;
  } else {
    vsp_.setFontName(kArial);
    vsp_.setFontSize(16);
    vsp_.setFontBold(false);
    vsp_.setCurrentX(0);
    vsp_.setCurrentY(s_.lblSlipTopMargin);
  }

  // 4. Table label.
  const bool kestrel = s_.is(KitchenCustomer::Kestrel) && (L == Layout::Default || L == Layout::Finch);
  QString label;
  QString word = s_.tableWord;
  if (L == Layout::Wren || L == Layout::Finch) {
    label = tblName;
  } else if (A1PSlike) {
    label = s_.hideTime() || s_.chkNoSeqNo ? tblName : orderPID;
  } else if (s_.hideTime() || s_.chkNoSeqNo) {
    label = tblName;
  } else if (s_.itemNoSeqIn) {
    label = tblName.startsWith(QStringLiteral("外帶")) ? orderPID : tblName;
  } else {
    label = orderPID;
  }
  if (s_.is(KitchenCustomer::Kestrel) && L == Layout::Default) {
    const int dash = orderPID.indexOf(QLatin1Char('-'));
    label =
        QStringLiteral("桌號:") + tblName + QStringLiteral(" 單號:") + (dash >= 0 ? orderPID.mid(dash + 1) : orderPID);
    word.clear();
  }

  // 5. Title.
  if (L == Layout::Wren || L == Layout::Finch) {
    vsp_.setTextColor(kRed);
    vsp_.setFontName(kArial);
    vsp_.setFontSize(20);
    vsp_.setFontBold(true);
    vsp_.Paragraph(tblName);
    if (L == Layout::Wren) {
      vsp_.setFontSize(10);
      vsp_.setFontBold(false);
      vsp_.Paragraph(dept + QLatin1Char('-') + serial);
    }
    vsp_.setFontBold(false);
    if (!(slipRed) && (L == Layout::Wren || q > 0)) vsp_.setTextColor(0);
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
    vsp_.setFontBold(false);
    vsp_.setCurrentX(0);
    vsp_.Text(title);
    vsp_.setCurrentY(vsp_.currentY() + 420);
    vsp_.setCurrentX(0);
  }

  // 6. Returns and rush calls print red.
  if (q <= 0 && !slipRed) {
    redMark(8, QStringLiteral(" "), 200);
    vsp_.setFontName(kArial);
    slipRed = true;
    headerRedOnly = false;
  }

  // 7. Second line.
  auto takerLine = [&](double size, const QString& sep) {
    vsp_.setFontSize(size);
    vsp_.Text(PadRightB(QStringLiteral(" 點單: ") + taker, 20) + sep + nowHms() + QStringLiteral("\r\n"));
  };
  vsp_.setFontName(kArial);
  if (L == Layout::Red) {
    takerLine(9, QStringLiteral("印單時間:"));
  } else if (L == Layout::Thrush) {
    takerLine(9, QStringLiteral("印單時間:"));
    vsp_.Text(QStringLiteral("   桌: ") + tblName +
              (guests > 0 ? QStringLiteral("    客數: ") + QString::number(guests) : QString()) +
              QStringLiteral("\r\n"));
  } else if (L == Layout::Wren) {
    takerLine(10, QStringLiteral("印單時間:"));
  } else if (kestrel) {
    vsp_.setFontSize(12);
    vsp_.Paragraph(QStringLiteral("點餐時間: ") + orderTime);
    if (r.refKPType.trimmed().toUpper() != QLatin1String("K3"))
      vsp_.Paragraph(QStringLiteral("出餐時間: ") + plus15(orderTime));
  } else if (s_.chkKPortItemTime) {
    vsp_.setFontSize(14);
    vsp_.Text(QStringLiteral("點單: ") + hhmm(orderTime) +
              (guests > 0 ? QStringLiteral("           客數: ") + QString::number(guests) : QString()) +
              QStringLiteral("\r\n"));
  } else if (L == Layout::Finch) {
    takerLine(10, QStringLiteral("  印單:"));
  } else {
    takerLine(9, QStringLiteral("印單時間:"));
  }

  // 8. Order remark.
  if (s_.chkPrintKPremark && !orderRemark_.isEmpty()) {
    vsp_.setFontSize(10);
    vsp_.setCurrentY(vsp_.currentY() + 30);
    vsp_.Paragraph(QStringLiteral("   [") + orderRemark_ + QLatin1Char(']'));
  }
  if (headerRedOnly) {
    blackMark(8, QStringLiteral(" "), 200);
    vsp_.setFontName(kArial);
    slipRed = false;
  }
  vsp_.setCurrentY(vsp_.currentY() + 20);
  const QString itemRemark = r.remark.trimmed();
  QString remarkText;
  if (!itemRemark.isEmpty()) {
    if (L == Layout::Thrush) remarkText = itemRemark;
    else if (L != Layout::Wren && L != Layout::Finch) remarkText = QStringLiteral(" <") + itemRemark + QLatin1Char('>');
  }

  // 9. Item line.
  vsp_.setFontName(kArial);
  vsp_.setFontBold(true);
  QString fmt = QStringLiteral("<2750|^900;");
  bool tailCap = s_.priceCapTail;
  bool alert = s_.alertQty;
  if (L == Layout::Red) {
    vsp_.setFontSize(18);
    fmt = QStringLiteral("<2800|^850;");
    tailCap = false;
  } else {
    vsp_.setFontSize(s_.itemFontSize);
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
  const bool showPrice = cap == QStringLiteral("時價") || (L != Layout::Red && s_.printPrice);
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
  vsp_.AddTable(fmt, QString(), row);
  if (!itemRemark.isEmpty() && (L == Layout::Wren || L == Layout::Finch)) {
    const long keep = vsp_.textColor();
    vsp_.setTextColor(kRed);
    if (L == Layout::Wren) vsp_.AddTable(QStringLiteral("3650;"), QString(), itemRemark + QLatin1Char(';'));
    else vsp_.AddTable(QStringLiteral("^300|<3300;"), QString(), QLatin1Char('|') + itemRemark + QLatin1Char(';'));
    vsp_.setTextColor(keep);
  }

  // 10. Add-ons of a main item.
  if (!isAddOnType(r.itemType)) {
    QStringList lines;
    QString joined;
    const bool oneLine = s_.addOnLines && L != Layout::Red;
    while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) {
      ++rs.pos;
      KRow& a = rs.rows[rs.pos];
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
      if (!serial.startsWith(QStringLiteral("補"))) {
        if (!ctx_.storeDb.exec(kpsql::setKSMarkByRNo(serial, a.rno), &err)) ctx_.logs.WriteErrLog(label_, 5, err);
        a.ksMark = serial;
      }
    }
    const QString text =
        oneLine ? lines.join(L == Layout::TK ? QStringLiteral("\r\n-") : QStringLiteral("\r\n")) : joined;
    if (!text.isEmpty()) {
      vsp_.AddTable(L == Layout::Finch ? QStringLiteral("300|3300;") : QStringLiteral("150|3500;"), QString(),
                    QLatin1Char('|') + text + QLatin1Char(';'));
    }
    if (L == Layout::Finch) rs.pos = itemPos;
  }

  // After the add-ons.
  if (L == Layout::Thrush && !itemRemark.isEmpty()) {
    for (const QString& part : itemRemark.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      if (isNumericText(part)) {
        vsp_.setFontSize(64);
        vsp_.setFontBold(false);
        vsp_.Paragraph(part.trimmed());
      } else {
        vsp_.setFontSize(48);
        vsp_.setFontBold(true);
        const QStringList pieces = part.split(QStringLiteral("、"));
        for (qsizetype i = 0; i < pieces.size(); ++i)
          vsp_.Paragraph(pieces[i] + (i + 1 < pieces.size() ? QStringLiteral("、") : QString()));
      }
    }
  }
  if (L == Layout::TK) {
    vsp_.setFontSize(s_.itemFontSize - 2);
    vsp_.Paragraph(QString());
    vsp_.setCurrentY(vsp_.currentY() + 300);
    vsp_.AddTable(QStringLiteral("^1900|^1900;"), QString(),
                  s_.tkSlipRemark + QLatin1Char('|') + s_.tkSlipRemark + QLatin1Char(';'));
  }

  // 11. Footer.
  vsp_.setFontName(kArial);
  vsp_.setFontBold(false);
  if (vsp_.currentY() < s_.slipMinLen) vsp_.setCurrentY(s_.slipMinLen);
  vsp_.setFontSize(10);
  if (L == Layout::Red) {
    vsp_.Text(QStringLiteral("  <") + businessDateText(ctx_) + QStringLiteral(">  [客數: ") + QString::number(guests) +
              QLatin1Char(']'));
  } else if (s_.chkKPortItemTime) {
    vsp_.Text(QStringLiteral(" (") + businessDateText(ctx_) + QStringLiteral(")  [人員: ") + taker + QLatin1Char(']'));
  } else {
    vsp_.Text(QStringLiteral(" (") + businessDateText(ctx_) + QStringLiteral(")  [客數: ") + QString::number(guests) +
              QLatin1Char(']'));
  }

  // 12. Back to black.
  if (slipRed && L != Layout::Red) {
    blackMark(8, QStringLiteral(" "), 200);
    vsp_.setFontName(kArial);
  }

  // 13. Table name at the foot.
  if (s_.addTableName && L != Layout::TK) {
    vsp_.setFontBold(true);
    vsp_.setFontSize(L == Layout::Red ? 16 : s_.itemFontSize + 2);
    vsp_.Paragraph(QString());
    vsp_.setCurrentY(vsp_.currentY() + 300);
    vsp_.Paragraph(L == Layout::Red ? title_ : QStringLiteral("   桌: ") + tblName);
  }

  // 14. Buzzer, end.
  closeDocument(printer_, true);
  return true;
}

// The long layout: one slip per row with its place among the posting's rows.
bool TMSlip::PrintKPortItem(KRowSet& rs, const QString& serial, int position, int count, const QString& waiter) {
  label_ = QStringLiteral("PrintKPortItem");
  if (rs.eof()) return false;
  const KRow r = rs.cur();
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  const double q = r.qty;
  vsp_.setPreview(false);
  if (!openDocument(printer_, QStringLiteral(".出菜條號: ") + serial)) return false;
  vsp_.setLineSpacing(110);
  vsp_.setFontBold(true);
  vsp_.setFontSize(16);
  vsp_.setCurrentX(300);
  const QString orderPID = r.orderPID.isEmpty() ? order_.orderPID : r.orderPID;
  const QString tblName = r.tblName.isEmpty() ? order_.tblName : r.tblName;
  vsp_.Text(serial + QStringLiteral("  桌號: ") + (s_.hideTime() ? tblName : orderPID) + QStringLiteral("\r\n"));
  vsp_.setFontBold(false);
  vsp_.setFontSize(10);
  vsp_.Text(QStringLiteral(" 點單時間:") + hhmm(r.orderTime.isEmpty() ? orderTime_ : r.orderTime) +
            QStringLiteral("    印單時間:") + nowHms() + QStringLiteral("\r\n"));
  vsp_.setCurrentY(vsp_.currentY() + 50);
  if (q <= 0) {
    vsp_.setTextColor(kRed);
    vsp_.setFontName(kRedFont);
  }
  vsp_.Text(QStringLiteral(" 服務員: ") + waiter + QStringLiteral("\r\n"));
  vsp_.setCurrentY(vsp_.currentY() + 50);
  vsp_.setFontBold(true);
  vsp_.setFontSize(14);
  vsp_.Text(QStringLiteral("  第") + QString::number(position) + QStringLiteral("項\r\n"));
  vsp_.setFontName(kArial);
  vsp_.setFontBold(true);
  vsp_.setFontSize(s_.itemFontSize);
  QString name = r.itemName;
  if (!cap.isEmpty()) name += QLatin1Char('-') + cap;
  if (cap == QStringLiteral("時價") || s_.printPrice)
    name += QLatin1Char('(') + qtyText(r.price) + QLatin1Char(')');
  const QString rem =
      r.remark.trimmed().isEmpty() ? QString() : QStringLiteral(" <") + r.remark.trimmed() + QLatin1Char('>');
  QString row;
  if (q < 0) row = QStringLiteral("[退]") + name + QLatin1Char(' ') + qtyText(-q) + QStringLiteral("份|[退];");
  else if (q == 0 && r.amt == 0) row = QStringLiteral("[快]") + name + rem + QStringLiteral("|快上;");
  else if (s_.alertQty && q > 1)
    row = name + rem + QStringLiteral("(*)|") + qtyText(q) + QLatin1Char(';');
  else row = name + rem + QLatin1Char('|') + qtyText(q) + QLatin1Char(';');
  vsp_.AddTable(QStringLiteral("<2800|^850;"), QString(), row);
  const QString t = r.itemType.trimmed().toUpper();
  if (t == QLatin1String("S1") || t == QLatin1String("SN")) {
    while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) {
      ++rs.pos;
      vsp_.Text(QStringLiteral("    -(") + rs.cur().itemName + QStringLiteral(")\r\n"));
    }
  }
  vsp_.setCurrentY(vsp_.currentY() + 50);
  vsp_.setFontBold(false);
  vsp_.setFontSize(12);
  if (vsp_.currentY() < s_.slipMinLen) vsp_.setCurrentY(s_.slipMinLen);
  vsp_.Text(QStringLiteral("  <") + businessDateText(ctx_) + QStringLiteral("> 共") + QString::number(count) +
            QStringLiteral("項"));
  if (s_.addTableName) {
    vsp_.setFontSize(14);
    vsp_.setFontBold(true);
    vsp_.Paragraph(QString());
    vsp_.Paragraph(tblName);
  }
  closeDocument(printer_, true);
  return true;
}

}  // namespace qz
