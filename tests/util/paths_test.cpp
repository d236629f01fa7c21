/*
 * Table-driven checks of path splitting on both "\\" and "/", the trailing-character helper, and
 * the existence and time helpers on a temporary folder.
 */
#include <gtest/gtest.h>

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "util/paths.h"

using namespace qz;

// The path never keeps its trailing separator. A trailing separator leaves an empty name and the
// whole input as the name without extension. The extension is only the text after the last dot, so
// "c.tar.gz" gives "gz". "NAME." gives an empty extension and drops the dot.
TEST(Paths, Splitting) {
  const struct {
    const char* in;
    const char* path;
    const char* name;
    const char* noExt;
    const char* ext;
  } cases[] = {
      {"C:\\DO35\\DAT\\X.TXT", "C:\\DO35\\DAT", "X.TXT", "C:\\DO35\\DAT\\X", "TXT"},
      {"a/b/c.tar.gz", "a/b", "c.tar.gz", "a/b/c.tar", "gz"},
      {"MENU.TXT", "", "MENU.TXT", "MENU", "TXT"},
      {"\\X.TXT", "", "\\X.TXT", "\\X", "TXT"},  // the only separator leads
      {"C:\\DIR\\", "C:\\DIR", "", "C:\\DIR\\", ""},
      {"NAME.", "", "NAME.", "NAME", ""},
      {"noext", "", "noext", "noext", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const QString in = QString::fromLatin1(c.in);
    EXPECT_EQ(GetPath(in), QString::fromLatin1(c.path)) << c.in;
    EXPECT_EQ(GetFileName(in), QString::fromLatin1(c.name)) << c.in;
    EXPECT_EQ(GetFileNameNoExt(in), QString::fromLatin1(c.noExt)) << c.in;
    EXPECT_EQ(GetFileExt(in), QString::fromLatin1(c.ext)) << c.in;
  }
  // Big5 characters in the name are kept as they are.
  EXPECT_EQ(GetFileName(QStringLiteral("C:\\餐\\許功.TXT")), QStringLiteral("許功.TXT"));
  // An empty string stays empty, and a trailing character that is already there is not doubled.
  EXPECT_EQ(AddTrailingChar(QString(), '\\'), QString());
  EXPECT_EQ(AddTrailingChar(QStringLiteral("C:\\DO35"), '\\'), QStringLiteral("C:\\DO35\\"));
  EXPECT_EQ(AddTrailingChar(QStringLiteral("C:\\DO35\\"), '\\'), QStringLiteral("C:\\DO35\\"));
}

TEST(Paths, ExistenceAndTimes) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/a.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  EXPECT_TRUE(FileExists(file));
  // FileExists is false for a folder, for a missing file and for an empty path; DirExists mirrors
  // this.
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path() + QStringLiteral("/missing")));
  EXPECT_FALSE(FileExists(QString()));
  EXPECT_TRUE(DirExists(dir.path()));
  EXPECT_FALSE(DirExists(file));
  EXPECT_FALSE(DirExists(QString()));

  const QDateTime when(QDate(2023, 6, 1), QTime(12, 0, 0));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The modification time is set to a whole second, so it compares exactly with what is read back.
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  f.close();
  FileTimes t;
  // Only the written time is compared exactly; the created and accessed times only have to be
  // valid.
  ASSERT_TRUE(GetFileTimes(file, &t));
  EXPECT_EQ(t.written, when);
  EXPECT_TRUE(t.created.isValid());
  EXPECT_TRUE(t.accessed.isValid());
  // A missing file returns false.
  EXPECT_FALSE(GetFileTimes(dir.path() + QStringLiteral("/missing"), &t));
}
