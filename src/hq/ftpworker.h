#pragma once
// One worker thread for the headquarters transfers: jobs run one at a time in
// the order given, never on the event loop, and each outcome is handed back
// on the event-loop thread (nothing is delivered once the worker is gone).
// Thread-safe: post() may be called from any thread; done runs on the
// thread that owns the worker.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qz::hq {

class FtpWorker : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<void(const std::atomic<bool>& cancel)>;

  explicit FtpWorker(QObject* parent = nullptr);
  // Cancels the running job, drops the queued ones and joins the thread.
  ~FtpWorker() override;

  void post(Job job);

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
  int pending() const;

 private:
  void run();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  int running_ = 0;
  bool stop_ = false;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

}  // namespace qz::hq
