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
#include "data/kitchenstore.h"
#include "data/xxtables.h"
#include "data/orderstore.h"
#include "orders/orderintake.h"
#include "kitchen/kslips.h"
#include "kitchen/tmslip.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

enum Variant { kDefault = 0, kFinch = 1, kEnglish = 2 };

// With an operator UI the text is shown in a message box; without one it goes to the log.
void box(Logs& logs, const QString& text, bool warning) {
  if (OperatorUi* ui = logs.ui()) {
    ui->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
  } else {
    logs.WriteLog(text);
  }
  (void)warning;
}

}  // namespace

// The three entry points differ only in the variant they hand to printKListImpl.
bool TMSlip::Print_KList(const QString& orderPID, const QString& orderTime, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  return printKListImpl(kDefault, orderPID, orderTime, printer);
}
bool TMSlip::Print_KList_2018(const QString& orderPID, const QString& orderTime, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  return printKListImpl(kFinch, orderPID, orderTime, printer);
}
bool TMSlip::Print_KListENG(const QString& orderPID, const QString& orderTime, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  return printKListImpl(kEnglish, orderPID, orderTime, printer);
}

// A default-mode list of one posting uses the posting statement. Any other case uses the
// kitchenstore statement for the mode, covering the whole order when orderTime is empty. Mode "II"
// logs the statement text first. On failure the status is returned and rs is left untouched.
Status TMSlip::readKListRows(bool finch, const QString& orderPID, const QString& orderTime, KRowSet& rs) {
  const QString mode = s_.sortByType;
  if (kitchenstore::isDefaultListMode(mode) && !orderTime.isEmpty()) {
    // A posting's list in the default mode: the posting path's statement.
    const Result<QList<QSqlRecord>> rows = orderstore::postingKitchenListRows(ctx_.storeDb, orderPID, orderTime);
    if (!rows) return rows.status();
    rs = rowSet(*rows);
    return Status::Ok();
  }
  if (mode == QLatin1String("II"))
    ctx_.logs.WriteLog(kitchenstore::kitchenListStatement(mode, !orderTime.isEmpty(), finch));
  const Result<QList<QSqlRecord>> rows = kitchenstore::kitchenListRows(ctx_.storeDb, mode, orderPID, orderTime, finch);
  if (!rows) return rows.status();
  rs = rowSet(*rows);
  return Status::Ok();
}

SlipContext TMSlip::kListContext(bool finch, const QString& orderPID, const QString& orderTime, const QString& taker) {
  // "0000" remains the serial only when orderTime is empty; a posting's list draws a KL number.
  SlipContext c = slipContext(QStringLiteral("0000"), 0, order_.custTotal, QString());
  c.orderPID = orderPID;
  c.orderTime = orderTime;
  c.taker = taker;
  c.sortMode = s_.sortByType;
  c.amtFmt = ctx_.globals.amtFmt;
  c.today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  const QString noBy = businessNoBy(ctx_);
  if (!orderTime.isEmpty()) {
    qint64 n = 0;
    bool reprint = false;
    auto draw = [&](qint64& drawn) {
      const Result<DocNumber> got = getXXNo(ctx_, QStringLiteral("KL"), noBy);
      if (got) drawn = got->number;
      return got.ok();
    };
    // A round printed again shows the number it had, marked.
    if (ctx_.roundNumbers.next(QStringLiteral("KL"), draw, n, &reprint)) {
      c.serial = reprint ? QStringLiteral("補印單-") + fmt0000(n) : fmt0000(n);
      c.reprint = reprint;
    } else {
      WriteAPLog(ctx_, ctx_.globals.programName, QStringLiteral("GetNextXXNo"),
                 QStringLiteral("菜口單自動跳號錯誤:") + noBy);
      c.serial = QStringLiteral("9999");
    }
  }
  // The add-on round is read only when check numbers are shown and not sequential, the variant is
  // not Finch, and orderAddNo is set.
  if (!s_.hideCheckNo && !s_.chkNoSeqNo && !finch && s_.orderAddNo) {
    OrderDb odb(ctx_);
    c.addNo = getOrderAddNo(odb, orderPID, orderTime);
  }
  return c;
}

// marker records the step reached, and fail logs it with the base label; the English variant logs
// without it. fail aborts an open document, resets the left margin and the document name, then
// returns false.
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
  // Only the default variant redirects, so the recursion stops after one level. It passes the
  // resolved printer and re-checks installation.
  if (variant == kDefault) {
    if (s_.is(KitchenCustomer::Finch)) return printKListImpl(kFinch, orderPID, orderTime, printer);
    if (s_.kListEnglish) return printKListImpl(kEnglish, orderPID, orderTime, printer);
  }
  // The flag is written into s_, so it also stays true for the window's later lists.
  if (variant == kEnglish) s_.chkKListNoAmt = true;  // the English list never shows amounts

  marker = QStringLiteral("05.");
  if (!vsp_.setPrinter(printer)) return fail(vsp_.lastError());
  // The buzzer is skipped when chkNoBell is set or when the printer is named "CPrinter".
  kp_.setBellDone(s_.chkNoBell || printer == QLatin1String("CPrinter"));

  marker = QStringLiteral("06.");
  // An unreadable order shows a box and returns false without going through fail; no document is
  // open yet.
  if (!readOrder(orderPID, baseLabel + marker, false)) {
    box(ctx_.logs, QStringLiteral("無法讀取點單資料"), false);
    return false;
  }
  {
    QString why;
    if (!readAreaRemark(baseLabel + marker, &why)) return fail(why);
  }

  marker = QStringLiteral("07.");
  KRowSet rs;
  if (const Status st = readKListRows(variant == kFinch, orderPID, orderTime, rs); !st) return fail(st.message());
  // An order with no kitchen rows is logged and returns false before any document opens.
  if (rs.rows.isEmpty()) {
    ctx_.logs.WriteLog(QStringLiteral("沒有K部門點單:") + orderPID + QLatin1Char('/') + orderTime);
    return false;
  }

  marker = QStringLiteral("08.");
  // kListContext builds on slipContext, which copies printer_, so printer_ must be set first.
  printer_ = printer;
  const QString docName = QStringLiteral("[菜口單][出單機_") + printer + QStringLiteral("][桌次_") + orderPID +
                          QStringLiteral("] 時間: ") + orderTime;
  if (!openDocument(printer, docName)) return fail(vsp_.lastError());

  // What the list prints besides its rows, read before it draws.
  SlipContext c = kListContext(variant == kFinch, orderPID, orderTime, rs.rows.first().orderUserID);

  kp_.layOut([v = static_cast<KListVariant>(variant), c = std::move(c), rs = std::move(rs)](PrintSurface& s) {
    layoutKitchenList(v, c, rs, s);
  });

  // The label is switched before closeDocument so that errors while closing carry step "21.".
  marker = QStringLiteral("21.");
  label_ = variant == kEnglish ? baseLabel : baseLabel + marker;
  closeDocument(printer, true);
  vsp_.setMarginLeft(0);
  if (variant != kFinch) ctx_.logs.WriteLog(QStringLiteral("列印菜口單:") + orderPID + QLatin1Char('/') + orderTime);
  return true;
}

}  // namespace qz
