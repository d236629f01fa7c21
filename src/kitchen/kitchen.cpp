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
  struct Kv {
    const char* key;
    const char* value;
  };
  static const Kv defaults[] = {
      {"KPrinterType", "EPSONTM"}, {"KPrinter", "KITCHEN"},     {"KPrintList", "Y"},
      {"KPrintItem", "Y"},         {"BPrinterType", "EPSONTM"}, {"BPrinter", "BAR"},
      {"BPrintList", "Y"},         {"BPrintItem", "Y"},         {"OPrinter2", "KITCHEN"},
  };
  SettingsStore& st = settings;
  const QString app = QStringLiteral("QZ3"), sec = QStringLiteral("KP");
  for (const Kv& kv : defaults) {
    const QString key = QString::fromLatin1(kv.key);
    if (st.contains(app, sec, key)) continue;
    if (!st.set(app, sec, key, QString::fromLatin1(kv.value)))
      return Status::Error(QStringLiteral("cannot write the settings store ") + st.file());
  }
  return Status::Ok();
}

}  // namespace qz
