#pragma once
// The store context, core part: what a running store has below its
// databases (shared settings, path mapper, settings store, logs, print system
// and the operator UI). main() owns one (as part of the app's StoreContext); a
// test builds its own. Nothing reaches these pieces through globals: whatever
// uses one is handed the context or the piece.
// Loop-only as a whole; Logs may also be written from workers.
#include <QString>

#include "core/logs.h"
#include "core/metrics.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "platform/settingsstore.h"
#include "util/globals.h"

namespace qz {

class OperatorUi;

struct CoreContext {
  CoreContext() = default;
  CoreContext(const CoreContext&) = delete;
  CoreContext& operator=(const CoreContext&) = delete;

  GlobalSettings globals;
  PathMapper paths;
  SettingsStore settings;
  Logs logs;
  PrintSystem print;
  // Figures for monitoring (the metrics listener, the service manager's status).
  Metrics metrics;

  // The operator UI (owned by main() or the test); rows and boxes go there.
  OperatorUi* ui() const { return logs.ui(); }
  void setUi(OperatorUi* ui) { logs.setUi(ui); }
  // The store under root: the path mapper and the effective user's settings store.
  void setRoot(const QString& root, const QString& computerName, const QString& userName) {
    paths = PathMapper(root, computerName);
    settings = SettingsStore(settingsFileFor(root, userName));
  }
};

}  // namespace qz
