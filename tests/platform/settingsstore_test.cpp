/*
 * Checks SettingsStore, an INI file under a settings folder where each value is addressed by two
 * names that form a section "A\B" plus a key, all matched without regard to case. The first test
 * writes values made of INI syntax characters, reads them back through a second store, and checks
 * owner-only permissions, entry counts and removal. The second test shows each change merged into
 * whatever is on disk, keeping hand edits and comments and leaving no other files. The third test
 * shows hand edits read at the next get, even when the file size is unchanged, and how backslashes
 * typed by hand are read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/settingsstore.h"
#include "support/testsupport.h"

using namespace qz;

TEST(SettingsStore, RoundTripsAnyTextCaseInsensitively) {
  QTemporaryDir tmp;
  // settingsFileFor puts the file at root/settings/<name>.ini.
  const QString file = settingsFileFor(tmp.path(), QStringLiteral("pos"));
  EXPECT_EQ(file, tmp.path() + QStringLiteral("/settings/pos.ini"));
  {
    // The first store lives in its own scope, so the later store can only see what reached the
    // file.
    SettingsStore st(file);
    // The fourth argument is returned because the key is not there yet.
    EXPECT_EQ(st.get(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                     QStringLiteral("4729")),
              QStringLiteral("4729"));
    ASSERT_TRUE(st.set(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                       QStringLiteral("許功蓋餐")));
    // The key holds '=', '[' and ']', and the value holds a backslash, CRLF, '=' and ';'. All of
    // them must round-trip unchanged.
    ASSERT_TRUE(
        st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("a=b[c]"), QStringLiteral("x\\y\r\nz=;")));
    ASSERT_TRUE(st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("[odd"), QStringLiteral("]")));
    // An empty value still counts as present, as contains shows later.
    ASSERT_TRUE(st.set(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate"), QString()));
    // The lowercase "kp" falls into the same section as "KP".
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
  // QZ3 holds three keys: a=b[c], [odd and OPrinter. Adding LoginPWD and SendDate gives the 5
  // counted next.
  EXPECT_EQ(st.entries(QStringLiteral("qz3")).size(), 3);
  EXPECT_EQ(st.entries().size(), 5);
  // The removal matches OPrinter in spite of the different case, and a fresh store reading from
  // disk then counts 4.
  ASSERT_TRUE(st.remove(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("OPRINTER")));
  EXPECT_EQ(SettingsStore(file).entries().size(), 4);
  // A store made without a file refuses every write.
  EXPECT_FALSE(SettingsStore().set(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")));
}

// A change is merged into the file as it is on disk: what an administrator
// edited meanwhile (values, new keys, comments) stays, and a value the store
// already holds is not written back over an edit.
TEST(SettingsStore, MergesChangesIntoTheFileOnDisk) {
  QTemporaryDir tmp;
  const QString file = settingsFileFor(tmp.path(), QStringLiteral("pos"));
  SettingsStore st(file);
  ASSERT_TRUE(
      st.set(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"), QStringLiteral("4729")));
  ASSERT_TRUE(
      st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrinter"), QStringLiteral("KITCHEN")));
  ASSERT_TRUE(
      st.set(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate"), QStringLiteral("1")));

  // The administrator's edit, made with a text editor while the store is open.
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The hand edit changes LoginPWD and KPrinter, adds KPrintList and a comment line, and uses
    // CRLF endings.
    f.write(
        "; edited by hand\r\n"
        "[Dunm\\QZRAzizAzu]\r\n"
        "LoginPWD=9999\r\n"
        "[QZ3\\KP]\r\n"
        "KPrinter=BAR\r\n"
        "KPrintList=N\r\n"
        "[Kesmar\\QZRAzizAzu]\r\n"
        "SendDate=1\r\n");
  }
  // The edit is read at once; a changed value replaces only its own line.
  EXPECT_EQ(st.get(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")),
            QStringLiteral("9999"));
  // BAR is already the value on disk.
  ASSERT_TRUE(st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrinter"), QStringLiteral("BAR")));
  // Only this line changes, from 1 to 2.
  ASSERT_TRUE(
      st.set(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate"), QStringLiteral("2")));
  // A section that is not in the file yet is appended at its end.
  ASSERT_TRUE(st.set(QStringLiteral("QZ3"), QStringLiteral("TM"), QStringLiteral("TMXLT"), QStringLiteral("Y")));
  // Removing a key added by hand drops just that line.
  ASSERT_TRUE(st.remove(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrintList")));

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The comment and order stay, CRLF becomes LF, KPrintList is gone and the new section comes
  // last.
  EXPECT_EQ(f.readAll(), QByteArray("; edited by hand\n"
                                    "[Dunm\\QZRAzizAzu]\n"
                                    "LoginPWD=9999\n"
                                    "[QZ3\\KP]\n"
                                    "KPrinter=BAR\n"
                                    "[Kesmar\\QZRAzizAzu]\n"
                                    "SendDate=2\n"
                                    "[QZ3\\TM]\n"
                                    "TMXLT=Y\n"));
  // The store now reads what the file holds.
  EXPECT_EQ(st.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrinter")), QStringLiteral("BAR"));
  EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  // Only pos.ini is left in the folder, with no temporary or backup file beside it.
  EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("pos.ini")});
}

// A hand edit is seen by the next read, also one that keeps the file's size;
// a single backslash typed in a path stays, the store's own escapes still read.
TEST(SettingsStore, HandEditsAreReadWithoutARestart) {
  QTemporaryDir tmp;
  const QString file = settingsFileFor(tmp.path(), QStringLiteral("pos"));
  SettingsStore st(file);
  ASSERT_TRUE(st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword"),
                     QStringLiteral("old1")));
  ASSERT_TRUE(
      st.set(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir"), QStringLiteral("C:\\A\\n")));
  auto handWrite = [&](const QByteArray& text) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  // Single backslashes typed in a path are read as typed.
  handWrite("[QZSendKYR\\FTP]\nFtpPassword=new2\n[QZ3\\QZSendKYR]\ntxtDir=C:\\DO35\\DAT\n");
  EXPECT_EQ(st.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword")),
            QStringLiteral("new2"));
  EXPECT_EQ(st.get(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir")),
            QStringLiteral("C:\\DO35\\DAT"));
  // Doubled backslashes, as the store writes them, read as single ones.
  handWrite("[QZSendKYR\\FTP]\nFtpPassword=new3\n[QZ3\\QZSendKYR]\ntxtDir=C:\\\\DO35\\\\DAT\n");
  EXPECT_EQ(st.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword")),
            QStringLiteral("new3"));
  EXPECT_EQ(st.get(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir")),
            QStringLiteral("C:\\DO35\\DAT"));
  // Only one digit differs from the previous write, so the file size alone cannot reveal the
  // change.
  handWrite("[QZSendKYR\\FTP]\nFtpPassword=new4\n[QZ3\\QZSendKYR]\ntxtDir=C:\\\\DO35\\\\DAT\n");  // same size
  EXPECT_EQ(st.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword")),
            QStringLiteral("new4"));
}
