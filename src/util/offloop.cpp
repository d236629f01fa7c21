#include "util/offloop.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qz {

void setBackgroundPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  const int now = getpriority(PRIO_PROCESS, tid);
  if (now < 5) setpriority(PRIO_PROCESS, tid, 5);
}

}  // namespace qz

namespace qz::detail {

void assertLoopThread(const char* function) {
  if (onLoopThread()) return;
  std::fprintf(stderr, "qz: %s is loop-only but ran on another thread\n", function);
  std::abort();
}

void startOffLoop(std::function<void()> job) {
  // Calls that wait (a child process, a printing-system query) may block a
  // thread for long: the pool grows past the core count instead of queueing
  // behind them.
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool->maxThreadCount() < 16) pool->setMaxThreadCount(16);
  pool->start(std::move(job));
}

void postToLoop(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

}  // namespace qz::detail
