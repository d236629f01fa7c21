#include "app/wiring.h"

#include <cstdio>

#include "app/options.h"
#include "app/storeinit.h"
#include "core/coremsgs.h"
#include "core/logs.h"
#include "core/service.h"
#include "remote/remote.h"
#include "data/startsteps.h"
#include "data/storeschema.h"
#include "hq/hq.h"
#include "kitchen/channels.h"
#include "kitchen/kitchen.h"
#include "orders/ordermsgs.h"
#include "platform/pathmapper.h"
#include "platform/print/printerregistry.h"

namespace qz {

void registerInitSteps() {
  // Subsystems add their --init steps here.
  storeInitSteps().push_back([](const Options& opt, QString* err) {
    const QString ini = pathMapper().programDir() + QLatin1Char('/') + Service::programName() + QLatin1String(".INI");
    QString note;
    if (!initStoreDatabase(opt.initDb, ini, err, &note)) return false;
    if (!note.isEmpty()) printf("%s\n", qPrintable(note));
    return true;
  });
  storeInitSteps().push_back([](const Options&, QString* error) {
    // Demo printers write their jobs as files under C:\DO35\PRINTOUT.
    return PrinterRegistry::writeDemo(pathMapper().programDir() + QLatin1Char('/') + PrinterRegistry::fileName(),
                                      error);
  });
  // Kitchen printer settings that use the demo printers.
  storeInitSteps().push_back([](const Options&, QString* error) { return initKitchenSettings(error); });
}

void registerSubsystems(Service& service, const Options& opt) {
  registerCoreHandlers(service);
  registerRemoteHandlers(service);
  registerDataSubsystem(service);
  registerOrderHandlers(service);
  registerKitchenPrinting(service);
  registerHqSubsystem(service);
  // Subsystems register their handlers and start steps here.
  {
    // Printing is up before the start sequence so jobs left from the last run go out.
    QString err;
    if (!StartPrinting(&err)) logs().WriteErrLog(QStringLiteral("StartPrinting"), 75, err);
    service.onEnd.push_back([] { StopPrinting(); });
  }
}

}  // namespace qz
