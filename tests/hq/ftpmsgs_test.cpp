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
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  ftp.put("menu/MENU.TXT", "menu data");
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
      {"FTPPUT two parameters", "FTPPUT", "C:\\DO35\\DAT,in", "23000000參數至要有三個"},
      {"FTPPUT stored account", "FTPPUT", "C:\\DO35\\DAT,in,SALES.TXT,REG,REG,REG", "00000000SALES.TXT"},
      {"FTPPUT missing file", "FTPPUT", "C:\\DO35\\DAT,in,GONE.TXT", "23000000GONE.TXT不存在"},
      {"FTPPUT missing directory", "FTPPUT", "C:\\DO35\\NOPE,in,SALES.TXT", "23000000C:\\DO35\\NOPE不存在"},
      {"FTPPUT default account", "FTPPUT", "C:\\DO35\\DAT,in,SALES.TXT", "23000000無法登入FTP"},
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
