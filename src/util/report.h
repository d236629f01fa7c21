#pragma once
// The shared helpers sit below the logs and the operator UI, so they report
// through a UtilReport handed to them. The logs provide one (Logs::report());
// an empty one sends warnings and log lines to standard error.
// Thread-safe as far as its callables are.
#include <QString>
#include <functional>

namespace qz {

struct UtilReport {
  // A warning box for the operator (headless: written to the activity log).
  std::function<void(const QString& text)> warning;
  // One line for the activity log.
  std::function<void(const QString& text)> activity;
};

void reportWarning(const UtilReport& report, const QString& text);
void reportActivity(const UtilReport& report, const QString& text);

}  // namespace qz
