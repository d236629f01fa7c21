#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/settingsstore.h"
#include "support/testsupport.h"

using namespace qz;

TEST(SettingsStore, RoundTripsAnyTextCaseInsensitively) {
  QTemporaryDir tmp;
  const QString file = settingsFileFor(tmp.path(), QStringLiteral("pos"));
  EXPECT_EQ(file, tmp.path() + QStringLiteral("/settings/pos.ini"));
  {
    SettingsStore st(file);
    EXPECT_EQ(st.get(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                     QStringLiteral("4729")),
              QStringLiteral("4729"));
    ASSERT_TRUE(st.set(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                       QStringLiteral("許功蓋餐")));
    ASSERT_TRUE(
        st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("a=b[c]"), QStringLiteral("x\\y\r\nz=;")));
    ASSERT_TRUE(st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("[odd"), QStringLiteral("]")));
    ASSERT_TRUE(st.set(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate"), QString()));
    ASSERT_TRUE(st.set(QStringLiteral("QZ3"), QStringLiteral("kp"), QStringLiteral("OPrinter"), QStringLiteral("P1")));
  }
  EXPECT_EQ(
      QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
      QFile::Permissions());
  SettingsStore st(file);
  EXPECT_EQ(st.get(QStringLiteral("DUNM"), QStringLiteral("qzrazizazu"), QStringLiteral("loginpwd")),
            QStringLiteral("許功蓋餐"));
  EXPECT_EQ(st.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("a=b[c]")),
            QStringLiteral("x\\y\r\nz=;"));
  EXPECT_EQ(st.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("[odd")), QStringLiteral("]"));
  EXPECT_TRUE(st.contains(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate")));
  EXPECT_EQ(st.entries(QStringLiteral("qz3")).size(), 3);
  EXPECT_EQ(st.entries().size(), 5);
  ASSERT_TRUE(st.remove(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("OPRINTER")));
  EXPECT_EQ(SettingsStore(file).entries().size(), 4);
  EXPECT_FALSE(SettingsStore().set(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")));
}
