#include "app/wiring.h"

#include <cstdio>

#include "app/backups.h"
#include "app/monitoring.h"
#include "app/options.h"
#include "app/startsteps.h"
#include "app/storecontext.h"
#include "app/storeinit.h"
#include "core/coremsgs.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/storeschema.h"
#include "hq/hq.h"
#include "kitchen/channels.h"
#include "kitchen/kitchen.h"
#include "kitchen/kitchendispatch.h"
#include "kitchen/tmslip.h"
#include "orderprint/orderprint.h"
#include "orders/ordermsgs.h"
#include "orders/printoutbox.h"
#include "platform/pathmapper.h"
#include "platform/print/printerregistry.h"
#include "remote/remote.h"

namespace qz {

void registerInitSteps(StoreContext& ctx) {
  StoreContext* cx = &ctx;
  // Subsystems add their --init steps here.
  ctx.initSteps.push_back([cx](const Options& opt) {
    const QString ini = cx->paths.programDir() + QLatin1Char('/') + Service::programName() + QLatin1String(".INI");
    QString note;
    if (Status made = initStoreDatabase(cx->paths, opt.initDb, ini, &note); !made) return made;
    if (!note.isEmpty()) printf("%s\n", qPrintable(note));
    return Status::Ok();
  });
  ctx.initSteps.push_back([cx](const Options&) {
    // Demo printers write their jobs as files under C:\DO35\PRINTOUT.
    return PrinterRegistry::writeDemo(cx->paths.programDir() + QLatin1Char('/') + PrinterRegistry::fileName());
  });
  // Kitchen printer settings that use the demo printers.
  ctx.initSteps.push_back([cx](const Options&) { return initKitchenSettings(cx->settings); });
  // Order and pack slips on the demo counter printer.
  ctx.initSteps.push_back([cx](const Options&) { return initOrderPrintSettings(cx->settings); });
}

void registerSubsystems(StoreContext& ctx, Service& service, const Options& opt) {
  (void)opt;
  StoreContext* cx = &ctx;
  // What the data layer tells the operator is shown as a box.
  ctx.notice = [cx](const QString& title, const QString& text) {
    if (OperatorUi* ui = cx->ui()) ui->messageBox(title, text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
    else cx->logs.WriteLog(text);
  };
  registerCoreHandlers(service);
  registerRemoteHandlers(service, ctx);
  registerDataSubsystem(ctx, service);
  registerOrderHandlers(service, ctx.orders);
  KitchenPrintDispatch& kitchen = registerKitchenPrinting(ctx.orders);
  ctx.startHooks.loadKitchenPrintWindow = [&kitchen] {
    kitchen.slip().Load();
    return Status::Ok();
  };
  registerOrderPrinting(ctx.orders, ctx.startHooks, kitchen);
  // What stored postings had still to print when the last run ended goes out
  // again before any terminal is served.
  service.beforeListen.push_back([cx] {
    PrintOutbox& outbox = cx->orders.outbox();
    if (outbox.ensureTable()) outbox.replay();
  });
  // Ending: rounds of the outbox not yet being stored are dropped (their rows
  // stay and print at the next start, so a stop does not wait for their
  // layouts); what is being stored finishes and the rows it settles go,
  // before the store database closes.
  service.onEnd.insert(service.onEnd.begin(), [cx] {
    cx->orders.outbox().stop();
    cx->print.drainPrinting();
    cx->orders.outbox().flushRemovals();
  });
  registerHqSubsystem(service, ctx, ctx.startHooks);
  // Subsystems register their handlers and start steps here.
  {
    // Printing is up before the start sequence so jobs left from the last run go out.
    if (const Status started = StartPrinting(ctx); !started)
      ctx.logs.WriteErrLog(QStringLiteral("StartPrinting"), 75, started.message());
    service.onEnd.push_back([cx] { StopPrinting(*cx); });
  }
  registerDailyBackup(ctx, service);
  registerMonitoring(ctx, service);
}

}  // namespace qz
