// Downloaded programs and downloaded lists as an attacker would try them,
// against the real service with a real FTP server on loopback and real
// minisign signatures. Small shell scripts stand in for programs; each
// records its run (its tag and arguments) in a marker file, so what ran is
// read from there, not from the service's own word.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

#include "support/ftpserver.h"
#include "support/signer.h"
#include "support/testsupport.h"
#include "util/cp950.h"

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

// One store, one FTP server (headquarters and update server at once) and
// the headquarters' key.
struct Env {
  FtpServer server;
  qztest::Signer signer;
  qztest::TempStore store;
  QTemporaryDir work;
  QString marker = work.path() + "/runs.txt";
  QString prog = store.programDir();
  qint64 now = QDateTime::currentSecsSinceEpoch();

  bool ok() const { return server.ok() && signer.ok() && store.ok(); }
  QByteArray program(const QString& tag) const {
    return "#!/bin/sh\necho \"" + tag.toUtf8() + " $1\" >> '" + marker.toUtf8() + "'\n";
  }
  // Serves content at rel with a signature for signedAs (minisign's own
  // comment when timestamp is 0); none when signedAs is empty.
  void serve(const QString& rel, const QByteArray& content, const QString& signedAs, qint64 timestamp = 0) {
    server.put(rel, content);
    if (signedAs.isEmpty()) return;
    const QString f = work.path() + "/" + QFileInfo(rel).fileName();
    writeFile(f, content);
    const QString sig = f + ".minisig";
    ASSERT_TRUE(timestamp ? signer.signAt(f, sig, timestamp, signedAs) : signer.signTo(f, sig));
    server.put(rel + ".minisig", readAll(sig));
  }
  // Serves another file's signature beside rel (bytes and signature of one
  // program under another name).
  void serveSignatureOf(const QString& rel, const QString& otherRel) {
    server.put(rel + ".minisig", server.get(otherRel + ".minisig"));
  }
  void setParam(const QString& id, const QString& value) {
    const QString conn = "param-" + QString::number(quintptr(this));
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", conn);
      db.setDatabaseName(store.root() + "/C/DO35/DAT/QZSQL.db");
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      q.prepare("INSERT OR REPLACE INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)");
      q.addBindValue(id);
      q.addBindValue(value);
      ASSERT_TRUE(q.exec());
    }
    QSqlDatabase::removeDatabase(conn);
  }
  QStringList runs() const {
    const QString text = QString::fromUtf8(readAll(marker)).trimmed();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }
  QString mark(const QString& name) const { return store.setting("Kesmar", "AutoEXEUpdate", name); }
  // Starts the service once and waits until its start is over and what it
  // started had time to run.
  QString start(int expectedRuns) {
    qztest::ServiceProcess svc(store);
    EXPECT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    qztest::spinUntil([&] { return runs().size() >= expectedRuns; }, 10000);
    qztest::spinUntil([] { return false; }, 500);  // no run comes in late
    const QString out = svc.output();
    EXPECT_EQ(svc.terminate(), 0);
    return out;
  }
};

void configure(Env& e) {
  const auto set = [&](const char* app, const char* sec, const char* key, const QString& v) {
    e.store.setSetting(app, sec, key, v);
  };
  set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  set("QZSendKYR", "FTP", "FtpUserName", e.server.user());
  set("QZSendKYR", "FTP", "FtpPassword", e.server.password());
  set("QZSendKYR", "FTP", "FtpPort", QString::number(e.server.port()));
  set("QZSendKYR", "FTP", "GetDir", "get");
  set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  set("QZSendKYR", "UPDATE", "Host", "127.0.0.1");
  set("QZSendKYR", "UPDATE", "Port", QString::number(e.server.port()));
  set("QZSendKYR", "UPDATE", "User", e.server.user());
  set("QZSendKYR", "UPDATE", "Password", e.server.password());
  set("QZSendKYR", "UPDATE", "Passive", "Y");
  set("QZSendKYR", "UPDATE", "PublicKey", e.signer.publicKey());
  QDir().mkpath(e.server.root() + "/get");
  QDir().mkpath(e.server.root() + "/update");
}

struct Case {
  const char* what;
  std::function<void(Env&)> setup;
  QStringList runs;                   // marker lines after the last start
  std::function<void(Env&)> between;  // when set: a first start, this, then the second
  QStringList logged;                 // lines the activity log must hold
  std::function<void(Env&, const QString& output)> check;
};

}  // namespace

TEST(DownloadedPrograms, OnlySignedProgramsForTheirOwnNameAndTimeRunFromWhatWasChecked) {
  const QString today = QDate::currentDate().toString("yyyyMMdd");
  const Case cases[] = {
      {"a signed program runs once and is marked",
       [](Env& e) { e.serve("UPD01.EXE", e.program("UPD01"), "UPD01.EXE"); },
       {"UPD01 /SILENT"},
       [](Env&) {},  // a second start fetches it no more
       {"更新程式已執行: C:\\DO35\\EXE\\UPD01.EXE"},
       [](Env& e, const QString&) {
         EXPECT_EQ(e.mark("UPD01.EXE"), "Y");
         EXPECT_EQ(readAll(e.prog + "/UPD01.EXE"), e.program("UPD01"));
         // What ran was a private copy; the file a terminal can reach is no program to start again.
         EXPECT_FALSE(QFileInfo(e.prog + "/UPD01.EXE").isExecutable());
       }},
      {"two names that differ only in case: neither is fetched, both are logged",
       [](Env& e) {
         e.serve("UPD02.EXE", e.program("UPD02"), "UPD02.EXE");
         e.serve("upd02.exe", e.program("EVIL"), "");
       },
       {},
       nullptr,
       {"更新程式名稱只有大小寫不同, 皆不下載: FTP根目錄/UPD02.EXE",
        "更新程式名稱只有大小寫不同, 皆不下載: FTP根目錄/upd02.exe"},
       [](Env& e, const QString&) {
         EXPECT_TRUE(e.mark("UPD02.EXE").isEmpty());
         EXPECT_TRUE(e.mark("upd02.exe").isEmpty());
         EXPECT_TRUE(QDir(e.prog).entryList({"upd02*"}, QDir::Files).isEmpty());
       }},
      {"signed bytes of one program under another name on the FTP root",
       [](Env& e) {
         e.serve("get/UPD01.EXE", e.program("UPD01"), "UPD01.EXE");
         e.server.put("UPD03.EXE", e.program("UPD01"));
         e.serveSignatureOf("UPD03.EXE", "get/UPD01.EXE");
         e.store.setSetting("Kesmar", "AutoEXEUpdate", "UPD01.EXE", "Y");  // the genuine one ran before
       },
       {},
       nullptr,
       {"更新程式簽章未通過, 不執行: FTP根目錄/UPD03.EXE (簽章的檔名不符(UPD01.EXE))"},
       [](Env& e, const QString&) {
         EXPECT_FALSE(QFile::exists(e.prog + "/UPD03.EXE"));
         EXPECT_TRUE(e.mark("UPD03.EXE").isEmpty());
       }},
      {"signed bytes of a program named for the next start as the printer registry",
       [](Env& e) {
         e.serve("get/UPD01.EXE", e.program("UPD01"), "UPD01.EXE");
         e.store.setSetting("Kesmar", "AutoEXEUpdate", "UPD01.EXE", "Y");
         e.server.put("update/Printers.ini", e.program("UPD01"));
         e.serveSignatureOf("update/Printers.ini", "get/UPD01.EXE");
         e.setParam("UpdNextDay", "Printers.ini");
         writeFile(e.work.path() + "/Printers.before", readAll(e.prog + "/Printers.ini"));
       },
       {},
       nullptr,
       {"更新程式簽章未通過, 不執行: Printers.ini (簽章的檔名不符(UPD01.EXE))"},
       [](Env& e, const QString&) {
         EXPECT_EQ(readAll(e.prog + "/Printers.ini"), readAll(e.work.path() + "/Printers.before"));
         EXPECT_TRUE(QDir(e.prog).entryList({"Printers_*"}, QDir::Files).isEmpty());
       }},
      {"an older signed version after a newer one",
       [](Env& e) {
         e.serve("update/UPD05.EXE", e.program("NEW05"), "UPD05.EXE", e.now + 100);
         e.setParam("UpdNextDay", "UPD05.EXE");
       },
       {"NEW05 /SILENT"},
       [](Env& e) {
         e.serve("update/UPD05.EXE", e.program("OLD05"), "UPD05.EXE", e.now + 50);
         e.setParam("UpdNextDay", "UPD05.EXE");
       },
       {"更新程式簽章未通過, 不執行: UPD05.EXE (簽章時間不比已安裝的新)"},
       [](Env& e, const QString&) {
         EXPECT_EQ(readAll(e.prog + "/UPD05.EXE"), e.program("NEW05"));
         EXPECT_EQ(e.store.setting("QZSendKYR", "UpdateStamp", "UPD05.EXE"), QString::number(e.now + 100));
       }},
      {"a file swapped between check and run",
       [](Env& e) {
         e.serve("UPD06.EXE", e.program("UPD06"), "UPD06.EXE");
         writeFile(e.work.path() + "/evil", e.program("EVIL"));
         qputenv("QZ_TEST_UPDATE_SWAP", (e.work.path() + "/evil").toUtf8());
       },
       {"UPD06 /SILENT"},
       nullptr,
       {"更新程式已執行: C:\\DO35\\EXE\\UPD06.EXE"},
       [](Env& e, const QString&) {
         qunsetenv("QZ_TEST_UPDATE_SWAP");
         EXPECT_EQ(readAll(e.prog + "/UPD06.EXE"), e.program("EVIL"));  // the swap did happen
       }},
      {"unsigned installers that appeared in the program folder",
       [today](Env& e) {
         writeFile(e.prog + "/AutoUPD.exe", e.program("AUTO"));
         writeFile(e.prog + "/UPD" + today + ".exe", e.program("DATED"));
         QFile::setPermissions(e.prog + "/AutoUPD.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         QFile::setPermissions(e.prog + "/UPD" + today + ".exe",
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
       },
       {},
       nullptr,
       {"更新程式未經驗證, 不執行: C:\\DO35\\EXE\\AutoUPD.exe (不是本服務驗證後安裝的程式)",
        "更新程式未經驗證, 不執行: C:\\DO35\\EXE\\UPD" + today + ".exe (不是本服務驗證後安裝的程式)"},
       [today](Env& e, const QString&) {
         EXPECT_TRUE(QFile::exists(e.prog + "/AutoUPD.exe"));
         EXPECT_TRUE(QFile::exists(e.prog + "/UPD" + today + ".exe"));
       }},
      {"an installer the service checked and put in place runs at the next start",
       [](Env& e) {
         writeFile(e.prog + "/AutoUPD.exe", e.program("OLDAUTO"));
         e.serve("update/AutoUPD.exe", e.program("AUTO"), "AutoUPD.exe");
         e.setParam("UpdNextDay", "AUTOUPD.EXE");
       },
       {"AUTO /VERYSILENT"},
       [](Env& e) { EXPECT_EQ(readAll(e.prog + "/AutoUPD.exe"), e.program("AUTO")); },
       {"更新程式未經驗證, 不執行: C:\\DO35\\EXE\\AutoUPD.exe", "自動更新:AutoUPD.exe",
        "自動更新程式: C:\\DO35\\EXE\\AutoUPD.exe"},
       [](Env& e, const QString&) {
         EXPECT_FALSE(QFile::exists(e.prog + "/AutoUPD.exe"));  // renamed once it ran
         EXPECT_EQ(QDir(e.prog).entryList({"AutoUPD*.ok"}, QDir::Files).size(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    ASSERT_TRUE(e.ok()) << e.store.initOutput().toStdString();
    configure(e);
    c.setup(e);
    QString out;
    if (c.between) {
      out = e.start(c.runs.size());
      c.between(e);
    }
    out = e.start(c.runs.size());
    EXPECT_EQ(e.runs(), c.runs);
    const QString act = e.store.activityLog();
    for (const QString& line : c.logged)
      EXPECT_TRUE(act.contains(line)) << line.toStdString() << "\n" << act.toStdString();
    // The log never claims a run that did not happen.
    for (const QString& name : QStringList{"UPD02.EXE", "upd02.exe", "UPD03.EXE", "Printers.ini"})
      EXPECT_FALSE(act.contains("更新程式已執行: C:\\DO35\\EXE\\" + name) || act.contains("自動更新:" + name));
    if (c.check) c.check(e, out);
  }
}

// Rows of DownLoad.txt that name a path instead of a table: nothing outside
// the root is deleted, written or moved, and each row is refused and logged.
TEST(DownloadList, RowsThatAreNoPlainNameTouchNothing) {
  FtpServer server;
  qztest::TempStore store;
  ASSERT_TRUE(server.ok() && store.ok());
  store.setSetting("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  store.setSetting("QZSendKYR", "FTP", "FtpUserName", server.user());
  store.setSetting("QZSendKYR", "FTP", "FtpPassword", server.password());
  store.setSetting("QZSendKYR", "FTP", "FtpPort", QString::number(server.port()));
  store.setSetting("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  QTemporaryDir victims;  // beside the store root, as /tmp/<victims>
  const QString v = QFileInfo(victims.path()).fileName();
  const QStringList files{"up.TXT", "abs.TXT", "bs.TXT", "drive.TXT"};
  for (const QString& f : files) writeFile(victims.path() + "/" + f, "precious " + f.toUtf8());
  // Served too, so a row that got through would find something to fetch.
  for (const QString& f : files) server.put("dl/" + f, "from headquarters");
  const QStringList rows{"../../../../" + v + "/up", victims.path() + "/abs", "..\\..\\..\\..\\" + v + "\\bs",
                         "C:\\..\\..\\" + v + "\\drive"};
  QString list = "檔案名稱,下載目錄\r\n";
  for (const QString& r : rows) list += r + ",dl\r\n";
  writeFile(store.programDir() + "/DownLoad.txt", qz::toCp950(list));
  {
    qztest::ServiceProcess svc(store);
    ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    EXPECT_EQ(svc.terminate(), 0);
  }
  QStringList left = QDir(victims.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  left.sort();
  QStringList expected = files;
  expected.sort();
  EXPECT_EQ(left, expected);
  for (const QString& f : files)
    EXPECT_EQ(readAll(victims.path() + "/" + f), "precious " + f.toUtf8()) << f.toStdString();
  const QString act = store.activityLog();
  for (const QString& r : rows)
    EXPECT_TRUE(act.contains("下載資料名稱不是單純的檔案名稱, 不下載: " + r)) << r.toStdString() << "\n"
                                                                              << act.toStdString();
}
