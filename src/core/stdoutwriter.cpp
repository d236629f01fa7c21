#include "core/stdoutwriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qz {

struct StdoutWriter::State {
  std::mutex m;
  std::condition_variable more, idle;
  std::deque<QByteArray> lines;
  long long dropped = 0;
  bool busy = false;
  bool closing = false;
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
    std::unique_lock<std::mutex> lock(d->m);
    for (;;) {
      d->more.wait(lock, [&d] { return !d->lines.empty() || d->dropped > 0 || d->closing; });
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
      if (d->lines.empty()) d->idle.notify_all();
    }
  }).detach();
}

StdoutWriter::~StdoutWriter() {
  {
    std::lock_guard<std::mutex> lock(d_->m);
    d_->closing = true;
  }
  d_->more.notify_one();
}

void StdoutWriter::write(QByteArray line) {
  {
    std::lock_guard<std::mutex> lock(d_->m);
    if (static_cast<int>(d_->lines.size()) >= kMaxQueued) {
      ++d_->dropped;
      return;
    }
    d_->lines.push_back(std::move(line));
  }
  d_->more.notify_one();
}

void StdoutWriter::drain(int ms) {
  std::unique_lock<std::mutex> lock(d_->m);
  d_->idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return d_->lines.empty() && !d_->busy; });
}

}  // namespace qz
