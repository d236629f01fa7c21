// Work off the loop: the result comes back on the loop thread, nothing comes
// back for a receiver that is gone, and a loop-only check tells the threads apart.
#ifndef QZ_THREAD_CHECKS
#define QZ_THREAD_CHECKS  // the loop-only check on in this test whatever the build
#endif
#include "util/offloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// One QCoreApplication for the binary, reused if another already exists. Static argc and argv stay
// valid for its lifetime.
QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "offloop_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return a;
}

// Handles events in slices of up to 10 ms until the condition holds or ms run out. It returns the
// condition's final value, so a condition met in the last slice still counts.
bool spinUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return cond();
}

// got != 0 is what shows the result arrived, so the work must return a nonzero value; here it is
// 42.
TEST(OffLoop, ResultArrivesOnTheLoopThread) {
  app();
  QObject receiver;
  std::atomic<bool> workOffLoop{false};
  bool doneOnLoop = false;
  int got = 0;
  qz::runOffLoop(
      &receiver,
      [&] {
        workOffLoop = !qz::onLoopThread();
        return 42;
      },
      [&](int v) {
        doneOnLoop = qz::onLoopThread();
        got = v;
      });
  ASSERT_TRUE(spinUntil([&] { return got != 0; }));
  EXPECT_TRUE(workOffLoop);
  EXPECT_TRUE(doneOnLoop);
  EXPECT_EQ(got, 42);

  bool voidDone = false;
  // The void form: the work returns nothing and the done callback takes no argument.
  qz::runOffLoop(
      &receiver, [] {}, [&] { voidDone = true; });
  EXPECT_TRUE(spinUntil([&] { return voidDone; }));
}

TEST(OffLoop, NothingComesBackForAReceiverThatIsGone) {
  app();
  auto receiver = std::make_unique<QObject>();
  std::atomic<bool> started{false}, release{false}, finished{false};
  bool called = false;
  // The work blocks until release is set, so the receiver is destroyed while the work is still
  // running.
  qz::runOffLoop(
      receiver.get(),
      [&] {
        started = true;
        while (!release) QThread::msleep(1);
        finished = true;
      },
      [&] { called = true; });
  ASSERT_TRUE(spinUntil([&] { return started.load(); }));
  // Destroyed after the work has started and before it ends.
  receiver.reset();
  release = true;
  ASSERT_TRUE(spinUntil([&] { return finished.load(); }));
  // Gives any queued delivery 20 chances to run before checking that nothing arrived.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(called);
}

TEST(OffLoopDeathTest, LoopOnlyCallOnAnotherThreadAborts) {
  app();
  QZ_ASSERT_LOOP_THREAD();  // on the loop: passes
  // The threadsafe style runs the death statement in a fresh process, which this statement needs
  // because it starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread t([] { QZ_ASSERT_LOOP_THREAD(); });
        t.join();
      },
      "is loop-only but ran on another thread");
}

}  // namespace
