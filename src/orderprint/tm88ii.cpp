/*
 * Runs the order-print jobs of TM88II on the event-loop thread: each public method reads its slip
 * through an OrderDocReader, numbers the slip, hands the data to a pure layout (drawn through
 * surfaceslips or as raw bytes through portslips) and queues the result. ready() loads the
 * settings on first use and configures the shared surface vsp_. slipNoText_ and reprintNo_ carry
 * the numbering from nextOrderNnnn and markReprint into finishSlip, so those must run in that
 * order. Every finished job passes queueJob, which records it while recording, keeps it for
 * repeatLast and spools it at once unless a batch is open, leaving flushBatch to send them
 * together.
 */
#include "orderprint/tm88ii.h"

#include <QDateTime>
#include <QFile>
#include <QImage>

#include "core/logs.h"
#include "data/startvalues.h"
#include "orderprint/portslips.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kMing = QStringLiteral("細明體");

// A null date or an empty string both count as an open date.
bool isOpenDate(const QVariant& orderDate) { return orderDate.isNull() || orderDate.toString().isEmpty(); }

}  // namespace

TM88II::TM88II(OrderPrintEnv env, QObject* parent) : QObject(parent), env_(std::move(env)), vsp_(env_.print) {}
TM88II::~TM88II() = default;

QString TM88II::kp(const char* key) const {
  // Reads QZ3/KP/<key> from the settings store; with no store the result is empty, which callers
  // treat as no printer set.
  return env_.settings ? env_.settings->get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key))
                       : QString();
}

bool TM88II::param(const char* id, QString& value) const {
  // Returns false when no param callback is set; value is then left untouched.
  return env_.param && env_.param(QString::fromLatin1(id), value);
}

QString TM88II::dateText(const QVariant& v) const { return storeDateText(env_, v); }

const OrderPrintSettings& TM88II::ready() {
  // Settings load once on first use; every reader and layout takes them from here.
  if (!loaded_) Load();
  return s_;
}

OrderDocReader TM88II::reader(const QString& label) { return OrderDocReader(env_, ready(), label); }

QString TM88II::businessDate() const {
  // The business date comes from the start values when set, otherwise today's date as yyyy/MM/dd.
  if (env_.start && !env_.start->opDate.isEmpty()) return env_.start->opDate;
  return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

QString TM88II::noBy() const {
  if (env_.start && !env_.start->opDateText.isEmpty()) return env_.start->opDateText;
  // The numbering key: the start values' own text, or the business date with '/' and '-' removed,
  // so "yyyy/MM/dd" becomes "yyyyMMdd".
  return QString(businessDate()).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
}

QString TM88II::slipRemark() const {
  // A remark set on this object overrides the one from the start values.
  if (slipRemark_) return *slipRemark_;
  return env_.start ? env_.start->slipRemark : QString();
}

void TM88II::notify(const QString& text) {
  // Boxes of the printing procedures never hold the service: the text goes
  // to the activity log and the status line.
  if (env_.logs) env_.logs->WriteLog(text);
  if (env_.status) env_.status(text);
}

// Logs at level 5, abandons any open document and returns false so callers can return its result
// directly.
bool TM88II::fail(const QString& label, const QString& why) {
  if (env_.logs) env_.logs->WriteErrLog(label, 5, why);
  if (vsp_.docOpen()) vsp_.abortDoc();
  return false;
}

bool TM88II::readFailed(const QString& label, const Status& st, const QString& notFound) {
  // Not-found is not an error: it goes to the status line with the given text, or the status
  // message when that text is null; other failures are logged by fail. Both paths return false.
  if (!st.isNotFound()) return fail(label, st.message());
  notify(notFound.isNull() ? st.message() : notFound);
  return false;
}

bool TM88II::portReady(const QString& port) {
  if (env_.print && env_.print->port(port)) return true;
  notify(QStringLiteral("連接埠無法使用:") + port);
  return false;
}

void TM88II::Load() {
  QZ_ASSERT_LOOP_THREAD();
  s_ = loadOrderPrintSettings(env_);
  // The CheckNo loyalty setting is only written to the log when the settings load.
  if (s_.loyalty == LoyaltyTag::CheckNo && env_.logs) env_.logs->WriteLog(QStringLiteral("mvPrintOrderTagFans=C"));
  vsp_.setTableBorder(10);
  vsp_.setMarginLeft(s_.tmxlt);
  vsp_.setFontName(kMing);
  vsp_.setPreview(false);
  vsp_.setMarginRight(0);
  vsp_.setMarginTop(0);
  vsp_.setMarginBottom(0);
  if (env_.globals) vsp_.setDocName(env_.globals->programName);
  loaded_ = true;
}

bool TM88II::IsPrinterInstalled(const QString& name) const {
  if (name.isEmpty() || !env_.print) return false;
  return env_.print->printerNames().contains(name);
}

qint64 TM88II::nextOrderNo() {
  qint64 n = 0;
  // When numbering fails or no callback is set, the failure is logged through apLog and the slip
  // gets number 0.
  if (!env_.nextNo || !env_.nextNo(QStringLiteral("O"), noBy(), n)) {
    if (env_.apLog)
      env_.apLog(env_.exeName, QStringLiteral("GetNextXXNo"), QStringLiteral("點單自動跳號錯誤:") + noBy());
    n = 0;
  }
  // Read on every numbering call, whether or not the number was obtained; markReprint then uses
  // it.
  reprintNo_ = env_.reprintRound && env_.reprintRound();
  return n;
}

// Pads to at least four digits: 7 becomes "0007", while 12345 stays as it is.
QString TM88II::nextOrderNnnn() { return QString::number(nextOrderNo()).rightJustified(4, QLatin1Char('0')); }

void TM88II::finishSlip(OrderSlipData& d, const QString& orderTime) {
  d.slipNoText = slipNoText_;
  d.orderTime = orderTime;
  d.footer = slipRemark();
  d.businessDate = businessDate();
}

void TM88II::markReprint(const QString& nnnn) {
  // The mark goes before the last place the number appears: "點單號 - 0007" becomes "點單號 - 補印單-0007";
  // a form such as "ON07" holds no "0007", so the mark is prepended.
  if (!reprintNo_) return;
  // The kitchen slips' reprint form: "補印單-" before the stored number.
  const qsizetype at = slipNoText_.lastIndexOf(nnnn);
  if (at >= 0) slipNoText_.insert(at, QStringLiteral("補印單-"));
  else slipNoText_.prepend(QStringLiteral("補印單-"));
}

// ---------------------------------------------------------------- documents

bool TM88II::openDoc(const QString& label, const QString& printer, const QString& docName) {
  // Switches printers only when the name differs; after that the fonts, spacing, alignment and
  // left margin are reset so no earlier slip's state carries over.
  if (vsp_.docOpen()) vsp_.abortDoc();  // never two documents at once
  if (vsp_.printer() != printer && !vsp_.setPrinter(printer)) return fail(label, vsp_.lastError());
  vsp_.setDocName(docName);
  vsp_.setTextColor(0);
  vsp_.setFontName(kMing);
  vsp_.setFontBold(false);
  vsp_.setFontSize(10);
  vsp_.setLineSpacing(100);
  vsp_.setTextAlign(6);
  vsp_.setMarginLeft(s_.tmxlt);
  vsp_.setCurrentX(s_.tmxlt);
  if (!vsp_.startDoc()) return fail(label, vsp_.lastError());
  return true;
}

void TM88II::closeDoc(bool buzzer) {
  if (!vsp_.docOpen()) return;
  // The buzzer is a "C" written in the "control" font; the font name is restored afterwards, but
  // the size stays 10.
  if (buzzer) {
    const QString font = vsp_.fontName();
    vsp_.setFontSize(10);
    vsp_.setFontName(QStringLiteral("control"));
    vsp_.Text(QStringLiteral("C"));
    vsp_.setFontName(font);
  }
  // The surface only ends the document; rendering and the spool run off the loop.
  const bool preview = vsp_.preview();
  // Preview is forced on while ending so the surface never prints the document itself; the saved
  // flag then decides whether queueJob spools it (preview only records it).
  vsp_.setPreview(true);
  vsp_.endDoc();
  vsp_.setPreview(preview);
  if (env_.globals) vsp_.setDocName(env_.globals->programName);
  queueJob(PrintSystem::DocumentJob{vsp_.document(), vsp_.printerInfo(), {}}, !preview);
}

void TM88II::queueJob(PrintSystem::DocumentJob job, bool print) {
  // Recording captures every job, previewed ones included.
  if (recording_) recorded_.append(Recorded{job.printer.name, job.doc.docName, job.doc, job.raw});
  if (!print) return;
  // Only jobs actually sent become the one repeatLast sends again.
  last_ = job;
  haveLast_ = true;
  pending_.append(std::move(job));
  if (!batching_) spoolPending();
}

bool TM88II::repeatLast() {
  if (!haveLast_) return false;
  queueJob(last_, true);
  return true;
}

bool TM88II::queueDocument(PrintSurface& vsp) {
  if (!vsp.docOpen()) return false;
  const bool preview = vsp.preview();
  vsp.setPreview(true);
  vsp.endDoc();
  vsp.setPreview(preview);
  PrintSystem::DocumentJob job{vsp.document(), vsp.printerInfo(), {}};
  if (job.printer.name.isEmpty()) return false;
  queueJob(std::move(job), !preview);
  return true;
}

bool TM88II::queueRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes) {
  PrintSystem::DocumentJob job;
  job.doc.docName = docName;
  job.doc.printer = printer.name;
  job.printer = printer;
  job.raw = bytes;
  queueJob(std::move(job), true);
  return true;
}

bool TM88II::queuePort(const QString& port, const QString& docName, const QByteArray& bytes) {
  const PrinterInfo* p = env_.print ? env_.print->port(port) : nullptr;
  if (!p) return false;
  return queueRaw(*p, docName, bytes);
}

void TM88II::beginBatch() {
  QZ_ASSERT_LOOP_THREAD();
  batching_ = true;
}

void TM88II::flushBatch() {
  QZ_ASSERT_LOOP_THREAD();
  batching_ = false;
  spoolPending();
}

void TM88II::spoolPending() {
  // Without a print system the pending jobs are dropped unsent.
  if (pending_.isEmpty() || !env_.print) {
    pending_.clear();
    return;
  }
  QStringList names;
  // The names are taken before pending_ is moved, and the callback matches them to the errors by
  // index.
  for (const PrintSystem::DocumentJob& d : pending_) names << d.printer.name + QLatin1Char(' ') + d.doc.docName;
  Logs* logs = env_.logs;
  env_.print->printDocumentsAsync(std::move(pending_), [names, logs](const QStringList& errors) {
    for (qsizetype i = 0; i < errors.size() && i < names.size(); ++i)
      if (!errors[i].isEmpty() && logs)
        logs->WriteErrLog(QStringLiteral("frmTM88II"), 5,
                          QStringLiteral("列印失敗:") + names[i] + QLatin1Char(' ') + errors[i]);
  });
  pending_.clear();
}

// ---------------------------------------------------------------- PrintOrder (TM-88II)

bool TM88II::PrintOrder(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_PrintOrder");
  OrderDocReader r = reader(label);
  const QString printer = kp("OPrinter");
  if (printer.isEmpty()) {
    notify(QStringLiteral("未設定點單印表機, 無法列印"));
    return false;
  }
  auto idmsg = [this](const char* id) {
    const QString t = env_.idmsg ? env_.idmsg(QString::fromLatin1(id)) : QString();
    // A null text would make readFailed fall back to the status message; an empty one is shown as
    // it is.
    return t.isNull() ? QStringLiteral("") : t;  // said even when empty
  };
  Result<PortOrderData> read = r.readOrderSlip(OrderSlipForm::Framed, orderPID, orderTime, QVariant());
  if (!read) return readFailed(label, read.status(), idmsg("ErrorGetOrderH"));
  OrderSlipData& d = read->slip;
  if (d.lines.isEmpty()) {
    notify(idmsg("ErrorGetOrderI"));
    return false;
  }
  // A copy ("Y") keeps the slip number left by the previous print, and no new number is drawn.
  if (copy != QLatin1String("Y")) {
    const QString nnnn = nextOrderNnnn();
    slipNoText_ = QStringLiteral("點菜單號 - ") + nnnn;
    markReprint(nnnn);
  }
  finishSlip(d, orderTime);
  if (!openDoc(label, printer, QStringLiteral("點菜單 ") + orderPID)) return false;
  vsp_.setPreview(preview);
  layoutPrintOrder(vsp_, s_, d);
  closeDoc(false);
  return true;
}

// ---------------------------------------------------------------- PrintOrderS1 / Wren

bool TM88II::PrintOrderS1(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                          const QVariant& orderDate, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  // On the Wren form this entry always prints without preview.
  if (ready().is(SlipCustomer::Wren)) return orderS1(true, orderPID, orderTime, false, copy, orderDate, printer);
  return orderS1(false, orderPID, orderTime, preview, copy, orderDate, printer);
}

bool TM88II::PrintOrder_Wren(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                             const QVariant& orderDate, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  return orderS1(true, orderPID, orderTime, preview, copy, orderDate, printer);
}

QString TM88II::orderS1Printer(bool wren, const QString& copy, const QString& printerArg) {
  QString printer;
  // Order of choice: for a non-Wren copy, Bunting takes OPrinter2 and an installed
  // PrintOrderCopyTo printer overrides it; an installed printer argument overrides both; an empty
  // choice falls back to OPrinter; the result must be installed, or the method logs it and returns
  // empty.
  if (!wren && copy == QLatin1String("Y")) {
    if (s_.is(SlipCustomer::Bunting)) printer = kp("OPrinter2");
    QString to;
    if (env_.paramRow && env_.paramRow(QStringLiteral("PrintOrderCopyTo"), to)) {
      if (IsPrinterInstalled(to)) printer = to;
      else if (env_.logs) env_.logs->WriteLog(QStringLiteral("CopyTo印表機設定錯誤"));
    }
  }
  if (!printerArg.isEmpty() && IsPrinterInstalled(printerArg)) printer = printerArg;
  if (printer.isEmpty()) printer = kp("OPrinter");
  if (IsPrinterInstalled(printer)) return printer;
  if (env_.logs) env_.logs->WriteLog(QStringLiteral("沒有安裝印表機:") + printer);
  return QString();
}

bool TM88II::orderS1(bool wren, const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                     const QVariant& orderDate, const QString& printerArg) {
  const QString label = wren ? QStringLiteral("frmTM88II_PrintOrder_Wren") : QStringLiteral("frmTM88II_PrintOrderS1");
  OrderDocReader r = reader(label);
  const QString printer = orderS1Printer(wren, copy, printerArg);
  if (printer.isEmpty()) return false;
  // With chkPrintCheck58 the non-Wren slip goes out as a 58 mm raw job instead, never previewed.
  if (!wren && s_.chkPrintCheck58) return PrintOrder58mm(orderPID, orderTime, false, copy, orderDate, printer);

  Result<PortOrderData> read =
      r.readOrderSlip(wren ? OrderSlipForm::Wren : OrderSlipForm::Drawn, orderPID, orderTime, orderDate);
  if (!read) return readFailed(label, read.status());
  OrderSlipData& d = read->slip;
  if (d.lines.isEmpty()) return false;
  // On the Wren form the loyalty tag becomes the slip's dashed lead; otherwise the tag goes out as
  // its own raw job before the slip.
  if (s_.loyalty == LoyaltyTag::Order) {
    if (wren) d.loyaltyDashes = true;
    else PrintTagFans(orderPID, printer);
  }
  // An empty order time is a reprint and is titled with the table id; a copy keeps the previous
  // number.
  if (orderTime.isEmpty()) {
    slipNoText_ = orderPID + QStringLiteral(" 補印明細");
  } else if (copy != QLatin1String("Y")) {
    const QString nnnn = nextOrderNnnn();
    // The Hidden time mark shows only the last two digits: "0123" becomes "點單號 - O23".
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("點單號 - O") + nnnn.right(2)
                                                      : QStringLiteral("點單號 - ") + nnnn;
    markReprint(nnnn);
  }
  finishSlip(d, orderTime);
  if (!openDoc(label, printer, QStringLiteral("點菜單 ") + orderPID + QLatin1Char(' ') + slipNoText_)) return false;
  vsp_.setPreview(preview);
  layoutPrintOrderS1(vsp_, s_, d, wren);
  closeDoc(false);
  return true;
}

bool TM88II::CalcOrderService(const QVariant& opDate, const QString& orderPID, qint64 areaNo, qint64 tblNo,
                              const QString& tblName, double& service, double& orderAmt, double& deduction) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_CalcOrderService");
  SlipHead h;
  h.orderPID = orderPID;
  h.areaNo = areaNo;
  h.tblNo = tblNo;
  h.tblName = tblName;
  // The charge is read for the head built from these arguments alone; any read failure is logged
  // and returns false with the outputs untouched.
  const Result<ServiceCharge> c = reader(label).readServiceCharge(opDate, h);
  if (!c) return fail(label, c.message());
  service = c->service;
  orderAmt = c->orderAmount;
  deduction = c->deduction;
  return true;
}

// ---------------------------------------------------------------- PrintTagFans

void TM88II::PrintTagFans(const QString& orderPID, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_PrintTagFans");
  OrderDocReader r = reader(label);
  QString add;
  // The blank lines are TagFansAddLine plus one, e.g. "2" gives 3; without the parameter, 1.
  const int blank = param("TagFansAddLine", add) ? static_cast<int>(Val(add)) + 1 : 1;
  // The tag goes to the shared counter printer (or the named one) as a raw job.
  QString target = printer.isEmpty() ? QStringLiteral("CPrinter") : printer;
  // A share path "\\host\cp" is reduced to its last section, "cp", before the printer lookup.
  if (target.startsWith(QStringLiteral("\\\\"))) target = target.section(QLatin1Char('\\'), -1);
  const PrinterInfo* p = env_.print ? env_.print->printer(target) : nullptr;
  if (!p) {
    notify(QStringLiteral("連線共享印表機異常 LPT2: ") + target +
           QStringLiteral("，請確認本機印表機CPrinter是否有設定共享"));
    return;
  }
  const Result<std::optional<SlipHead>> head = r.readTagFansHead(orderPID);
  if (!head) {
    fail(label, head.message());
    return;
  }
  // A missing head is passed on as a null pointer, and tagFansUrl builds the text without it.
  const SlipHead* found = head->has_value() ? &**head : nullptr;
  const QString url = tagFansUrl(s_, orderPID, found, QDateTime::currentDateTime());
  queueRaw(*p, QStringLiteral("TagFans ") + orderPID, tagFansSlip(s_, blank, url));
}

// ---------------------------------------------------------------- port order slips

bool TM88II::TM_LPTorder(const QString& orderPID, const QString& orderTime, const QString& port, const QString& copy,
                         const QVariant& orderDate) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_TM_LPTorder");
  OrderDocReader r = reader(label);
  if (!portReady(port)) return false;
  Result<PortOrderData> read = r.readOrderSlip(OrderSlipForm::Port, orderPID, orderTime, orderDate);
  if (!read) return readFailed(label, read.status());
  PortOrderData& d = *read;
  if (d.slip.lines.isEmpty()) return false;
  // A copy keeps the previous number; a reprint or an order of a closed date prints "補印明細";
  // otherwise a new number, shown as "ON" plus two digits under the Hidden mark.
  if (copy == QLatin1String("Y")) {
    // the slip-number text stays
  } else if (orderTime.isEmpty() || !isOpenDate(orderDate)) {
    slipNoText_ = QStringLiteral("補印明細");
  } else {
    const QString nnnn = nextOrderNnnn();
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("ON") + nnnn.right(2) : nnnn;
    markReprint(nnnn);
  }
  finishSlip(d.slip, orderTime);
  return queuePort(port, QStringLiteral("點單 ") + orderPID, portOrderSlip(s_, d));
}

bool TM88II::PrintOrder58mm(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                            const QVariant& orderDate, const QString& printer) {
  QZ_ASSERT_LOOP_THREAD();
  (void)preview;
  const QString label = QStringLiteral("frmTM88II_PrintOrder58mm");
  OrderDocReader r = reader(label);
  if (env_.logs) env_.logs->WriteLog(QStringLiteral("PrintOrder58mm"));
  const PrinterInfo* p = env_.print ? env_.print->printer(printer) : nullptr;
  if (!p) {
    notify(QStringLiteral("open error:") + printer);
    return false;
  }
  Result<PortOrderData> read = r.readOrderSlip(OrderSlipForm::Mm58, orderPID, orderTime, orderDate);
  if (!read) return readFailed(label, read.status());
  PortOrderData& d = *read;
  if (d.slip.lines.isEmpty()) return false;
  // Numbered like the other order slips: a slip never shows the number of another order.
  if (orderTime.isEmpty()) {
    slipNoText_ = orderPID + QStringLiteral(" 補印明細");
  } else if (copy != QLatin1String("Y")) {
    const QString nnnn = nextOrderNnnn();
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("ON") + nnnn.right(2) : nnnn;
    markReprint(nnnn);
  }
  finishSlip(d.slip, orderTime);
  // The slip's print time is taken here, after numbering, as HH:mm.
  d.nowHHmm = QTime::currentTime().toString(QStringLiteral("HH:mm"));
  return queueRaw(*p, QStringLiteral("Esc Print Job"), order58mmSlip(s_, d));
}

bool TM88II::TM_LPTKPort(const QString& orderPID, const QString& orderTime, const QString& kport, const QString& port,
                         const QString& printList, const QString& printItem) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_TM_LPTKPort");
  OrderDocReader r = reader(label);
  if (!portReady(port)) return false;
  Result<PortKitchenData> read = r.readPortKitchen(orderPID, orderTime, kport);
  if (!read) return readFailed(label, read.status());
  PortKitchenData& d = *read;
  // A station with no lines counts as done and returns true, unlike the order slips.
  if (d.lines.isEmpty()) return true;
  // An empty kitchen mark draws a new number for this station; a stored mark is reused and the
  // slip is titled as a reprint.
  const QString mark = d.lines.first().kpMark.trimmed();
  if (mark.isEmpty()) {
    qint64 n = 0;
    const QString code = portNoCode(kport), by = portNoBy(kport, noBy());
    if (!env_.nextNo || !env_.nextNo(code, by, n)) {
      if (env_.logs)
        env_.logs->WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + kport +
                            QStringLiteral("/NoBy:") + noBy());
      n = 0;
    }
    kportSlipNo_ = n;
    slipNoText_ = kport + QStringLiteral("出菜單-") + fmt0000(n);
  } else {
    kportSlipNo_ = ValInt(mark);
    slipNoText_ = kport + QStringLiteral("補印單-") + mark;
  }
  d.slipText = slipNoText_;
  d.businessDate = businessDate();
  d.nowTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
  d.list = printList == QLatin1String("Y");
  d.items = printItem == QLatin1String("Y");
  // When neither the list nor the items are wanted, nothing is queued, though a new number has
  // already been drawn.
  if (!d.list && !d.items) return true;
  return queuePort(port, kport + QStringLiteral(" ") + orderPID + QStringLiteral(" ") + slipNoText_,
                   portKitchenSlips(d));
}

// ---------------------------------------------------------------- pack and to-go

bool TM88II::PrintPack(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_PrintPack");
  OrderDocReader r = reader(label);
  const QString pid = tblName + QLatin1Char('-') + QString::number(tblSeq);
  QString addr;
  // The address block needs the PrintPackAddr parameter to be "Y" after trimming, in either case;
  // sorting by type follows the sortByType setting.
  const bool addrOn = param("PrintPackAddr", addr) && addr.trimmed().toUpper() == QLatin1String("Y");
  Result<PackSlipData> read = r.readPackSlip(pid, orderTime, s_.sortByType == QLatin1String("Y"), addrOn);
  if (!read) return readFailed(label, read.status());
  PackSlipData& d = *read;
  if (d.lines.isEmpty()) return false;
  const QDateTime now = QDateTime::currentDateTime();
  d.nowHHmm = now.toString(QStringLiteral("HH:mm"));
  d.nowStamp = now.toString(QStringLiteral("MM/dd HH:mm"));
  d.today = now.toString(QStringLiteral("yyyy/MM/dd"));
  if (!openDoc(label, kp("PackPrinter"), QStringLiteral("打包單 ") + pid)) return false;
  // Preview is honoured only when the program's exeName is "ZA0001"; other programs always print.
  vsp_.setPreview(preview && env_.exeName.compare(QLatin1String("ZA0001"), Qt::CaseInsensitive) == 0);
  layoutPrintPack(vsp_, s_, d);
  // The bell sounds unless chkNoBell was set.
  closeDoc(d.bell);
  return true;
}

bool TM88II::TM_LPTpack(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_TM_LPTpack");
  OrderDocReader r = reader(label);
  if (!portReady(port)) return false;
  const QString pid = tblName + QLatin1Char('-') + QString::number(tblSeq);
  // The port pack slip takes its address switch from the loaded settings and never sorts by type.
  Result<PackSlipData> read = r.readPackSlip(pid, orderTime, false, s_.printPackAddr);
  if (!read) return readFailed(label, read.status());
  if (read->lines.isEmpty()) return false;
  PortPackData pd;
  pd.pack = std::move(*read);
  pd.custFound = pd.pack.custFound;
  const QDateTime now = QDateTime::currentDateTime();
  pd.today = now.toString(QStringLiteral("yyyy/MM/dd"));
  pd.todayYY = now.toString(QStringLiteral("yy/MM/dd"));
  return queuePort(port, QStringLiteral("打包單 ") + pid, portPackSlip(s_, pd));
}

bool TM88II::PrintToGo(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview) {
  QZ_ASSERT_LOOP_THREAD();
  const QString label = QStringLiteral("frmTM88II_PrintToGo");
  // ready() is called while building the data, so the settings are loaded before s_ is passed to
  // the layout.
  const ToGoSlipData d{tblName, tblSeq, orderTime, businessDate(), ready().chkNoSeqNo};
  if (!openDoc(label, kp("ToGoPrinter"),
               QStringLiteral("號碼單 ") + tblName + QLatin1Char('-') + QString::number(tblSeq)))
    return false;
  vsp_.setPreview(preview);
  layoutPrintToGo(vsp_, s_, d);
  closeDoc(false);
  return true;
}

bool TM88II::TM_LPTtogo(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port) {
  QZ_ASSERT_LOOP_THREAD();
  const ToGoSlipData d{tblName, tblSeq, orderTime, businessDate(), ready().chkNoSeqNo};
  if (!portReady(port)) return false;
  return queuePort(port, QStringLiteral("號碼單 ") + tblName + QLatin1Char('-') + QString::number(tblSeq),
                   portToGoSlip(s_, d));
}

// ---------------------------------------------------------------- PrintOrder_TM

bool PrintOrder_TM(TM88II& w, PrintSurface& vsp, const QString& orderNo, const QString& copyTitle) {
  QZ_ASSERT_LOOP_THREAD();
  // The advance order uses the caller's surface, not vsp_, and reads with the object's settings
  // and environment.
  const OrderPrintEnv& env = w.env();
  const QString label = QStringLiteral("fmKYR0601_PrintOrder_TM");
  const Result<AdvanceOrderData> d = OrderDocReader(env, w.settings(), label).readAdvanceOrder(orderNo, copyTitle);
  if (!d) {
    // A missing order only writes to the activity log; any other read failure is logged as an
    // error.
    if (env.logs && d.status().isNotFound()) env.logs->WriteLog(d.message());
    else if (env.logs) env.logs->WriteErrLog(label, 5, d.message());
    return false;
  }
  // The separators must match the "|" and ";" used in the layout's table strings.
  vsp.setTableSeparators(QStringLiteral("|;"));
  vsp.setDocName(QStringLiteral("客戶訂單 ") + orderNo + QLatin1Char(' ') + copyTitle);
  vsp.setMarginLeft(0);
  if (!vsp.startDoc()) {
    if (env.logs) env.logs->WriteErrLog(label, 5, vsp.lastError());
    return false;
  }
  layoutAdvanceOrder(vsp, *d);
  // queueDocument ends the document and queues it, or returns false when the surface has no
  // printer name.
  return w.queueDocument(vsp);
}

}  // namespace qz
