/*
 * Helpers shared by the fuzz targets: one offscreen Qt application made on demand, one scratch
 * directory for the process, and a check that aborts on a broken invariant.
 */
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "targets.h"

namespace qzfuzz {

// argc and argv are static because the application keeps using them after this call; a second call
// returns at once.
void ensureApp() {
  static int argc = 1;
  static char name[] = "qzfuzz";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv);
}

QString scratchDir() {
  // tmpfs when there is one: the targets write a file per input.
  static QTemporaryDir* dir = [] {
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return new QTemporaryDir(base + QStringLiteral("/qzfuzz-XXXXXX"));
  }();
  return dir->path();
}

// Aborting makes the fuzzer record the current input as a crash.
void check(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}

}  // namespace qzfuzz
