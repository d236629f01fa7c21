/*
 * Builds the order-print environment from a store's data context and order database, and connects
 * one shared TM88II window to the kitchen dispatch's slip steps and to the start hook. Each
 * environment callback is a lambda over a raw context or database pointer. afterOrder and
 * afterReturn choose printers from the QZ3/KP settings and run the window's print procedures
 * inside one batch, loading the window first when it is not loaded. advanceOrder prints two titled
 * copies, each on a fresh PrintSurface. initOrderPrintSettings writes the KP defaults for a new
 * store.
 */
#include "orderprint/orderprint.h"

#include <memory>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/starthooks.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "kitchen/kitchendispatch.h"
#include "orderprint/tm88ii.h"
#include "orders/orderdb.h"
#include "orders/orderintake.h"
#include "platform/print/printsystem.h"
#include "platform/settingsstore.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

// The result holds raw pointers into odb's context, and lambdas that capture cx and db, so it is
// only usable while odb and its context live.
OrderPrintEnv orderPrintEnv(OrderDb& odb) {
  DataContext& ctx = odb.context();
  DataContext* cx = &ctx;
  OrderDb* db = &odb;
  OrderPrintEnv e;
  e.db = &ctx.storeDb;
  e.logs = &ctx.logs;
  e.print = &ctx.print;
  e.settings = &ctx.settings;
  e.globals = &ctx.globals;
  e.start = &ctx.startValues;
  e.param = [cx](const QString& id, QString& v) { return getParamValue(*cx, id, v); };
  e.paramRow = [cx](const QString& id, QString& v) { return getParamRow(*cx, id, v); };
  e.nextNo = [cx](const QString& code, const QString& by, qint64& n) {
    // drawn is written only when getXXNo succeeds, so on failure n keeps whatever the caller
    // passed in; the return value reports success.
    auto draw = [&](qint64& drawn) {
      const Result<DocNumber> got = getXXNo(*cx, code, by);
      if (got) drawn = got->number;
      return got.ok();
    };
    // The order slip's number is the round's: a round printed again shows it.
    if (code == QLatin1String("O")) return cx->roundNumbers.next(code, draw, n);
    return draw(n);
  };
  // Reports whether the context's round numbers are replaying a round.
  e.reprintRound = [cx] { return cx->roundNumbers.replaying(); };
  e.apLog = [cx](const QString& prog, const QString& action, const QString& msg) {
    WriteAPLog(*cx, prog, action, msg);
  };
  e.codeDscp = [cx](const QString& type, const QString& code, QString& dscp) {
    return getCodeDscp(*cx, type, code, dscp);
  };
  e.idmsg = [cx](const QString& id) { return IDMSG(*cx, id); };
  e.orderAddNo = [db](const QString& pid, const QString& time) { return getOrderAddNo(*db, pid, time); };
  e.status = [cx](const QString& text) {
    // Status text is dropped when the context has no operator UI.
    if (OperatorUi* ui = cx->ui()) ui->status(text);
  };
  e.exeName = ctx.globals.programName;
  return e;
}

// The match is exact and case-sensitive, so afterOrder uppercases the setting before it tests it.
bool isOrderPortType(const QString& t) {
  static const QStringList ports{QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("COM1"),
                                 QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
                                 QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"),
                                 QStringLiteral("COM8")};
  return ports.contains(t);
}

bool isShortPortType(const QString& t) {
  static const QStringList ports{QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("COM1"),
                                 QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
  return ports.contains(t);
}

namespace {

// Returns the trimmed QZ3/KP value, or an empty string when there is no settings store; every
// caller reads empty as "this slip is not printed".
QString kp(const OrderPrintEnv& e, const char* key) {
  return e.settings ? e.settings->get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key)).trimmed()
                    : QString();
}

// ORDERB steps 2 to 4: slip remark, order slip, pack slips.
void afterOrder(TM88II& w, const OrderPrintJob& job) {
  const OrderPrintEnv& e = w.env();
  if (!w.loaded()) w.Load();
  w.beginBatch();
  // The slip remark: the parameter (an empty one prints none), else the corporation name.
  QString remark;
  // A successful paramRow read that gives an empty value leaves the remark empty; the corporation
  // name is used only when paramRow is missing or fails and globals exist.
  if (!(e.paramRow && e.paramRow(QStringLiteral("SlipRemark"), remark)) && e.globals) remark = e.globals->corpName;
  w.setSlipRemark(remark);
  // The order slip: the area's order printer when it is installed.
  bool done = false;
  // Only the first areaPrinters row whose first column equals the table type is used. An empty
  // printer column or an uninstalled printer ends the search with done still false, so the KP
  // PrintOrder setting decides instead.
  if (e.start && e.start->areaPrinterFlag == QLatin1String("Y")) {
    for (const QStringList& row : e.start->areaPrinters) {
      if (row.isEmpty() || row.first() != job.tblType) continue;
      const QString printer = row.size() > 1 ? row.at(1).trimmed() : QString();
      if (printer.isEmpty()) break;
      if (w.IsPrinterInstalled(printer)) {
        w.PrintOrderS1(job.orderPID, job.orderTime, false, QString(), QVariant(), printer);
        done = true;
      } else if (e.logs) {
        e.logs->WriteFGLog(QStringLiteral("MsgOrdreB"), QStringLiteral("印表機未安裝:") + printer);
      }
      break;
    }
  }
  if (!done) {
    // value keeps the original case for the error log, and type is the uppercased form used for
    // matching; an empty type prints no order slip and logs nothing.
    const QString value = kp(e, "PrintOrder");
    const QString type = value.toUpper();
    if (type.isEmpty()) {
    } else if (isOrderPortType(type)) {
      w.TM_LPTorder(job.orderPID, job.orderTime, type);
    } else if (type == QLatin1String("TM-88S1")) {
      w.PrintOrderS1(job.orderPID, job.orderTime);
    } else if (type == QLatin1String("TM-88II")) {
      w.PrintOrder(job.orderPID, job.orderTime);
    } else if (e.logs) {
      e.logs->WriteLog(QStringLiteral("點單印表機型式設定錯誤:") + value);
    }
  }
  // Pack slips, twice with the pack-slip copy.
  const QString pack = kp(e, "PrintPack");
  // For example, a printPackCopy of " y " trims and uppercases to "Y", which gives 2 copies; any
  // other value gives 1.
  const int copies = e.start && e.start->printPackCopy.trimmed().toUpper() == QLatin1String("Y") ? 2 : 1;
  // The pack setting is not uppercased here, so "epsontm" falls through to the error log.
  if (pack.isEmpty()) {
  } else if (isShortPortType(pack) || pack == QLatin1String("EPSONTM")) {
    // The copy is the same slip again, not read and drawn a second time.
    const bool printed = pack == QLatin1String("EPSONTM") ? w.PrintPack(job.tblName, job.tblSeq, job.orderTime)
                                                          : w.TM_LPTpack(job.tblName, job.tblSeq, job.orderTime, pack);
    // repeatLast runs copies−1 times, and only when the first pack slip reports it printed.
    for (int i = 1; printed && i < copies; ++i) w.repeatLast();
  } else if (e.logs) {
    e.logs->WriteLog(QStringLiteral("打包單印表機型式設定錯誤:") + pack);
  }
  w.flushBatch();
}

void status(const OrderPrintEnv& e, const QString& text) {
  if (e.status) e.status(text);
  if (e.logs) e.logs->WriteLog(text);
}

// ItemReturn_Print steps 2 to 5: to-go slip, order slip and its copy, pack slip.
void afterReturn(TM88II& w, const QString& pid, const QString& time, qint64 areaNo, qint64 tblNo,
                 const QString& tblName, qint64 tblSeq) {
  const OrderPrintEnv& e = w.env();
  if (!w.loaded()) w.Load();
  w.beginBatch();
  // The to-go slip is only considered for table 0 or an area number of 90 and above.
  if (tblNo == 0 || areaNo >= 90) {
    const QString togo = kp(e, "PrintTOGO");
    if (togo.isEmpty()) {
    } else if (isShortPortType(togo)) {
      w.TM_LPTtogo(tblName, tblSeq, time, togo);
    } else if (togo == QLatin1String("EPSONTM")) {
      w.PrintToGo(tblName, tblSeq, time);
    } else {
      status(e, QStringLiteral("外賣單印表機型式設定錯誤:") + togo);
    }
  }
  const QString order = kp(e, "PrintOrder");
  // Returns false only for a non-empty, unrecognised type; an empty setting counts as success, so
  // it raises no error.
  auto printOrder = [&](const QString& copy) {
    if (order.isEmpty()) return true;
    if (isShortPortType(order)) w.TM_LPTorder(pid, time, order, copy);
    else if (order == QLatin1String("TM-88S1")) w.PrintOrderS1(pid, time, false, copy);
    else if (order == QLatin1String("TM-88II")) w.PrintOrder(pid, time, false, copy);
    else return false;
    return true;
  };
  if (!printOrder(QString())) status(e, QStringLiteral("點單印表機型式設定錯誤:") + order);
  QString copy;
  // The copy prints only when PrintOrderCopy reads successfully and is "Y". A bad type on this
  // second call is not reported again, because the first call already reported it.
  if (e.param && e.param(QStringLiteral("PrintOrderCopy"), copy) && copy.trimmed().toUpper() == QLatin1String("Y"))
    printOrder(QStringLiteral("Y"));
  const QString pack = kp(e, "PrintPack");
  if (pack.isEmpty()) {
  } else if (isShortPortType(pack)) {
    w.TM_LPTpack(tblName, tblSeq, time, pack);
  } else if (pack == QLatin1String("EPSONTM")) {
    w.PrintPack(tblName, tblSeq, time);
  } else {
    status(e, QStringLiteral("打包單印表機型式設定錯誤:") + pack);
  }
  w.flushBatch();
}

// ORDERP: the accounting and the customer copy, each on a report surface of its own.
bool advanceOrder(TM88II& w, const QString& orderNo, const QString& printer) {
  const OrderPrintEnv& e = w.env();
  bool ok = true;
  for (const QString& title : {QStringLiteral("會計聯"), QStringLiteral("顧客聯")}) {
    PrintSurface vsp(e.print);
    // When the named printer is not installed, the registry's default printer is used; the error
    // log still names the requested printer.
    const QString name = w.IsPrinterInstalled(printer) ? printer
                         : e.print                     ? e.print->registry().defaultPrinter()
                                                       : QString();
    if (name.isEmpty() || !vsp.setPrinter(name)) {
      if (e.logs)
        e.logs->WriteErrLog(QStringLiteral("fmKYR0601_PrintOrder_TM"), 5, QStringLiteral("沒有安裝印表機:") + printer);
      // A missing printer for the first title returns at once, so the customer copy is never
      // attempted.
      return false;
    }
    // PrintOrder_TM is called before && ok so that it runs for both titles even after an earlier
    // failure.
    ok = PrintOrder_TM(w, vsp, orderNo, title) && ok;
  }
  return ok;
}

}  // namespace

// Each lambda holds its own shared_ptr copy, so the window lives as long as the steps keep their
// callbacks.
void installOrderSlipSteps(OrderSlipSteps& steps, const std::shared_ptr<TM88II>& window) {
  std::shared_ptr<TM88II> w = window;
  steps.afterOrder = [w](const OrderPrintJob& job) { afterOrder(*w, job); };
  steps.afterReturn = [w](const QString& pid, const QString& time, qint64 areaNo, qint64 tblNo, const QString& tblName,
                          qint64 tblSeq) { afterReturn(*w, pid, time, areaNo, tblNo, tblName, tblSeq); };
  steps.lptKPort = [w](const QString& pid, const QString& time, const QString& kport, const QString& port,
                       const QString& list, const QString& item, qint64* slipNo) {
    const bool ok = w->TM_LPTKPort(pid, time, kport, port, list, item);
    // slipNo is optional; when it is given it receives the window's kitchen slip number even if
    // printing failed.
    if (slipNo) *slipNo = w->KPortSlipNo();
    return ok;
  };
  steps.advanceOrder = [w](const QString& orderNo, const QString& printer) {
    return advanceOrder(*w, orderNo, printer);
  };
}

std::shared_ptr<TM88II> registerOrderPrinting(OrderDb& odb, StartHooks& hooks, KitchenPrintDispatch& kitchen) {
  auto w = std::make_shared<TM88II>(orderPrintEnv(odb));
  // The start hook holds only a weak reference, so it never extends the window's life; once the
  // window is gone the hook does nothing.
  std::weak_ptr<TM88II> weak = w;
  hooks.loadOrderPrintWindow = [weak] {
    if (auto win = weak.lock()) win->Load();
  };
  installOrderSlipSteps(kitchen.slipSteps(), w);
  return w;
}

// Sends both printer types and the "CPrinter" name for all three printer keys in one setDefaults
// call.
Status initOrderPrintSettings(SettingsStore& st) {
  // The order slip and the pack slips on the demo counter printer.
  return st.setDefaults(QStringLiteral("QZ3"), QStringLiteral("KP"),
                        {{QStringLiteral("PrintOrder"), QStringLiteral("TM-88II")},
                         {QStringLiteral("OPrinter"), QStringLiteral("CPrinter")},
                         {QStringLiteral("PrintPack"), QStringLiteral("EPSONTM")},
                         {QStringLiteral("PackPrinter"), QStringLiteral("CPrinter")},
                         {QStringLiteral("PrintTOGO"), QStringLiteral("EPSONTM")},
                         {QStringLiteral("ToGoPrinter"), QStringLiteral("CPrinter")}});
}

}  // namespace qz
