// Pure helpers of the remote messages: archive names, wildcard listing,
// message-file directory, secret settings, restart command line.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QVariant>

#include "platform/restart.h"
#include "remote/controlmsgs.h"
#include "remote/filemsgs.h"
#include "remote/querymsgs.h"
#include "remote/rowstream.h"
#include "remote/usermsgs.h"
#include "util/text.h"
#include "util/paths.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qz;

TEST(RemoteFiles, ArchiveNameCarriesTheDay) {
  const QDate d(2024, 1, 31);
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35\\DAT\\A.TXT"), d), QStringLiteral("C:\\DO35\\DAT\\A_240131.TXT"));
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35\\DAT\\A.B.txt"), d), QStringLiteral("C:\\DO35\\DAT\\A.B_240131.txt"));
  // No extension: nothing of the name is lost, and a dot in a folder name is not taken for one.
  EXPECT_EQ(archiveName(QStringLiteral("C:\\DO35.X\\DAT\\README"), d),
            QStringLiteral("C:\\DO35.X\\DAT\\README_240131"));
}

TEST(RemoteFiles, WildcardsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},           {"*.TXT", "a.txt", true},        {"*.TXT", "a.txt.bak", false},
      {"UPD*.EXE", "upd01.exe", true},   {"UPD*.EXE", "XUPD.EXE", false}, {"A?C.*", "abc.d", true},
      {"MSG*", "MSG20240131.txt", true}, {"A.TXT", "a.TXT", true},        {"A.TXT", "A.TX", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.pattern), QString::fromLatin1(c.name)), c.match)
        << c.pattern << " vs " << c.name;
}

TEST(RemoteFiles, MessageDirectoryFollowsTheStoreDatabase) {
  EXPECT_EQ(realTimeMsgDir(QStringLiteral("SQLOLEDB.1"), QStringLiteral("POS1"), QStringLiteral("POS1")),
            QStringLiteral("\\\\POS1\\DO35\\DAT"));
  EXPECT_EQ(
      realTimeMsgDir(QStringLiteral("MSDASQL"), QStringLiteral("C:\\DO35\\DAT\\QZSQL.db"), QStringLiteral("STORE1")),
      QStringLiteral("\\\\STORE1\\DO35\\DAT"));
  EXPECT_EQ(
      realTimeMsgDir(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("\\\\POS1\\D\\store.mdb"), QString()),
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

TEST(RemoteQuery, JetTypeTexts) {
  struct Case {
    const char* declared;
    const char* text;
    int size;
  } cases[] = {
      {"VARCHAR(20)", "Text", 20},
      {"character varying(40)", "Text", 40},
      {"VARCHAR", "Memo", 0},
      {"VARCHAR(1000)", "Memo", 0},
      {"TEXT", "Memo", 0},
      {"INTEGER", "Long", 4},
      {"int", "Long", 4},
      {"SMALLINT", "Integer", 2},
      {"BIGINT", "Big Int", 8},
      {"DOUBLE PRECISION", "Double", 8},
      {"REAL", "Single", 4},
      {"DECIMAL(10,2)", "Decimal10,2", 16},
      {"numeric", "Decimal18,0", 16},
      {"DATETIME", "Date", 8},
      {"timestamp without time zone", "Date", 8},
      {"BOOLEAN", "Boolean", 1},
      {"BLOB", "OLE", 0},
      {"uuid", "GUID", 16},
      {"MONEY", "Currency", 8},
      {"POINT", "Type:POINT", 0},
  };
  for (const Case& c : cases) {
    QString text;
    int size = -1;
    jetType(QString::fromLatin1(c.declared), &text, &size);
    EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.declared;
    EXPECT_EQ(size, c.size) << c.declared;
  }
}

TEST(RemoteQuery, AffectedRowsField) {
  EXPECT_EQ(affectedRowsField(3), QStringLiteral("000003"));
  EXPECT_EQ(affectedRowsField(0), QStringLiteral("000000"));
  EXPECT_EQ(affectedRowsField(-1), QStringLiteral("-00001"));
  EXPECT_EQ(affectedRowsField(-123), QStringLiteral("-00123"));
}

TEST(RemoteQuery, ValueTexts) {
  struct Case {
    QVariant v;
    char kind;
    const char* text;
  } cases[] = {
      {QVariant(), 'C', ""},
      {QVariant(QStringLiteral("2024-01-31 08:05:09")), 'D', "2024/01/31 08:05:09"},
      {QVariant(QStringLiteral("2024-01-31 00:00:00")), 'D', "2024/01/31"},
      {QVariant(QStringLiteral("2024/1/31")), 'D', "2024/01/31"},
      {QVariant(QStringLiteral("2024-01-31T08:05:09.250")), 'D', "2024/01/31 08:05:09"},
      {QVariant(QStringLiteral("not a date")), 'D', "not a date"},
      {QVariant(QStringLiteral("2024-01-31 08:05:09")), 'C', "2024-01-31 08:05:09"},
      {QVariant(QDateTime(QDate(2024, 1, 31), QTime(8, 5, 9))), 'D', "2024/01/31 08:05:09"},
      {QVariant(QDate(2024, 1, 31)), 'D', "2024/01/31"},
      {QVariant(QTime(8, 5, 9)), 'D', "08:05:09"},
      {QVariant(180.0), 'N', "180"},
      {QVariant(12.5), 'N', "12.5"},
      {QVariant(0.1 + 0.2), 'N', "0.3"},
      {QVariant(true), 'N', "True"},
      {QVariant(qint64(20240131001)), 'N', "20240131001"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatValue(c.v, c.kind), QString::fromUtf8(c.text)) << c.text;
  EXPECT_EQ(kindOfDeclaredType(QStringLiteral("DATETIME")), 'D');
  EXPECT_EQ(kindOfDeclaredType(QStringLiteral("nvarchar(10)")), 'C');
  EXPECT_EQ(kindOfDeclaredType(QStringLiteral("DECIMAL(10,2)")), 'N');
  EXPECT_EQ(kindOfDeclaredType(QString()), 0);
}

TEST(RemoteQuery, PostgresNamesTakeTheSelectListSpelling) {
  const QString sql = QStringLiteral("SELECT UserID, a.UserName AS Nm FROM ID_User a ORDER BY grpid");
  EXPECT_EQ(restoreNameCase(QStringLiteral("userid"), sql), QStringLiteral("UserID"));
  EXPECT_EQ(restoreNameCase(QStringLiteral("nm"), sql), QStringLiteral("Nm"));
  EXPECT_EQ(restoreNameCase(QStringLiteral("grpid"), QStringLiteral("SELECT * FROM ID_User ORDER BY GrpID")),
            QStringLiteral("grpid"));
}

TEST(RemoteUsers, StoredPasswordsDecode) {
  // The family's encoding: key "QZ3PWD", four hexadecimal digits per character, low byte first.
  EXPECT_EQ(EncryptHex(QStringLiteral("1234")), QStringLiteral("6000680000006400"));
  EXPECT_EQ(DecryptPWD(QStringLiteral("6000680000006400")), QStringLiteral("1234"));
  for (const QString& p : {QStringLiteral("0000"), QStringLiteral("card-77 A"), QStringLiteral("abcdefghij")})
    EXPECT_EQ(DecryptPWD(EncryptHex(p)), p);
  EXPECT_EQ(DecryptPWD(QStringLiteral("600")), QString());
  EXPECT_EQ(DecryptPWD(QStringLiteral("zz00")), QString());
}
