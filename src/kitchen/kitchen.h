#pragma once
// Kitchen printing joins the service here: the order handlers' print dispatch
// is installed (its kitchen-print window is loaded by the application at start
// step "22.B"), and a new store gets kitchen printer settings that use its
// demo printers.
#include "util/status.h"

namespace qz {

class KitchenPrintDispatch;
class OrderDb;
class SettingsStore;

// Installs the kitchen dispatch on odb and returns it (owned by odb).
KitchenPrintDispatch& registerKitchenPrinting(OrderDb& odb);
// --init: QZ3/KP settings for the demo printers (kept when already set).
Status initKitchenSettings(SettingsStore& settings);

}  // namespace qz
