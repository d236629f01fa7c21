// The headquarters transfer routines against a real FTP server on loopback:
// texts, patterns, update marks, the own-program rename, active and passive
// mode, TLS, and transfers cut off by a server that goes away.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <atomic>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/logs.h"
#include "support/ftpserver.h"
#include "support/signer.h"
#include "hq/clock.h"
#include "hq/ftp.h"
#include "hq/ftpworker.h"
#include "hq/programstage.h"
#include "hq/signature.h"
#include "hq/updateprogram.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;
using namespace qz::hq;
using qztest::FtpServer;

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content instead of failing here.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are created first. The ASSERT only returns from this helper, so a failed open is
// recorded as a failure while the calling test goes on.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Each test gets a fresh temporary root that stands for the store's drive, a settings file and the
// two logs inside it, a manual clock set to a fixed moment, and an Ftp built on all of these.
class FtpRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::ensureApp();
    paths = PathMapper(root.path(), QStringLiteral("STORE1"));
    // Downloads land in these two folders, and a download into a missing local folder fails with
    // an IO status, so both must exist beforehand.
    QDir().mkpath(root.path() + QStringLiteral("/C/DO35/EXE"));
    QDir().mkpath(root.path() + QStringLiteral("/C/DO35/DAT"));
    settings = std::make_unique<SettingsStore>(root.path() + QStringLiteral("/settings.ini"));
    logs.setPaths(root.path() + QStringLiteral("/act.log"), root.path() + QStringLiteral("/err.log"));
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    // Ftp gets the worker, settings, paths, logs and clock from members declared before it;
    // members are destroyed in reverse order, so ftp goes first.
    ftp = std::make_unique<Ftp>(worker, *settings, paths, logs, clock, QStringLiteral("QZRAzizAzu"));
    // A fetched update program is not started; only its file name is recorded in ran, and success
    // is reported. The update test compares ran with the names it expects to run.
    ftp->runUpdate = [this](const QString& p, const QString&) {
      ran << QFileInfo(p).fileName();
      return Status::Ok();
    };
  }
  // Writes the account into the QZSendKYR FTP section and the passive switch into the QZ3 section,
  // where the routines read them; passive mode is the default.
  void useServer(const FtpServer& s, bool passive = true) {
    settings->set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
    settings->set("QZSendKYR", "FTP", "FtpUserName", s.user());
    settings->set("QZSendKYR", "FTP", "FtpPassword", s.password());
    settings->set("QZSendKYR", "FTP", "FtpPort", QString::number(s.port()));
    settings->set("QZ3", "QZSendKYR", "chkPassiveMode", passive ? "Y" : "N");
  }
  // Turns a callback-style routine into a plain call by spinning the event loop until the callback
  // fires. After 60 seconds the wait is recorded as a failure and a default FtpResult is returned.
  FtpResult wait(const std::function<void(FtpDone)>& start) {
    bool done = false;
    FtpResult out;
    start([&](const FtpResult& r) {
      out = r;
      done = true;
    });
    EXPECT_TRUE(qztest::spinUntil([&] { return done; }, 60000));
    return out;
  }
  // Credentials are passed explicitly; an empty pwd stands for the server's real password, so a
  // case can pass "wrong" to force a login failure.
  FtpResult put(const FtpServer& s, const QString& win, const QString& name, const QString& dir,
                const QString& pwd = QString()) {
    return wait([&](FtpDone d) {
      ftp->FtpPutFile(win, name, "127.0.0.1", s.user(), pwd.isEmpty() ? s.password() : pwd, dir, d);
    });
  }
  FtpResult getFiles(const FtpServer& s, const QString& localDir, const QString& pattern, const QString& dir) {
    return wait([&](FtpDone d) { ftp->FtpGetFiles(localDir, pattern, "127.0.0.1", s.user(), s.password(), dir, d); });
  }
  QString local(const QString& rel) const { return root.path() + QLatin1Char('/') + rel; }

  QTemporaryDir root;
  PathMapper paths;
  std::unique_ptr<SettingsStore> settings;
  Logs logs;
  ManualClock clock;
  FtpWorker worker;
  std::unique_ptr<Ftp> ftp;
  QStringList ran;
};

}  // namespace

// The same upload and pattern download run once in passive and once in active mode against one
// server. Both depend on the settings written by useServer.
TEST_F(FtpRoutines, UploadAndDownloadInBothModes) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  QDir().mkpath(server.root() + "/in");
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    useServer(server, passive);
    writeFile(local("C/DO35/DAT/DD0314.txt"), "day file\r\n");
    FtpResult r = put(server, "C:\\DO35\\DAT\\DD0314.txt", "DD0314.txt", "in");
    ASSERT_TRUE(r.ok) << r.error.toStdString() << r.detail.toStdString();
    EXPECT_EQ(server.get("in/DD0314.txt"), QByteArray("day file\r\n"));

    server.put("out/PC20260314.TXT", "TypeNo,ItemNo,ItemName\r\n");
    server.put("out/pc20260315.txt", "x");
    server.put("out/TC20260314.TXT", "y");
    // The local copy is removed each round so the read-back below proves this round's download and
    // not the previous one.
    QFile::remove(local("C/DO35/DAT/PC20260314.TXT"));
    // The pattern matches without regard to case: "PC*.txt" takes PC20260314.TXT and
    // pc20260315.txt but not TC20260314.TXT; nameList ends each name with a comma.
    r = getFiles(server, "C:\\DO35\\DAT", "PC*.txt", "out");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.nameList(), QStringLiteral("PC20260314.TXT,pc20260315.txt,"));
    EXPECT_EQ(readAll(local("C/DO35/DAT/PC20260314.TXT")), QByteArray("TypeNo,ItemNo,ItemName\r\n"));
    EXPECT_FALSE(QFile::exists(local("C/DO35/DAT/TC20260314.TXT")));
  }
  EXPECT_TRUE(logs.activityPath().size() > 0);
  // Each fetched file is logged to the activity log under its Windows-style local path.
  EXPECT_TRUE(readAll(logs.activityPath()).contains("Got File:C:\\DO35\\DAT\\PC20260314.TXT"));
}

// Each row gives the expected ok flag and the exact error text. In the two no-match rows the same
// pattern and folder give success with the no-download text from FtpGetFiles, but a failure from
// FtpGetFile.
TEST_F(FtpRoutines, FailureTextsAndEmptyMatches) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  writeFile(local("C/DO35/DAT/A.TXT"), "a");
  server.put("out/keep.txt", "k");

  struct Case {
    const char* what;
    std::function<FtpResult()> run;
    bool ok;
    QString error;
  } cases[] = {
      {"missing upload dir", [&] { return put(server, "C:\\DO35\\DAT\\A.TXT", "A.TXT", "nodir"); }, false,
       QStringLiteral("無法CD到上傳目錄:nodir")},
      {"wrong password", [&] { return put(server, "C:\\DO35\\DAT\\A.TXT", "A.TXT", "", "wrong"); }, false,
       QStringLiteral("無法登入FTP")},
      {"missing local file", [&] { return put(server, "C:\\DO35\\DAT\\GONE.TXT", "GONE.TXT", ""); }, false,
       QStringLiteral("無法存取檔案")},
      {"missing download dir", [&] { return getFiles(server, "C:\\DO35\\DAT", "*.txt", "nodir"); }, false,
       QStringLiteral("無法CD到下載目錄:nodir")},
      {"no match is success", [&] { return getFiles(server, "C:\\DO35\\DAT", "TC*.TXT", "out"); }, true,
       QStringLiteral("沒有下載檔案..")},
      {"FtpGetFile: no match fails",
       [&] { return wait([&](FtpDone d) { ftp->FtpGetFile("C:\\DO35\\DAT", "TC*.TXT", "out", d); }); }, false,
       QStringLiteral("沒有下載檔案..")},
  };
  // Cases run in order on one server and one fixture, so each row sees the logs written by the
  // rows before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FtpResult r = c.run();
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // The password never reaches the logs.
  EXPECT_FALSE(readAll(logs.activityPath()).contains(server.password().toUtf8()));
  // Both logs are searched only after every case has run, including the wrong-password login.
  EXPECT_FALSE(readAll(logs.errorPath()).contains(server.password().toUtf8()));
}

// A file already under the partial name (an executable moved there, a link
// to a file elsewhere) is never written into: the download is a new plain
// file, and what the old name pointed to is untouched.
TEST_F(FtpRoutines, DownloadsAreNewPlainFiles) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  server.put("out/RUN.EXE", "terminal's bytes");
  server.put("out/LINK.TXT", "new text");
  const QString exe = local("C/DO35/DAT/RUN.EXE");
  // The pre-placed .part file is executable, so a download that reused it would keep its mode and
  // replace its content in place.
  writeFile(exe + ".part", "#!/bin/sh\n# installed program\n");
  QFile::setPermissions(exe + ".part",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  QTemporaryDir outside;
  writeFile(outside.path() + "/victim", "victim");
  // The .part name is a symbolic link to a file outside the root; writing through it would change
  // that file.
  ASSERT_TRUE(QFile::link(outside.path() + "/victim", local("C/DO35/DAT/LINK.TXT.part")));
  for (const char* name : {"RUN.EXE", "LINK.TXT"}) {
    SCOPED_TRACE(name);
    const FtpResult r = getFiles(server, "C:\\DO35\\DAT", name, "out");
    EXPECT_TRUE(r.ok) << r.error.toStdString() << r.detail.toStdString();
    const QFileInfo got(local(QString("C/DO35/DAT/") + name));
    // The result is a regular file with no execute bit for anyone, so neither the link nor the old
    // file's mode survived.
    EXPECT_FALSE(got.isSymLink());
    EXPECT_EQ(got.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
  }
  EXPECT_EQ(readAll(exe), QByteArray("terminal's bytes"));
  // The link's target still holds its own bytes, so the download was never written through the
  // link.
  EXPECT_EQ(readAll(outside.path() + "/victim"), QByteArray("victim"));
}

// Empty, zero, non-numeric and out-of-range values (70000 is above the highest TCP port, 65535)
// all give 21; a valid value is taken as is.
TEST_F(FtpRoutines, PortSettingDefaultsTo21) {
  for (const char* v : {"", "0", "abc", "70000"}) {
    settings->set("QZSendKYR", "FTP", "FtpPort", v);
    EXPECT_EQ(ftp->storedAccount().port, 21) << v;
  }
  settings->set("QZSendKYR", "FTP", "FtpPort", "2121");
  EXPECT_EQ(ftp->storedAccount().port, 2121);
}

TEST_F(FtpRoutines, UpdateProgramsRunOnlyWithAValidSignatureAndOnce) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  qztest::Signer signer, stranger;
  ASSERT_TRUE(signer.ok() && stranger.ok());
  // The key lives in the QZSendKYR UPDATE section; the routines check each fetched UPD program's
  // .minisig against it.
  settings->set("QZSendKYR", "UPDATE", "PublicKey", signer.publicKey());
  QTemporaryDir work;
  // name, content, how it is signed
  enum Sig { Good, Legacy, OtherKey, OtherContent, None };
  // Good and Legacy are signed by this key (Legacy in the signer's older form) and should run.
  // OtherKey is signed by another key, OtherContent carries a signature of a different file under
  // this name, and None has no signature file.
  const struct {
    const char* name;
    Sig sig;
    bool runs;
  } cases[] = {{"UPD0301.EXE", Good, true},
               {"upd0302.exe", Legacy, true},
               {"UPD0303.EXE", OtherKey, false},
               {"UPD0304.EXE", OtherContent, false},
               {"UPD0305.EXE", None, false}};
  QStringList runs;
  for (const auto& c : cases) {
    const QString f = work.path() + "/" + c.name;
    // Each script names itself, so the files differ and a signature made for one never fits
    // another.
    writeFile(f, QByteArray("#!/bin/sh\n# ") + c.name + "\n");
    const QString sig = f + ".minisig";
    bool signedOk = true;
    if (c.sig == Good) signedOk = signer.sign(f);
    if (c.sig == Legacy) signedOk = signer.sign(f, true);
    if (c.sig == OtherKey) signedOk = stranger.sign(f);
    // The signature of the other file is written straight to this file's .minisig name, so the
    // name matches but the content does not.
    if (c.sig == OtherContent) {
      writeFile(work.path() + "/other", "something else");
      signedOk = signer.signTo(work.path() + "/other", sig);
    }
    ASSERT_TRUE(signedOk) << c.name;
    // The files go to the server root, and an empty folder argument lists the root; the log texts
    // below name it that way.
    server.put(c.name, readAll(f));
    if (c.sig != None) server.put(QString(c.name) + ".minisig", readAll(sig));
    if (c.runs) runs << c.name;
  }
  // other.exe does not match UPD*.EXE, so it is neither fetched nor held.
  server.put("other.exe", "x");
  FtpResult r = getFiles(server, "C:\\DO35\\EXE", "UPD*.EXE", "");
  ASSERT_TRUE(r.ok);
  // Only what was checked and put in place counts as fetched, in the server's order.
  EXPECT_EQ(r.nameList(), QStringLiteral("UPD0301.EXE,upd0302.exe,"));
  // Only the two well-signed programs reach runUpdate, in the order the cases were listed.
  EXPECT_EQ(ran, runs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A "Y" under the program's name in the Kesmar AutoEXEUpdate section marks it as run; refused
    // programs get no mark.
    EXPECT_EQ(settings->get("Kesmar", "AutoEXEUpdate", c.name) == "Y", c.runs);
    // Only what passed is put in place; nothing else of the store changes.
    EXPECT_EQ(QFile::exists(local(QString("C/DO35/EXE/") + c.name)), c.runs);
  }
  // The activity log is written in CP950, so it is decoded before the texts are searched. Each
  // refusal is logged with its own reason.
  const QString act = qz::fromCp950(readAll(logs.activityPath()));
  EXPECT_TRUE(act.contains("更新程式簽章未通過, 不執行: FTP根目錄/UPD0305.EXE (沒有簽章檔)")) << act.toStdString();
  EXPECT_TRUE(act.contains("UPD0304.EXE (簽章不符)"));
  EXPECT_TRUE(act.contains("UPD0303.EXE (簽章不是此公鑰所簽)"));
  // What ran is not fetched again; what was held is fetched and checked
  // again, though not within ten minutes.
  r = getFiles(server, "C:\\DO35\\EXE", "UPD*.EXE", "");
  // The second fetch comes at the same clock time: the two that ran are skipped by their marks,
  // and the three held ones are not taken again within ten minutes.
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.names.isEmpty());
  // 601 seconds is just past ten minutes (600 seconds), so the held programs are fetched and
  // checked again.
  clock.advance(601);
  r = getFiles(server, "C:\\DO35\\EXE", "UPD*.EXE", "");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.names.isEmpty());  // fetched and held back again
  // The three refused programs come back in held, and runUpdate is still not called for them.
  EXPECT_EQ(r.held.size(), 3);
  EXPECT_EQ(ran, runs);
  // A headquarters that cannot sign: the documented switch runs them unchecked.
  settings->set("QZSendKYR", "UPDATE", "RunUnsigned", "Y");
  // The clock moves past ten minutes again; otherwise the held programs would not be fetched at
  // all and the switch could not take effect.
  clock.advance(601);
  r = getFiles(server, "C:\\DO35\\EXE", "UPD*.EXE", "");
  // With RunUnsigned set, the three refused programs run in the server's order after the first
  // two.
  EXPECT_EQ(ran, runs + QStringList({"UPD0303.EXE", "UPD0304.EXE", "UPD0305.EXE"}));
  // Without a key nothing runs.
  settings->set("QZSendKYR", "UPDATE", "RunUnsigned", "");
  settings->set("QZSendKYR", "UPDATE", "PublicKey", "");
  // UPD0306.EXE is new, so neither a run mark nor the ten-minute hold applies to it; only the
  // missing key can stop it.
  server.put("UPD0306.EXE", "x");
  r = getFiles(server, "C:\\DO35\\EXE", "UPD*.EXE", "");
  EXPECT_TRUE(r.names.isEmpty());
  ASSERT_EQ(r.held.size(), 1);
  EXPECT_EQ(r.held[0].first, QStringLiteral("UPD0306.EXE"));
  // The count stays at five: the two signed ones and the three run unchecked earlier.
  EXPECT_EQ(ran.size(), 5);
  EXPECT_TRUE(qz::fromCp950(readAll(logs.activityPath())).contains("UPD0306.EXE (未設定更新程式公鑰)"));

  // "FTPDIR" appends "*" to the pattern; BLC*.BIN files already here are skipped.
  server.put("FTPDIR/BLC1.BIN", "b1");
  // BLC1.BIN2 matches only because the FTPDIR folder makes the pattern BLC*.BIN*.
  server.put("FTPDIR/BLC1.BIN2", "b12");
  // A local BLC1.BIN is present, so that name is skipped and its old content must remain.
  writeFile(local("C/DO35/DAT/BLC1.BIN"), "old");
  r = getFiles(server, "C:\\DO35\\DAT", "BLC*.BIN", "FTPDIR");
  EXPECT_EQ(r.nameList(), QStringLiteral("BLC1.BIN2,"));
  EXPECT_EQ(readAll(local("C/DO35/DAT/BLC1.BIN")), QByteArray("old"));
}

// The program's own name is the last Ftp constructor argument. A fetched file with that name
// replaces the running copy, and the running copy is kept under the same name with a date suffix.
TEST_F(FtpRoutines, OwnProgramFileKeepsTheRunningVersion) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  server.put("prog/QZRAzizAzu.exe", "new program");
  writeFile(local("C/DO35/EXE/QZRAzizAzu.EXE"), "running program");
  const FtpResult r = wait([&](FtpDone d) { ftp->FtpGetFile("C:\\DO35\\EXE", "QZRA*.EXE", "prog", d); });
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // The suffix comes from the manual clock set in SetUp, not from the wall clock.
  EXPECT_EQ(readAll(local("C/DO35/EXE/QZRAzizAzu_20260314.EXE")), QByteArray("running program"));
  // The new bytes are looked up through the path mapper under the server's spelling of the name.
  EXPECT_EQ(readAll(paths.local("C:\\DO35\\EXE\\QZRAzizAzu.exe")), QByteArray("new program"));
}

TEST_F(FtpRoutines, TransfersCutOffLeaveNothingHalfDone) {
  FtpServer::Options opt;
  // At 256 KiB per second the 2 MiB file takes about eight seconds, which leaves time to stop the
  // server halfway.
  opt.rate = 256 * 1024;
  FtpServer server(opt);
  ASSERT_TRUE(server.ok());
  useServer(server);
  const QByteArray big(2 * 1024 * 1024, 'z');
  server.put("out/BIG.TXT", big);
  // A previous copy under the real name must survive a transfer that fails.
  writeFile(local("C/DO35/DAT/BIG.TXT"), "previous copy");
  QList<qint64> progress;
  ftp->progress = [&](const QString&, qint64 done, qint64) { progress << done; };

  bool done = false;
  FtpResult r;
  ftp->FtpGetFiles("C:\\DO35\\DAT", "BIG.TXT", "127.0.0.1", server.user(), server.password(), "out",
                   [&](const FtpResult& res) {
                     r = res;
                     done = true;
                   });
  // Waiting for a first progress report puts the stop during the transfer, not before the transfer
  // has started.
  ASSERT_TRUE(qztest::spinUntil([&] { return !progress.isEmpty(); }, 20000));
  server.stop();
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 90000));
  EXPECT_FALSE(r.ok);
  // A cut-off download reports the same text as a file that could not be read; the previous copy
  // stays, and the .part file is removed.
  EXPECT_EQ(r.error, QStringLiteral("無法存取檔案"));
  EXPECT_EQ(readAll(local("C/DO35/DAT/BIG.TXT")), QByteArray("previous copy"));
  EXPECT_FALSE(QFile::exists(local("C/DO35/DAT/BIG.TXT.part")));

  // Upload cut off: reported as failed, and nothing under the real name on the server.
  ASSERT_TRUE(server.start());
  // The upload uses the same 2 MiB size so it is still running when the server stops.
  writeFile(local("C/DO35/DAT/UP.TXT"), big);
  done = false;
  progress.clear();
  ftp->FtpPutFile("C:\\DO35\\DAT\\UP.TXT", "UP.TXT", "127.0.0.1", server.user(), server.password(), "",
                  [&](const FtpResult& res) {
                    r = res;
                    done = true;
                  });
  ASSERT_TRUE(qztest::spinUntil([&] { return !progress.isEmpty(); }, 20000));
  server.stop();
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 90000));
  EXPECT_FALSE(r.ok);
  // Nothing appears under the real name, so the bytes that did arrive went only to a temporary
  // upload name.
  EXPECT_FALSE(server.has("UP.TXT"));

  // Back again: the next run gets the file whole, and puts it whole.
  ASSERT_TRUE(server.start());
  r = getFiles(server, "C:\\DO35\\DAT", "BIG.TXT", "out");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(readAll(local("C/DO35/DAT/BIG.TXT")), big);
  // An older copy on the server is replaced whole by a complete upload.
  server.put("UP.TXT", "an older copy");
  r = put(server, "C:\\DO35\\DAT\\UP.TXT", "UP.TXT", "");
  EXPECT_TRUE(r.ok) << r.detail.toStdString();
  EXPECT_EQ(server.get("UP.TXT"), big);
  // After a complete upload nothing is left under the temporary upload name.
  EXPECT_FALSE(server.has(uploadPartName("UP.TXT")));
}

// A download stops at the size limit (announced by the server or not), at
// the free-space floor and when the server stops sending: the partial file
// is removed, the previous copy stays, and the answer names the limit.
TEST_F(FtpRoutines, DownloadsStopAtTheirLimits) {
  // statvfs reports the space this test's user may use on the root's file system; the floor case
  // is built from it.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(QFile::encodeName(root.path()).constData(), &vfs), 0);
  // Free bytes are blocks available to unprivileged users times the fragment size, shifted down to
  // MiB. For example, 1,048,576 blocks of 4096 bytes give 4 GiB, which is 4096 MiB.
  const qint64 freeMb = (qint64(vfs.f_bavail) * qint64(vfs.f_frsize)) >> 20;
  const QByteArray big(3 * 1024 * 1024, 'b'), small(512 * 1024, 's');
  FtpServer::Options plain, noSize, stalls;
  noSize.noSize = true;
  // This server stops sending after 64 KiB of the file and keeps the connection open.
  stalls.stallAfter = 64 * 1024;
  // Each case runs on its own server with its own options. receivesSome says whether data moved
  // before the limit struck, which decides how many byte counts are reported.
  struct Case {
    const char* what;
    FtpServer::Options server;
    QList<QPair<const char*, QString>> settings;  // [QZSendKYR\FTP]
    QByteArray file;
    QString error;      // empty: the file arrives whole
    bool receivesSome;  // the limit applied while receiving
  } cases[] = {
      {"size announced", plain, {{"MaxDownloadMB", "1"}}, big, downloadTooLargeText(1 << 20), false},
      {"size not announced", noSize, {{"MaxDownloadMB", "1"}}, big, downloadTooLargeText(1 << 20), true},
      {"within the size limit", noSize, {{"MaxDownloadMB", "1"}}, small, QString(), true},
      // (a margin for what other programs free meanwhile)
      {"free-space floor",
       plain,
       {{"MinFreeMB", QString::number(freeMb + 1024)}},
       small,
       diskFloorText((freeMb + 1024) << 20),
       false},
      {"server stops sending", stalls, {{"StallSec", "2"}}, big, stalledText(2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtpServer server(c.server);
    ASSERT_TRUE(server.ok());
    useServer(server);
    // All three keys are cleared first so a limit set by an earlier case does not carry over.
    for (const char* key : {"MaxDownloadMB", "MinFreeMB", "StallSec"}) settings->set("QZSendKYR", "FTP", key, "");
    for (const auto& kv : c.settings) settings->set("QZSendKYR", "FTP", kv.first, kv.second);
    server.put("out/BIG.TXT", c.file);
    writeFile(local("C/DO35/DAT/BIG.TXT"), "previous copy");
    // One count for the listing, and one for the download when it moved bytes.
    std::atomic<int> counted{0};
    ftp->countBytes = [&](qint64, qint64) { ++counted; };
    const FtpResult r = getFiles(server, "C:\\DO35\\DAT", "BIG.TXT", "out");
    // The hook captures the local counter, so it is removed before the counter goes out of scope.
    ftp->countBytes = nullptr;
    EXPECT_EQ(r.ok, c.error.isEmpty()) << r.detail.toStdString();
    EXPECT_EQ(r.error, c.error) << r.detail.toStdString();
    EXPECT_TRUE(readAll(local("C/DO35/DAT/BIG.TXT")) == (c.error.isEmpty() ? c.file : QByteArray("previous copy")));
    EXPECT_FALSE(QFile::exists(local("C/DO35/DAT/BIG.TXT.part")));
    // The listing always gives one count, and a download that moved bytes gives a second one.
    EXPECT_EQ(counted.load(), c.receivesSome ? 2 : 1);
  }
  // The too-large refusal is also logged, in CP950 like the rest of the activity log.
  EXPECT_TRUE(readAll(logs.activityPath()).contains(toCp950(downloadTooLargeText(1 << 20))));
}

// The limits come from the settings store; nonsense keeps the defaults.
TEST_F(FtpRoutines, LimitSettings) {
  // The defaults are a 512 MiB download limit, a 256 MiB free-space floor and a 60-second stall.
  // "0" is accepted as a floor but not as a size limit or stall time. Negative, non-numeric or
  // trailing-junk values, and 99999999 seconds, fall back to the defaults.
  const struct {
    const char *maxMb, *freeMb, *stall;
    qint64 maxBytes, freeBytes;
    int stallSeconds;
  } cases[] = {
      {"", "", "", qint64(512) << 20, qint64(256) << 20, 60},
      {"20", "0", "5", qint64(20) << 20, 0, 5},
      {"0", "-1", "0", qint64(512) << 20, qint64(256) << 20, 60},
      {"abc", "1x", "99999999", qint64(512) << 20, qint64(256) << 20, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.maxMb) + "/" + c.freeMb + "/" + c.stall);
    settings->set("QZSendKYR", "FTP", "MaxDownloadMB", c.maxMb);
    settings->set("QZSendKYR", "FTP", "MinFreeMB", c.freeMb);
    settings->set("QZSendKYR", "FTP", "StallSec", c.stall);
    // Both the stored account and one built from explicit host, user and password read the limits
    // from the settings.
    for (const FtpAccount& a : {ftp->storedAccount(), ftp->account("h", "u", "p")}) {
      EXPECT_EQ(a.maxDownloadBytes, c.maxBytes);
      EXPECT_EQ(a.minFreeBytes, c.freeBytes);
      EXPECT_EQ(a.stallSeconds, c.stallSeconds);
    }
  }
}

TEST_F(FtpRoutines, TlsWhenTheSettingAsksForIt) {
  const QString pem = root.path() + "/server.pem";
  QProcess ssl;
  ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-keyout", pem, "-out", pem});
  ASSERT_TRUE(ssl.waitForFinished(60000));
  ASSERT_EQ(ssl.exitCode(), 0);
  FtpServer::Options opt;
  opt.certFile = pem;
  FtpServer server(opt);
  ASSERT_TRUE(server.ok());
  useServer(server);
  // The control channel: a server that requires TLS refuses a plain login;
  // with TLS on, the login goes through and the next step (the directory) is
  // what fails. (The test server's TLS data channel does not complete a
  // handshake with this libcurl, so no data is moved here.)
  server.put("out/T.TXT", "secret day file");
  // Without FtpTLS the plain login is refused by a server that requires TLS, so the error is the
  // login text.
  EXPECT_EQ(getFiles(server, "C:\\DO35\\DAT", "T.TXT", "nodir").error, QStringLiteral("無法登入FTP"));
  settings->set("QZSendKYR", "FTP", "FtpTLS", "Y");
  settings->set("QZSendKYR", "FTP", "FtpTLSVerify", "N");  // a self-signed test certificate
  // With TLS on and verification off, the login succeeds and the missing folder is the first
  // error.
  EXPECT_EQ(getFiles(server, "C:\\DO35\\DAT", "T.TXT", "nodir").error, QStringLiteral("無法CD到下載目錄:nodir"));
  // Checking the certificate (the default) refuses the self-signed one.
  settings->set("QZSendKYR", "FTP", "FtpTLSVerify", "Y");
  // With verification on, the self-signed certificate is refused during login, so the error is the
  // login text again.
  EXPECT_EQ(getFiles(server, "C:\\DO35\\DAT", "T.TXT", "nodir").error, QStringLiteral("無法登入FTP"));
}

// The check itself, on real minisign signatures: a signature speaks for one
// name and one moment, and the stage is a private folder or nothing.
TEST(UpdateCheck, SignatureBindsNameAndTimeAndTheStageIsPrivate) {
  // The signed comment holds a timestamp and a file field separated by tabs. checkProgram passes
  // only when the file field names the program (case ignored, no path) and the timestamp is later
  // than last; -1 means nothing is installed yet. On success it returns the signed timestamp, 200
  // in each passing row.
  qztest::Signer signer, stranger;
  ASSERT_TRUE(signer.ok() && stranger.ok());
  QTemporaryDir work;
  const QString f = work.path() + "/staged";
  writeFile(f, "#!/bin/sh\n");
  UpdatePolicy policy;
  policy.publicKey = signer.publicKey();
  const struct {
    const char* what;
    QString comment;  // the trusted comment signed
    const char* name;
    qint64 last;
    const char* refusal;  // empty: passes
  } cases[] = {
      {"its own name, newer", "timestamp:200\tfile:UPD01.EXE\thashed", "UPD01.EXE", 100, ""},
      {"the name without case", "timestamp:200\tfile:upd01.exe", "UPD01.EXE", -1, ""},
      {"another name", "timestamp:200\tfile:UPD01.EXE", "Printers.ini", -1, "簽章的檔名不符(UPD01.EXE)"},
      {"a path as the name", "timestamp:200\tfile:../UPD01.EXE", "UPD01.EXE", -1, "簽章的檔名不符(../UPD01.EXE)"},
      {"the same time again", "timestamp:200\tfile:UPD01.EXE", "UPD01.EXE", 200, "簽章時間不比已安裝的新"},
      {"an older time", "timestamp:150\tfile:UPD01.EXE", "UPD01.EXE", 200, "簽章時間不比已安裝的新"},
      {"no time", "file:UPD01.EXE", "UPD01.EXE", -1, "簽章沒有時間"},
      {"no name", "timestamp:200", "UPD01.EXE", -1, "簽章的檔名不符()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case re-signs the same file, overwriting the one .minisig, so every check sees only its
    // own comment.
    ASSERT_TRUE(signer.signWithComment(f, f + ".minisig", c.comment));
    const Result<qint64> r = checkProgram(f, c.name, c.last, policy);
    EXPECT_EQ(r.ok(), QString(c.refusal).isEmpty()) << r.message().toStdString();
    if (!r.ok()) EXPECT_EQ(r.message(), QString::fromUtf8(c.refusal));
    else EXPECT_EQ(*r, 200);
  }
  // Another key, and no key at all.
  ASSERT_TRUE(stranger.signWithComment(f, f + ".minisig", "timestamp:200\tfile:UPD01.EXE"));
  // A signature from another key is refused even though its comment would pass.
  EXPECT_EQ(checkProgram(f, "UPD01.EXE", -1, policy).message(), QStringLiteral("簽章不是此公鑰所簽"));
  // A default UpdatePolicy has no public key, and every program is refused for that.
  EXPECT_EQ(checkProgram(f, "UPD01.EXE", -1, UpdatePolicy()).message(), QStringLiteral("未設定更新程式公鑰"));

  // A stage that is a link to somewhere else is no private place.
  const QString elsewhere = work.path() + "/elsewhere", link = work.path() + "/stage";
  QDir().mkpath(elsewhere);
  ASSERT_TRUE(QFile::link(elsewhere, link));
  // prepare refuses a stage path that is a symbolic link, even when the link points to a real
  // folder.
  EXPECT_FALSE(ProgramStage(StagePlan{link, policy, {}, {}}).prepare().ok());
  const QString real = work.path() + "/real";
  // A stage that does not exist yet is created, and its group and others get neither read nor
  // write permission.
  ASSERT_TRUE(ProgramStage(StagePlan{real, policy, {}, {}}).prepare().ok());
  EXPECT_EQ(
      QFileInfo(real).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
      QFileDevice::Permissions());
  // Step 01: only bytes whose digest was recorded at install get a private copy.
  EXPECT_FALSE(privateCopyIfDigest(f, QString(), real).ok());
  EXPECT_FALSE(privateCopyIfDigest(f, QString(64, QLatin1Char('0')), real).ok());
  const Result<QString> copy = privateCopyIfDigest(f, fileDigest(f), real);
  ASSERT_TRUE(copy.ok()) << copy.message().toStdString();
  // The copy is placed inside the stage under a name beginning with run-, and it holds the same
  // bytes.
  EXPECT_TRUE(copy->startsWith(real + "/run-"));
  EXPECT_EQ(readAll(*copy), readAll(f));
}

// A server that takes the connection and never greets is a failed login,
// not a file that could not be read.
TEST(FtpClientFaults, NoGreetingIsALoginFailure) {
  // The listening socket accepts connections but never sends a greeting. The short connectTimeout
  // ends the wait, and both a listing and a download must report a login fault rather than an
  // access fault.
  qztest::ensureApp();
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  FtpAccount a;
  a.host = QStringLiteral("127.0.0.1");
  a.port = silent.serverPort();
  a.user = QStringLiteral("u");
  a.password = QStringLiteral("p");
  a.connectTimeout = 1;
  FtpClient client(a);
  QStringList names;
  const Status listed = client.list(QString(), &names);
  EXPECT_EQ(ftpFault(listed), FtpFault::Login);
  // The fault lies with the server, so the status kind is Remote.
  EXPECT_EQ(listed.kind(), StatusKind::Remote);
  QTemporaryDir dir;
  EXPECT_EQ(ftpFault(client.download(QString(), QStringLiteral("X.TXT"), dir.path() + QStringLiteral("/X.TXT"))),
            FtpFault::Login);
}

// Each failure of the client is a Status whose kind says where it lies (the
// server, a local file, the caller's name) and whose fault the routines
// choose their texts by.
TEST_F(FtpRoutines, ClientFailuresCarryTheirFaultAndKind) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  server.put("out/A.TXT", "a");
  writeFile(local("up.txt"), "u");
  // The client gets the account useServer wrote; the second client differs only in its password,
  // so its failures can only come from the login.
  FtpClient client(ftp->storedAccount());
  FtpAccount wrong = ftp->storedAccount();
  // The account is copied before the password is changed, so client keeps the correct one.
  wrong.password = QStringLiteral("wrong");
  FtpClient refused(wrong);
  QStringList names;
  struct Case {
    const char* what;
    std::function<Status()> call;
    FtpFault fault;
    StatusKind kind;
  } cases[] = {
      {"listed", [&] { return client.list(QStringLiteral("out"), &names); }, FtpFault::None, StatusKind::Ok},
      {"no such folder", [&] { return client.list(QStringLiteral("nodir"), &names); }, FtpFault::ChangeDir,
       StatusKind::Remote},
      {"wrong password", [&] { return refused.list(QStringLiteral("out"), &names); }, FtpFault::Login,
       StatusKind::Remote},
      {"no such file",
       [&] { return client.download(QStringLiteral("out"), QStringLiteral("GONE.TXT"), local("GONE.TXT")); },
       FtpFault::Access, StatusKind::Remote},
      {"local folder missing",
       [&] { return client.download(QStringLiteral("out"), QStringLiteral("A.TXT"), local("nodir/A.TXT")); },
       FtpFault::Access, StatusKind::IO},
      {"local file missing", [&] { return client.upload(local("gone.txt"), QStringLiteral("out"), "B.TXT"); },
       FtpFault::Access, StatusKind::IO},
      {"not a file name", [&] { return client.upload(local("up.txt"), QStringLiteral("out"), "a/b"); },
       FtpFault::Access, StatusKind::InvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status st = c.call();
    EXPECT_EQ(ftpFault(st), c.fault) << st.message().toStdString();
    EXPECT_EQ(st.kind(), c.kind);
    // A status is ok exactly when there is no fault, and it carries a message exactly when it is
    // not ok.
    EXPECT_EQ(st.ok(), c.fault == FtpFault::None);
    EXPECT_EQ(st.message().isEmpty(), st.ok());
  }
}
