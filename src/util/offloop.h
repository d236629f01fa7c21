#pragma once
// Work that would block the event loop (a child process waited for, a
// printing-system query, a long file operation) runs through runOffLoop: on a
// pool thread, its outcome handed back to the loop thread, where done runs
// unless context has been destroyed by then. Loop-only entry points check
// their thread with QZ_ASSERT_LOOP_THREAD.
// Thread-safe.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qz {

// True on the thread of the application's event loop (and when there is no
// application object, as in a plain unit test).
inline bool onLoopThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// Aborts with the caller's name when a loop-only function runs on another
// thread. On in debug builds and where QZ_THREAD_CHECKS is defined (the
// sanitizer build); a no-op otherwise.
#if !defined(NDEBUG) || defined(QZ_THREAD_CHECKS)
#define QZ_ASSERT_LOOP_THREAD() ::qz::detail::assertLoopThread(static_cast<const char*>(__func__))
#else
#define QZ_ASSERT_LOOP_THREAD() static_cast<void>(0)
#endif

// Lowers the calling thread's scheduling priority (nice +5 on Linux, where
// it is per thread), so that on a busy machine the event loop is served
// before long-running workers (slip rasterising, spool writes).
void setBackgroundPriority();

namespace detail {
void assertLoopThread(const char* function);
// Starts job on the pool shared by every off-loop call.
void startOffLoop(std::function<void()> job);
// Queues f to the loop thread.
void postToLoop(std::function<void()> f);
}  // namespace detail

// Runs work() off the loop; done(result) follows on the loop thread while
// context lives. work must not touch loop-only objects.
template <typename Work, typename Done>
void runOffLoop(QObject* context, Work work, Done done) {
  QPointer<QObject> guard(context);
  detail::startOffLoop([guard, work = std::move(work), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      detail::postToLoop([guard, done = std::move(done)]() mutable {
        if (guard) done();
      });
    } else {
      auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
      detail::postToLoop([guard, done = std::move(done), result]() mutable {
        if (guard) done(std::move(*result));
      });
    }
  });
}

}  // namespace qz
