/*
 * Tests PathMapper, which maps Windows-style paths (drive letters, rooted, relative and UNC) onto
 * a local tree under a root folder and refuses any path that would end outside that tree. The
 * fixture builds a small tree whose on-disk names mix case, so matching of existing entries
 * regardless of case can be checked against names kept as spelled. The tests cover forward
 * mapping, the way back with toWindows, the choice between entries differing only in case, and the
 * directory-plus-name form used with names supplied by another party.
 */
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
    // Every expected path below is built on this resolved form of the temporary folder, so it
    // compares equal string for string.
    root = QDir(tmp.path()).canonicalPath();
    // EXE is upper case on disk while Dat and Menu are mixed case; the cases spell them in other
    // cases to prove existing names are found.
    QDir().mkpath(root + QStringLiteral("/C/DO35/EXE"));
    QDir().mkpath(root + QStringLiteral("/C/DO35/Dat/Menu"));
    QFile f(root + QStringLiteral("/C/DO35/Dat/Menu/Item.Txt"));
    // Opening for writing creates Item.Txt empty; only its existence matters.
    f.open(QIODevice::WriteOnly);
    // STORE01 is the name the cases treat as this computer, so a UNC path to it maps to the C
    // drive rather than under UNC.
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
  // Example: "..\\DAT\\MENU" starts at the program directory C:\\DO35\\EXE, climbs to DO35, then
  // matches the existing Dat/Menu.
  for (const auto& c : cases) {
    QString local;
    // ASSERT stops at the first refused mapping, because comparing its output would only add
    // noise.
    ASSERT_TRUE(pm.toLocal(QString::fromLatin1(c.win), &local)) << c.win;
    EXPECT_EQ(local, root + QString::fromLatin1(c.local)) << c.win;
  }
  EXPECT_EQ(pm.programDir(), root + QStringLiteral("/C/DO35/EXE"));
  EXPECT_EQ(pm.programDirWin(), QStringLiteral("C:\\DO35\\EXE"));
  // The way back keeps the case found on disk, not the case of the input.
  EXPECT_EQ(pm.toWindows(root + QStringLiteral("/C/DO35/Dat/Menu/Item.Txt")),
            QStringLiteral("C:\\DO35\\Dat\\Menu\\Item.Txt"));
  // The /UNC/ prefix turns back into a leading double backslash with host and share.
  EXPECT_EQ(pm.toWindows(root + QStringLiteral("/UNC/HQ/S/x")), QStringLiteral("\\\\HQ\\S\\x"));
  // A path outside the root has no Windows form and yields an empty string.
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
      // The host and share parts of a UNC path are names, never steps.
      "\\\\..\\..\\x.txt",
      "\\\\..\\..\\*.txt",
      "\\\\localhost\\..\\settings\\*.*",
      "\\\\STORE01\\..\\C\\DO35",
      "\\\\.\\C:\\x",
      "\\\\HQ\\..\\x",
      "\\\\HQ\\.\\x",
      "\\\\HQ\\S\\..\\..\\..\\x",
      "C:..\\x",
      "C:x\\..\\..\\y",
  };
  for (const char* p : refused) {
    // The sentinel makes the failure message show anything toLocal wrote before refusing.
    QString local = QStringLiteral("unchanged");
    EXPECT_FALSE(pm.toLocal(QString::fromLatin1(p), &local)) << p << " -> " << local.toStdString();
    EXPECT_EQ(pm.local(QString::fromLatin1(p)), QString()) << p;
  }
  // A mapper built without a root refuses even a plain drive path; the output pointer may be null
  // here.
  EXPECT_FALSE(PathMapper().toLocal(QStringLiteral("C:\\X"), nullptr));
}

TEST_F(PathMapperTest, MatchEntryPrefersTheExactName) {
  // Two files that differ only in case let matchEntry show it picks the exact spelling over a
  // case-insensitive match.
  QFile a(root + QStringLiteral("/C/DO35/EXE/abc.txt")), b(root + QStringLiteral("/C/DO35/EXE/ABC.txt"));
  a.open(QIODevice::WriteOnly);
  b.open(QIODevice::WriteOnly);
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("ABC.txt")),
            QStringLiteral("ABC.txt"));
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("abc.txt")),
            QStringLiteral("abc.txt"));
  // With no entry matching, the requested name comes back as given.
  EXPECT_EQ(PathMapper::matchEntry(root + QStringLiteral("/C/DO35/EXE"), QStringLiteral("none")),
            QStringLiteral("none"));
}

// The directory-and-name forms of FTPGET, FTPPUT and DDMENU go through the same
// confinement: a directory with or without its trailing "\\", the database
// host's DO35 share, and a name that tries to climb out.
TEST_F(PathMapperTest, DirectoryAndNameForms) {
  const struct {
    const char* dir;
    const char* name;
    const char* local;  // nullptr: refused
  } cases[] = {
      {"C:\\DO35\\DAT", "DDMENU.txt", "/C/DO35/Dat/DDMENU.txt"},
      {"C:\\DO35\\DAT\\", "DDMENU_S01.txt", "/C/DO35/Dat/DDMENU_S01.txt"},
      {"\\\\STORE01\\DO35\\DAT", "menu.txt", "/C/DO35/Dat/menu.txt"},
      {"\\\\DBHOST\\DO35\\DAT", "menu.txt", "/UNC/DBHOST/DO35/DAT/menu.txt"},
      {"D:\\DOWN", "UPD1.EXE", "/D/DOWN/UPD1.EXE"},
      {"C:\\DO35\\DAT", "..\\..\\..\\x", nullptr},
      {"C:\\DO35\\DAT", "../../../x", nullptr},
      {"\\\\..\\DO35\\DAT", "menu.txt", nullptr},
      {"\\\\..\\..", "menu.txt", nullptr},
      {"\\\\localhost\\..", "settings", nullptr},
      {"\\\\HQ\\S", "..\\..\\x", nullptr},
      {"/tmp", "x", nullptr},
      {"", "x", nullptr},
  };
  // Names another party gives (an FTP listing) are single names or nothing.
  for (const char* bad : {"", ".", "..", "../x.EXE", "a/b", "a\\b", "UPD/../../x.EXE"})
    EXPECT_FALSE(PathMapper::isPlainName(QString::fromLatin1(bad))) << bad;
  EXPECT_TRUE(PathMapper::isPlainName(QStringLiteral("UPD1.EXE")));
  // Only "." and ".." as whole names are steps, so a name merely starting with dots is plain.
  EXPECT_TRUE(PathMapper::isPlainName(QStringLiteral("..x")));
  for (const auto& c : cases) {
    QString local;
    const bool ok = pm.toLocalIn(QString::fromLatin1(c.dir), QString::fromLatin1(c.name), &local);
    // A refused pair prints whatever was written to local, to show any partial result.
    if (!c.local) {
      EXPECT_FALSE(ok) << c.dir << " + " << c.name << " -> " << local.toStdString();
      continue;
    }
    ASSERT_TRUE(ok) << c.dir << " + " << c.name;
    EXPECT_EQ(local, root + QString::fromLatin1(c.local)) << c.dir << " + " << c.name;
  }
}
