#include "data/datacontext.h"
#include "kitchen/kitchendispatch.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "core/operatorui.h"
#include "data/database.h"
#include "data/kitchenstore.h"
#include "data/orderstore.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "kitchen/channels.h"
#include "kitchen/kprows.h"
#include "kitchen/tmslip.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/offloop.h"
#include "util/status.h"
#include "util/text.h"

namespace qz {

namespace {

QString kp(DataContext& ctx, const char* key) {
  return ctx.settings.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key));
}

bool isKPortLpt(const QString& t) {
  static const QStringList ports{QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("COM1"),
                                 QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
  return ports.contains(t);
}

void statusLine(DataContext& ctx, const QString& text) {
  if (OperatorUi* ui = ctx.logs.ui()) ui->status(text);
}

// The area-printer row of a table category, or null.
const QStringList* areaRow(DataContext& ctx, const QString& tblType) {
  const StartValues& v = ctx.startValues;
  if (v.areaPrinterFlag != QLatin1String("Y")) return nullptr;
  for (const QStringList& row : v.areaPrinters)
    if (!row.isEmpty() && row.first() == tblType) return &row;
  return nullptr;
}

QString col(const QStringList* row, int i) { return row && i < row->size() ? row->at(i).trimmed() : QString(); }

// One port's slips as a step of its own: a failure is logged and the next
// port still prints (its slips and marks do not depend on this one's).
void logFailure(Logs& logs, const QString& label, const Status& st) {
  if (!st.ok()) logs.WriteErrLog(label, 5, st.message());
}

// The database writes of a print round (serials, KSMark, KPMark) in one
// transaction, and its documents in one spool batch after the commit: the
// slips never go out under serials the database does not hold.
//
// A posting's round runs inside the posting's own transaction (with its
// print-outbox row), so order, serials and marks are stored by the one
// durable commit of the posting, and the printing held until then goes out
// afterwards. A round started outside a transaction (a caller of its own)
// commits without waiting for the disk: a power cut may lose its serials
// and marks as a whole, never a part of them.
class PrintRound {
 public:
  PrintRound(DataContext& ctx, TMSlip& slip, const QString& label) : ctx(ctx), slip_(slip), label_(label) {}
  ~PrintRound() { finish(true); }
  void begin() {
    if (open_) return;
    // Inside a posting's transaction the round's writes are the posting's:
    // they commit (durably) with it.
    if (!ctx.storeDb.inTransaction()) {
      const Status st = ctx.storeDb.beginTransNoSync();
      trans_ = st.ok();
      if (!trans_) ctx.logs.WriteErrLog(label_, 5, st.message());
    }
    // A failing statement of one step must not take the later steps' serials
    // and marks with it (PostgreSQL would abort the whole transaction).
    savepoints_ = ctx.storeDb.statementSavepoints();
    ctx.storeDb.setStatementSavepoints(true);
    slip_.beginBatch();
    open_ = true;
  }
  void finish(bool ok) {
    if (!open_) return;
    open_ = false;
    ctx.storeDb.setStatementSavepoints(savepoints_);
    if (trans_) {
      if (const Status st = ctx.storeDb.commitTrans(); !st) {
        ctx.logs.WriteErrLog(label_, 5, st.message());
        ctx.storeDb.rollbackTrans();
      }
      trans_ = false;
    }
    (void)ok;
    // The slips print even when the marks could not be stored: the order is.
    slip_.flushBatch();
  }

 private:
  DataContext& ctx;
  TMSlip& slip_;
  QString label_;
  bool open_ = false;
  bool trans_ = false;
  bool savepoints_ = false;
};

// The order header and area rows read once for the whole round.
class RoundReads {
 public:
  explicit RoundReads(TMSlip& slip) : slip_(slip) { slip_.beginRound(); }
  ~RoundReads() { slip_.endRound(); }
  RoundReads(const RoundReads&) = delete;
  RoundReads& operator=(const RoundReads&) = delete;

 private:
  TMSlip& slip_;
};

}  // namespace

KitchenPrintDispatch::KitchenPrintDispatch(DataContext& ctx) : ctx_(ctx), slip_(std::make_unique<TMSlip>(ctx)) {}
KitchenPrintDispatch::~KitchenPrintDispatch() = default;

Status KitchenPrintDispatch::kitchenPort(const QString& port, QString type, QString printer, const QString& printList,
                                         const QString& printItem, const QString& orderPID, const QString& orderTime) {
  QZ_ASSERT_LOOP_THREAD();
  type = type.trimmed().toUpper();
  if (type.isEmpty()) return Status::Ok();
  if (type == QLatin1String("EPSONTM") || type == QLatin1String("TM-88II")) {
    TMSlip& w = (*slip_);
    QString mark;
    if (w.PrintKPort(orderPID, orderTime, port, printer, printList, printItem, false)) {
      mark = fmt0000(w.KPortSlipNo());
    } else {
      mark = QStringLiteral("9999");
    }
    return orderstore::setPortMark(ctx_.storeDb, mark, orderPID, orderTime, port);
  }
  if (isKPortLpt(type)) {
    qint64 slipNo = 0;
    const bool ok =
        steps_.lptKPort ? steps_.lptKPort(orderPID, orderTime, port, type, printList, printItem, &slipNo) : false;
    if (ok && slipNo > 0) return orderstore::setPortMark(ctx_.storeDb, fmt0000(slipNo), orderPID, orderTime, port);
    return Status::Ok();
  }
  statusLine(ctx_, (port == QLatin1String("PB") ? QStringLiteral("B廚房印表機型式設定錯誤:")
                                                : QStringLiteral("K廚房印表機型式設定錯誤:")) +
                       type);
  return Status::Ok();
}

void KitchenPrintDispatch::printOrder(const OrderPrintJob& job) {
  QZ_ASSERT_LOOP_THREAD();
  RoundReads reads(*slip_);
  PrintRound round(ctx_, *slip_, QStringLiteral("fmDIRIre_MsgOrdreB"));
  round.begin();
  // 1. Kitchen lists.
  QString first = kp(ctx_, "OPrinter2"), second = kp(ctx_, "OPrinter3");
  ctx_.logs.WriteLog(QStringLiteral("菜口單Printer:") + first + QLatin1Char('/') + second);
  const QStringList* area = areaRow(ctx_, job.tblType);
  if (ctx_.startValues.areaPrinterFlag == QLatin1String("Y")) {
    if (area) {
      if (!col(area, 2).isEmpty()) first = col(area, 2);
      if (!col(area, 3).isEmpty()) second = col(area, 3);
    }
    ctx_.logs.WriteLog(QStringLiteral("AreaPrinter:") + first + QLatin1Char('/') + second);
  }
  if (!first.isEmpty()) {
    (*slip_).Print_KList(job.orderPID, job.orderTime, first);
    if (!second.isEmpty()) (*slip_).Print_KList(job.orderPID, job.orderTime, second);
  }

  // 2-4. Slip remark, order slip, pack slips (outside the kitchen's round).
  if (steps_.afterOrder) {
    round.finish(true);
    steps_.afterOrder(job);
    round.begin();
  }

  // 5. Port PK.
  logFailure(ctx_.logs, QStringLiteral("fmDIRIre_MsgOrdreB"),
             kitchenPort(QStringLiteral("PK"), kp(ctx_, "KPrinterType"), kp(ctx_, "KPrinter"), kp(ctx_, "KPrintList"),
                         kp(ctx_, "KPrintItem"), job.orderPID, job.orderTime));

  // 6. Port PB, on the area's PB printer when it has one.
  QString bType = kp(ctx_, "BPrinterType"), bPrinter = kp(ctx_, "BPrinter");
  if (area && !col(area, 4).isEmpty()) {
    const QString pb = col(area, 4);
    if (IsPrinterInstalled(ctx_, pb)) {
      bPrinter = pb;
      bType = QStringLiteral("EPSONTM");
    } else {
      ctx_.logs.WriteFGLog(QStringLiteral("MsgOrdreB"), QStringLiteral("印表機未安裝:") + pb);
    }
  }
  logFailure(ctx_.logs, QStringLiteral("fmDIRIre_MsgOrdreB"),
             kitchenPort(QStringLiteral("PB"), bType, bPrinter, kp(ctx_, "BPrintList"), kp(ctx_, "BPrintItem"),
                         job.orderPID, job.orderTime));
}

void KitchenPrintDispatch::itemReturnPrint(const QString& orderPID, const QString& orderTime) {
  QZ_ASSERT_LOOP_THREAD();
  RoundReads reads(*slip_);
  PrintRound round(ctx_, *slip_, QStringLiteral("fmQryOrder_ItemReturn_Print"));
  // 1. The order.
  const Result<QSqlRecord> header =
      kitchenstore::orderHeaderOn(ctx_.storeDb, ctx_.globals.sqlDateQuote, ctx_.startValues.opDate, orderPID);
  if (!header) return logFailure(ctx_.logs, QStringLiteral("fmQryOrder_ItemReturn_Print"), header.status());
  if (header->isEmpty()) return;
  const KOrder o = orderFromRecord(*header);

  // 2-5. To-go, order, copy and pack slips.
  if (steps_.afterReturn) steps_.afterReturn(orderPID, orderTime, o.areaNo, o.tblNo, o.tblName, o.tblSeq);

  // 6. The kitchen list on the list printer.
  round.begin();
  if (!kp(ctx_, "OPrinter2").isEmpty()) (*slip_).Print_KList(orderPID, orderTime);

  // 7. Kitchen slips of PK and PB.
  const QString label = QStringLiteral("fmQryOrder_ItemReturn_Print");
  logFailure(ctx_.logs, label,
             kitchenPort(QStringLiteral("PK"), kp(ctx_, "KPrinterType"), kp(ctx_, "KPrinter"), kp(ctx_, "KPrintList"),
                         kp(ctx_, "KPrintItem"), orderPID, orderTime));
  logFailure(ctx_.logs, label,
             kitchenPort(QStringLiteral("PB"), kp(ctx_, "BPrinterType"), kp(ctx_, "BPrinter"), kp(ctx_, "BPrintList"),
                         kp(ctx_, "BPrintItem"), orderPID, orderTime));
}

bool KitchenPrintDispatch::printAdvanceOrder(const QString& orderNo, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  return steps_.advanceOrder ? steps_.advanceOrder(orderNo, printer) : false;
}

}  // namespace qz
