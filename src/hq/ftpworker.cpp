#include "hq/ftpworker.h"

namespace qz::hq {

FtpWorker::FtpWorker(QObject* parent) : QObject(parent) {
  thread_ = std::thread([this] { run(); });
}

FtpWorker::~FtpWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  cancel_ = true;
  cv_.notify_all();
  thread_.join();
}

void FtpWorker::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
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
  std::lock_guard<std::mutex> lock(mutex_);
  return int(jobs_.size()) + running_;
}

void FtpWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job(cancel_);
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
}

}  // namespace qz::hq
