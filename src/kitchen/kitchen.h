#pragma once
// Kitchen printing joins the service here: the kitchen-print window loads at
// start step "22.B", the order handlers' print dispatch is installed, and a
// new store gets kitchen printer settings that use its demo printers.
class QString;

namespace qz {

class Service;

void registerKitchenPrinting(Service& service);
// --init: QZ3/KP settings for the demo printers (kept when already set).
bool initKitchenSettings(QString* error);

}  // namespace qz
