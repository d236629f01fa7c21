#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/system.h"
#include "support/testsupport.h"

using namespace qz;

TEST(System, MachineNames) {
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(GetComputerNameText(), QString::fromLocal8Bit(host));
  EXPECT_FALSE(GetUserNameText().isEmpty());
}

TEST(System, InstanceLockAllowsOneHolder) {
  QTemporaryDir dir;
  {
    InstanceLock first;
    ASSERT_TRUE(first.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
    InstanceLock second;
    EXPECT_FALSE(second.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
    InstanceLock other;
    EXPECT_TRUE(other.acquire(dir.path(), QStringLiteral("Other")));
  }
  InstanceLock again;
  EXPECT_TRUE(again.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
  EXPECT_FALSE(InstanceLock().acquire(dir.path() + QStringLiteral("/missing"), QStringLiteral("x")));
}
