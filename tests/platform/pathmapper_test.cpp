#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/pathmapper.h"
#include "support/testsupport.h"

using namespace qz;

namespace {
class PathMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = QDir(tmp.path()).canonicalPath();
    QDir().mkpath(root + QStringLiteral("/C/DO35/EXE"));
    QDir().mkpath(root + QStringLiteral("/C/DO35/Dat/Menu"));
    QFile f(root + QStringLiteral("/C/DO35/Dat/Menu/Item.Txt"));
    f.open(QIODevice::WriteOnly);
    pm = PathMapper(root, QStringLiteral("STORE01"));
  }
  QTemporaryDir tmp;
  QString root;
  PathMapper pm;
};
}  // namespace

TEST_F(PathMapperTest, MapsWindowsPathsUnderTheRoot) {
  const struct {
    const char* win;
    const char* local;
  } cases[] = {
      {"C:\\DO35\\DAT\\MENU\\ITEM.TXT", "/C/DO35/Dat/Menu/Item.Txt"},  // existing names match any case
      {"c:/do35/dat/menu/item.txt", "/C/DO35/Dat/Menu/Item.Txt"},
      {"C:\\DO35\\DAT\\New\\Sub.TXT", "/C/DO35/Dat/New/Sub.TXT"},  // new names keep their case
      {"D:\\X.TXT", "/D/X.TXT"},
      {"\\DO35\\EXE", "/C/DO35/EXE"},
      {"LOG\\QZ.LOG", "/C/DO35/EXE/LOG/QZ.LOG"},  // relative to the program directory
      {"..\\DAT\\MENU", "/C/DO35/Dat/Menu"},
      {"\\\\STORE01\\DO35\\DAT\\MENU", "/C/DO35/Dat/Menu"},  // this computer's share
      {"\\\\localhost\\DO35\\x", "/C/DO35/x"},
      {"\\\\127.0.0.1\\DO35\\x", "/C/DO35/x"},
      {"\\\\HQ-SERVER\\Share\\a\\b.txt", "/UNC/HQ-SERVER/Share/a/b.txt"},
      {"C:\\DO35\\.\\EXE\\..\\EXE", "/C/DO35/EXE"},
  };
  for (const auto& c : cases) {
    QString local;
    ASSERT_TRUE(pm.toLocal(QString::fromLatin1(c.win), &local)) << c.win;
    EXPECT_EQ(local, root + QString::fromLatin1(c.local)) << c.win;
  }
  EXPECT_EQ(pm.programDir(), root + QStringLiteral("/C/DO35/EXE"));
  EXPECT_EQ(pm.programDirWin(), QStringLiteral("C:\\DO35\\EXE"));
  EXPECT_EQ(pm.toWindows(root + QStringLiteral("/C/DO35/Dat/Menu/Item.Txt")),
            QStringLiteral("C:\\DO35\\Dat\\Menu\\Item.Txt"));
  EXPECT_EQ(pm.toWindows(root + QStringLiteral("/UNC/HQ/S/x")), QStringLiteral("\\\\HQ\\S\\x"));
  EXPECT_EQ(pm.toWindows(QStringLiteral("/etc/passwd")), QString());
}

TEST_F(PathMapperTest, RefusesPathsThatLeaveTheRoot) {
  const char* const refused[] = {
      "..\\..\\..\\etc\\passwd",
      "/etc/passwd",
      "C:\\..\\etc\\passwd",
      "C:\\DO35\\..\\..\\x",
      "\\\\STORE01\\DO35\\..\\..\\x",
      "\\\\HQ\\S\\..\\..\\x",
      "\\\\HQ",
      "../../../../etc/passwd",
  };
  for (const char* p : refused) {
    QString local = QStringLiteral("unchanged");
    EXPECT_FALSE(pm.toLocal(QString::fromLatin1(p), &local)) << p << " -> " << local.toStdString();
    EXPECT_EQ(pm.local(QString::fromLatin1(p)), QString()) << p;
  }
  EXPECT_FALSE(PathMapper().toLocal(QStringLiteral("C:\\X"), nullptr));
}

TEST_F(PathMapperTest, MatchEntryPrefersTheExactName) {
  QFile a(root + QStringLiteral("/C/DO35/EXE/abc.txt")), b(root + QStringLiteral("/C/DO35/EXE/ABC.txt"));
  a.open(QIODevice::WriteOnly);
  b.open(QIODevice::WriteOnly);
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("ABC.txt")),
            QStringLiteral("ABC.txt"));
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("abc.txt")),
            QStringLiteral("abc.txt"));
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("none")),
            QStringLiteral("none"));
}
