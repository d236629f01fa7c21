// frmTMSlip: the kitchen list ("菜口單") of an order for the pass, with the
// Finch and English variants.
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include "data/datacontext.h"
#include "orders/orderdb.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "kitchen/kpsql.h"
#include "orders/orderintake.h"
#include "kitchen/tmslip.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

enum Variant { kDefault = 0, kFinch = 1, kEnglish = 2 };

const QString kArial = QStringLiteral("Arial");
const QString kMing = QStringLiteral("細明體");
const QString kRedFont = QStringLiteral("8 cpi (RED)");
const QString kBlackFont = QStringLiteral("8 cpi");
constexpr long kRed = 255;

void box(Logs& logs, const QString& text, bool warning) {
  if (OperatorUi* ui = logs.ui()) {
    ui->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
  } else {
    logs.WriteLog(text);
  }
  (void)warning;
}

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

}  // namespace

bool TMSlip::Print_KList(const QString& orderPID, const QString& orderTime, const QString& printer) {
  return printKListImpl(kDefault, orderPID, orderTime, printer);
}
bool TMSlip::Print_KList_2018(const QString& orderPID, const QString& orderTime, const QString& printer) {
  return printKListImpl(kFinch, orderPID, orderTime, printer);
}
bool TMSlip::Print_KListENG(const QString& orderPID, const QString& orderTime, const QString& printer) {
  return printKListImpl(kEnglish, orderPID, orderTime, printer);
}

bool TMSlip::printKListImpl(int variant, const QString& orderPID, const QString& orderTime, const QString& printerArg) {
  const QString baseLabel = variant == kFinch     ? QStringLiteral("Print_KList_2018")
                            : variant == kEnglish ? QStringLiteral("frmTMSlip_Print_KListENG")
                                                  : QStringLiteral("Print_KList");
  QString marker = QStringLiteral("01.");
  label_ = baseLabel;
  auto fail = [&](const QString& why) {
    ctx_.logs.WriteErrLog(variant == kEnglish ? baseLabel : baseLabel + marker, 5, why);
    if (vsp_.docOpen()) vsp_.abortDoc();
    vsp_.setMarginLeft(0);
    vsp_.setDocName(ctx_.globals.programName);
    return false;
  };
  if (!loaded_) Load();
  const QString printer = printerArg.isEmpty() ? s_.oPrinter2 : printerArg;
  marker = QStringLiteral("02.");
  if (variant != kFinch)
    ctx_.logs.WriteLog(QStringLiteral("菜口單列印:") + orderPID + QLatin1Char('/') + orderTime + QLatin1Char('/') +
                    printer);
  marker = QStringLiteral("03.");
  if (!IsPrinterInstalled(printer)) {
    box(ctx_.logs, QStringLiteral("沒有安裝印表機:") + printer, true);
    return false;
  }
  marker = QStringLiteral("04.");
  if (variant == kDefault) {
    if (s_.is(KitchenCustomer::Finch)) return printKListImpl(kFinch, orderPID, orderTime, printer);
    if (s_.kListEnglish) return printKListImpl(kEnglish, orderPID, orderTime, printer);
  }
  if (variant == kEnglish) s_.chkKListNoAmt = true;  // the English list never shows amounts

  marker = QStringLiteral("05.");
  if (!vsp_.setPrinter(printer)) return fail(vsp_.lastError());
  bellDone_ = s_.chkNoBell || printer == QLatin1String("CPrinter");

  marker = QStringLiteral("06.");
  if (!readOrder(orderPID, baseLabel + marker, false)) {
    box(ctx_.logs, QStringLiteral("無法讀取點單資料"), false);
    return false;
  }
  {
    QSqlQuery a = ctx_.storeDb.newQuery();
    QString err;
    areaRemark_.clear();
    if (!ctx_.storeDb.query(a, kpsql::tblArea(order_.areaNo), &err)) return fail(err);
    if (a.next()) areaRemark_ = a.record().value(QStringLiteral("Remark")).toString().trimmed();
  }

  marker = QStringLiteral("07.");
  const QString mode = s_.sortByType;
  const QString sql = kpsql::kitchenListItems(mode, orderPID, orderTime, variant == kFinch);
  if (mode == QLatin1String("II")) ctx_.logs.WriteLog(sql);
  KRowSet rs;
  QString err;
  if (!readRows(ctx_, sql, rs, &err)) return fail(err);
  if (rs.rows.isEmpty()) {
    ctx_.logs.WriteLog(QStringLiteral("沒有K部門點單:") + orderPID + QLatin1Char('/') + orderTime);
    return false;
  }
  const QString taker = rs.rows.first().orderUserID;

  marker = QStringLiteral("08.");
  printer_ = printer;
  const QString docName = QStringLiteral("[菜口單][出單機_") + printer + QStringLiteral("][桌次_") + orderPID +
                          QStringLiteral("] 時間: ") + orderTime;
  if (!openDocument(printer, docName)) return fail(vsp_.lastError());
  const double xlt = s_.tmxlt;
  // The whole list is shifted right by the X offset.
  vsp_.setMarginLeft(xlt);
  vsp_.setCurrentX(xlt);
  vsp_.setFontName(kArial);

  marker = QStringLiteral("09.");
  QString serial = QStringLiteral("0000");
  const QString noBy = businessNoBy(ctx_);
  if (!orderTime.isEmpty()) {
    qint64 n = 0;
    QString text;
    if (getXXNo(ctx_, QStringLiteral("KL"), noBy, n, text)) {
      serial = fmt0000(n);
    } else {
      WriteAPLog(ctx_, ctx_.globals.programName, QStringLiteral("GetNextXXNo"), QStringLiteral("菜口單自動跳號錯誤:") + noBy);
      serial = QStringLiteral("9999");
    }
  }

  marker = QStringLiteral("10.");
  QString label;
  if (s_.hideCheckNo) {
    label = hhmmDigits(order_.billTime.trimmed().isEmpty() ? orderTime : order_.billTime) + orderPID.right(1);
  } else if (s_.chkNoSeqNo) {
    label = order_.tblName;
  } else {
    label = orderPID;
    if (variant != kFinch && s_.orderAddNo) {
      OrderDb odb(ctx_);
      const QString a = getOrderAddNo(odb, orderPID, orderTime);
      if (!a.isEmpty()) label = QStringLiteral("加點:") + orderPID + QStringLiteral(" +") + a;
    }
  }

  marker = QStringLiteral("11.");
  if (variant != kFinch && areaRemark_ == QLatin1String("RED")) {
    vsp_.setTextColor(kRed);
    vsp_.setFontBold(false);
    vsp_.setFontName(kRedFont);
    vsp_.setFontSize(8);
    vsp_.Paragraph(QStringLiteral("<RED>"));
  }
  vsp_.setCurrentY(s_.lblTopMarginKP2 > 0 ? s_.lblTopMarginKP2 : 200);
  vsp_.setCurrentX(xlt);

  marker = QStringLiteral("12.");
  const bool bold = s_.kListFontBold;
  if (variant == kEnglish) {
    vsp_.setFontName(kArial);
    vsp_.setFontSize(17);
    vsp_.setFontBold(bold);
    vsp_.Paragraph(QStringLiteral("Table: ") + label);
  } else if (variant == kFinch) {
    vsp_.setFontName(kArial);
    vsp_.setFontSize(17);
    vsp_.Paragraph(QStringLiteral("(菜口單) "));
    vsp_.setFontSize(20);
    vsp_.setFontBold(true);
    vsp_.Paragraph(label + QStringLiteral("  "));
    vsp_.setFontBold(false);
  } else {
    const QString p2 = orderPID.left(2);
    if (p2 == QLatin1String("外賣") || p2 == QLatin1String("外帶") || p2 == QLatin1String("外送")) {
      vsp_.setFontBold(false);
      redMark(8, QStringLiteral(" "), 250);
      vsp_.setFontName(kArial);
      vsp_.setFontSize(17);
      vsp_.Paragraph(QStringLiteral("(菜口單) ") + label);
      blackMark(8, QStringLiteral(" "), 300);
      vsp_.setFontName(kArial);
    } else {
      vsp_.setFontName(kArial);
      vsp_.setFontSize(17);
      vsp_.setFontBold(bold);
      vsp_.Paragraph(QStringLiteral("(菜口單) ") + label);
    }
  }

  marker = QStringLiteral("13.");
  if (!orderRemark_.isEmpty()) {
    vsp_.setLineSpacing(110);
    vsp_.setFontSize(11);
    vsp_.setCurrentY(vsp_.currentY() + 30);
    vsp_.Paragraph(QStringLiteral("   .") + orderRemark_ + QLatin1Char('.'));
  }
  if (variant == kDefault && s_.is(KitchenCustomer::Bunting)) {
    vsp_.setFontSize(14);
    vsp_.Paragraph(QStringLiteral("[大人: ") + QString::number(order_.custCount01) + QStringLiteral("位") +
                   (order_.custCount02 > 0
                        ? QStringLiteral(", 小孩: ") + QString::number(order_.custCount02) + QStringLiteral("位")
                        : QString()) +
                   QStringLiteral("]"));
  }

  marker = QStringLiteral("14.");
  vsp_.setFontBold(false);
  if (variant == kEnglish) {
    vsp_.setFontSize(15);
    vsp_.setLineSpacing(110);
    vsp_.Paragraph(QStringLiteral(" Guest: ") + QString::number(order_.custTotal));
    vsp_.Paragraph(QStringLiteral(" Table: ") + order_.tblName);
    vsp_.Paragraph(QStringLiteral(" Server: ") + taker);
    vsp_.Paragraph(QStringLiteral(" Time: ") + hhmm(orderTime) + QStringLiteral("  ") +
                   QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
  } else if (s_.is(KitchenCustomer::Kestrel)) {
    vsp_.setFontSize(12);
    vsp_.setLineSpacing(110);
    vsp_.Paragraph(QStringLiteral("點餐時間: ") + hhmm(orderTime));
    vsp_.Paragraph(QStringLiteral("出餐時間: ") + plus15hhmm(orderTime));
  } else {
    vsp_.setFontSize(10);
    vsp_.setLineSpacing(110);
    if (!s_.hideCheckNo && !s_.chkNoSeqNo)
      vsp_.Paragraph(QStringLiteral(" 單 號: ") + serial + QStringLiteral("     POS: ") + s_.posId);
    vsp_.Paragraph(QStringLiteral(" 點 單: ") + hhmm(orderTime) + QStringLiteral("    ") + QStringLiteral("人員: ") +
                   taker.left(10));
    vsp_.Paragraph(QStringLiteral(" 客 數: ") + QString::number(order_.custTotal));
  }

  marker = QStringLiteral("15.");
  const bool noAmt = s_.chkKListNoAmt;
  rule(xlt, kRuleEnd + xlt);
  vsp_.setFontBold(false);
  if (noAmt) {
    vsp_.AddTable(QStringLiteral("<2650|>900"),
                  variant == kEnglish ? QStringLiteral("      Item|Qty;") : QStringLiteral("      品名|數量;"),
                  QString());
  } else {
    vsp_.AddTable(QStringLiteral("<2050|^650|>880"),
                  variant == kEnglish ? QStringLiteral("      Item|Qty|Amt;") : QStringLiteral("      品名|數量|金額;"),
                  QString());
  }
  rule(xlt, kRuleEnd + xlt);
  vsp_.setCurrentY(vsp_.currentY() + 100);
  vsp_.setLineSpacing(110);

  marker = QStringLiteral("16.");
  const QString bodyFmt = noAmt ? QStringLiteral("2650|>900") : QStringLiteral("2120|^580|>880");
  auto bodyFont = [&](const QString& face) {
    vsp_.setFontName(face);
    vsp_.setFontBold(bold);
    vsp_.setFontSize(s_.kListFontSize);
  };
  bodyFont(kArial);
  const bool heron = s_.is(KitchenCustomer::Heron);
  const bool bunting = variant == kDefault && s_.is(KitchenCustomer::Bunting);
  int counter = 0, itemCount = 0;
  double amtTotal = 0;
  QString prevStore;
  bool firstRow = true;

  marker = QStringLiteral("17.");
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const KRow r = rs.cur();
    ++counter;
    if ((mode == QLatin1String("S") || mode == QLatin1String("Y")) && !firstRow && r.storeID != prevStore) {
      if (variant == kEnglish) {
        vsp_.Paragraph(QStringLiteral("  ****** ") +
                       QString(r.storeID).replace(QStringLiteral("LV"), QStringLiteral("C")) +
                       QStringLiteral(" ******"));
      } else {
        vsp_.setCurrentY(vsp_.currentY() + 100);
        rule(xlt, 3000);
        vsp_.setCurrentY(vsp_.currentY() + 200);
      }
    }
    firstRow = false;
    prevStore = r.storeID;
    if (r.itemName.endsWith(QStringLiteral("-."))) continue;
    const QString cap = sizeLabel(r.itemName, r.priceCap);
    const double q = r.qty;
    bool redLine = false;
    if (q < 0 || r.itemName.endsWith(QStringLiteral("!R"))) {
      redMark(8, QString(10, QLatin1Char(' ')), 300);
      bodyFont(kMing);
      redLine = true;
    }
    if (r.itemName.trimmed() == QLatin1String("------")) {
      vsp_.setCurrentY(vsp_.currentY() + 100);
      rule(xlt + 100, 3000);
      vsp_.setCurrentY(vsp_.currentY() + 200);
      if (redLine) {
        blackMark(8, QString(10, QLatin1Char(' ')), 300);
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
        blackMark(8, QString(10, QLatin1Char(' ')), 300);
        bodyFont(kMing);
      }
      continue;  // counted, not printed
    } else if (isAddOnType(t)) {
      name = QStringLiteral(" (") + name + QLatin1Char(')');
    }
    if (!cap.isEmpty()) name += QLatin1Char('-') + cap;
    QString remark = r.remark.trimmed();
    const bool free = r.amt == 0 && r.price > 0;
    if (heron && free && s_.noFreeRemark && remark.contains(QLatin1Char('*')))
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
      else amtText = FormatAmount(r.amt, ctx_.globals.amtFmt);
      row = name + QLatin1Char('|') + qtyText(q) + QLatin1Char('|') + amtText + QLatin1Char(';');
    }
    vsp_.AddTable(bodyFmt, QString(), row);
    if (remarkRow && !remark.isEmpty()) {
      if (variant == kFinch)
        vsp_.AddTable(QStringLiteral("200|>3300;"), QString(), QLatin1Char('|') + remark + QLatin1Char(';'));
      else vsp_.AddTable(QStringLiteral("3550"), QString(), QStringLiteral(" [") + remark + QStringLiteral("];"));
    }
    if (t == QLatin1String("S1") || t == QLatin1String("SN")) vsp_.setCurrentY(vsp_.currentY() + 50);
    QString addons;
    while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) {
      ++rs.pos;
      const KRow& a = rs.cur();
      addons += a.itemName + (a.qty > 1 ? QLatin1Char('*') + qtyText(a.qty) : QString()) +
                (a.remark.trimmed().isEmpty() ? QString() : a.remark.trimmed() + QLatin1Char('-')) + QLatin1Char(' ');
    }
    if (!addons.isEmpty())
      vsp_.AddTable(variant == kFinch ? QStringLiteral("<200|<3300;") : QStringLiteral("<200|<3450;"), QString(),
                    QStringLiteral("|-") + addons + QLatin1Char(';'));
    if (redLine) {
      blackMark(8, QString(10, QLatin1Char(' ')), 300);
      bodyFont(kMing);
    }
    amtTotal += r.amt;
  }
  (void)amtTotal;

  marker = QStringLiteral("18.");
  if (vsp_.currentY() < s_.listMinLen) vsp_.setCurrentY(s_.listMinLen);
  rule(xlt, kRuleEnd + xlt);
  vsp_.setFontSize(12);
  vsp_.setFontBold(false);
  vsp_.setCurrentY(vsp_.currentY() + 50);
  vsp_.Paragraph(variant == kEnglish ? QStringLiteral(" <Items :") + QString::number(itemCount) + QLatin1Char('>')
                                     : QStringLiteral(" <共") + QString::number(itemCount) + QStringLiteral("項>"));
  vsp_.setCurrentX(xlt + 50);
  vsp_.setCurrentY(vsp_.currentY() + 100);

  marker = QStringLiteral("19.");
  if (s_.addTableName) {
    vsp_.setFontSize(14);
    vsp_.setFontBold(true);
    vsp_.Paragraph(QString());
    vsp_.Paragraph(orderPID);
  }

  marker = QStringLiteral("20.");
  vsp_.setFontName(kArial);
  vsp_.setFontSize(12);
  vsp_.setFontBold(false);
  vsp_.Text(businessDateText(ctx_) + QStringLiteral("\r\n"));
  if (!s_.kListRemark.isEmpty()) {
    vsp_.setFontName(kMing);
    vsp_.setFontSize(12);
    vsp_.setFontBold(false);
    vsp_.Paragraph(s_.kListRemark);
  }
  vsp_.setFontBold(false);

  marker = QStringLiteral("21.");
  label_ = variant == kEnglish ? baseLabel : baseLabel + marker;
  closeDocument(printer, true);
  vsp_.setMarginLeft(0);
  if (variant != kFinch) ctx_.logs.WriteLog(QStringLiteral("列印菜口單:") + orderPID + QLatin1Char('/') + orderTime);
  return true;
}

}  // namespace qz
