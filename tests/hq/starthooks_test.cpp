// The start sequence with the headquarters subsystem behind its hooks, against
// a real FTP server: update programs, the download list with the Cust.txt
// retry rule (shortened waits), and the day files' upload.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/database.h"
#include "app/startsteps.h"
#include "app/storecontext.h"
#include "core/starthooks.h"
#include "hq/hq.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/ftpserver.h"
#include "support/storedb.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/ini.h"

namespace {

// Written an hour ago: a finished file, not one still being written.
void writeFile(const QString& path, const QByteArray& data) {
  // Creates any missing parent directories first, so a file can be written deep in the store tree,
  // such as C/DO35/DAT, before anything else has made it.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(data);
  // Flushing pushes the buffered bytes out before the time is set, so no later write on close
  // moves the modification time back to now.
  f.flush();
  f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

// Compares whole messages, so a grid line that only contains the text does not count; an empty
// grid gives false.
bool gridHas(qz::Logs& logs, const QString& text) {
  for (const qz::GridRow& r : logs.gridRows())
    if (r.message == text) return true;
  return false;
}

}  // namespace

// One start covers three paths: update programs fetched from the FTP root and from get, a download
// list whose first entry points at a directory the server lacks, and the day file sent to in.
TEST(HqStart, DownloadsAndUploadAtStart) {
  qztest::FtpServer ftp;
  ASSERT_TRUE(ftp.ok());
  qz::StoreContext ctx;
  qztest::TestStoreDb store(qztest::Backend::Sqlite, &ctx);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  const QString gcnt = store.connectionText();
  // The service is given the database only through the connection text written to the ini's PARAM
  // GCNT entry, not through these open connections.
  ctx.storeDb.close();
  ctx.menuDb.close();
  qz::WriteINI(ctx.paths.local(ctx.globals.iniPath), "PARAM", "GCNT", gcnt);
  {
    // Scoped to the block so this connection is closed again before the service starts.
    qz::Database db(&ctx.paths);
    ASSERT_TRUE(db.open(gcnt));
    ASSERT_TRUE(db.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('QZSendKYR', 'Y')"));
  }
  qz::SettingsStore& st = ctx.settings;
  st.set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  st.set("QZSendKYR", "FTP", "FtpUserName", ftp.user());
  st.set("QZSendKYR", "FTP", "FtpPassword", ftp.password());
  st.set("QZSendKYR", "FTP", "FtpPort", QString::number(ftp.port()));
  st.set("QZSendKYR", "FTP", "GetDir", "get");
  st.set("QZSendKYR", "FTP", "SendDir", "in");
  st.set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  st.set("QZSendKYR", "UPDATE", "RunUnsigned", "Y");  // signatures are checked in hq_ftp_tests
  // Programs that can start: a program is marked applied only once it ran.
  ftp.put("UPD0301.EXE", "#!/bin/sh\nexit 0\n");
  ftp.put("get/UPD0302.EXE", "#!/bin/sh\nexit 0\n");
  // Encoded in CP950 with CRLF line ends: a header row and one item; the query below expects
  // exactly one MENUITEM row, named without the quotes.
  ftp.put("get/MENUITEM.TXT", qz::toCp950("TypeNo,ItemNo,ItemName\r\n1,1,'白飯'\r\n"));
  QDir().mkpath(ftp.root() + "/in");
  const QString prog = ctx.paths.programDir();
  // CUST points at nodir, which the server lacks, so the Cust.txt retry runs; the grid must show
  // its first attempt.
  writeFile(prog + "/DownLoad.txt", "檔案名稱,下載目錄\r\nCUST,nodir\r\nMENUITEM,get\r\n");
  const QString root = store.root();
  // The day file to be sent: afterwards it must be on the server under in and also found under
  // C/DO35/LOG.
  writeFile(root + "/C/DO35/DAT/DD0313.txt", "day");

  qz::HeadlessUi ui{QStringLiteral("QZ_DB_PASSWORD"), true};
  ctx.setUi(&ui);
  qz::Service service(ctx);
  // A free port keeps this service's listener from clashing with anything else on the machine.
  service.settings.portNo = QString::number(qztest::freePort());
  service.settings.chkDaily = false;
  service.settings.uploadDir = "C:\\DO35\\DAT";
  ctx.startHooks = qz::StartHooks();
  // Set after the reset to defaults, so only the retry wait differs from a normal start.
  ctx.startHooks.custRetryBaseMs = 20;
  qz::registerDataSubsystem(ctx, service);
  qz::registerHqSubsystem(service, ctx, ctx.startHooks);
  service.cmdStart_Click();
  // Waits up to 120 s for start to leave Starting, then requires Running rather than any other end
  // state.
  ASSERT_TRUE(qztest::spinUntil([&] { return service.state() != qz::Service::State::Starting; }, 120000));
  EXPECT_EQ(service.state(), qz::Service::State::Running);

  EXPECT_TRUE(QFile::exists(prog + "/UPD0301.EXE"));
  EXPECT_TRUE(QFile::exists(prog + "/UPD0302.EXE"));
  EXPECT_EQ(st.get("Kesmar", "AutoEXEUpdate", "UPD0302.EXE"), QStringLiteral("Y"));
  EXPECT_TRUE(gridHas(ctx.logs, QStringLiteral("正在重試下載Cust.txt,次數:1")));
  QSqlQuery q;
  ASSERT_TRUE(ctx.storeDb.query(q, "SELECT ItemName FROM MENUITEM"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("白飯"));
  EXPECT_FALSE(q.next());
  EXPECT_EQ(ftp.get("in/DD0313.txt"), QByteArray("day"));
  EXPECT_TRUE(QFile::exists(root + "/C/DO35/LOG/DD0313.txt"));
  // Stops the service before the FTP server and store go out of scope.
  service.cmdStop_Click();
  ctx.startHooks = qz::StartHooks();
}

// The exchange takes the FTP account from the settings store as it is at
// each run: a hand edit of the password in the store's file is used by the
// next exchange, without a restart.
TEST(HqStart, HandEditedFtpPasswordUsedByTheNextExchange) {
  qztest::FtpServer ftp;
  ASSERT_TRUE(ftp.ok());
  QDir().mkpath(ftp.root() + "/in");
  qz::StoreContext ctx;
  qztest::TestStoreDb store(qztest::Backend::Sqlite, &ctx);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  const QString gcnt = store.connectionText();
  ctx.storeDb.close();
  ctx.menuDb.close();
  qz::WriteINI(ctx.paths.local(ctx.globals.iniPath), "PARAM", "GCNT", gcnt);
  qz::SettingsStore& st = ctx.settings;
  st.set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  st.set("QZSendKYR", "FTP", "FtpUserName", ftp.user());
  // Deliberately wrong, so the first exchange fails to log in and the file stays off the server.
  st.set("QZSendKYR", "FTP", "FtpPassword", "wrong-one");
  st.set("QZSendKYR", "FTP", "FtpPort", QString::number(ftp.port()));
  st.set("QZSendKYR", "FTP", "SendDir", "in");
  st.set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  const QString root = store.root();
  writeFile(root + "/C/DO35/DAT/DD0313.txt", "day");

  qz::HeadlessUi ui{QStringLiteral("QZ_DB_PASSWORD"), true};
  ctx.setUi(&ui);
  qz::Service service(ctx);
  service.settings.portNo = QString::number(qztest::freePort());
  service.settings.chkDaily = false;
  service.settings.uploadDir = "C:\\DO35\\DAT";
  ctx.startHooks = qz::StartHooks();
  qz::registerDataSubsystem(ctx, service);
  qz::registerHqSubsystem(service, ctx, ctx.startHooks);
  service.cmdStart_Click();
  ASSERT_TRUE(qztest::spinUntil([&] { return service.state() != qz::Service::State::Starting; }, 120000));
  ASSERT_EQ(service.state(), qz::Service::State::Running);
  service.settings.sendDataTime = "2";
  ASSERT_TRUE(
      qztest::spinUntil([&] { return gridHas(ctx.logs, QStringLiteral("DD0313.txt上傳失敗: 無法登入FTP")); }, 30000));
  // A failed login must leave no partial file on the server.
  EXPECT_FALSE(ftp.has("in/DD0313.txt"));

  // The administrator corrects the password in the file with an editor.
  QFile f(st.file());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  // Guards the edit below: if the store did not write the value as a plain key=value line, the
  // replace would change nothing and the test would only time out.
  ASSERT_TRUE(text.contains("FtpPassword=wrong-one"));
  text.replace("FtpPassword=wrong-one", "FtpPassword=" + ftp.password().toUtf8());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  // No restart and no call to set: the upload can only succeed if the next exchange rereads the
  // edited file.
  ASSERT_TRUE(qztest::spinUntil([&] { return ftp.has("in/DD0313.txt"); }, 30000));
  EXPECT_EQ(ftp.get("in/DD0313.txt"), QByteArray("day"));
  service.cmdStop_Click();
  ctx.startHooks = qz::StartHooks();
}
