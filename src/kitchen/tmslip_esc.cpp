// frmTMSlip: the raw kitchen path. The same postings as PrintKPort, sent as
// ESC/POS commands and CP950 text through pass-through blocks of a surface
// document instead of being drawn.
#include <QDateTime>

#include "data/datacontext.h"
#include "core/logs.h"
#include "data/kitchenstore.h"
#include "kitchen/channels.h"
#include "kitchen/escpos.h"
#include "kitchen/tmslip.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

// A failed write is only logged under the running layout's label; the document stays open and the
// following lines are still sent.
void TMSlip::escText(const QString& text) {
  if (!EscText(ctx_, vsp_.hDC(), text)) ctx_.logs.WriteErrLog(label_, 5, QStringLiteral("EscText"));
}

void TMSlip::escTextLF(const QString& text) {
  if (!EscTextLF(ctx_, vsp_.hDC(), text)) ctx_.logs.WriteErrLog(label_, 5, QStringLiteral("EscTextLF"));
}

// Lines go out in list order; the lf flag of each line decides whether a line feed follows its
// text.
void TMSlip::sendEsc(const QList<EscLine>& lines) {
  for (const EscLine& l : lines) {
    if (l.lf) escTextLF(l.text);
    else escText(l.text);
  }
}

// Checks the printer name and installation, then lets preparePosting read the posting. Failed
// returns false, while Nothing (no rows to print) returns true so the caller treats it as done.
// The list document is printed when printList is "Y", and item documents when printItem is "Y".
bool TMSlip::ESCKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                      const QString& printList, const QString& printItem, bool preview) {
  QZ_ASSERT_LOOP_THREAD();
  label_ = QStringLiteral("ESCKPort");
  if (!loaded_) Load();
  // slipContext copies orderRemark_, so a remark left by an earlier print would otherwise reach
  // this posting's slips.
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
  // A printer that cannot be selected is only logged; printing goes on with whatever printer the
  // surface holds.
  if (!vsp_.setPrinter(printer)) ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
  kp_.setBellDone(true);  // no buzzer on the raw path

  Posting p;
  const PrepareResult pr = preparePosting(orderPID, orderTime, port, printer, p);
  if (pr == PrepareResult::Failed) return false;
  if (pr == PrepareResult::Nothing) return true;
  areaRemark_.clear();  // nothing on the raw path depends on it

  QString mode;
  // Modes Y, G, S and T re-read the rows in their sort order; when that read fails, the error is
  // logged and the posting's own rows are printed unsorted.
  if (printList == QLatin1String("Y")) {
    label_ = QStringLiteral("ESCKPort");
    mode = s_.sortByType;
    const QString docName = QStringLiteral("[出單機_") + printer + QStringLiteral("][部門_") + p.dept +
                            QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 總單號:") + p.nnnn;
    if (openDocument(printer, docName)) {
      // The list slip carries the posting's number p.nnnn as its serial, with split 0.
      SlipContext c = slipContext(p.nnnn, 0, order_.custTotal, p.dept);
      c.orderPID = orderPID;
      c.orderTime = orderTime;
      KRowSet rs = p.items;
      const bool sortMode = mode == QLatin1String("Y") || mode == QLatin1String("G") || mode == QLatin1String("S") ||
                            mode == QLatin1String("T");
      if (sortMode) {
        const Result<QList<QSqlRecord>> sorted =
            kitchenstore::listSortRows(ctx_.storeDb, mode, orderPID, orderTime, port);
        if (sorted) rs = rowSet(*sorted);
        else ctx_.logs.WriteErrLog(label_, 5, sorted.message());
      }
      sendEsc(escPortList(c, rs));
      closeDocument(printer, false);
    }
  }

  if (printItem != QLatin1String("Y")) return true;
  // Take-out postings skip the item documents when takeOutNoSlip is set, even after their list was
  // printed.
  if (takeOut_ && s_.takeOutNoSlip) return true;
  KRowSet rs = p.items;
  // ESCKPortItem reads a copy of the current row and never moves the cursor, so this loop visits
  // every row once; each item document gets title_ as its serial.
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const QString nm = rs.cur().itemName.trimmed();
    // Page-break and rule rows, and held items, are list marks, not dishes.
    if (nm == QLatin1String("---") || nm == QLatin1String("------") || isHeldItem(rs.cur(), s_.fire)) continue;
    ESCKPortItem(rs, title_, 0, order_.custTotal, p.dept);
  }
  return true;
}

// Opens one document for the current row, with the row's orderPID or, when that is empty, the
// order's. It returns false at the end of the set or when the document cannot open, and closes
// without a buzzer.
bool TMSlip::ESCKPortItem(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  label_ = QStringLiteral("ESCKPortItem");
  if (rs.eof()) return false;
  const KRow r = rs.cur();
  const QString orderPID = r.orderPID.isEmpty() ? order_.orderPID : r.orderPID;
  const QString docName = QStringLiteral("[出單機_") + printer_ + QStringLiteral("][部門_") + dept +
                          QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 菜條號: ") + serial;
  if (!openDocument(printer_, docName)) return false;
  SlipContext c = slipContext(serial, split, guests, dept);
  sendEsc(escItemSlip(c, r));
  closeDocument(printer_, false);
  return true;
}

}  // namespace qz
