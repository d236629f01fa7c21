#include "util/report.h"

#include <cstdio>

namespace qz {

UtilReport& utilReport() {
  static UtilReport r;
  return r;
}

void reportWarning(const QString& text) {
  if (utilReport().warning) utilReport().warning(text);
  else fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void reportActivity(const QString& text) {
  if (utilReport().activity) utilReport().activity(text);
  else fprintf(stderr, "%s\n", text.toUtf8().constData());
}

}  // namespace qz
