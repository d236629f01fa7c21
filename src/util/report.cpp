/*
 * Passes each warning or activity line to the matching UtilReport callable; when that callable is
 * empty, the text goes to stderr as UTF-8.
 */
#include "util/report.h"

#include <cstdio>

namespace qz {

void reportWarning(const UtilReport& report, const QString& text) {
  if (report.warning) report.warning(text);
  else fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void reportActivity(const UtilReport& report, const QString& text) {
  if (report.activity) report.activity(text);
  else fprintf(stderr, "%s\n", text.toUtf8().constData());
}

}  // namespace qz
