#include "kitchen/kitchen.h"

#include <QString>
#include <memory>

#include "data/datacontext.h"
#include "orders/orderdb.h"
#include "kitchen/kitchendispatch.h"
#include "kitchen/tmslip.h"
#include "platform/settingsstore.h"

namespace qz {

KitchenPrintDispatch& registerKitchenPrinting(OrderDb& odb) {
  auto d = std::make_unique<KitchenPrintDispatch>(odb.context());
  KitchenPrintDispatch& installed = *d;
  odb.setPrintDispatch(std::move(d));
  return installed;
}

Status initKitchenSettings(SettingsStore& settings) {
  // The demo printers KITCHEN and BAR of the new store's printer registry:
  // kitchen slips (list and item slips) on both ports, the kitchen list on
  // the kitchen printer.
  return settings.setDefaults(QStringLiteral("QZ3"), QStringLiteral("KP"),
                              {{QStringLiteral("KPrinterType"), QStringLiteral("EPSONTM")},
                               {QStringLiteral("KPrinter"), QStringLiteral("KITCHEN")},
                               {QStringLiteral("KPrintList"), QStringLiteral("Y")},
                               {QStringLiteral("KPrintItem"), QStringLiteral("Y")},
                               {QStringLiteral("BPrinterType"), QStringLiteral("EPSONTM")},
                               {QStringLiteral("BPrinter"), QStringLiteral("BAR")},
                               {QStringLiteral("BPrintList"), QStringLiteral("Y")},
                               {QStringLiteral("BPrintItem"), QStringLiteral("Y")},
                               {QStringLiteral("OPrinter2"), QStringLiteral("KITCHEN")}});
}

}  // namespace qz
