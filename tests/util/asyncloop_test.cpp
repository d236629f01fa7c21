// forEachAsync: order, early end, steps that answer at once or later, and
// nothing kept alive once the walk is over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "support/testsupport.h"
#include "util/asyncloop.h"

using namespace qz;

namespace {

QList<int> upTo(int n) {
  QList<int> l;
  for (int i = 0; i < n; ++i) l << i;
  return l;
}

}  // namespace

TEST(AsyncLoop, StepsAnsweringAtOnceRunInOrderWithoutRecursion) {
  // Deep enough that a recursive walk would run out of stack.
  const QList<int> items = upTo(1'000'000);
  qint64 sum = 0;
  int last = -1, dones = 0;
  bool ordered = true;
  forEachAsync<int>(
      items,
      [&](const int& v, std::function<void(bool)> next) {
        ordered = ordered && v == last + 1;
        last = v;
        sum += v;
        next(true);
        next(true);  // a second call is ignored
      },
      [&] { ++dones; });
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, 999'999);
  EXPECT_EQ(sum, 999'999LL * 1'000'000 / 2);
  EXPECT_EQ(dones, 1);
}

TEST(AsyncLoop, LaterStepsEarlyEndAndEmptyList) {
  qztest::ensureApp();
  struct Case {
    int items, stopAt;  // stopAt < 0: never
    QList<int> seen;
  };
  const QList<Case> cases{
      {5, -1, {0, 1, 2, 3, 4}},
      {5, 2, {0, 1, 2}},
      {0, -1, {}},
  };
  for (const Case& c : cases) {
    QList<int> seen;
    int dones = 0;
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> alive = marker;
    forEachAsync<int>(
        upTo(c.items),
        [&seen, &c, marker](const int& v, std::function<void(bool)> next) {
          seen << v;
          QTimer::singleShot(1, [next, v, &c] { next(v != c.stopAt); });
        },
        [&dones] { ++dones; });
    marker.reset();
    ASSERT_TRUE(qztest::spinUntil([&] { return dones > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(dones, 1);
    EXPECT_TRUE(alive.expired());  // the step and all it held are gone
  }
}
