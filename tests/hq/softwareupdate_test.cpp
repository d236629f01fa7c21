// The software update at start against a real FTP server on loopback (active
// mode, as the update server is reached): program files named for the next
// start replaced with the old ones kept, customer installers run once, and
// nothing run or put in place without a valid signature. A small shell script
// stands in for an installer and records each run.
#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/logs.h"
#include "hq/clock.h"
#include "hq/ftpworker.h"
#include "hq/programstage.h"
#include "hq/softwareupdate.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/ftpserver.h"
#include "support/signer.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;
using namespace qz::hq;
using qztest::FtpServer;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

enum class Sig { Good, Bad, None };

class SoftwareUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::ensureApp();
    ASSERT_TRUE(server.ok() && signer.ok());
    paths = PathMapper(root.path(), QStringLiteral("STORE1"));
    prog = root.path() + "/C/DO35/EXE";
    QDir().mkpath(prog);
    settings = std::make_unique<SettingsStore>(root.path() + "/settings.ini");
    logs.setPaths(root.path() + "/act.log", root.path() + "/err.log");
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30)));
    const QString app = "QZSendKYR", sec = "UPDATE";
    settings->set(app, sec, "Host", "127.0.0.1");
    settings->set(app, sec, "Port", QString::number(server.port()));
    settings->set(app, sec, "User", server.user());
    settings->set(app, sec, "Password", server.password());
    settings->set(app, sec, "PublicKey", signer.publicKey());
    update = std::make_unique<SoftwareUpdate>(worker, *settings, paths, logs, clock);
    marker = root.path() + "/installer-runs.txt";
  }
  // Puts a file (and its signature) into the server's update directory.
  void serve(const QString& name, const QByteArray& content, Sig sig, const QString& dir = "update") {
    const QString f = work.path() + "/" + name;
    writeFile(f, content);
    server.put(dir + "/" + name, content);
    if (sig == Sig::None) return;
    if (sig == Sig::Bad) writeFile(f, content + "tampered");
    ASSERT_TRUE(signer.sign(f));
    server.put(dir + "/" + name + ".minisig", readAll(f + ".minisig"));
  }
  QByteArray installer(const QString& name) const {
    return "#!/bin/sh\necho \"" + name.toUtf8() + " $1\" >> '" + marker.toUtf8() + "'\n";
  }
  SoftwareUpdate::Outcome run(const QString& custApp, const QString& updNextDay) {
    bool done = false;
    SoftwareUpdate::Outcome out;
    update->Dunmora_UPD(custApp, updNextDay, [&](const SoftwareUpdate::Outcome& o) {
      out = o;
      done = true;
    });
    EXPECT_TRUE(qztest::spinUntil([&] { return done; }, 60000));
    return out;
  }
  QStringList runs(int expected) {
    qztest::spinUntil([&] { return readAll(marker).count('\n') >= expected; }, 10000);
    qztest::spinUntil([] { return false; }, 300);  // no further run comes in late
    const QString text = QString::fromUtf8(readAll(marker)).trimmed();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  QString activity() const { return fromCp950(readAll(logs.activityPath())); }

  FtpServer server;
  qztest::Signer signer;
  QTemporaryDir root, work;
  QString prog, marker;
  PathMapper paths;
  std::unique_ptr<SettingsStore> settings;
  Logs logs;
  ManualClock clock;
  FtpWorker worker;
  std::unique_ptr<SoftwareUpdate> update;
};

}  // namespace

TEST_F(SoftwareUpdateTest, ProgramFilesForTheNextStartReplaceTheInstalledOnes) {
  writeFile(prog + "/Prog1.exe", "old 1");
  writeFile(prog + "/PROG2.EXE", "old 2");
  writeFile(prog + "/PROG3.EXE", "old 3");
  serve("Prog1.exe", "new 1", Sig::Good);
  serve("PROG2.EXE", "new 2", Sig::Good);
  serve("PROG3.EXE", "new 3", Sig::Bad);
  // The value arrives upper-cased; a name the server lacks does not stop the next.
  // A name with a path is never fetched.
  server.put("X.EXE", "outside");
  // The store's databases are copied once, before the first file is replaced.
  std::atomic<int> copies{0};
  std::atomic<bool> beforeAny{false};
  update->backupBeforeInstall = [&] {
    beforeAny = copies == 0 && readAll(prog + "/Prog1.exe") == "old 1" && readAll(prog + "/PROG2.EXE") == "old 2";
    ++copies;
    return QStringList{"資料庫備份完成:copy"};
  };
  const SoftwareUpdate::Outcome o = run("N", "PROG1.EXE/ NOPE.EXE /../X.EXE/PROG3.EXE/ PROG2.EXE ");
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(beforeAny);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.fileList, "Prog1.exe,PROG2.EXE,");
  // What was not put in place is left for the next start ("..", no name, is dropped).
  EXPECT_EQ(o.updNextDayLeft, "NOPE.EXE/X.EXE/PROG3.EXE");
  EXPECT_EQ(o.message, "沒有下載檔案..");  // no installer for customer "N"
  EXPECT_EQ(readAll(prog + "/Prog1.exe"), "new 1");
  EXPECT_EQ(readAll(prog + "/Prog1_260314102030.exe"), "old 1");
  EXPECT_EQ(readAll(prog + "/PROG2.EXE"), "new 2");
  EXPECT_EQ(readAll(prog + "/PROG2_260314102030.exe"), "old 2");
  // Without a valid signature the installed file stays; the download is dropped.
  EXPECT_EQ(readAll(prog + "/PROG3.EXE"), "old 3");
  EXPECT_TRUE(QDir(ProgramStage::dirFor(paths)).entryList({"dl-*"}, QDir::Files).isEmpty());
  EXPECT_EQ(QDir(prog).entryList({"PROG3_*"}, QDir::Files).size(), 0);
  EXPECT_EQ(settings->get("Kesmar", "AutoEXEUpdate", "PROG2.EXE"), "Y");
  EXPECT_TRUE(settings->get("Kesmar", "AutoEXEUpdate", "PROG3.EXE").isEmpty());
  const QString act = activity();
  for (const char* line :
       {"資料庫備份完成:copy", "自動更新:Prog1.exe", "自動更新:PROG2.EXE", "無法存取檔案", "PROG3.EXE (簽章不符)"})
    EXPECT_TRUE(act.contains(QString::fromUtf8(line))) << line;
  EXPECT_TRUE(runs(0).isEmpty());
  EXPECT_FALSE(QFile::exists(root.path() + "/C/DO35/X.EXE"));
}

TEST_F(SoftwareUpdateTest, CustomerInstallersRunOnceAndOnlyWhenSigned) {
  serve("UPDS01A.exe", installer("A"), Sig::Good);
  serve("UPDS01B.exe", installer("B"), Sig::Bad);
  serve("UPDS01C.exe", installer("C"), Sig::None);
  serve("UPDX01.exe", installer("X"), Sig::Good);
  // A copy of the databases only for a run that installs something.
  std::atomic<int> copies{0};
  update->backupBeforeInstall = [&] {
    ++copies;
    return QStringList{};
  };
  SoftwareUpdate::Outcome o = run("S01", "");
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.fileList, "UPDS01A.exe,");
  EXPECT_EQ(runs(1), QStringList{"A /SILENT"});
  EXPECT_EQ(settings->get("Kesmar", "AutoEXEUpdate", "UPDS01A.exe"), "Y");
  EXPECT_FALSE(QFile::exists(prog + "/UPDS01B.exe"));  // never put in place
  const QString act = activity();
  EXPECT_TRUE(act.contains("UPDS01B.exe (簽章不符)"));
  EXPECT_TRUE(act.contains("UPDS01C.exe (沒有簽章檔)"));

  // The next start fetches nothing for the installer that ran.
  QFile::remove(prog + "/UPDS01A.exe");
  o = run("S01", "");
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(o.fileList.isEmpty());
  EXPECT_FALSE(QFile::exists(prog + "/UPDS01A.exe"));
  EXPECT_EQ(runs(1).size(), 1);

  // Named for the next start it is fetched whatever its mark, but the same
  // signature is never installed twice: only a newer one runs.
  o = run("S01", "UPDS01A.EXE");
  EXPECT_TRUE(o.fileList.isEmpty());
  EXPECT_TRUE(activity().contains("UPDS01A.exe (簽章時間不比已安裝的新)"));
  EXPECT_EQ(runs(1).size(), 1);
  const QString f = work.path() + "/UPDS01A.exe";
  ASSERT_TRUE(signer.signAt(f, f + ".minisig", QDateTime::currentSecsSinceEpoch() + 60, "UPDS01A.exe"));
  server.put("update/UPDS01A.exe.minisig", readAll(f + ".minisig"));
  o = run("S01", "UPDS01A.EXE");
  EXPECT_EQ(o.fileList, "UPDS01A.exe,");
  EXPECT_EQ(runs(2), (QStringList{"A /SILENT", "A /SILENT"}));
  EXPECT_EQ(copies, 2);  // none for the runs that installed nothing
}

TEST_F(SoftwareUpdateTest, ConnectionAndListingOutcomes) {
  serve("UPD.exe", installer("ANY"), Sig::Good);
  serve("UPDS01R.exe", installer("R"), Sig::Good, "");
  const struct {
    const char* name;
    const char* dir;       // the Dir setting ("" = default "update")
    const char* password;  // "" = the right one
    const char* custApp;
    bool ok;
    const char* fileList;
    const char* message;
  } cases[] = {
      {"empty customer code lists nothing", "", "", "", true, "", ""},
      {"unknown directory: the starting one", "nodir", "", "S01", true, "UPDS01R.exe,", "無法CD到下載目錄:nodir"},
      {"wrong password", "", "wrong", "S01", false, "", "無法登入FTP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->set("QZSendKYR", "UPDATE", "Dir", c.dir);
    settings->set("QZSendKYR", "UPDATE", "Password", *c.password ? QString(c.password) : server.password());
    const SoftwareUpdate::Outcome o = run(c.custApp, "");
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.fileList, QString::fromUtf8(c.fileList));
    EXPECT_EQ(o.message, QString::fromUtf8(c.message));
  }
  EXPECT_EQ(runs(1), QStringList{"R /SILENT"});
}

// Through the start sequence of the service itself: the customer's signed
// installer runs at the first start, UpdNextDay is emptied, and the next start
// fetches nothing.
TEST(SoftwareUpdateAtStart, InstallerRunsOnceAcrossStarts) {
  FtpServer server;
  qztest::Signer signer;
  qztest::TempStore store;
  ASSERT_TRUE(server.ok() && signer.ok() && store.ok());
  QTemporaryDir work;
  const QString marker = work.path() + "/runs.txt";
  const QString f = work.path() + "/UPDS01A.exe";
  writeFile(f, "#!/bin/sh\necho \"A $1\" >> '" + marker.toUtf8() + "'\n");
  ASSERT_TRUE(signer.sign(f));
  server.put("update/UPDS01A.exe", readAll(f));
  server.put("update/UPDS01A.exe.minisig", readAll(f + ".minisig"));
  for (const auto& [key, value] : {std::pair<QString, QString>{"Host", "127.0.0.1"},
                                   {"Port", QString::number(server.port())},
                                   {"User", server.user()},
                                   {"Password", server.password()},
                                   {"PublicKey", signer.publicKey()}})
    store.setSetting("QZSendKYR", "UPDATE", key, value);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "upd");
    db.setDatabaseName(store.root() + "/C/DO35/DAT/QZSQL.db");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("INSERT OR REPLACE INTO xxPARAM (ParamID, ParamValue) VALUES ('CustApp', 's01')"));
    ASSERT_TRUE(q.exec("INSERT OR REPLACE INTO xxPARAM (ParamID, ParamValue) VALUES ('UpdNextDay', 'NOPE.EXE')"));
  }
  QSqlDatabase::removeDatabase("upd");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    qztest::ServiceProcess service(store);
    ASSERT_TRUE(service.waitListening(60000)) << service.output().toStdString();
    qztest::spinUntil([&] { return readAll(marker).count('\n') >= 1; }, 5000);
    EXPECT_EQ(readAll(marker), "A /SILENT\n");
    EXPECT_EQ(service.output().contains("自動更新OK"), start == 1) << service.output().toStdString();
    EXPECT_EQ(service.terminate(), 0);
  }
  EXPECT_TRUE(store.activityLog().contains("自動更新:UPDS01A.exe"));
  // The databases were copied before the installer went in place, and only then.
  EXPECT_EQ(store.activityLog().count("資料庫備份完成:"), 2);  // store and menu
  EXPECT_EQ(QDir(store.root() + "/BACKUP").entryList({"QZSQL-*.db.gz"}, QDir::Files).size(), 1);
}
