/*
 * Exercises the platform helpers. The host and user names must match what the OS reports. An
 * instance lock has one holder per name in a folder; a refusal because another holder has it
 * leaves error() empty, while a failure to open the file sets it, and a link at the lock's path is
 * refused. becomeOwnerOf must report no user switch for folders that need none.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QFile>

#include <QTemporaryDir>

#include "platform/system.h"
#include "support/testsupport.h"

using namespace qz;

TEST(System, MachineNames) {
  char host[256] = {0};
  // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if the
  // name is cut short.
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
    // The same name in the same folder is refused while first still holds it, but a different name
    // succeeds.
    EXPECT_FALSE(second.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
    InstanceLock other;
    EXPECT_TRUE(other.acquire(dir.path(), QStringLiteral("Other")));
  }
  InstanceLock again;
  EXPECT_TRUE(again.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
  EXPECT_FALSE(InstanceLock().acquire(dir.path() + QStringLiteral("/missing"), QStringLiteral("x")));
}

TEST(System, InstanceLockTellsAFileItCannotOpenFromAHeldLock) {
  QTemporaryDir dir;
  InstanceLock first;
  ASSERT_TRUE(first.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
  EXPECT_TRUE(first.error().isEmpty());
  InstanceLock held;
  EXPECT_FALSE(held.acquire(dir.path(), QStringLiteral("QZRAzizAzu")));
  EXPECT_TRUE(held.error().isEmpty());  // another process holds it: no error
  InstanceLock missing;
  EXPECT_FALSE(missing.acquire(dir.path() + QStringLiteral("/missing"), QStringLiteral("x")));
  EXPECT_TRUE(missing.error().startsWith(QStringLiteral("cannot open the lock file ")))
      << missing.error().toStdString();
  // A link at the lock's name is not followed.
  ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/elsewhere"), dir.path() + QStringLiteral("/Linked.lock")));
  InstanceLock linked;
  EXPECT_FALSE(linked.acquire(dir.path(), QStringLiteral("Linked")));
  EXPECT_FALSE(linked.error().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/elsewhere")));
}

TEST(System, BecomingTheOwnerChangesNothingWhereNoSwitchIsDue) {
  // This process's own folder, a missing one (--init makes it) and a
  // root-owned one: no switch, whoever runs the test.
  QTemporaryDir dir;
  for (const QString& d : {dir.path(), dir.path() + QStringLiteral("/missing"), QStringLiteral("/")}) {
    QString name = QStringLiteral("x");
    // Success with the out-parameter cleared means no user to switch to.
    ASSERT_TRUE(becomeOwnerOf(d, &name)) << d.toStdString();
    EXPECT_TRUE(name.isEmpty());
  }
  // The effective user is the same after all three calls.
  EXPECT_EQ(GetUserNameText(), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
}
