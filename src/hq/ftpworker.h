#pragma once
// One worker thread for the headquarters transfers: jobs run one at a time in
// the order given, never on the event loop, and each outcome is handed back
// on the event-loop thread (nothing is delivered once the worker is gone).
// Thread-safe: post() may be called from any thread; done runs on the
// thread that owns the worker.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "util/mutex.h"

namespace qz::hq {

class FtpWorker : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<void(const std::atomic<bool>& cancel)>;

  explicit FtpWorker(QObject* parent = nullptr);
  // Cancels the running job, drops the queued ones and joins the thread.
  ~FtpWorker() override;

  void post(Job job) QZ_EXCLUDES(mutex_);

  // Runs work on the worker and done(result) back on the owner's thread.
  template <typename R>
  void submit(std::function<R(const std::atomic<bool>&)> work, std::function<void(R)> done) {
    QPointer<FtpWorker> self(this);
    post([self, work = std::move(work), done = std::move(done)](const std::atomic<bool>& cancel) mutable {
      auto result = std::make_shared<R>(work(cancel));
      if (!self) return;
      QMetaObject::invokeMethod(
          self.data(),
          [self, result, done = std::move(done)] {
            if (self) done(std::move(*result));
          },
          Qt::QueuedConnection);
    });
  }

  // Runs fn on the owner's thread (progress reports from a job).
  void toOwner(std::function<void()> fn);

  // Jobs queued or running.
  int pending() const QZ_EXCLUDES(mutex_);

 private:
  void run() QZ_EXCLUDES(mutex_);
  mutable Mutex mutex_;
  CondVar cv_;
  std::deque<Job> jobs_ QZ_GUARDED_BY(mutex_);
  int running_ QZ_GUARDED_BY(mutex_) = 0;
  bool stop_ QZ_GUARDED_BY(mutex_) = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace qz::hq
