#pragma once
// Order document printing joins the service here: the order-print window
// loads at start step "30.3", its steps join the order print dispatch (order
// slip, pack slips, to-go slip, return prints, port kitchen slips, the
// advance-order copies), and a new store gets order and pack slip settings
// that use its demo counter printer.
#include <QString>
#include <memory>

#include "orderprint/openv.h"
#include "util/status.h"

namespace qz {

class KitchenPrintDispatch;
class OrderDb;
class SettingsStore;
class TM88II;
struct OrderSlipSteps;
struct StartHooks;

// The order-print environment of a store (its context and order database).
OrderPrintEnv orderPrintEnv(OrderDb& odb);

// Fills the dispatch steps with the window's procedures; the steps keep the
// window (it lives as long as the dispatch).
void installOrderSlipSteps(OrderSlipSteps& steps, const std::shared_ptr<TM88II>& window);
// The store's order-print window: loaded at start step "30.3", joined to the
// kitchen dispatch's steps. Returns the window.
std::shared_ptr<TM88II> registerOrderPrinting(OrderDb& odb, StartHooks& hooks, KitchenPrintDispatch& kitchen);
// --init: QZ3/KP settings for the demo counter printer (kept when already set).
Status initOrderPrintSettings(SettingsStore& settings);

// The order-printer type: "" none, a port, "TM-88S1", "TM-88II"; others wrong.
bool isOrderPortType(const QString& type);
// Pack, to-go and kitchen slip ports: LPT1, LPT2, COM1..COM4.
bool isShortPortType(const QString& type);

}  // namespace qz
