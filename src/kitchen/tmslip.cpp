// frmTMSlip: window state, the document frame, and PrintKPort with its list
// slip and item-slip loop.
#include "data/datacontext.h"
#include "orders/orderdb.h"
#include "kitchen/tmslip.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "kitchen/channels.h"
#include "kitchen/kpsql.h"
#include "orders/orderintake.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kRedFont = QStringLiteral("8 cpi (RED)");
const QString kBlackFont = QStringLiteral("8 cpi");
constexpr long kRed = 255;

// The form of the list slip.
enum class ListForm { Plain, Order, AlertQty };

}  // namespace

TMSlip::TMSlip(DataContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx), vsp_(&ctx.print) {}
TMSlip::~TMSlip() = default;

void TMSlip::Load() {
  s_ = loadKitchenSettings(ctx_);
  vsp_.setMarginLeft(0);
  vsp_.setMarginTop(0);
  vsp_.setMarginRight(0);
  vsp_.setMarginBottom(0);
  vsp_.setFontName(kArial);
  vsp_.setPreview(false);
  vsp_.setDocName(ctx_.globals.programName);
  loaded_ = true;
}

bool TMSlip::IsPrinterInstalled(const QString& printerName) const { return qz::IsPrinterInstalled(ctx_, printerName); }

void TMSlip::setOrderContext(const KOrder& order, const QString& areaRemark, const QString& port,
                             const QString& printer, const QString& orderTime) {
  order_ = order;
  areaRemark_ = areaRemark;
  port_ = port;
  printer_ = printer;
  orderTime_ = orderTime;
  takeOut_ = isTakeOutOrder(order.areaNo, order.orderPID);
  orderRemark_ = order.remark;
}

// ---------------------------------------------------------------- frame

bool TMSlip::openDocument(const QString& printer, const QString& docName) {
  if (vsp_.docOpen()) vsp_.abortDoc();  // never two documents at once
  if (vsp_.printer() != printer && !vsp_.setPrinter(printer)) {
    ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
    return false;
  }
  vsp_.setDocName(docName);
  vsp_.setTextColor(0);
  vsp_.setFontName(kArial);
  vsp_.setFontBold(false);
  vsp_.setFontSize(10);
  vsp_.setLineSpacing(100);
  if (!vsp_.startDoc()) {
    ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
    return false;
  }
  return true;
}

void TMSlip::closeDocument(const QString& printer, bool withBuzzer) {
  (void)printer;
  const bool ring = withBuzzer && !bellDone_;
  if (ring) bellDone_ = true;
  vsp_.setTextColor(0);
  // The surface only ends the document; it is rendered and spooled off the
  // loop, with the rest of the round's slips when a batch is open.
  const bool preview = vsp_.preview();
  const bool wasOpen = vsp_.docOpen();
  vsp_.setPreview(true);
  EndSurfaceDocument(ctx_, vsp_, ring, s_.logDocuments);
  vsp_.setPreview(preview);
  if (!wasOpen) return;
  if (!preview) pending_.append(PrintSystem::DocumentJob{vsp_.document(), vsp_.printerInfo()});
  if (recording_) recorded_.append(vsp_.document());
  if (!batching_) spoolPending(label_);
}

void TMSlip::beginBatch() {
  batching_ = true;
  pending_.clear();
}

bool TMSlip::flushBatch() {
  batching_ = false;
  spoolPending(QStringLiteral("PrintKPort"));
  return true;
}

void TMSlip::spoolPending(const QString& label) {
  if (pending_.isEmpty()) return;
  QStringList names;
  for (const PrintSystem::DocumentJob& d : pending_) names << d.doc.docName;
  ctx_.print.printDocumentsAsync(std::move(pending_), [logs = &ctx_.logs, names, label](const QStringList& errors) {
    for (qsizetype i = 0; i < errors.size() && i < names.size(); ++i)
      if (!errors[i].isEmpty())
        logs->WriteErrLog(label, 5, QStringLiteral("列印失敗:") + names[i] + QLatin1Char(' ') + errors[i]);
  });
  pending_.clear();
}

void TMSlip::rule(double x1, double x2) { vsp_.DrawLine(x1, vsp_.currentY(), x2, vsp_.currentY()); }

// A marker line in the printer's red (text then a step back up).
void TMSlip::redMark(double size, const QString& text, double up) {
  vsp_.setFontName(kRedFont);
  vsp_.setTextColor(kRed);
  vsp_.setFontSize(size);
  vsp_.Text(text + QStringLiteral("\r\n"));
  vsp_.setCurrentY(vsp_.currentY() - up);
}

void TMSlip::blackMark(double size, const QString& text, double up) {
  vsp_.setTextColor(0);
  vsp_.setFontName(kBlackFont);
  vsp_.setFontSize(size);
  vsp_.Text(text + QStringLiteral("\r\n"));
  vsp_.setCurrentY(vsp_.currentY() - up);
}

// ---------------------------------------------------------------- PrintKPort

bool TMSlip::readOrder(const QString& orderPID, const QString& label, bool withFlag) {
  QSqlQuery q = ctx_.storeDb.newQuery();
  QString err;
  if (!ctx_.storeDb.query(q, kpsql::orderHeader(orderPID), &err)) {
    ctx_.logs.WriteErrLog(label, 5, err);
    return false;
  }
  if (!q.next()) return false;
  order_ = orderFromRecord(q.record());
  orderRemark_ = order_.remark;
  q.finish();
  // Banquet orders list their other tables in the remark.
  if (orderRemark_.startsWith(QStringLiteral("桌數:"))) {
    QSqlQuery b = ctx_.storeDb.newQuery();
    if (ctx_.storeDb.query(b, kpsql::banquetTables(order_.tblName, withFlag), &err)) {
      while (b.next()) orderRemark_ += QLatin1Char('/') + b.value(0).toString();
    } else {
      ctx_.logs.WriteErrLog(label, 5, err);
    }
  }
  order_.remark = orderRemark_;
  return true;
}

namespace {

// True when this posting adds to the order: it is no return (returns are no
// add-on postings) and the header was changed after it was made, or the
// open order has an earlier posting (by date and time, across midnight).
bool postedBefore(DataContext& ctx, const KOrder& o, const QString& orderTime) {
  QStringList postings;
  OrderDb odb(ctx);
  if (!orderPostingTimes(odb, o.orderPID, postings)) return false;
  const qsizetype at = postings.indexOf(orderTime.trimmed());
  if (at < 0) return false;  // a return
  const QDateTime upd = o.updDate.toDateTime(), file = o.fileDate.toDateTime();
  if (!o.updDate.isNull() && upd.isValid() && upd != file) return true;
  return at > 0;
}

}  // namespace

TMSlip::PrepareResult TMSlip::preparePosting(const QString& orderPID, const QString& orderTime, const QString& port,
                                             const QString& printer, Posting& p) {
  if (!readOrder(orderPID, label_, true)) {
    ctx_.logs.WriteLog(QStringLiteral("無法讀取點單主檔:") + orderPID);
    return PrepareResult::Failed;
  }
  port_ = port;
  printer_ = printer;
  orderTime_ = orderTime;
  takeOut_ = isTakeOutOrder(order_.areaNo, order_.orderPID.isEmpty() ? orderPID : order_.orderPID);
  if (takeOut_ && s_.noTakeOut) return PrepareResult::Nothing;

  areaRemark_.clear();
  {
    QSqlQuery a = ctx_.storeDb.newQuery();
    QString err;
    if (ctx_.storeDb.query(a, kpsql::tblArea(order_.areaNo), &err)) {
      if (a.next()) areaRemark_ = a.record().value(QStringLiteral("Remark")).toString().trimmed();
    } else {
      ctx_.logs.WriteErrLog(label_, 5, err);
    }
  }

  QString err;
  if (!readRows(ctx_, kpsql::postingItems(orderPID, orderTime, port), p.items, &err)) {
    ctx_.logs.WriteErrLog(label_, 5, err);
    return PrepareResult::Nothing;
  }
  if (p.items.rows.isEmpty()) return PrepareResult::Nothing;

  const KRow& first = p.items.rows.first();
  p.taker = first.orderUserID;
  p.kpType = first.refKPType.trimmed();
  if (!getCodeDscp(ctx_, QStringLiteral("KPTYPE"), p.kpType, p.dept, &p.codeRemark) || p.dept.isEmpty()) p.dept = p.kpType;
  p.codeRemark = p.codeRemark.trimmed();
  const QString& dept = p.dept;
  const QString kpMark = first.kpMark;
  const QString noBy = businessNoBy(ctx_);

  if (kpMark.isEmpty()) {
    qint64 n = 0;
    QString text;
    if (!getXXNo(ctx_, portNoCode(port), portNoBy(port, noBy), n, text)) {
      ctx_.logs.WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + port + QStringLiteral("/NoBy:") +
                      noBy);
      n = 0;
    }
    kportSlipNo_ = n;
    p.nnnn = fmt0000(n);
    if (s_.hideTime()) title_ = dept + QStringLiteral("出菜單");
    else if (postedBefore(ctx_, order_, orderTime)) title_ = dept + QStringLiteral("加點單-") + p.nnnn;
    else title_ = dept + QStringLiteral("出菜單-") + p.nnnn;
  } else {
    kportSlipNo_ = ValInt(kpMark);
    p.nnnn = kpMark;
    const QString kt = p.kpType.toUpper();
    title_ = (kt == QLatin1String("AK") || kt == QLatin1String("KA")) ? dept + QStringLiteral("出菜單-") + kpMark
                                                                      : dept + QStringLiteral("補印單-") + kpMark;
    if (s_.timeMark == TimeMark::Hidden) title_ = dept + QStringLiteral("出菜單");
    else if (s_.timeMark == TimeMark::Short) title_ = dept + QStringLiteral("出菜單-C") + kpMark.right(2);
  }
  return PrepareResult::Ready;
}

bool TMSlip::PrintKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                        const QString& printList, const QString& printItem, bool preview, const QString& noSort) {
  label_ = QStringLiteral("PrintKPort");
  if (!loaded_) Load();
  orderRemark_.clear();
  vsp_.setPreview(preview);
  if (printer.trimmed().isEmpty()) {
    ctx_.logs.WriteLog(QStringLiteral("廚房印表機設定錯誤(pvPrinter), 無法列印:") + printer);
    return false;
  }
  if (!IsPrinterInstalled(printer)) {
    ctx_.logs.WriteLog(QStringLiteral("廚房印表機尚未安裝(pvPrinter), 無法列印:") + printer);
    return false;
  }
  if (s_.escPrint)
    return ESCKPort(orderPID, orderTime, port, printer, printList, printItem, false);

  if (!vsp_.setPrinter(printer)) ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
  bellDone_ = s_.chkNoBell || printer == QLatin1String("CPrinter");

  Posting p;
  const PrepareResult pr = preparePosting(orderPID, orderTime, port, printer, p);
  if (pr == PrepareResult::Failed) return false;
  if (pr == PrepareResult::Nothing) return true;
  KRowSet& items = p.items;
  const QString& taker = p.taker;
  const QString& dept = p.dept;
  const QString& codeRemark = p.codeRemark;
  const QString& nnnn = p.nnnn;

  QString sortMode;
  bool listed = false;
  if (printList == QLatin1String("Y")) {
    sortMode = noSort == QLatin1String("Y") ? QString() : s_.sortByType;
    printListSlip(orderPID, orderTime, port, printer, dept, codeRemark, nnnn, taker, sortMode, items);
    listed = true;
  }
  if (printItem != QLatin1String("Y")) return true;
  if (printer == QLatin1String("CPrinter")) bellDone_ = true;
  if (takeOut_ && s_.takeOutNoSlip) return true;
  const bool grouped = listed && (sortMode == QLatin1String("WREN") || sortMode == QLatin1String("ITEM"));
  label_ = QStringLiteral("PrintKPort");
  printItemSlips(orderPID, orderTime, port, printer, dept, grouped, items);
  return true;
}

// ---------------------------------------------------------------- list slip

void TMSlip::printListSlip(const QString& orderPID, const QString& orderTime, const QString& port,
                           const QString& printer, const QString& dept, const QString& codeRemark, const QString& nnnn,
                           const QString& taker, const QString& sortMode, const KRowSet& postingRows) {
  label_ = QStringLiteral("PrintKPort");
  const QString docName = QStringLiteral("[出單機_") + printer + QStringLiteral("][部門_") + dept +
                          QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 總單號:") + nnnn;
  if (!openDocument(printer, docName)) return;
  const qint64 guests = order_.custTotal;
  const QString guestsText = s_.chkPrintKPortCust ? QString::number(guests) + QStringLiteral("位") : QString();
  vsp_.setLineSpacing(110);
  if (s_.lblKPortTopMargin > 0) vsp_.setCurrentY(s_.lblKPortTopMargin);

  const ListForm form = s_.alertQty ? ListForm::AlertQty
                        : s_.kportFORM                      ? ListForm::Order
                                                            : ListForm::Plain;
  const double left = vsp_.marginLeft();

  // Header line.
  const bool redHeader = kpRegistryOn(ctx_, QStringLiteral("chkPrintKPortRED")) || codeRemark == QLatin1String("RED");
  if (redHeader) {
    redMark(8, QStringLiteral(" "), 250);
    vsp_.setFontName(kArial);
    vsp_.setFontSize(13);
    vsp_.Text(printer + QStringLiteral("     ") + title_ + QStringLiteral("\r\n"));
    blackMark(8, QStringLiteral(" "), 300);
  } else {
    if (areaRemark_ == QLatin1String("RED") || (takeOut_ && s_.takeOutRed)) {
      vsp_.setFontBold(false);
      vsp_.setFontName(kRedFont);
      vsp_.setTextColor(kRed);
      vsp_.setFontSize(8);
      vsp_.Paragraph(QStringLiteral("<RED>"));
    }
    vsp_.setFontName(kArial);
    vsp_.setFontSize(13);
    vsp_.setFontBold(false);
    vsp_.Text(printer + QStringLiteral("     ") + title_ + QStringLiteral("\r\n"));
    rule(0, 2800);
    vsp_.setCurrentY(vsp_.currentY() + 90);
  }

  // Table line.
  vsp_.setFontName(kArial);
  vsp_.setFontSize(20);
  vsp_.setFontBold(true);
  QString tableLine;
  if (s_.orderAddNo) {
    OrderDb odb(ctx_);
    const QString a = getOrderAddNo(odb, orderPID, orderTime);
    tableLine = a.isEmpty() ? QLatin1Char(' ') + orderPID + QLatin1Char(' ') + guestsText
                            : QStringLiteral("加點: ") + orderPID + QStringLiteral(" +") + a;
  } else if (s_.chkNoSeqNo) {
    tableLine = QStringLiteral(" 桌: ") + order_.tblName + (guests > 0 ? QStringLiteral("  ") + guestsText : QString());
  } else {
    tableLine = guests > 0 ? QLatin1Char(' ') + orderPID + QStringLiteral("  ") + guestsText
                           : QStringLiteral("    ") + orderPID;
  }
  vsp_.Text(tableLine + QStringLiteral("\r\n"));

  vsp_.setLineSpacing(s_.kportLP);
  if (s_.is(KitchenCustomer::Bunting)) {
    vsp_.setFontSize(14);
    vsp_.Paragraph(QStringLiteral("[大人: ") + QString::number(order_.custCount01) + QStringLiteral("位") +
                   (order_.custCount02 > 0
                        ? QStringLiteral(", 小孩: ") + QString::number(order_.custCount02) + QStringLiteral("位")
                        : QString()) +
                   QStringLiteral("]"));
  }
  if (s_.chkPrintKPremark && !orderRemark_.isEmpty()) {
    vsp_.setFontSize(14);
    vsp_.setCurrentY(vsp_.currentY() + 30);
    vsp_.Paragraph(QStringLiteral("   [") + orderRemark_ + QStringLiteral("]"));
  }
  vsp_.setFontSize(10);
  vsp_.setFontBold(false);
  vsp_.setCurrentY(vsp_.currentY() + 30);
  vsp_.Paragraph(PadRightB(QStringLiteral("點單: ") + taker, 16) + QStringLiteral("時間: ") +
                 businessDateText(ctx_).right(5) + QStringLiteral("  ") + hhmm(orderTime));
  rule(left, kRuleEnd);

  // Column heading and body format.
  vsp_.setFontName(kArial);
  QString bodyFmt;
  if (form == ListForm::Order) {
    vsp_.setFontSize(11);
    vsp_.AddTable(QStringLiteral("<2150|^650|>850"), QStringLiteral("      品名|數量|金額;"), QString());
  } else if (form == ListForm::AlertQty) {
    vsp_.setFontSize(8);
    vsp_.AddTable(QStringLiteral("<650|<3000"), QStringLiteral("數量|        品名;"), QString());
    bodyFmt = QStringLiteral("<650|<3000");
  } else {
    vsp_.setFontSize(8);
    vsp_.AddTable(QStringLiteral("<3000|<650"), QStringLiteral("        品名|數量;"), QString());
    bodyFmt = QStringLiteral("<3000|<650");
  }
  rule(left, kRuleEnd);
  vsp_.setCurrentY(vsp_.currentY() + 50);
  auto bodyFont = [&] {
    vsp_.setFontName(kArial);
    if (form == ListForm::Order) {
      vsp_.setFontSize(13);
      vsp_.setFontBold(false);
    } else {
      vsp_.setFontSize(s_.fontSize);
      vsp_.setFontBold(form == ListForm::AlertQty);
    }
  };
  bodyFont();
  if (form == ListForm::Order) bodyFmt = QStringLiteral("2170|^570|^910");

  // Rows.
  KRowSet rs;
  const QString sortSql = kpsql::listSortItems(sortMode, orderPID, orderTime, port);
  if (sortSql.isEmpty()) {
    rs = postingRows;
    rs.pos = 0;
  } else {
    QString err;
    if (!readRows(ctx_, sortSql, rs, &err)) {
      ctx_.logs.WriteErrLog(label_, 5, err);
      rs = postingRows;
    }
  }
  const bool heron = s_.is(KitchenCustomer::Heron);
  const bool bunting = s_.is(KitchenCustomer::Bunting);
  int itemCount = 0;
  double qtyTotal = 0;
  int running = 0;
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const KRow r = rs.cur();
    const QString nm = r.itemName.trimmed();
    if (nm == QLatin1String("---")) {
      rule(left, kRuleEnd);
      vsp_.Paragraph(QStringLiteral("      (續次頁)"));
      vsp_.newPage();
      vsp_.Paragraph(title_ + QStringLiteral("  ") + orderPID + QStringLiteral(" (續)"));
      rule(left, kRuleEnd);
      vsp_.setCurrentY(vsp_.currentY() + 50);
      continue;
    }
    if (isHeldItem(r, s_.fire)) continue;
    if (nm == QLatin1String("------")) {
      vsp_.setCurrentY(vsp_.currentY() + 100);
      rule(left + 100, kRuleEnd);
      vsp_.setCurrentY(vsp_.currentY() + 200);
      continue;
    }
    QString name = r.itemName;
    if (bunting) name = QString::number(++running).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + name;
    const QString cap = sizeLabel(r.itemName, r.priceCap);
    const QString menuName =
        menuPrintName(r, s_.menuRemark, s_.printItemCode, true);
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
    if (cap == QStringLiteral("[換]") && s_.changeItemRed) {
      vsp_.setTextColor(kRed);
      vsp_.setFontName(kRedFont);
      vsp_.setFontSize(12);
      vsp_.Text(QStringLiteral("  ..<<換菜>>.. \r\n"));
      bodyFont();
      redLine = true;
    }
    QString remark = r.remark.trimmed();
    if (r.amt == 0 && r.price != 0) {
      if (!heron) name = QStringLiteral("[招]") + name;
      else if (s_.noFreeRemark && remark.contains(QLatin1Char('*')))
        remark = remark.mid(remark.indexOf(QLatin1Char('*')));
    }
    QString row;
    if (q > 0) {
      const bool bang = r.itemName.endsWith(QStringLiteral("!R"));
      if (bang || (s_.itemRed2 && q > 1)) {
        redMark(12, QString(bang ? 10 : 8, QLatin1Char(' ')), bang ? 250 : 300);
        bodyFont();
        redLine = true;
      }
      row = (remark.isEmpty() ? name : name + QStringLiteral(" -[") + remark + QLatin1Char(']')) + QLatin1Char('|') +
            qtyText(q);
    } else {
      --itemCount;
      vsp_.setTextColor(kRed);
      vsp_.setFontName(kRedFont);
      vsp_.setFontSize(12);
      vsp_.Text(QStringLiteral("  ..<<通知>>.. \r\n"));
      redLine = true;
      row = name + (remark.isEmpty() ? QString() : QLatin1Char('<') + remark + QLatin1Char('>')) +
            QStringLiteral(" 退") + qtyText(-q) + (cap.isEmpty() ? QStringLiteral("份") : cap) + QStringLiteral("|退");
      bodyFont();
      if (q == 0 && r.amt == 0) row = name + QLatin1Char(' ') + qtyText(q) + QStringLiteral("份|快");
    }
    if (form == ListForm::Order) {
      row += QLatin1Char('|') + FormatAmount(r.amt, ctx_.globals.amtFmt) + QLatin1Char(';');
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
    vsp_.AddTable(bodyFmt, QString(), row);
    if (redLine) {
      blackMark(12, QString(10, QLatin1Char(' ')), 300);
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
      if (s_.addOnLines) {
        vsp_.AddTable(QStringLiteral("<200|<3100|350"), QString(), QStringLiteral("|-") + piece + QStringLiteral("|;"));
      } else {
        addons += piece;
      }
    }
    if (!addons.isEmpty())
      vsp_.AddTable(QStringLiteral("<150|<3400|100"), QString(), QStringLiteral("|-") + addons + QStringLiteral("|;"));
  }
  (void)itemCount;

  if (vsp_.currentY() < s_.listMinLen) vsp_.setCurrentY(s_.listMinLen);
  rule(left, kRuleEnd);
  vsp_.setCurrentY(vsp_.currentY() + 100);
  vsp_.setLineSpacing(120);
  vsp_.setFontName(QStringLiteral("細明體"));
  vsp_.setFontSize(12);
  vsp_.setFontBold(false);
  vsp_.Paragraph(PadRightB(QStringLiteral("[共") + qtyText(qtyTotal) + QStringLiteral("項]"), 12) +
                 PadLeftB(guests > 0 ? QStringLiteral("人數: ") + QString::number(guests) : QString(), 12));
  closeDocument(printer, true);
}

// ---------------------------------------------------------------- item slips

QString TMSlip::itemSerial(const KRow& row, const QString& port, bool apLog, bool* isNew) {
  if (isNew) *isNew = false;
  if (!row.ksMark.isEmpty()) {
    if (apLog)
      WriteAPLog(ctx_, ctx_.globals.programName, QStringLiteral("補印菜條"),
                 order_.orderPID + QLatin1Char(':') + row.itemName + QLatin1Char('(') + QString::number(row.rno) +
                     QLatin1Char(')'));
    return QStringLiteral("補") + row.ksMark;
  }
  qint64 n = 0;
  QString text;
  if (!getXXNo(ctx_, itemNoCode(port), itemNoBy(port, businessNoBy(ctx_)), n, text)) n = 0;
  if (isNew) *isNew = true;
  return fmt0000(n);
}

QString TMSlip::menuPrintName(const KRow& r, bool menuRemark, bool itemCode, bool listRule) {
  SlipContext c;
  KRowSet one;
  one.rows << r;
  readMenuNames(c, one, 0, menuRemark, itemCode);
  return qz::menuPrintName(r, c.menuOf(0), menuRemark, itemCode, listRule);
}

void TMSlip::printItemSlips(const QString& orderPID, const QString& orderTime, const QString& port,
                            const QString& printer, const QString& dept, bool grouped, KRowSet& postingRows) {
  const qint64 guests = order_.custTotal;
  const bool areaRed = areaRemark_ == QLatin1String("RED");
  QString err;

  if (grouped) {
    KRowSet rs;
    if (!readRows(ctx_, kpsql::groupedItems(orderPID, orderTime, port), rs, &err)) {
      ctx_.logs.WriteErrLog(label_, 5, err);
      return;
    }
    for (rs.pos = 0; !rs.eof(); ++rs.pos) {
      KRow& g = rs.rows[rs.pos];
      const QString nm = g.itemName.trimmed();
      if (nm == QLatin1String("---") || nm == QLatin1String("------") || isHeldItem(g, s_.fire)) continue;
      // Grouped rows carry no order columns: take them from the header.
      g.orderPID = order_.orderPID;
      g.tblName = order_.tblName;
      bool isNew = false;
      const QString serial = itemSerial(g, port, true, &isNew);
      if (isNew && !ctx_.storeDb.exec(kpsql::setKSMarkByGroup(serial, orderPID, orderTime, port, g), &err))
        ctx_.logs.WriteErrLog(label_, 5, err);
      QString shown = serial;
      if (isNew && s_.hideTime()) shown = QStringLiteral("-C") + serial.right(2);
      if (isNew && s_.noSerial) shown.clear();
      title_ = shown;
      const bool red = ((takeOut_ || g.servType == QStringLiteral("外帶")) && s_.takeOutRed) ||
                       g.itemName.endsWith(QStringLiteral("!R")) || g.qty < 0 || g.remark.startsWith(QLatin1Char('!'));
      label_ = QStringLiteral("PrintKPort");
      if (red || areaRed) PrintKPortRed(rs, shown, 0, guests, dept);
      else PrintKPortShortSize(rs, shown, 0, guests, dept);
    }
    return;
  }

  KRowSet rs = postingRows;
  if (s_.longSize) {
    const int count = rs.count();
    for (rs.pos = 0; !rs.eof(); ++rs.pos) {
      const KRow row = rs.cur();
      QString serial;
      if (row.ksMark.isEmpty()) {
        serial = itemSerial(row, port, false, nullptr);
        if (!ctx_.storeDb.exec(kpsql::setKSMarkByRNo(serial, row.rno), &err)) ctx_.logs.WriteErrLog(label_, 5, err);
        rs.rows[rs.pos].ksMark = serial;
        if (s_.hideTime()) serial = QStringLiteral("-C") + serial.right(2);
        if (s_.noSerial) serial.clear();
      } else {
        serial = QStringLiteral("補") + row.ksMark;
      }
      title_ = serial;
      PrintKPortItem(rs, serial, rs.pos + 1, count, order_.servID);
    }
    return;
  }

  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    if (s_.bellAll) bellDone_ = false;
    const KRow row = rs.cur();
    const QString nm = row.itemName.trimmed();
    if (nm == QLatin1String("---") || nm == QLatin1String("------") ||
        (row.qty < 0 && s_.returnNoSlip) || row.itemName.endsWith(QLatin1Char('^')) ||
        isHeldItem(row, s_.fire))
      continue;
    bool red = row.itemName.endsWith(QStringLiteral("!R"));
    bool isNew = false;
    QString serial = itemSerial(row, port, true, &isNew);
    if (isNew) {
      // Written before the slip prints: a slip is never printed under a serial the database does not hold.
      if (!ctx_.storeDb.exec(kpsql::setKSMarkByRNo(serial, row.rno), &err)) ctx_.logs.WriteErrLog(label_, 5, err);
      rs.rows[rs.pos].ksMark = serial;
      if (s_.hideTime()) serial = QStringLiteral("-C") + serial.right(2);
      if (s_.noSerial) serial.clear();
    }
    title_ = serial;
    const QString t = row.itemType.trimmed().toUpper();
    const double q = row.qty;
    bool split = false;
    if ((t == QLatin1String("S1") || t == QLatin1String("SN")) && s_.splitS1Item && q > 1)
      split = true;
    if (isSetComponentType(t) && s_.splitS2Item && q > 1) split = true;
    if (t == QLatin1String("PS") && q > 1) split = true;
    if (takeOut_ || row.servType == QStringLiteral("外帶")) {
      if (!s_.takeOutSplit) split = false;
      if (s_.takeOutRed) red = true;
    }
    if (row.remark.startsWith(QLatin1Char('!'))) red = true;
    const int itemPos = rs.pos;
    auto slip = [&](int k) {
      label_ = QStringLiteral("PrintKPort");
      if (red || areaRed) PrintKPortRed(rs, serial, k, guests, dept);
      else PrintKPortShortSize(rs, serial, k, guests, dept);
    };
    if (split) {
      const int units = static_cast<int>(q);
      int last = itemPos;
      // Every unit slip is drawn from the item row; the record set ends
      // where the first unit left it (after the add-ons).
      for (int k = 1; k <= units; ++k) {
        rs.pos = itemPos;
        slip(k);
        if (k == 1) last = rs.pos;
      }
      rs.pos = last;
    } else {
      slip(0);
      if (s_.is(KitchenCustomer::Heron) && row.refKPType.trimmed().toUpper().startsWith(QLatin1Char('K'))) {
        const int after = rs.pos;
        rs.pos = itemPos;
        PrintKPortShortSize(rs, serial, 0, guests, dept);
        rs.pos = std::max(after, rs.pos);
        ctx_.logs.WriteLog(QStringLiteral("Heron菜條副本:") + row.itemName);
      }
    }
    if (s_.addOnsWithItem) {
      while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) ++rs.pos;
    }
  }
}

}  // namespace qz
