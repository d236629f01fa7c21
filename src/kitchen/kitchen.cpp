#include "kitchen/kitchen.h"

#include <QString>
#include <memory>

#include "core/service.h"
#include "data/starthooks.h"
#include "kitchen/kitchendispatch.h"
#include "kitchen/tmslip.h"
#include "platform/settingsstore.h"

namespace qz {

void registerKitchenPrinting(Service& service) {
  (void)service;
  startHooks().loadKitchenPrintWindow = [](QString& err) {
    (void)err;
    frmTMSlip().Load();
    return true;
  };
  auto d = std::make_unique<KitchenPrintDispatch>();
  KitchenPrintDispatch* raw = d.get();
  setOrderPrintDispatch(std::move(d));
  setKitchenDispatch(raw);
}

bool initKitchenSettings(QString* error) {
  // The demo printers KITCHEN and BAR of the new store's printer registry:
  // kitchen slips (list and item slips) on both ports, the kitchen list on
  // the kitchen printer.
  struct Kv {
    const char* key;
    const char* value;
  };
  static const Kv defaults[] = {
      {"KPrinterType", "EPSONTM"}, {"KPrinter", "KITCHEN"},     {"KPrintList", "Y"},
      {"KPrintItem", "Y"},         {"BPrinterType", "EPSONTM"}, {"BPrinter", "BAR"},
      {"BPrintList", "Y"},         {"BPrintItem", "Y"},         {"OPrinter2", "KITCHEN"},
  };
  SettingsStore& st = settingsStore();
  const QString app = QStringLiteral("QZ3"), sec = QStringLiteral("KP");
  for (const Kv& kv : defaults) {
    const QString key = QString::fromLatin1(kv.key);
    if (st.contains(app, sec, key)) continue;
    if (!st.set(app, sec, key, QString::fromLatin1(kv.value))) {
      if (error) *error = QStringLiteral("cannot write the settings store ") + st.file();
      return false;
    }
  }
  return true;
}

}  // namespace qz
