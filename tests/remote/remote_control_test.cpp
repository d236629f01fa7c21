// Server control, settings and system information over the wire: SHUTTM,
// UPDPWD, GETREG, LSINFO, and RSTART bringing the service back.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <unistd.h>

#include "platform/settingsstore.h"
#include "platform/system.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

// Every reply ends with this ETX character, so each expected reply has it appended.
const QString kEtx = QStringLiteral("\x03");

QString settingsFile(const TempStore& st) { return qz::settingsFileFor(st.root(), qz::GetUserNameText()); }

// One service and one store are shared by every test in the suite and started once, so settings
// changed by one test remain for the later ones. Each test gets its own logged-in client.
class Control : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Autostart folders of this run only.
    xdg_ = new QTemporaryDir();
    QDir().mkpath(xdg_->path() + QStringLiteral("/sys/autostart"));
    QDir().mkpath(xdg_->path() + QStringLiteral("/home/autostart"));
    // The environment must be set before the service starts so the child process inherits these
    // autostart folders.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg_->path() + QStringLiteral("/sys")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg_->path() + QStringLiteral("/home")));
    store_ = new TempStore();
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    // The store names its default printer in the printer registry.
    QFile printers(store_->programDir() + QStringLiteral("/Printers.ini"));
    ASSERT_TRUE(printers.open(QIODevice::Append));
    // Appended with CR LF line ends to the store's existing registry file.
    printers.write("[Default]\r\nPrinter=BAR\r\n");
    printers.close();
    svc_ = new ServiceProcess(*store_);
    ASSERT_TRUE(svc_->waitListening()) << svc_->output().toStdString();
  }
  // Deleted in reverse order of creation: the service stops before its store and folders are
  // removed.
  static void TearDownTestSuite() {
    delete svc_;
    delete store_;
    delete xdg_;
  }
  void SetUp() override {
    ASSERT_TRUE(c_.connect(svc_->port()));
    ASSERT_TRUE(c_.login());
  }
  // A request is "DO35", the six-letter type, "00" and the body. Replies carry an 18-character
  // header: DO35, the type, then eight digits whose first two are the status.
  QString req(const QString& type, const QString& body) {
    return c_.request(QStringLiteral("DO35") + type + QStringLiteral("00") + body);
  }
  static void touch(const QString& path) {
    QFile f(path);
    // Opening for writing creates an empty file, which is all the autostart listing needs.
    f.open(QIODevice::WriteOnly);
  }

  static QTemporaryDir* xdg_;
  static TempStore* store_;
  static ServiceProcess* svc_;
  Client c_;
};
QTemporaryDir* Control::xdg_ = nullptr;
TempStore* Control::store_ = nullptr;
ServiceProcess* Control::svc_ = nullptr;

// Cases run in order against the shared service, so each rejected one must leave the 23:30 stored
// by the first. Success replies spell the type ShutTM, while errors use SHUTTM with status 27.
TEST_F(Control, ShutdownTime) {
  struct Case {
    QString body, reply, stored;
  } cases[] = {
      {QStringLiteral("SET 2330"), QStringLiteral("DO35ShutTM00000000設定成功"), QStringLiteral("23:30")},
      {QStringLiteral("SET 2460"), QStringLiteral("DO35SHUTTM27000000小時要在0-23之間"), QStringLiteral("23:30")},
      {QStringLiteral("SET 2360"), QStringLiteral("DO35SHUTTM27000000分鐘要在0-59之間"), QStringLiteral("23:30")},
      {QStringLiteral("SET 23:30"), QStringLiteral("DO35SHUTTM27000000請輸入四碼數字"), QStringLiteral("23:30")},
      {QStringLiteral("2330"), QStringLiteral("DO35SHUTTM27000000指令格式錯誤"), QStringLiteral("23:30")},
      {QStringLiteral("SET 0805"), QStringLiteral("DO35ShutTM00000000設定成功"), QStringLiteral("08:05")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(req(QStringLiteral("SHUTTM"), c.body), c.reply + kEtx) << c.body.toStdString();
    // The four digits are stored as HH:MM, and the leading zero of 0805 is kept.
    EXPECT_EQ(store_->ini(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime")), c.stored) << c.body.toStdString();
  }
  // A space and nothing after it clears the time (the trimmed body ends at the word).
  EXPECT_EQ(req(QStringLiteral("SHUTTM"), QStringLiteral("SET  ")),
            QStringLiteral("DO35SHUTTM27000000指令格式錯誤") + kEtx);
}

TEST_F(Control, PasswordChangeNeedsEveryTerminalToLogInAgain) {
  Client other;
  ASSERT_TRUE(other.connect(svc_->port()));
  ASSERT_TRUE(other.login());
  // A body without "SET " is rejected with status 26.
  EXPECT_EQ(req(QStringLiteral("UPDPWD"), QStringLiteral("NEWPWD")),
            QStringLiteral("DO35UPDPWD26000000指令格式錯誤") + kEtx);
  EXPECT_EQ(req(QStringLiteral("UPDPWD"), QStringLiteral("SET s3cret")),
            QStringLiteral("DO35UPDPWD00000000成功更改密碼") + kEtx);
  // The requesting terminal and the others are no longer authenticated.
  EXPECT_EQ(req(QStringLiteral("ECHOSV"), QString()).mid(10, 2), QStringLiteral("01"));
  EXPECT_EQ(other.request(QStringLiteral("DO35ECHOSV00")).mid(10, 2), QStringLiteral("01"));
  EXPECT_FALSE(other.login(QStringLiteral("4729")));
  // Accepted in upper case although the password was set as s3cret, which is also how it is
  // stored.
  EXPECT_TRUE(other.login(QStringLiteral("S3CRET")));
  qz::SettingsStore saved(settingsFile(*store_));
  EXPECT_EQ(saved.get(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")),
            QStringLiteral("s3cret"));
  // The other terminal, now logged in again, puts 4729 back so the shared service is left with
  // that password.
  EXPECT_EQ(other.request(QStringLiteral("DO35UPDPWD00SET 4729")),
            QStringLiteral("DO35UPDPWD00000000成功更改密碼") + kEtx);
  EXPECT_TRUE(c_.login(QStringLiteral("4729")));
}

TEST_F(Control, GetRegListsSettingsWithSecretsMasked) {
  // A body that is not a list of keys is rejected with status 30.
  EXPECT_EQ(req(QStringLiteral("GETREG"), QStringLiteral("12345")),
            QStringLiteral("DO35GETREG30000000指令格式錯誤") + kEtx);
  qz::SettingsStore st(settingsFile(*store_));
  // Written straight into the settings file while the service runs; the reply below shows the
  // service reads them at request time.
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP"), QStringLiteral("127.0.0.1"));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword"),
         QStringLiteral("ftp-secret"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID"), QStringLiteral("WS01"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("DB"), QStringLiteral("DbPwd"), QStringLiteral("db-secret"));
  st.set(QStringLiteral("Microsoft"), QStringLiteral("Office"), QStringLiteral("Ver"), QStringLiteral("11"));
  const QString r = req(QStringLiteral("GETREG"), QStringLiteral("KEY1,KEY2"));
  // After the header comes a column row, then rows separated by ';' with tab-separated fields.
  ASSERT_TRUE(r.startsWith(QStringLiteral("DO35SCHEMA00000000KEY 1\tKEY 2\tKEY 3\tValue;"))) << r.toStdString();
  ASSERT_TRUE(r.endsWith(kEtx));
  // Drops the 18-character header and the ETX.
  const QStringList lines = r.mid(18).chopped(1).split(QLatin1Char(';'));
  EXPECT_TRUE(lines.contains(QStringLiteral("Dunm\tQZRAzizAzu\tLoginPWD\t****")));
  EXPECT_TRUE(lines.contains(QStringLiteral("QZSendKYR\tFTP\tFtpPassword\t****")));
  EXPECT_TRUE(lines.contains(QStringLiteral("QZ3\tDB\tDbPwd\t****")));
  EXPECT_TRUE(lines.contains(QStringLiteral("QZSendKYR\tFTP\tFtpHostIP\t127.0.0.1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("QZ3\tSYS\tPOSID\tWS01")));
  // Masked values must not appear anywhere in the reply, and neither may the current login
  // password.
  EXPECT_FALSE(r.contains(QStringLiteral("secret")));
  EXPECT_FALSE(r.contains(QStringLiteral("4729")));
  EXPECT_FALSE(r.contains(QStringLiteral("Microsoft")));
}

TEST_F(Control, LsinfoItemsInOrder) {
  qz::SettingsStore st(settingsFile(*store_));
  // Without PrintOrder, the order printer's name row is left out of the listing.
  st.remove(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("PrintOrder"));
  // No bar printer (a new store has one of its demo printers there).
  st.remove(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("BPrinterType"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("OPrinter"), QStringLiteral("P-ORDER"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("OPrinter2"), QStringLiteral("P-PASS"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrinterType"), QStringLiteral("TM"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrintList"), QStringLiteral("y"));
  st.set(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("KPrintItem"), QStringLiteral("Y"));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP"), QStringLiteral("127.0.0.1"));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpUserName"), QStringLiteral("store"));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword"),
         QStringLiteral("ftp-secret"));
  touch(xdg_->path() + QStringLiteral("/sys/autostart/送廚印表服務程式.desktop"));
  // Autostart entries are listed by file name without ".desktop".
  touch(xdg_->path() + QStringLiteral("/home/autostart/qzterm.desktop"));
  // The kitchen print service is "running" while this test process lives.
  QFile pid(store_->programDir() + QStringLiteral("/kp.pid"));
  ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
  pid.write(QByteArray::number(getpid()));
  pid.close();
  // The ini gives the pid file as a Windows path, and the running check below passes only if the
  // service resolves it to this file in programDir.
  store_->setIni(QStringLiteral("PARAM"), QStringLiteral("KPServicePidFile"), QStringLiteral("C:\\DO35\\EXE\\kp.pid"));

  c_.send(QStringLiteral("DO35LSINFO00"));
  const QString r = c_.readReply(10000);
  ASSERT_TRUE(r.startsWith(QStringLiteral("DO35LSINFO00000000"))) << r.toStdString();
  ASSERT_TRUE(r.endsWith(QStringLiteral(";") + kEtx)) << r.toStdString();
  // chopped(2) removes the trailing ';' and the ETX, so the split leaves no empty last item.
  const QStringList items = r.mid(18).chopped(2).split(QLatin1Char(';'));
  // Returns the first item whose text before the first tab is the label, or -1 if none matches.
  auto at = [&](const QString& label) {
    for (int i = 0; i < items.size(); ++i)
      if (items[i].section(QLatin1Char('\t'), 0, 0) == label) return i;
    return -1;
  };
  // For a missing label, items.value(-1) is an empty string, so the value comes back empty.
  auto value = [&](const QString& label) { return items.value(at(label)).section(QLatin1Char('\t'), 1); };
  EXPECT_EQ(at(QStringLiteral("店代號(StoreID)")), 0) << r.toStdString();
  EXPECT_EQ(value(QStringLiteral("電腦名稱")), qz::GetComputerNameText());
  // No PrintOrder: the order printer's name is left out and the pass printer follows.
  EXPECT_EQ(at(QStringLiteral("點單印表名稱")), -1);
  EXPECT_EQ(at(QStringLiteral("出菜口印表機名稱")), at(QStringLiteral("點單印表機型")) + 1);
  EXPECT_EQ(value(QStringLiteral("K廚列印")), QStringLiteral("出菜單 出菜條"));
  EXPECT_EQ(at(QStringLiteral("B廚房印表機名稱")), -1);
  // The first 送廚印表服務 item is the autostart one; the "running" item is a later item with the same
  // label.
  EXPECT_EQ(items.value(at(QStringLiteral("送廚印表服務"))), QStringLiteral("送廚印表服務\t開機自動執行"));
  EXPECT_TRUE(items.contains(QStringLiteral("送廚印表服務\t正在執行中")));
  EXPECT_EQ(value(QStringLiteral("  FTP登入帳號")), QStringLiteral("store"));
  EXPECT_EQ(value(QStringLiteral("  FTP登入密碼")), QStringLiteral("****"));
  EXPECT_FALSE(r.contains(QStringLiteral("ftp-secret")));
  // The store's printer registry, in its order.
  EXPECT_EQ(items.value(at(QStringLiteral("印表機-[1]"))),
            QStringLiteral("印表機-[1]\tKITCHEN[file:C:\\DO35\\PRINTOUT\\KITCHEN]"));
  EXPECT_GT(at(QStringLiteral("印表機-[1]")), at(QStringLiteral("發票印表機")));
  EXPECT_EQ(items.value(at(QStringLiteral("印表機-[預設]"))),
            QStringLiteral("印表機-[預設]\tBAR[file:C:\\DO35\\PRINTOUT\\BAR]"));
  EXPECT_EQ(at(QStringLiteral("印表機-[預設]")), at(QStringLiteral("印表機-[1]")) + 1);
  EXPECT_EQ(at(QStringLiteral("印表機-[2]")), -1);
  EXPECT_TRUE(items.contains(QStringLiteral("啟動資料夾-All User\t送廚印表服務程式")));
  EXPECT_TRUE(items.contains(QStringLiteral("啟動資料夾-使用者\tqzterm")));
  EXPECT_GT(at(QStringLiteral("系統參數檢查")), at(QStringLiteral("啟動資料夾-使用者")));
  EXPECT_LT(at(QStringLiteral("日期分隔號(DateSep)")), at(QStringLiteral("FTP主機IP")));
}

// RSTART: every terminal gets the closing notice, the service ends and the
// same command line is running again after the wait; with no wait at all the
// new copy waits for the old one's instance lock instead of giving up.
class RestartWait : public ::testing::TestWithParam<const char*> {};

// Each parameter is the RestartWait in seconds. Every run uses its own store and service rather
// than the suite's shared one.
TEST_P(RestartWait, ServiceComesBackAfterTheWait) {
  const QString wait = QString::fromLatin1(GetParam());
  TempStore store;
  ASSERT_TRUE(store.ok());
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("RestartWait"), wait);
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  Client a, b;
  ASSERT_TRUE(a.connect(svc.port()) && a.login());
  ASSERT_TRUE(b.connect(svc.port()) && b.login());
  // 1100 ms is past the 1-second wait, so RSTART is accepted for both parameters.
  QThread::msleep(1100);  // RSTART is refused within RestartWait of the start
  a.send(QStringLiteral("DO35RSTART00"));
  EXPECT_EQ(a.readReply(10000), QStringLiteral("DO35TCPCLS00000000") + kEtx);
  // Both logged-in terminals get the closing notice, not only the one that asked.
  EXPECT_EQ(b.readReply(10000), QStringLiteral("DO35TCPCLS00000000") + kEtx);
  ASSERT_TRUE(svc.process().waitForFinished(15000));
  EXPECT_EQ(svc.process().exitCode(), 0);
  qz::SettingsStore st(settingsFile(store));
  // The restart is recorded in the settings, with the program named in Windows form.
  EXPECT_EQ(st.get(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("WaitSeconds")), wait);
  EXPECT_EQ(st.get(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("ProgName")),
            QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.exe"));

  // The new instance listens on the same port.
  Client c;
  QElapsedTimer t;
  t.start();
  bool up = false;
  // Polls for up to 30 s, with a 500 ms connect timeout and a 200 ms pause between tries.
  while (!up && t.elapsed() < 30000) {
    up = c.connect(svc.port(), QStringLiteral("127.0.0.1"), 500);
    if (!up) QThread::msleep(200);
  }
  ASSERT_TRUE(up);
  EXPECT_TRUE(c.login());
  // End the instance this test brought up (its pid is in the lock file).
  QFile lock(store.programDir() + QStringLiteral("/QZRAzizAzu.lock"));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  // The restarted copy is not the process svc started, so it is found through the pid in its lock
  // file and ended here; waitClosed confirms the connection drops.
  const pid_t pid = static_cast<pid_t>(lock.readAll().trimmed().toLongLong());
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(c.waitClosed(10000));
}

// Runs the restart once with a 1-second wait and once with none.
INSTANTIATE_TEST_SUITE_P(Restart, RestartWait, ::testing::Values("1", "0"));

}  // namespace

namespace {

// Under the systemd unit the service only ends, with the status the unit
// restarts on; no helper brings it back by itself.
TEST(Restart, UnderSystemdEndsWithTheRestartStatus) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("RestartWait"), QStringLiteral("1"));
  // Set only while the service is being started, so the child inherits it but the test process
  // does not keep it.
  qputenv("QZ_RESTART", "systemd");
  ServiceProcess svc(store);
  qunsetenv("QZ_RESTART");
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  Client a;
  ASSERT_TRUE(a.connect(svc.port()) && a.login());
  QThread::msleep(1100);  // RSTART is refused within RestartWait of the start
  a.send(QStringLiteral("DO35RSTART00"));
  EXPECT_EQ(a.readReply(10000), QStringLiteral("DO35TCPCLS00000000") + kEtx);
  ASSERT_TRUE(svc.process().waitForFinished(15000));
  EXPECT_EQ(svc.process().exitCode(), 75);
  // Waits longer than the 1-second RestartWait; a port that still refuses connections shows
  // nothing brought the service back.
  QThread::msleep(2500);
  Client c;
  EXPECT_FALSE(c.connect(svc.port(), QStringLiteral("127.0.0.1"), 500));
}

}  // namespace
