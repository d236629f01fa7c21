#include "core/stdoutwriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include "util/mutex.h"

namespace qz {

struct StdoutWriter::State {
  Mutex m;
  CondVar more, idle;
  std::deque<QByteArray> lines QZ_GUARDED_BY(m);
  long long dropped QZ_GUARDED_BY(m) = 0;
  bool busy QZ_GUARDED_BY(m) = false;
  bool closing QZ_GUARDED_BY(m) = false;
};

namespace {
// Straight to the descriptor, not through stdio: a write blocked here must not
// hold the stdio lock that the program's exit needs.
void writeAll(const QByteArray& b) {
  const char* p = b.constData();
  size_t left = static_cast<size_t>(b.size());
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or broken: the line is lost
    p += n;
    left -= static_cast<size_t>(n);
  }
}
}  // namespace

// The thread owns the state with the writer: it may still be blocked in a
// write when the writer (or the program) ends.
StdoutWriter::StdoutWriter() : d_(std::make_shared<State>()) {
  std::thread([d = d_] {
    MutexLock lock(&d->m);
    for (;;) {
      while (d->lines.empty() && d->dropped == 0 && !d->closing) d->more.wait(&d->m);
      if (d->lines.empty() && d->dropped == 0) return;  // closing, all written
      std::deque<QByteArray> batch;
      batch.swap(d->lines);
      const long long dropped = d->dropped;
      d->dropped = 0;
      d->busy = true;
      lock.unlock();
      if (dropped > 0)
        writeAll(QByteArray("... ") + QByteArray::number(dropped) +
                 " lines not shown (standard output was not read)\n");
      for (const QByteArray& l : batch) writeAll(l);
      lock.lock();
      d->busy = false;
      if (d->lines.empty()) d->idle.notifyAll();
    }
  }).detach();
}

StdoutWriter::~StdoutWriter() {
  {
    MutexLock lock(&d_->m);
    d_->closing = true;
  }
  d_->more.notifyOne();
}

void StdoutWriter::write(QByteArray line) {
  {
    MutexLock lock(&d_->m);
    if (static_cast<int>(d_->lines.size()) >= kMaxQueued) {
      ++d_->dropped;
      return;
    }
    d_->lines.push_back(std::move(line));
  }
  d_->more.notifyOne();
}

void StdoutWriter::drain(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MutexLock lock(&d_->m);
  while (!d_->lines.empty() || d_->busy) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !d_->idle.waitFor(&d_->m, left)) break;
  }
}

}  // namespace qz
