// frmTMSlip: the raw kitchen path. The same postings as PrintKPort, sent as
// ESC/POS commands and CP950 text through pass-through blocks of a surface
// document instead of being drawn.
#include <QDateTime>

#include "data/datacontext.h"
#include "core/logs.h"
#include "kitchen/channels.h"
#include "kitchen/escpos.h"
#include "kitchen/kpsql.h"
#include "kitchen/tmslip.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kRule42 = QString(42, QLatin1Char('-'));

QString rawItemName(const KRow& r) {
  const QString t = r.itemType.trimmed().toUpper();
  if (t == QLatin1String("S2") || t == QLatin1String("SX")) return QStringLiteral(" -") + r.itemName;
  if (isAddOnType(t)) return QStringLiteral(" (") + r.itemName + QStringLiteral(") ");
  return r.itemName;
}

}  // namespace

void TMSlip::escText(const QString& text) {
  if (!EscText(ctx_, vsp_.hDC(), text)) ctx_.logs.WriteErrLog(label_, 5, QStringLiteral("EscText"));
}

void TMSlip::escTextLF(const QString& text) {
  if (!EscTextLF(ctx_, vsp_.hDC(), text)) ctx_.logs.WriteErrLog(label_, 5, QStringLiteral("EscTextLF"));
}

bool TMSlip::ESCKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                      const QString& printList, const QString& printItem, bool preview) {
  label_ = QStringLiteral("ESCKPort");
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
  if (!vsp_.setPrinter(printer)) ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
  kp_.setBellDone(true);  // no buzzer on the raw path

  Posting p;
  const PrepareResult pr = preparePosting(orderPID, orderTime, port, printer, p);
  if (pr == PrepareResult::Failed) return false;
  if (pr == PrepareResult::Nothing) return true;
  areaRemark_.clear();  // nothing on the raw path depends on it

  QString mode;
  if (printList == QLatin1String("Y")) {
    label_ = QStringLiteral("ESCKPort");
    mode = s_.sortByType;
    const QString docName = QStringLiteral("[出單機_") + printer + QStringLiteral("][部門_") + p.dept +
                            QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 總單號:") + p.nnnn;
    if (openDocument(printer, docName)) {
      escText(esc::Init());
      escText(esc::Justify(0));
      escText(esc::PrintMode(32));
      escText(esc::KanjiMode(4));
      escText(esc::LineSpacing(70));
      escTextLF(QStringLiteral(" <<") + title_ + QStringLiteral(">>"));
      escText(esc::PrintMode(48));
      escText(esc::KanjiMode(12));
      escTextLF(QStringLiteral("桌次: [") + orderPID + QStringLiteral("]") + QStringLiteral("  ") +
                (s_.chkPrintKPortCust ? QString::number(order_.custTotal) + QStringLiteral("位") : QString()));
      escText(esc::PrintMode(0));
      escText(esc::KanjiMode(0));
      escText(esc::LineSpacing(70));
      escTextLF(QStringLiteral(" "));
      escTextLF(QStringLiteral("點單人員: ") + order_.servID);
      escTextLF(QStringLiteral("點單時間: ") + hhmm(orderTime) + QStringLiteral("     ") + QStringLiteral("印單:") +
                QTime::currentTime().toString(QStringLiteral("HH:mm")));
      escText(esc::LineSpacing(20));
      escTextLF(QStringLiteral("               品名 x數量 "));
      escTextLF(kRule42);
      escText(esc::LineSpacing(80));
      escText(esc::PrintMode(32));
      escText(esc::KanjiMode(4));

      KRowSet rs;
      const QString sortSql = (mode == QLatin1String("Y") || mode == QLatin1String("G") || mode == QLatin1String("S") ||
                               mode == QLatin1String("T"))
                                  ? kpsql::listSortItems(mode, orderPID, orderTime, port)
                                  : QString();
      QString err;
      if (sortSql.isEmpty() || !readRows(ctx_, sortSql, rs, &err)) {
        if (!err.isEmpty()) ctx_.logs.WriteErrLog(label_, 5, err);
        rs = p.items;
      }
      int count = 0;
      double total = 0;
      for (const KRow& r : rs.rows) {
        const QString cap = sizeLabel(r.itemName, r.priceCap);
        escTextLF(rawItemName(r) + (cap.isEmpty() ? QString() : QLatin1Char('-') + cap) + QStringLiteral(" x") +
                  qtyText(r.qty));
        if (!r.remark.trimmed().isEmpty()) escTextLF(QStringLiteral("  ->") + r.remark.trimmed());
        ++count;
        total += r.amt;
      }
      (void)total;
      escText(esc::PrintMode(0));
      escText(esc::KanjiMode(0));
      escTextLF(kRule42);
      escText(esc::LineSpacing(20));
      escText(QStringLiteral("  <本次點單共") + QString::number(count) + QStringLiteral("項>"));
      escText(esc::LineSpacing(70));
      escTextLF(QStringLiteral("  <") + businessDateText(ctx_) + QStringLiteral(">"));
      escText(esc::FeedLines(1));
      if (s_.escCut) escText(esc::PartialCut());
      closeDocument(printer, false);
    }
  }

  if (printItem != QLatin1String("Y")) return true;
  if (takeOut_ && s_.takeOutNoSlip) return true;
  KRowSet rs = p.items;
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const QString nm = rs.cur().itemName.trimmed();
    // Page-break and rule rows, and held items, are list marks, not dishes.
    if (nm == QLatin1String("---") || nm == QLatin1String("------") || isHeldItem(rs.cur(), s_.fire)) continue;
    ESCKPortItem(rs, title_, 0, order_.custTotal, p.dept);
  }
  return true;
}

bool TMSlip::ESCKPortItem(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("ESCKPortItem");
  if (rs.eof()) return false;
  const KRow r = rs.cur();
  const QString orderPID = r.orderPID.isEmpty() ? order_.orderPID : r.orderPID;
  const QString docName = QStringLiteral("[出單機_") + printer_ + QStringLiteral("][部門_") + dept +
                          QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 菜條號: ") + serial;
  if (!openDocument(printer_, docName)) return false;
  escText(esc::Init());
  escText(esc::Justify(0));
  escText(esc::PrintMode(48));
  escText(esc::KanjiMode(12));
  escTextLF(QStringLiteral("     [") + orderPID + QStringLiteral("]"));
  escText(esc::PrintMode(0));
  escText(esc::KanjiMode(0));
  escTextLF(QString());
  escText(esc::LineSpacing(70));
  escTextLF(QStringLiteral(" 點單時間:") + hhmm(r.orderTime.isEmpty() ? orderTime_ : r.orderTime) +
            QString(10, QLatin1Char(' ')) + QStringLiteral("印單時間:") +
            QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  escTextLF(QStringLiteral(" 出菜單號:") + title_);
  escTextLF(kRule42);
  escText(esc::PrintMode(48));
  escText(esc::KanjiMode(12));
  const QString cap = sizeLabel(r.itemName, r.priceCap);
  const QString name = rawItemName(r) + (cap.isEmpty() ? QString() : QLatin1Char('-') + cap);
  const QString text = r.qty < 0
                           ? QStringLiteral("[退] ") + name + QLatin1Char(' ') + qtyText(r.qty) + QStringLiteral("份!")
                           : name + QStringLiteral(" x") + qtyText(r.qty);
  escTextLF(PadRightB(text.left(20), 40));
  if (text.size() > 20) escTextLF(text.mid(20, 20));
  if (!r.remark.trimmed().isEmpty()) escTextLF(QStringLiteral(" <") + r.remark.trimmed() + QLatin1Char('>'));
  escText(esc::PrintMode(0));
  escText(esc::KanjiMode(0));
  escTextLF(kRule42);
  escTextLF(QStringLiteral("  <") + businessDateText(ctx_) + QStringLiteral(">"));
  if (s_.addTableName)
    escTextLF(QStringLiteral("   桌: ") + (r.tblName.isEmpty() ? order_.tblName : r.tblName));
  escText(esc::FeedLines(1));
  if (s_.escCut) escText(esc::PartialCut());
  closeDocument(printer_, false);
  (void)split;
  (void)guests;
  return true;
}

}  // namespace qz
