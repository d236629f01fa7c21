// Pure helpers of the remote messages: archive names, wildcard listing,
// message-file directory, secret settings, restart command line.
#include <gtest/gtest.h>

#include <QDate>

#include "platform/restart.h"
#include "remote/controlmsgs.h"
#include "remote/filemsgs.h"
#include "util/paths.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qz;

TEST(RemoteFiles, ArchiveNameCarriesTheDay) {
  const QDate d(2024, 1, 31);
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35\\DAT\\A.TXT"), d), QStringLiteral("C:\\DO35\\DAT\\A_240131.TXT"));
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35\\DAT\\A.B.txt"), d), QStringLiteral("C:\\DO35\\DAT\\A.B_240131.txt"));
  // No extension: nothing of the name is lost, and a dot in a folder name is not taken for one.
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35.X\\DAT\\README"), d), QStringLiteral("C:\\DO35.X\\DAT\\README_240131"));
}

TEST(RemoteFiles, WildcardsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},      {"*.TXT", "a.txt", true},      {"*.TXT", "a.txt.bak", false},
      {"UPD*.EXE", "upd01.exe", true}, {"UPD*.EXE", "XUPD.EXE", false}, {"A?C.*", "abc.d", true},
      {"MSG*", "MSG20240131.txt", true}, {"A.TXT", "a.TXT", true},   {"A.TXT", "A.TX", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.name)), c.match)
        << c.pattern << " vs " << c.name;
}

TEST(RemoteFiles, MessageDirectoryFollowsTheStoreDatabase) {
  EXPECT_EQ(realTimeMsgDir(QStringLiteral("SQLOLEDB.1"), QStringLiteral("POS1"), QStringLiteral("POS1")),
            QStringLiteral("\\\\POS1\\DO35\\DAT"));
  EXPECT_EQ(realTimeMsgDir(QStringLiteral("MSDASQL"), QStringLiteral("C:\\DO35\\DAT\\QZSQL.db"), QStringLiteral("STORE1")),
            QStringLiteral("\\\\STORE1\\DO35\\DAT"));
  EXPECT_EQ(realTimeMsgDir(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("\\\\POS1\\D\\store.mdb"), QString()),
            QStringLiteral("\\\\POS1\\D"));
  EXPECT_EQ(realTimeMsgDir(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("D:\\store.mdb"), QString()),
            QStringLiteral("C:\\DO35\\DAT"));
}

TEST(RemoteControl, SecretSettingsAreRecognised) {
  EXPECT_TRUE(isSecretSetting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")));
  EXPECT_TRUE(isSecretSetting(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword")));
  EXPECT_TRUE(isSecretSetting(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("dbpwd")));
  EXPECT_TRUE(isSecretSetting(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("PASSWORDKEY")));
  EXPECT_FALSE(isSecretSetting(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpUserName")));
  EXPECT_FALSE(isSecretSetting(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID")));
}

TEST(RemoteControl, RestartCommandLineUsesTheAbsoluteRoot) {
  EXPECT_EQ(restartArguments({QStringLiteral("--root"), QStringLiteral("store"), QStringLiteral("--headless")},
                             QStringLiteral("/srv/store")),
            (QStringList{QStringLiteral("--root"), QStringLiteral("/srv/store"), QStringLiteral("--headless")}));
  EXPECT_EQ(restartArguments({QStringLiteral("--root=store"), QStringLiteral("--start-now")}, QStringLiteral("/s")),
            (QStringList{QStringLiteral("--root=/s"), QStringLiteral("--start-now")}));
}
