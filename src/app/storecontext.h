#pragma once
// The store context: everything a running store has, owned by main() (or a
// test) and handed to what uses it. The layers below see only their part:
// CoreContext (settings, paths, settings store, logs, print system, operator
// UI), DataContext (+ databases, dialect, start values). This adds the
// application's pieces: the start hooks, the order module's database access
// with its print dispatch, and the --init steps.
// Loop-only.
#include <vector>

#include "core/starthooks.h"
#include "app/storeinit.h"
#include "data/datacontext.h"
#include "orders/orderdb.h"

namespace qz {

struct StoreContext : DataContext {
  StartHooks startHooks;
  OrderDb orders{*this};
  // --init: the steps each subsystem adds (database, printers ...).
  std::vector<InitStep> initSteps;
};

}  // namespace qz
