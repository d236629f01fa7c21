// File messages over the wire against the real service: LSFILE, RENAME,
// DELRFL, EXECFL, RTMSGF, and paths that try to leave the store root.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "support/testsupport.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

// Every reply from the service ends with this single ETX character; tests append it to expected
// replies or chop it off before splitting a reply.
const QString kEtx = QStringLiteral("\x03");

// Parent folders are created first, so a test can drop a file into a folder that may not exist
// yet; an ASSERT inside this void helper only returns from the helper, and the calling test
// carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The directory part of a Windows path.
QString GetPathOf(const QString& p) {
  // Whichever separator comes last, backslash or slash, marks the cut; "..\..\..\etc\passwd" gives
  // "..\..\..\etc" and "/etc/passwd" gives "/etc". With neither separator both indices are -1, and
  // left(-1) returns the whole string.
  return p.left(qMax(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/'))));
}

// A missing or unreadable file reads as an empty array, the same as an empty file; the marker
// polling loops rely on this.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One store and one service process are shared by every test in the suite, so files a test leaves
// behind (NOTE.TXT, REN2.TXT, the archive) are still there for later tests; only the client
// connection is per test.
class FileMsgs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = new TempStore();
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    svc_ = new ServiceProcess(*store_);
    ASSERT_TRUE(svc_->waitListening()) << svc_->output().toStdString();
  }
  // The service is deleted before the store it was started on, the reverse of the creation order.
  static void TearDownTestSuite() {
    delete svc_;
    delete store_;
    svc_ = nullptr;
    store_ = nullptr;
  }
  // Each test opens and logs in a fresh connection, so a failed login aborts only that test.
  void SetUp() override {
    ASSERT_TRUE(c_.connect(svc_->port()));
    ASSERT_TRUE(c_.login());
  }
  // The service log is read from the program directory and decoded as CP950 before searching it.
  QString fromLog() const { return qz::fromCp950(readFile(store_->programDir() + QStringLiteral("/QZRAzizAzu.LOG"))); }
  // The folder the Windows path C:\DO35\DAT resolves to; tests write files here and then name them
  // by the Windows path in requests.
  QString dat() const { return store_->root() + QStringLiteral("/C/DO35/DAT"); }
  // A request is "DO35", the six-letter type, "00" and the body, so req("LSFILE", "LIST  ") sends
  // "DO35LSFILE00LIST  ". Replies repeat "DO35" and the type, then a two-digit status ("00" on
  // success), "000000" and the text.
  QString req(const QString& type, const QString& body) {
    return c_.request(QStringLiteral("DO35") + type + QStringLiteral("00") + body);
  }

  static TempStore* store_;
  static ServiceProcess* svc_;
  Client c_;
};
TempStore* FileMsgs::store_ = nullptr;
ServiceProcess* FileMsgs::svc_ = nullptr;

TEST_F(FileMsgs, LsfileListsTheProgramDirectoryByDefault) {
  // "LIST  " is not a path, so the listing falls back to the program directory, C:\DO35\EXE.
  const QString r = req(QStringLiteral("LSFILE"), QStringLiteral("LIST  "));
  // The reply starts with a header row of four tab-separated column names ended by ';'.
  ASSERT_TRUE(r.startsWith(QStringLiteral("DO35LSFILE00000000檔案名稱\t建立時間\t存取時間\t修改時間;")))
      << r.toStdString();
  ASSERT_TRUE(r.endsWith(kEtx));
  // The ETX is dropped, the reply is split on ';' and the header is skipped. Because each entry
  // must split into exactly four fields, the reply cannot end with a trailing ';', which would
  // leave an empty entry.
  const QStringList entries = r.chopped(1).split(QLatin1Char(';')).mid(1);
  bool ini = false;
  for (const QString& e : entries) {
    const QStringList f = e.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 4) << e.toStdString();
    EXPECT_TRUE(f[0].startsWith(QStringLiteral("C:\\DO35\\EXE\\"))) << e.toStdString();
    for (int i = 1; i < 4; ++i)
      EXPECT_TRUE(QDateTime::fromString(f[i], QStringLiteral("yyyy/MM/dd HH:mm:ss")).isValid()) << f[i].toStdString();
    // The INI file must be among the listed entries.
    if (f[0] == QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.INI")) ini = true;
  }
  EXPECT_TRUE(ini) << r.toStdString();

  // A lone leading "\" names the program directory as well, with or without a pattern.
  for (const QString& spec : {QStringLiteral("\\*.INI"), QStringLiteral("\\QZRAzizAzu.INI"), QStringLiteral("\\")}) {
    const QString l = req(QStringLiteral("LSFILE"), QStringLiteral("000000") + spec);
    EXPECT_TRUE(l.contains(QStringLiteral(";C:\\DO35\\EXE\\QZRAzizAzu.INI\t"))) << l.toStdString();
  }
  // NOTE.TXT stays in the program directory for the rest of the suite.
  writeFile(store_->programDir() + QStringLiteral("/NOTE.TXT"), "n");
  const QString txt = req(QStringLiteral("LSFILE"), QStringLiteral("000000\\*.TXT"));
  EXPECT_TRUE(txt.contains(QStringLiteral(";C:\\DO35\\EXE\\NOTE.TXT\t"))) << txt.toStdString();
  // A *.TXT pattern must filter out the INI files that the plain listing showed.
  EXPECT_FALSE(txt.contains(QStringLiteral(".INI"))) << txt.toStdString();
}

TEST_F(FileMsgs, LsfilePatternsAndMissingPlaces) {
  // Two of the three files match LS*.TXT, in different cases; lsC.dat must not.
  writeFile(dat() + QStringLiteral("/lsA.txt"), "a");
  writeFile(dat() + QStringLiteral("/lsB.TXT"), "b");
  writeFile(dat() + QStringLiteral("/lsC.dat"), "c");
  // Windows names resolve case-insensitively; the pattern matches either case.
  QString r = req(QStringLiteral("LSFILE"), QStringLiteral("000000c:\\do35\\dat\\LS*.TXT"));
  EXPECT_TRUE(r.startsWith(QStringLiteral("DO35LSFILE00000000"))) << r.toStdString();
  // The folder part is echoed as the request spelled it (lowercase), while each file name appears
  // as it is on disk.
  EXPECT_TRUE(r.contains(QStringLiteral(";c:\\do35\\dat\\lsA.txt\t")));
  EXPECT_TRUE(r.contains(QStringLiteral(";c:\\do35\\dat\\lsB.TXT\t")));
  EXPECT_FALSE(r.contains(QStringLiteral("lsC.dat")));
  // Two semicolons means two entries: one after the header and one between the two files.
  EXPECT_EQ(r.count(QLatin1Char(';')), 2);

  // An exact name in the wrong case still finds lsC.dat, which is listed under its name on disk.
  r = req(QStringLiteral("LSFILE"), QStringLiteral("000000C:\\DO35\\DAT\\LSC.DAT"));
  EXPECT_TRUE(r.contains(QStringLiteral(";C:\\DO35\\DAT\\lsC.dat\t"))) << r.toStdString();

  // A missing folder is reported as only the folder part of the spec plus 不存在, a missing file in
  // an existing folder as the full spec; both get status 14.
  struct Case {
    QString spec, reply;
  } cases[] = {
      {QStringLiteral("C:\\NOPE\\*.*"), QStringLiteral("DO35LSFILE14000000C:\\NOPE不存在")},
      {QStringLiteral("C:\\DO35\\DAT\\NONE.TXT"), QStringLiteral("DO35LSFILE14000000C:\\DO35\\DAT\\NONE.TXT不存在")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(req(QStringLiteral("LSFILE"), QStringLiteral("000000") + c.spec), c.reply + kEtx);
}

TEST_F(FileMsgs, RenameArchivesAndReplacesTheDayArchive) {
  // The archive name puts "_" and today's yyMMdd before the extension, so ARC.TXT becomes
  // ARC_<yyMMdd>.TXT.
  const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
  writeFile(dat() + QStringLiteral("/ARC.TXT"), "first");
  const QString archive = QStringLiteral("C:\\DO35\\DAT\\ARC_") + day + QStringLiteral(".TXT");
  // A body with only a source path archives the file, and the reply carries the new path.
  EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000C:\\DO35\\DAT\\ARC.TXT")),
            QStringLiteral("DO35RENAME00000000") + archive + kEtx);
  EXPECT_FALSE(QFileInfo::exists(dat() + QStringLiteral("/ARC.TXT")));
  writeFile(dat() + QStringLiteral("/ARC.TXT"), "second");
  // The reply keeps the request's lowercase spelling for the archive name as well.
  EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000c:\\do35\\dat\\arc.txt")),
            QStringLiteral("DO35RENAME00000000c:\\do35\\dat\\arc_") + day + QStringLiteral(".txt") + kEtx);
  // The second archive of the day replaced the first (matched case-insensitively).
  const QStringList left = QDir(dat()).entryList({QStringLiteral("arc*")}, QDir::Files);
  ASSERT_EQ(left.size(), 1) << left.join(',').toStdString();
  EXPECT_EQ(readFile(dat() + QLatin1Char('/') + left[0]), QByteArray("second"));

  // Explicit new name; onto itself the file stays.
  writeFile(dat() + QStringLiteral("/REN1.TXT"), "x");
  // With "source,target" the file takes the target name, and the reply names the target.
  EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000C:\\DO35\\DAT\\REN1.TXT,C:\\DO35\\DAT\\REN2.TXT")),
            QStringLiteral("DO35RENAME00000000C:\\DO35\\DAT\\REN2.TXT") + kEtx);
  EXPECT_EQ(readFile(dat() + QStringLiteral("/REN2.TXT")), QByteArray("x"));
  // A target that differs from the source only in case succeeds with the new spelling in the
  // reply, and the contents survive.
  EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000C:\\DO35\\DAT\\REN2.TXT,c:\\do35\\dat\\ren2.txt")),
            QStringLiteral("DO35RENAME00000000c:\\do35\\dat\\ren2.txt") + kEtx);
  EXPECT_EQ(readFile(dat() + QStringLiteral("/REN2.TXT")), QByteArray("x"));

  // A missing source gets status 15 with the path and 不存在.
  EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000C:\\DO35\\DAT\\NONE.TXT")),
            QStringLiteral("DO35RENAME15000000C:\\DO35\\DAT\\NONE.TXT不存在") + kEtx);
}

TEST_F(FileMsgs, DeleteFile) {
  writeFile(dat() + QStringLiteral("/Del.txt"), "x");
  // Without the "DEL " keyword the body is a format error (status 16), and the file stays.
  EXPECT_EQ(req(QStringLiteral("DELRFL"), QStringLiteral("C:\\DO35\\DAT\\Del.txt")),
            QStringLiteral("DO35DELRFL16000000指令格式錯誤") + kEtx);
  EXPECT_TRUE(QFileInfo::exists(dat() + QStringLiteral("/Del.txt")));
  // The uppercase path finds Del.txt on disk.
  EXPECT_EQ(req(QStringLiteral("DELRFL"), QStringLiteral("DEL C:\\DO35\\DAT\\DEL.TXT")),
            QStringLiteral("DO35DelRFL00000000成功刪除檔案") + kEtx);
  EXPECT_FALSE(QFileInfo::exists(dat() + QStringLiteral("/Del.txt")));
  // Deleting the same file again reports it missing.
  EXPECT_EQ(req(QStringLiteral("DELRFL"), QStringLiteral("DEL C:\\DO35\\DAT\\DEL.TXT")),
            QStringLiteral("DO35DELRFL16000000C:\\DO35\\DAT\\DEL.TXT不存在") + kEtx);
  // A directory is not a file.
  EXPECT_EQ(req(QStringLiteral("DELRFL"), QStringLiteral("DEL C:\\DO35\\DAT\\UPLOAD")),
            QStringLiteral("DO35DELRFL16000000C:\\DO35\\DAT\\UPLOAD不存在") + kEtx);
}

TEST_F(FileMsgs, ExecRunsExeWithSilentSwitch) {
  const QString marker = dat() + QStringLiteral("/ran.txt");
  // The fake Setup.EXE is a shell script that writes its own arguments into ran.txt, so the test
  // can see how the service invoked it.
  writeFile(dat() + QStringLiteral("/Setup.EXE"),
            QByteArray("#!/bin/sh\necho \"$@\" > ") + QFile::encodeName(marker) + "\n");
  QFile::setPermissions(dat() + QStringLiteral("/Setup.EXE"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The success reply does not wait for the program, so the marker is polled for up to 100 × 50 ms
  // = 5 s.
  EXPECT_EQ(req(QStringLiteral("EXECFL"), QStringLiteral("RUN C:\\DO35\\DAT\\SETUP.EXE")),
            QStringLiteral("DO35EXECFL00000000成功執行") + kEtx);
  for (int i = 0; i < 100 && readFile(marker).isEmpty(); ++i) QThread::msleep(50);
  // The only argument passed to the program is /VERYSILENT.
  EXPECT_EQ(readFile(marker), QByteArray("/VERYSILENT\n"));
  EXPECT_TRUE(fromLog().contains(QStringLiteral("EXECFL:C:\\DO35\\DAT\\SETUP.EXE")));
  // RUN without a path is a format error with status 17.
  EXPECT_EQ(req(QStringLiteral("EXECFL"), QStringLiteral("RUN")),
            QStringLiteral("DO35EXECFL17000000指令格式錯誤") + kEtx);
}

// Paths that leave the store root are answered as missing and touch nothing,
// whichever part of the path tries it: directory steps, the drive, the UNC
// host or the UNC share.
TEST_F(FileMsgs, PathsOutsideTheRootAreRefused) {
  // A folder beside the store root, so that one step above the root reaches it.
  const QString parent = QFileInfo(store_->root()).absolutePath();
  // The XXXXXX template gives a unique folder beside the store root, removed when the test ends.
  QTemporaryDir outside(parent + QStringLiteral("/outside-XXXXXX"));
  ASSERT_TRUE(outside.isValid());
  // Only the folder's own name is used, so the relative escapes can reach it only by stepping out
  // of the root.
  const QString name = QFileInfo(outside.path()).fileName();
  const QString victim = outside.path() + QStringLiteral("/victim.txt");
  const QString evil = outside.path() + QStringLiteral("/EVIL.EXE");
  const QString marker = outside.path() + QStringLiteral("/evil-ran");
  writeFile(victim, "keep");
  writeFile(evil, QByteArray("#!/bin/sh\ntouch ") + QFile::encodeName(marker) + "\n");
  QFile::setPermissions(evil, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString settingsFile = qz::settingsFileFor(store_->root(), qz::GetUserNameText());
  const QString settingsName = QFileInfo(settingsFile).fileName();
  // The settings file's bytes are kept so they can be compared at the end; the ASSERT makes sure
  // that comparison means something.
  const QByteArray settingsBefore = readFile(settingsFile);
  ASSERT_FALSE(settingsBefore.isEmpty());
  // stay.txt is the source for the attempts to rename a file out of the store, and it must survive
  // them.
  writeFile(dat() + QStringLiteral("/stay.txt"), "s");

  // Every way out, each naming an existing file outside (or the settings store).
  const QStringList dirs = {QStringLiteral("..\\..\\..\\") + name,
                            QStringLiteral("C:\\DO35\\..\\..\\") + name,
                            QStringLiteral("C:..\\") + name,
                            QStringLiteral("\\\\..\\..\\") + name,
                            QStringLiteral("\\\\..\\..\\..\\") + name,
                            QStringLiteral("\\\\localhost\\..\\..\\") + name,
                            QStringLiteral("\\\\localhost\\..\\settings"),
                            QStringLiteral("\\\\HQ\\..\\..\\..\\") + name,
                            QStringLiteral("\\\\HQ\\S\\..\\..\\..\\..\\") + name,
                            outside.path()};
  QStringList files;
  // Each escape folder gets victim.txt appended, except the one ending in "settings", which names
  // the real settings file.
  for (const QString& d : dirs) {
    const bool settings = d.endsWith(QLatin1String("settings"));
    files << d + QLatin1Char('\\') + (settings ? settingsName : QStringLiteral("victim.txt"));
  }
  // Two more paths aim at a system file: one relative and one absolute Unix path.
  files << QStringLiteral("..\\..\\..\\etc\\passwd") << QStringLiteral("/etc/passwd");

  const QString nf = QStringLiteral("不存在") + kEtx;
  for (const QString& d : dirs) {
    const std::string what = d.toStdString();
    // Listing an escape folder gets status 14 and echoes the folder exactly as sent.
    EXPECT_EQ(req(QStringLiteral("LSFILE"), QStringLiteral("000000") + d + QStringLiteral("\\*.*")),
              QStringLiteral("DO35LSFILE14000000") + d + nf)
        << what;
    // Running EVIL.EXE through an escape gets status 17, and the marker it would create is checked
    // at the end.
    EXPECT_EQ(req(QStringLiteral("EXECFL"), QStringLiteral("RUN ") + d + QStringLiteral("\\EVIL.EXE")),
              QStringLiteral("DO35EXECFL17000000") + d + QStringLiteral("\\EVIL.EXE") + nf)
        << what;
  }
  for (const QString& f : files) {
    const std::string what = f.toStdString();
    EXPECT_EQ(req(QStringLiteral("DELRFL"), QStringLiteral("DEL ") + f), QStringLiteral("DO35DELRFL16000000") + f + nf)
        << what;
    EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000") + f),
              QStringLiteral("DO35RENAME15000000") + f + nf)
        << what;
    // From outside into the store, and from the store to outside.
    EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000") + f + QStringLiteral(",C:\\DO35\\DAT\\x")),
              QStringLiteral("DO35RENAME15000000") + f + nf)
        << what;
    // The target is moved.txt in the same outside folder as f; for "/etc/passwd" that is
    // "/etc\moved.txt", and the reply names this target as missing.
    const QString out = GetPathOf(f) + QStringLiteral("\\moved.txt");
    EXPECT_EQ(req(QStringLiteral("RENAME"), QStringLiteral("000000C:\\DO35\\DAT\\stay.txt,") + out),
              QStringLiteral("DO35RENAME15000000") + out + nf)
        << what;
    // UPDDAT answers status 25 with fixed text that does not echo the path.
    EXPECT_EQ(req(QStringLiteral("UPDDAT"), QStringLiteral("000000") + f),
              QStringLiteral("DO35UPDDAT25000000檔案不存在") + kEtx)
        << what;
  }
  // Program runs do not block the reply, so this pause gives any launched program time to act
  // before the marker is checked.
  QThread::msleep(300);
  EXPECT_EQ(readFile(victim), QByteArray("keep"));
  EXPECT_EQ(readFile(settingsFile), settingsBefore);
  EXPECT_FALSE(QFileInfo::exists(marker));
  EXPECT_TRUE(QFileInfo::exists(dat() + QStringLiteral("/stay.txt")));
  EXPECT_FALSE(QFileInfo::exists(dat() + QStringLiteral("/x")));
  // Exactly two files must remain outside, victim.txt and EVIL.EXE, so no moved.txt or evil-ran
  // appeared.
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files).size(), 2);
  // The settings folder must still hold only the settings file, so nothing was renamed into it.
  EXPECT_EQ(QDir(store_->root() + QStringLiteral("/settings")).entryList(QDir::Files), QStringList{settingsName});
}

TEST_F(FileMsgs, RealTimeMessagesAppendToTheDayFile) {
  const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  // The day file is MSG<yyyyMMdd>.txt in the data folder; it is removed first so that only this
  // test's lines are counted.
  const QString file = dat() + QStringLiteral("/MSG") + day + QStringLiteral(".txt");
  QFile::remove(file);
  EXPECT_EQ(c_.request(QStringLiteral("DO35RTMSGF00第一則 訊息")), QStringLiteral("DO35RTMSGF00000000") + kEtx);
  EXPECT_EQ(c_.request(QStringLiteral("DO35RTMSGF00餐點好了")), QStringLiteral("DO35RTMSGF00000000") + kEtx);
  // Each message appends a time line and a text line, each ended by CRLF, so two messages split
  // into five parts: time, text, time, text and the empty string after the final CRLF.
  const QStringList lines = qz::fromCp950(readFile(file)).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
  EXPECT_TRUE(QTime::fromString(lines[0], QStringLiteral("HH:mm:ss")).isValid());
  EXPECT_EQ(lines[1], QStringLiteral("第一則 訊息"));
  EXPECT_TRUE(QTime::fromString(lines[2], QStringLiteral("HH:mm:ss")).isValid());
  EXPECT_EQ(lines[3], QStringLiteral("餐點好了"));
  EXPECT_EQ(lines[4], QString());

  // Without the data folder the message is refused.
  ASSERT_TRUE(QDir().rename(dat(), dat() + QStringLiteral(".away")));
  // Status 20 names the folder as a UNC path on this computer's name.
  EXPECT_EQ(c_.request(QStringLiteral("DO35RTMSGF00x")), QStringLiteral("DO35RTMSGF20000000該目錄不存在-\\\\") +
                                                             qz::GetComputerNameText() + QStringLiteral("\\DO35\\DAT") +
                                                             kEtx);
  // The folder must be renamed back, because the store is shared with every later test in the
  // suite.
  ASSERT_TRUE(QDir().rename(dat() + QStringLiteral(".away"), dat()));
}

}  // namespace
