/*
 * Tests ReadINI and WriteINI on Windows-style INI files in CP950, then commitDurably and
 * syncFolder. Files are written byte for byte and read back raw, so line ends, comments and odd
 * bytes are all checked exactly.
 */
#include <gtest/gtest.h>

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "util/cp950.h"
#include "util/durablefile.h"
#include "util/ini.h"

using namespace qz;

namespace {
// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The ASSERT inside this void helper only leaves the helper; the calling test goes on.
void writeAll(const QString& path, const QByteArray& b) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(b);
}
}  // namespace

// Section and key names match without regard to case. Values come back trimmed, with surrounding
// quotes removed. A 300-character value is cut to 255. A missing key or a missing file gives an
// empty string.
TEST(Ini, ReadsWindowsStyleFiles) {
  QTemporaryDir dir;
  const QString ini = dir.path() + QStringLiteral("/T.INI");
  writeAll(ini, toCp950(QStringLiteral("; comment\r\n[Param]\r\nPortNo = 3502 \r\nName=許功蓋餐\r\nQuoted=\"a b\"\r\n"
                                       "Long=") +
                        QString(300, 'x') + QStringLiteral("\r\n[Other]\r\nPortNo=1\r\n")));
  EXPECT_EQ(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3502"));
  EXPECT_EQ(ReadINI(ini, QStringLiteral("param"), QStringLiteral("name")), QStringLiteral("許功蓋餐"));
  EXPECT_EQ(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("Quoted")), QStringLiteral("a b"));
  EXPECT_EQ(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("Long")).size(), 255);
  EXPECT_EQ(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("Missing")), QString());
  EXPECT_EQ(ReadINI(ini, QStringLiteral("Other"), QStringLiteral("PortNo")), QStringLiteral("1"));
  EXPECT_EQ(ReadINI(dir.path() + QStringLiteral("/none.ini"), QStringLiteral("A"), QStringLiteral("B")), QString());
  // The [Other] section holds one key, so its map has size 1.
  EXPECT_EQ(ReadINISection(ini, QStringLiteral("other")).size(), 1);
}

TEST(Ini, WriteReplacesOnlyTheValueAndKeepsBig5Bytes) {
  QTemporaryDir dir;
  const QString ini = dir.path() + QStringLiteral("/T.INI");
  writeAll(ini, toCp950(QStringLiteral("; 保留\r\n[PARAM]\r\nA=1\r\n; note\r\nB=2\r\n\r\n[ECHO]\r\nX=y\r\n")));
  // The existing B line is rewritten using the key as passed, lowercase "b", and the comment lines
  // around it stay in place.
  ASSERT_TRUE(WriteINI(ini, QStringLiteral("param"), QStringLiteral("b"), QStringLiteral("許功蓋餐\\")));
  // A new key goes after the section's last key, before the blank line.
  ASSERT_TRUE(WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("C"), QStringLiteral("3")));
  // A section that does not exist is appended at the end of the file.
  ASSERT_TRUE(WriteINI(ini, QStringLiteral("NEW"), QStringLiteral("K"), QStringLiteral("v")));
  const QByteArray bytes = readAll(ini);
  EXPECT_EQ(fromCp950(bytes),
            QStringLiteral("; 保留\r\n[PARAM]\r\nA=1\r\n; note\r\nb=許功蓋餐\\\r\nC=3\r\n\r\n[ECHO]\r\nX=y\r\n"
                           "[NEW]\r\nK=v\r\n"));
  // Checks a fixed byte sequence in the raw file, not just the decoded text.
  EXPECT_TRUE(bytes.contains(QByteArray::fromHex("b35ca55cbb5cc05c5c")));
  EXPECT_EQ(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("B")), QStringLiteral("許功蓋餐\\"));

  const QString fresh = dir.path() + QStringLiteral("/NEW.INI");
  // A file that does not exist is created holding only the section and the key, with an empty
  // value.
  ASSERT_TRUE(WriteINI(fresh, QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), QString()));
  EXPECT_EQ(readAll(fresh), QByteArray("[PARAM]\r\nShutDownTime=\r\n"));
  // A folder that does not exist makes the write fail.
  EXPECT_FALSE(WriteINI(dir.path() + QStringLiteral("/no/such/dir/X.INI"), QStringLiteral("A"), QStringLiteral("B"),
                        QStringLiteral("C")));

  // Bytes that are no CP950 text (8E F2, a lone lead byte) stay as they were in the lines not written.
  const QString odd = dir.path() + QStringLiteral("/ODD.INI");
  // The input mixes LF, CRLF and a lone CR, and ends with no line break. The expected output turns
  // every break, the lone CR included, into CRLF, adds one at the end and changes only APID.
  writeAll(odd, QByteArray("[ECHO]\nX=\x8e\xf2\n[PARAM]\r\nAPID=DO35\rY=\xb3"));
  ASSERT_TRUE(WriteINI(odd, QStringLiteral("PARAM"), QStringLiteral("APID"), QStringLiteral("DO36")));
  EXPECT_EQ(readAll(odd), QByteArray("[ECHO]\r\nX=\x8e\xf2\r\n[PARAM]\r\nAPID=DO36\r\nY=\xb3\r\n"));
}

// A file replaced durably: the new contents under the old name, no temporary
// file left beside it; a folder that does not exist is a failure.
TEST(DurableFile, CommitReplacesTheFileAndLeavesNothingBeside) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/settings.ini");
  // The file is written twice, so the second commit replaces an existing file.
  for (const QByteArray& contents : {QByteArray("first\n"), QByteArray("second\n")}) {
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
    EXPECT_TRUE(qz::commitDurably(f));
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), contents);
  }
  // Hidden files are listed too, so a temporary file left beside the target would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});
  QSaveFile missing(dir.path() + QStringLiteral("/no/such/folder/x.ini"));
  // The open result is ignored; the commit itself must then report the failure.
  missing.open(QIODevice::WriteOnly);
  EXPECT_FALSE(qz::commitDurably(missing));
  // Flushing an existing folder succeeds, and a folder that does not exist fails.
  EXPECT_TRUE(qz::syncFolder(dir.path()));
  EXPECT_FALSE(qz::syncFolder(dir.path() + QStringLiteral("/no")));
}
