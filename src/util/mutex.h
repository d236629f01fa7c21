#pragma once
// A mutex that clang's thread-safety analysis can follow. Members name the
// mutex that guards them (QZ_GUARDED_BY), functions the one they need held
// (QZ_REQUIRES) or must not hold (QZ_EXCLUDES); a clang build
// (-Wthread-safety, an error there) refuses code that reads or writes a
// guarded member without its mutex. Other compilers ignore the annotations.
//
//   class Counter {
//     void add() QZ_EXCLUDES(mu_) { MutexLock l(&mu_); ++n_; }
//     Mutex mu_;
//     int n_ QZ_GUARDED_BY(mu_) = 0;
//   };
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QZ_TSA(x) __attribute__((x))
#else
#define QZ_TSA(x)
#endif
#define QZ_CAPABILITY(x) QZ_TSA(capability(x))
#define QZ_SCOPED_CAPABILITY QZ_TSA(scoped_lockable)
#define QZ_GUARDED_BY(x) QZ_TSA(guarded_by(x))
#define QZ_PT_GUARDED_BY(x) QZ_TSA(pt_guarded_by(x))
#define QZ_REQUIRES(...) QZ_TSA(requires_capability(__VA_ARGS__))
#define QZ_EXCLUDES(...) QZ_TSA(locks_excluded(__VA_ARGS__))
#define QZ_ACQUIRE(...) QZ_TSA(acquire_capability(__VA_ARGS__))
#define QZ_RELEASE(...) QZ_TSA(release_capability(__VA_ARGS__))
#define QZ_RETURN_CAPABILITY(x) QZ_TSA(lock_returned(x))
#define QZ_NO_THREAD_SAFETY_ANALYSIS QZ_TSA(no_thread_safety_analysis)

namespace qz {

class QZ_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() QZ_ACQUIRE() { m_.lock(); }
  void unlock() QZ_RELEASE() { m_.unlock(); }

 private:
  friend class CondVar;
  std::mutex m_;
};

// Holds a Mutex for its scope; unlock()/lock() let go of it for a stretch.
class QZ_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* m) QZ_ACQUIRE(m) : m_(m) { m_->lock(); }
  ~MutexLock() QZ_RELEASE() {
    if (held_) m_->unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  void unlock() QZ_RELEASE() {
    m_->unlock();
    held_ = false;
  }
  void lock() QZ_ACQUIRE() {
    m_->lock();
    held_ = true;
  }

 private:
  Mutex* m_;
  bool held_ = true;
};

// A condition variable over a Mutex the caller holds. Wait in a loop over
// the condition, in the function that holds the mutex (a predicate lambda
// would hide the held mutex from the analysis):
//   while (!ready_) cv_.wait(&mu_);
class CondVar {
 public:
  void wait(Mutex* m) QZ_REQUIRES(m) {
    std::unique_lock<std::mutex> l(m->m_, std::adopt_lock);
    cv_.wait(l);
    l.release();
  }
  // False when the time ran out first.
  bool waitFor(Mutex* m, std::chrono::milliseconds d) QZ_REQUIRES(m) {
    std::unique_lock<std::mutex> l(m->m_, std::adopt_lock);
    const bool woken = cv_.wait_for(l, d) == std::cv_status::no_timeout;
    l.release();
    return woken;
  }
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace qz
