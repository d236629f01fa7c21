// InitGlobal / InitForm against real files under a temporary store root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/listener.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/corecontext.h"
#include "core/service.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "support/testsupport.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/ini.h"
#include "util/process.h"

using namespace qz;

namespace {
// Records every status text so the count-down message can be checked.
class StatusUi : public HeadlessUi {
 public:
  StatusUi() : HeadlessUi(QStringLiteral("QZ_DB_PASSWORD"), true) {}
  void status(const QString& t) override { statuses << t; }
  QStringList statuses;
};

// Fixture that builds a C/DO35 EXE and DAT tree under a temporary root, maps the paths there for
// store STORE01, and keeps the settings file in the same tree.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::ensureApp();
    // The working directory is saved so TearDown can restore it, keeping a change made during a
    // test from leaking into the next.
    savedCwd = QDir::currentPath();
    root = tmp.path();
    QDir().mkpath(root + QStringLiteral("/C/DO35/EXE"));
    QDir().mkpath(root + QStringLiteral("/C/DO35/DAT"));
    ctx.paths = PathMapper(root, QStringLiteral("STORE01"));
    ctx.settings = SettingsStore(settingsFileFor(root, QStringLiteral("pos")));
    ctx.setUi(&ui);
  }
  void TearDown() override {
    // The service goes first, then the UI is detached and the log paths cleared, so nothing writes
    // into this test's temporary tree after it.
    svc.reset();
    ctx.setUi(nullptr);
    ctx.logs.setPaths(QString(), QString());
    QDir::setCurrent(savedCwd);
  }
  QString iniFile() const { return root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI"); }
  QString ini(const char* section, const char* key) const {
    return ReadINI(iniFile(), QString::fromLatin1(section), QString::fromLatin1(key));
  }
  bool iniHas(const char* section, const char* key) const {
    for (const auto& kv : ReadINISection(iniFile(), QString::fromLatin1(section)))
      if (kv.first.compare(QString::fromLatin1(key), Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  // Writes the INI text (CP950, CR LF) and runs InitGlobal + InitForm.
  Service& start(const QString& text) {
    QFile f(iniFile());
    f.open(QIODevice::WriteOnly);
    // Newlines become CR LF before CP950 encoding, matching the line ends of the program's own
    // INI.
    f.write(toCp950(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));
    f.close();
    Service::InitGlobal(ctx, Service::programName() + QStringLiteral(".INI"), ctx.paths.programDirWin());
    svc = std::make_unique<Service>(ctx);
    EXPECT_TRUE(svc->InitForm());
    return *svc;
  }

  QTemporaryDir tmp;
  QString root, savedCwd;
  StatusUi ui;
  CoreContext ctx;
  std::unique_ptr<Service> svc;
};
}  // namespace

// An INI with no PARAM section yields the defaults, for example port 3501, 32 clients (also on the
// listener) and a 50 s wait. The wait gives a 50000 ms timer that is already running in
// CountingDown. Only EchoCycle and the ECHO keys are written back.
TEST_F(ConfigTest, IniWithoutParamTakesDefaultsAndWritesThemBack) {
  Service& s = start(QStringLiteral("; nothing else\n"));
  EXPECT_EQ(s.settings.portNo, QStringLiteral("3501"));
  EXPECT_EQ(s.settings.apid, QStringLiteral("DO35"));
  EXPECT_EQ(s.settings.apName, QStringLiteral("餐飲系統"));
  EXPECT_EQ(s.settings.maxClients, 32);
  EXPECT_EQ(s.listener().maxClients(), 32);
  EXPECT_EQ(s.settings.startWait, 50);
  EXPECT_EQ(s.timerStart.interval(), 50000);
  EXPECT_TRUE(s.timerStart.isActive());
  EXPECT_EQ(s.settings.sendDataTime, QStringLiteral("600"));
  EXPECT_EQ(s.settings.echoCycle, 3600);
  EXPECT_EQ(s.settings.password, QStringLiteral("4729"));
  EXPECT_EQ(s.settings.uploadDir, QStringLiteral("C:\\DO35\\DAT"));
  EXPECT_TRUE(s.settings.chkDaily);
  EXPECT_FALSE(s.settings.chkNoSendData);
  EXPECT_EQ(s.settings.terminator, QString(QChar(3)));
  EXPECT_EQ(s.state(), Service::State::CountingDown);
  EXPECT_TRUE(ui.statuses.contains(QStringLiteral("本作業50秒後自動啟動")));

  EXPECT_EQ(ini("PARAM", "EchoCycle"), QStringLiteral("3600"));
  EXPECT_EQ(ini("ECHO", "PortNo"), QStringLiteral("1777"));
  EXPECT_EQ(ini("ECHO", "Password"), QStringLiteral("4729"));
  EXPECT_EQ(ini("ECHO", "CycleTime"), QStringLiteral("60"));
  EXPECT_FALSE(iniHas("PARAM", "PORTNO"));  // defaults not marked as written back stay out
  EXPECT_FALSE(iniHas("PARAM", "MaxClients"));

  const GlobalSettings& g = ctx.globals;
  // The globals hold Windows-style paths built from programDirWin, while the activity log path is
  // the one mapped under the temporary root.
  EXPECT_EQ(g.iniPath, QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.INI"));
  EXPECT_EQ(g.logPath, QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.LOG"));
  EXPECT_EQ(g.errPath, QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.ERR"));
  EXPECT_EQ(g.calendar, QStringLiteral("YYYY/MM/DD"));
  EXPECT_EQ(g.dateSep, QStringLiteral("/"));
  EXPECT_EQ(g.amtFmt, QStringLiteral("#,##0"));
  // The user id is the system user name cut to 20 characters.
  EXPECT_EQ(g.userId, GetUserNameText().left(20));
  EXPECT_EQ(g.computerName, GetComputerNameText());
  EXPECT_EQ(ctx.logs.activityPath(), root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.LOG"));
}

// Values of 30 and below, and text with no leading digits, fall back to 50. "45s" reads as 45, and
// 999999 is capped at 86400, one day. The timer interval is always the seconds times 1000.
TEST_F(ConfigTest, StartWaitRule) {
  const struct {
    const char* value;
    int seconds;
  } cases[] = {
      {"31", 31}, {"30", 50}, {"0", 50}, {"abc", 50}, {"45s", 45}, {"120", 120}, {"999999", 86400},
  };
  for (const auto& c : cases) {
    Service& s = start(QStringLiteral("[PARAM]\nStartWait=") + QString::fromLatin1(c.value) + QLatin1Char('\n'));
    EXPECT_EQ(s.settings.startWait, c.seconds) << c.value;
    EXPECT_EQ(s.timerStart.interval(), c.seconds * 1000) << c.value;
  }
}

// The interval and the text written back are checked apart. 599 runs at 600 but stays 599 in the
// INI. OFF gives an empty interval and is kept. A time like 10:30 or an empty value gives 600 and
// writes an empty value. " 900 " is trimmed to 900. abc runs at 600 but is written back unchanged.
TEST_F(ConfigTest, SendDataTimeRule) {
  const struct {
    const char* value;
    const char* interval;
    const char* written;
  } cases[] = {
      {"599", "600", "599"},   {"OFF", "", "OFF"},    {"10:30", "600", ""},  {"", "600", ""},
      {" 900 ", "900", "900"}, {"600", "600", "600"}, {"abc", "600", "abc"},
  };
  for (const auto& c : cases) {
    Service& s = start(QStringLiteral("[PARAM]\nSendDataTime=") + QString::fromLatin1(c.value) + QLatin1Char('\n'));
    EXPECT_EQ(s.settings.sendDataTime, QString::fromLatin1(c.interval)) << c.value;
    EXPECT_EQ(ini("PARAM", "SendDataTime"), QString::fromLatin1(c.written)) << c.value;
  }
}

// A value is kept only as HH:MM or HHMM with a two-digit hour below 24 and a minute below 60, so
// 8:30, 25:00 and 23:60 become empty. The key is written even when empty.
TEST_F(ConfigTest, ShutDownTimeRule) {
  const struct {
    const char* value;
    const char* kept;
  } cases[] = {
      {"25:00", ""}, {"08:30", "08:30"}, {"0830", "0830"}, {"23:60", ""}, {"abc", ""}, {"8:30", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    Service& s = start(QStringLiteral("[PARAM]\nShutDownTime=") + QString::fromLatin1(c.value) + QLatin1Char('\n'));
    EXPECT_EQ(s.settings.shutDownTime, QString::fromLatin1(c.kept)) << c.value;
    EXPECT_EQ(ini("PARAM", "ShutDownTime"), QString::fromLatin1(c.kept)) << c.value;
    EXPECT_TRUE(iniHas("PARAM", "ShutDownTime")) << c.value;
  }
}

// The system id is a four-character field: a shorter APID is padded with
// blanks, so a peer's "KYR " matches APID=KYR however the INI line was written.
TEST_F(ConfigTest, ShortSystemIdIsPaddedToFourCharacters) {
  // The cases show that quotes let a trailing blank survive, and that an empty APID falls back to
  // DO35.
  const struct {
    const char* line;
    QString apid;
  } cases[] = {
      {"APID=KYR", QStringLiteral("KYR ")},      {"APID=KYR ", QStringLiteral("KYR ")},
      {"APID=\"KYR \"", QStringLiteral("KYR ")}, {"APID=A", QStringLiteral("A   ")},
      {"APID=", QStringLiteral("DO35")},         {"APID=DO36", QStringLiteral("DO36")},
  };
  for (const auto& c : cases) {
    Service& s = start(QStringLiteral("[PARAM]\n") + QString::fromUtf8(c.line) + QStringLiteral("\n"));
    EXPECT_EQ(s.settings.apid, c.apid) << c.line;
  }
}

// Settings come from three places: the INI itself, IDParam.ini in the DAT dir (the check-in host
// and port), and the settings store. From the store come LoginPWD as the password, txtDir as the
// upload dir and LoadKPType. A negative EchoCycle is replaced by 3600 and written back.
TEST_F(ConfigTest, OtherKeysAndStores) {
  QFile idp(root + QStringLiteral("/C/DO35/DAT/IDParam.ini"));
  ASSERT_TRUE(idp.open(QIODevice::WriteOnly));
  // Written as raw bytes with CR LF, so this file bypasses the CP950 helper used for the main INI.
  idp.write("[Param]\r\nKYRCheckIN=10.1.2.3\r\nKYRCheckIN_Port=3504\r\n");
  idp.close();
  ctx.settings.set(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD"),
                   QStringLiteral("許功蓋餐"));
  ctx.settings.set(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir"),
                   QStringLiteral("D:\\UP"));
  ctx.settings.set(QStringLiteral("Kesmar"), Service::programName(), QStringLiteral("LoadKPType"),
                   QStringLiteral("A,B"));
  const QString text = QStringLiteral(
      "[PARAM]\nPORTNO=3999\nAPID=DO36\nAPName=許功蓋餐\nMaxClients=5\nEchoCycle=-5\nchkDaily=n\nchkNoSendData=y\n"
      "chkNoUpdDownload=Y\nCalendar=CC/MM/DD\nDateSep=-\nDefUserID=店長\nPrintCheckLogo=logo.bmp\nAmtFmt=#,##0.00\n"
      "ShutdownCommand=/bin/true --now\n[ECHO]\nPassword=abc\nPortNo=1888\nServerIP=10.0.0.9\n");
  Service& s = start(text);
  EXPECT_EQ(s.settings.portNo, QStringLiteral("3999"));
  EXPECT_EQ(s.settings.apid, QStringLiteral("DO36"));
  EXPECT_EQ(s.settings.apName, QStringLiteral("許功蓋餐"));
  EXPECT_EQ(s.settings.maxClients, 5);
  EXPECT_EQ(s.listener().maxClients(), 5);
  EXPECT_EQ(s.settings.echoCycle, 3600);
  EXPECT_EQ(ini("PARAM", "EchoCycle"), QStringLiteral("3600"));
  EXPECT_FALSE(s.settings.chkDaily);
  EXPECT_TRUE(s.settings.chkNoSendData);
  EXPECT_TRUE(s.settings.chkNoUpdDownload);
  EXPECT_EQ(s.settings.password, QStringLiteral("許功蓋餐"));
  EXPECT_EQ(s.settings.uploadDir, QStringLiteral("D:\\UP"));
  EXPECT_EQ(s.settings.loadKPType, QStringLiteral("A,B"));
  EXPECT_EQ(s.settings.echoPassword, QStringLiteral("abc"));
  EXPECT_EQ(s.settings.echoPort, QStringLiteral("1888"));
  EXPECT_EQ(s.settings.echoServer, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(s.settings.checkInHost, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(s.settings.checkInPort, QStringLiteral("3504"));
  const GlobalSettings& g = ctx.globals;
  EXPECT_EQ(g.calendar, QStringLiteral("CC/MM/DD"));
  EXPECT_EQ(g.dateSep, QStringLiteral("-"));
  EXPECT_EQ(g.userId, QStringLiteral("店長"));
  EXPECT_EQ(g.checkLogoFile, QStringLiteral("C:\\DO35\\EXE\\..\\DAT\\logo.bmp"));
  EXPECT_EQ(g.amtFmt, QStringLiteral("#,##0.00"));
  // The Big5 value survived the rewrite of other keys byte for byte.
  QFile f(iniFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains(QByteArray("APName=") + QByteArray::fromHex("b35ca55cbb5cc05c") + "\r\n"));
}

// 1024001 bytes is one byte over the 1024000 limit that LogTrim.SizeLimitsAtStart leaves alone.
// The start moves the log to .Bak whole and begins a new, shorter one.
TEST_F(ConfigTest, TrimsTheLogsAtStart) {
  const QString log = root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.LOG");
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(1024001, 'x'));
  f.close();
  start(QStringLiteral("[PARAM]\n"));
  EXPECT_EQ(QFileInfo(log + QStringLiteral(".Bak")).size(), 1024001);
  EXPECT_LT(QFileInfo(log).size(), 1024001);
}
