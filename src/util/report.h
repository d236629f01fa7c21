#pragma once
// The shared helpers sit below the logs and the operator UI, so they report
// through these hooks. The core points them at its log writers and UI when
// the UI is set; until then warnings and log lines go to standard error.
#include <QString>
#include <functional>

namespace qz {

struct UtilReport {
  // A warning box for the operator (headless: written to the activity log).
  std::function<void(const QString& text)> warning;
  // One line for the activity log.
  std::function<void(const QString& text)> activity;
};

UtilReport& utilReport();
void reportWarning(const QString& text);
void reportActivity(const QString& text);

}  // namespace qz
