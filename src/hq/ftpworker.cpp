/*
 * Runs queued jobs one at a time on a single std::thread. post() appends under the mutex and wakes
 * the thread, run() pops from the front and counts the running job, and the destructor stops the
 * loop and joins the thread.
 */
#include "hq/ftpworker.h"

namespace qz::hq {

FtpWorker::FtpWorker(QObject* parent) : QObject(parent) {
  thread_ = std::thread([this] { run(); });
}

FtpWorker::~FtpWorker() {
  {
    MutexLock lock(&mutex_);
    stop_ = true;
    jobs_.clear();
  }
  // Set outside the lock so the running job can notice it and return early; join() then waits for
  // that job to finish.
  cancel_ = true;
  cv_.notifyAll();
  thread_.join();
}

void FtpWorker::post(Job job) {
  {
    MutexLock lock(&mutex_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notifyOne();
}

void FtpWorker::toOwner(std::function<void()> fn) {
  QPointer<FtpWorker> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, fn = std::move(fn)] {
        if (self) fn();
      },
      Qt::QueuedConnection);
}

int FtpWorker::pending() const {
  MutexLock lock(&mutex_);
  return int(jobs_.size()) + running_;
}

void FtpWorker::run() {
  for (;;) {
    Job job;
    {
      MutexLock lock(&mutex_);
      while (!stop_ && jobs_.empty()) cv_.wait(&mutex_);
      // Stopping wins over any job still queued.
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job(cancel_);
    MutexLock lock(&mutex_);
    --running_;
  }
}

}  // namespace qz::hq
