// FTPGET and FTPPUT over the wire: the real service fetches from and sends to
// a real FTP server on loopback on a terminal's behalf.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QFileInfo>

#include "support/ftpserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

const QString kEtx = QStringLiteral("\x03");
const QString kForeign =
    QStringLiteral("FTP主機不是總部主機, 須由終端提供該主機的使用者與密碼(總部帳號只送往總部主機)");

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

TEST(FtpMessages, FetchAndSendForATerminal) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.ok());
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  store.setSetting("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  store.setSetting("QZSendKYR", "FTP", "FtpUserName", ftp.user());
  store.setSetting("QZSendKYR", "FTP", "FtpPassword", ftp.password());
  store.setSetting("QZSendKYR", "FTP", "FtpPort", QString::number(ftp.port()));
  store.setSetting("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  store.setSetting("QZSendKYR", "FTP", "MaxDownloadMB", "1");
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  ftp.put("menu/MENU.TXT", "menu data");
  ftp.put("menu/BIG.TXT", QByteArray(2 * 1024 * 1024, 'b'));
  ftp.put("menu/PRICE.TXT", "price data");
  QDir().mkpath(ftp.root() + "/in");
  const QString dat = store.root() + "/C/DO35/DAT";
  writeFile(dat + "/SALES.TXT", "sales data");
  const QString pw = ftp.password(), user = ftp.user();

  struct Case {
    const char* what;
    QString type, params;
    QString reply;  // whole reply after system id and type
  } cases[] = {
      {"FTPGET two parameters", "FTPGET", "menu,C:\\DO35\\DAT", "22000000參數至要有三個"},
      {"FTPGET stored account", "FTPGET", "menu,C:\\DO35\\DAT,MENU.TXT", "00000000C:\\DO35\\DAT\\MENU.TXT"},
      {"FTPGET host means the terminal", "FTPGET", "menu,C:\\DO35\\NEW,PRICE.TXT,host," + user + "," + pw,
       "00000000C:\\DO35\\NEW\\PRICE.TXT"},
      {"FTPGET wrong password is masked", "FTPGET", "menu,C:\\DO35\\DAT,OTHER.TXT,127.0.0.1," + user + ",bad-pw",
       "22000000無法登入FTP,OTHER.TXT,127.0.0.1," + user + ",****, GetDir=menu"},
      {"FTPGET no such file", "FTPGET", "menu,C:\\DO35\\DAT,NONE.TXT", "22000000下載失敗"},
      {"FTPGET over the size limit", "FTPGET", "menu,C:\\DO35\\DAT,BIG.TXT",
       "22000000下載檔案超過大小上限1MB(MaxDownloadMB), 已停止下載,BIG.TXT,127.0.0.1," + user + ",****, GetDir=menu"},
      {"FTPPUT two parameters", "FTPPUT", "C:\\DO35\\DAT,in", "23000000參數至要有三個"},
      {"FTPPUT stored account", "FTPPUT", "C:\\DO35\\DAT,in,SALES.TXT,REG,REG,REG", "00000000SALES.TXT"},
      {"FTPPUT missing file", "FTPPUT", "C:\\DO35\\DAT,in,GONE.TXT", "23000000GONE.TXT不存在"},
      {"FTPPUT missing directory", "FTPPUT", "C:\\DO35\\NOPE,in,SALES.TXT", "23000000C:\\DO35\\NOPE不存在"},
      {"FTPPUT default account", "FTPPUT", "C:\\DO35\\DAT,in,SALES.TXT", "23000000無法登入FTP"},
      // The stored account goes to the headquarters host only ("localhost" is
      // another name, so another host as far as the rule goes).
      {"FTPGET another host with the stored account", "FTPGET", "menu,C:\\DO35\\DAT,MENU.TXT,localhost",
       "22000000" + kForeign},
      {"FTPGET another host with a user and the stored password", "FTPGET",
       "menu,C:\\DO35\\DAT,MENU.TXT,localhost," + user, "22000000" + kForeign},
      {"FTPPUT another host with the stored password", "FTPPUT", "C:\\DO35\\DAT,in,SALES.TXT,localhost,depot,REG",
       "23000000" + kForeign},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    const QString reply = c.request("DO35" + cs.type + "00" + "000000" + cs.params, 60000);
    EXPECT_EQ(reply, "DO35" + cs.type + cs.reply + kEtx);
  }
  EXPECT_EQ(readFile(dat + "/MENU.TXT"), QByteArray("menu data"));
  EXPECT_EQ(readFile(store.root() + "/C/DO35/NEW/PRICE.TXT"), QByteArray("price data"));
  EXPECT_EQ(ftp.get("in/SALES.TXT"), QByteArray("sales data"));
  // The terminal is served in order while a transfer runs, and no password is logged.
  EXPECT_EQ(c.request("DO35ECHOSV00"), "DO35ECHOSV00000000127.0.0.1" + kEtx);
  EXPECT_FALSE(svc.output().contains(pw));
  EXPECT_FALSE(store.activityLog().contains(pw));
}

// FTPGET naming a host other than the headquarters' without user and
// password: answered 22 and no connection is opened to that host. With user
// and password given, the same host is connected to (so the listener would
// have seen a connection had one been made).
TEST(FtpMessages, ForeignHostWithoutAccountGetsNoConnection) {
  ensureApp();
  QTcpServer foreign;
  ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = foreign.nextPendingConnection()) {
      ++connections;
      s->abort();  // no greeting: the transfer fails at once
      s->deleteLater();
    }
  });
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  store.setSetting("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.2");
  store.setSetting("QZSendKYR", "FTP", "FtpUserName", "hq");
  store.setSetting("QZSendKYR", "FTP", "FtpPassword", "Hq-Stored-31");
  store.setSetting("QZSendKYR", "FTP", "FtpPort", QString::number(foreign.serverPort()));
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  EXPECT_EQ(c.request("DO35FTPGET00000000menu,C:\\DO35\\DAT,X.TXT,127.0.0.1", 30000),
            "DO35FTPGET22000000" + kForeign + kEtx);
  spinUntil([] { return false; }, 500);
  EXPECT_EQ(connections, 0);
  c.send("DO35FTPGET00000000menu,C:\\DO35\\DAT,X.TXT,127.0.0.1,someone,own-pw");
  EXPECT_TRUE(spinUntil([&] { return connections >= 1; }, 15000));
  const QString reply = c.readReply(30000);
  EXPECT_TRUE(reply.startsWith("DO35FTPGET22")) << reply.toStdString();
  EXPECT_FALSE(svc.output().contains("Hq-Stored-31"));
}

// With [PARAM] Debug=Y every received message is traced; the password
// fields never reach the activity log, the error log or standard output.
TEST(DebugTraces, PasswordsAreMaskedEverywhere) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.ok());
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  store.setIni("PARAM", "Debug", "Y");
  store.setSetting("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  store.setSetting("QZSendKYR", "FTP", "FtpPort", QString::number(ftp.port()));
  store.setSetting("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
  const QString secrets[] = {"Get-Secret-61", "Put-Secret-62", "New-Login-63"};
  {
    ServiceProcess svc(store);
    ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connect(svc.port()));
    ASSERT_TRUE(c.login());
    EXPECT_TRUE(c.request("DO35FTPGET00000000menu,C:\\DO35\\DAT,X.TXT,127.0.0.1,hq," + secrets[0], 30000)
                    .startsWith("DO35FTPGET22"));
    EXPECT_TRUE(c.request("DO35FTPPUT00000000C:\\DO35\\DAT,in,QZSQL.db,127.0.0.1,hq," + secrets[1], 30000)
                    .startsWith("DO35FTPPUT23"));
    EXPECT_TRUE(c.request("DO35UPDPWD00x " + secrets[2]).startsWith("DO35UPDPWD00"));
    spinUntil([] { return false; }, 300);
    const QString out = svc.output();
    EXPECT_TRUE(out.contains("GetMSG(")) << out.toStdString();
    EXPECT_TRUE(out.contains("DO35TCPCNT00****"));
    EXPECT_TRUE(out.contains("DO35UPDPWD00x ****"));
    EXPECT_TRUE(out.contains("menu,C:\\DO35\\DAT,X.TXT,127.0.0.1,hq,****"));
    for (const QString& s : secrets) EXPECT_FALSE(out.contains(s)) << s.toStdString();
    EXPECT_FALSE(out.contains("4729"));
    EXPECT_EQ(svc.terminate(), 0);
  }
  const QString act = store.activityLog();
  EXPECT_TRUE(act.contains("DO35FTPPUT00000000C:\\DO35\\DAT,in,QZSQL.db,127.0.0.1,hq,****")) << act.toStdString();
  QFile err(store.programDir() + "/QZRAzizAzu.ERR");
  const QString errLog = err.open(QIODevice::ReadOnly) ? qz::fromCp950(err.readAll()) : QString();
  for (const QString& s : secrets) {
    EXPECT_FALSE(act.contains(s)) << s.toStdString();
    EXPECT_FALSE(errLog.contains(s)) << s.toStdString();
  }
  EXPECT_FALSE(act.contains("TCPCNT004729"));
}

// A check-in peer that takes the connection and never answers: the queued
// message waits for its answer while terminals are answered at once.
TEST(CheckInLink, SilentPeerDoesNotHoldUpTerminals) {
  ensureApp();
  QTcpServer silent;  // accepted by the kernel, never read, never answered
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  writeFile(store.root() + "/C/DO35/DAT/IDParam.ini",
            "[Param]\r\nKYRCheckIN=127.0.0.1\r\nKYRCheckIN_Port=" + QByteArray::number(silent.serverPort()) + "\r\n");
  const QString dbFile = store.root() + "/C/DO35/DAT/QZSQL.db";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "checkin");
    db.setDatabaseName(dbFile);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg) VALUES ('CI', 'A')"));
  }
  QSqlDatabase::removeDatabase("checkin");
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  // The first tick sends the queued message and waits for its answer.
  ASSERT_TRUE(silent.waitForNewConnection(10000));
  QTcpSocket* peer = silent.nextPendingConnection();
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(spinUntil([&] { return peer->bytesAvailable() > 0; }, 5000));
  EXPECT_EQ(peer->readAll(), QByteArray("POSCHECKIN00A\x03"));
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(c.request("DO35ECHOSV00", 2000), "DO35ECHOSV00000000127.0.0.1" + kEtx);
    EXPECT_LT(t.elapsed(), 1000);
  }
}
