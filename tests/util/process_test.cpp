/*
 * Exercises the process helpers with real programs such as sh, sleep and touch. It covers blocking
 * and asynchronous runs, ShellOpen, serial port setup on a pseudo-terminal with a resolver that
 * maps port names to devices, the default port names, the power-off command and Pause. The async
 * forms report through a context QObject, and nothing is reported once that object is gone.
 */
#include <gtest/gtest.h>

#include "support/testsupport.h"
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "util/process.h"
#include "util/report.h"

using namespace qz;

namespace {
// One QCoreApplication shared by the tests that need an event loop.
QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "util_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return a;
}

// Sleeps in 20 ms steps without handling events, so it only suits conditions changed by another
// process or thread.
bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QThread::msleep(20);
  return cond();
}

// Captures what the helpers report while a test runs.
struct Captured {
  // The warnings and activity messages the report callbacks received, in order.
  QStringList warnings, activity;
  UtilReport report;
  // The callbacks capture this, so a Captured must stay where it was built.
  Captured() {
    report.warning = [this](const QString& t) { warnings << t; };
    report.activity = [this](const QString& t) { activity << t; };
  }
};

// A pseudo-terminal stands in for a serial port.
struct Pty {
  // The master side stays open for the Pty's lifetime, which keeps the slave device usable.
  int master = -1;
  QString slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // slave stays empty if any step fails, and the test asserts on that.
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = QString::fromLatin1(ptsname(master));
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};
}  // namespace

TEST(Process, ShellWaitResults) {
  EXPECT_EQ(ShellWait(QStringLiteral("true")), 0);
  EXPECT_EQ(ShellWait(QStringLiteral("sh -c \"exit 3\"")), 0);  // ended, whatever its code
  QElapsedTimer t;
  t.start();
  // With these limits, ShellWait gives up long before the 5 s sleep ends. The elapsed check shows
  // it returned instead of waiting the sleep out.
  EXPECT_EQ(ShellWait(QStringLiteral("sleep 5"), 6, 200), kWaitTimeout);
  EXPECT_LT(t.elapsed(), 3000);
  // A missing program and an empty command give the same start-error value.
  EXPECT_EQ(ShellWait(QStringLiteral("/no/such/program")), 53 - kStartErrorBase);
  EXPECT_EQ(ShellWait(QString()), 53 - kStartErrorBase);
}

TEST(Process, ShellWaitExitReturnsTheExitCode) {
  EXPECT_EQ(ShellWaitExit(QStringLiteral("sh -c \"exit 7\"")), 7);
  EXPECT_EQ(ShellWaitExit(QStringLiteral("true"), 99), 0);
  // A process killed by signal 9 reports 128 + 9 = 137.
  EXPECT_EQ(ShellWaitExit(QStringLiteral("sh -c \"kill -9 $$\"")), 128 + 9);
  EXPECT_EQ(ShellWaitExit(QStringLiteral("/no/such/program")), 53 - kStartErrorBase);
  // Arguments keep their quoting and Big5 text.
  QTemporaryDir dir;
  const QString out = dir.path() + QStringLiteral("/許功蓋餐 out.txt");
  // The quoted path with a space and Big5 characters must reach touch as one argument.
  EXPECT_EQ(ShellWaitExit(QStringLiteral("touch \"") + out + QLatin1Char('"')), 0);
  EXPECT_TRUE(QFile::exists(out));
}

TEST(Process, AsyncFormsDeliverOnTheContextThread) {
  app();
  QObject ctx;
  QEventLoop loop;
  long waited = -1, exitCode = -1;
  QThread* deliveredOn = nullptr;
  // Counts the two callbacks down; the loop quits when both have run, or after 20 s.
  int pending = 2;
  auto oneDone = [&] {
    if (--pending == 0) loop.quit();
  };
  ShellWaitAsync(QStringLiteral("sleep 0.2"), 10000, &ctx, [&](long r) {
    waited = r;
    deliveredOn = QThread::currentThread();
    oneDone();
  });
  ShellWaitExitAsync(QStringLiteral("sh -c \"exit 4\""), &ctx, [&](long r) {
    exitCode = r;
    oneDone();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(exitCode, 4);
  // Results are delivered on the thread that runs the test, not on a worker.
  EXPECT_EQ(deliveredOn, QThread::currentThread());

  // A context that is gone by then gets nothing.
  bool called = false;
  {
    // The context is destroyed before the process can end, so the callback must never run.
    QObject gone;
    ShellWaitExitAsync(QStringLiteral("true"), &gone, [&](long) { called = true; });
  }
  QEventLoop idle;
  QTimer::singleShot(500, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_FALSE(called);
}

TEST(Process, ShellOpenRunsExecutablesWithParameters) {
  QTemporaryDir dir;
  const QString script = dir.path() + QStringLiteral("/run.sh");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its working folder and its first argument next to itself.
    f.write("#!/bin/sh\npwd > where.txt\necho \"$1\" > arg.txt\n");
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Success is checked only as a return value above 32.
  EXPECT_GT(ShellOpen(script, 1, QStringLiteral("\"two words\"")), 32);
  ASSERT_TRUE(waitFor([&] { return QFile::exists(dir.path() + QStringLiteral("/arg.txt")); }));
  // The file can appear before echo finishes writing it, hence the short extra wait.
  QThread::msleep(100);
  QFile arg(dir.path() + QStringLiteral("/arg.txt"));
  ASSERT_TRUE(arg.open(QIODevice::ReadOnly));
  EXPECT_EQ(arg.readAll().trimmed(), QByteArray("two words"));
  // A missing file and an empty name both return 2.
  EXPECT_EQ(ShellOpen(dir.path() + QStringLiteral("/missing.txt")), 2);
  EXPECT_EQ(ShellOpen(QString()), 2);
}

TEST(Process, ResetComPortSetsTheLine) {
  Captured cap;
  Pty pty;
  ASSERT_FALSE(pty.slave.isEmpty());
  // Any name starting with COM1, in any case, maps to the pseudo-terminal; every other name maps
  // to a device that does not exist.
  const PortResolver resolver = [&](const QString& port) {
    return port.toUpper().startsWith(QLatin1String("COM1")) ? pty.slave : QStringLiteral("/dev/no-such-port");
  };
  EXPECT_TRUE(ResetComPort(QStringLiteral("COM1"), QStringLiteral("19200"), cap.report, resolver));
  {
    // The settings are read back through a second descriptor on the slave: speed 19200, 8 data
    // bits, no parity and one stop bit.
    const int fd = open(pty.slave.toLatin1().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  }
  // The trailing colon and the lowercase name still resolve, and a speed that is not a number
  // falls back to 9600.
  EXPECT_TRUE(
      ResetComPort(QStringLiteral("com1:"), QStringLiteral("fast"), cap.report, resolver));  // not a number: 9600
  {
    const int fd = open(pty.slave.toLatin1().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B9600);
  }
  // Successful resets report nothing.
  EXPECT_TRUE(cap.activity.isEmpty());
  EXPECT_TRUE(cap.warnings.isEmpty());

  // A non-COM port is refused with a warning before any device is tried.
  EXPECT_FALSE(ResetComPort(QStringLiteral("LPT1"), QString(), cap.report, resolver));
  EXPECT_EQ(cap.warnings, QStringList{QStringLiteral("(ResetComPort)只能重設COM通訊埠")});
  // COM2 resolves to the missing device, so the failure is logged as activity rather than as a
  // warning.
  EXPECT_FALSE(ResetComPort(QStringLiteral("COM2"), QString(), cap.report, resolver));
  EXPECT_EQ(cap.activity, QStringList{QStringLiteral("(ResetComPort)重設通訊埠失敗:COM2")});

  EXPECT_TRUE(PortReady(QStringLiteral("com1"), resolver));
  EXPECT_FALSE(PortReady(QStringLiteral("LPT1"), resolver));
  // A plain file path counts as ready.
  EXPECT_TRUE(PortReady(QStringLiteral("C:\\DO35\\DAT\\PRN.TXT"), resolver));
}

TEST(Process, DefaultPortNames) {
  // COMn maps to /dev/ttyS(n-1) and LPTn to /dev/lp(n-1). A name with no number, or any other
  // name, maps to an empty string.
  EXPECT_EQ(portDevice(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
  EXPECT_EQ(portDevice(QStringLiteral("com3:")), QStringLiteral("/dev/ttyS2"));
  EXPECT_EQ(portDevice(QStringLiteral("LPT2")), QStringLiteral("/dev/lp1"));
  EXPECT_EQ(portDevice(QStringLiteral("COM")), QString());
  EXPECT_EQ(portDevice(QStringLiteral("PRN")), QString());
}

// The power-off runs systemctl (or the program QZ_SYSTEMCTL names) with the
// one argument "poweroff" and reports its exit code; no command line is read
// from anywhere.
TEST(Process, ShutdownRunsPowerOffAndReportsTheOutcomeAndPauseSleeps) {
  app();
  QTemporaryDir dir;
  const QString marker = dir.path() + QStringLiteral("/down");
  const QString script = dir.path() + QStringLiteral("/systemctl");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The fake systemctl writes its arguments to the marker and exits with QZ_TEST_EXIT, or 0 when
    // that is unset.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > %1\nexit \"${QZ_TEST_EXIT:-0}\"\n").arg(marker).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }
  // The default program applies only while QZ_SYSTEMCTL is unset.
  EXPECT_EQ(shutdownProgram(), QStringLiteral("systemctl"));
  qputenv("QZ_SYSTEMCTL", script.toUtf8());
  EXPECT_EQ(shutdownProgram(), script);
  for (const char* exitCode : {"0", "3"}) {
    qputenv("QZ_TEST_EXIT", exitCode);
    // Removed before each run, so a marker left by the previous run cannot pass the check.
    QFile::remove(marker);
    QObject ctx;
    QEventLoop loop;
    long code = -99;
    ShutdownWindowsAsync(&ctx, [&](long r) {
      code = r;
      loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Both a zero and a nonzero exit code are passed through unchanged.
    EXPECT_EQ(code, QByteArray(exitCode).toLong());
    QFile m(marker);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    EXPECT_EQ(m.readAll().trimmed(), QByteArray("poweroff"));
  }
  // Cleared so later tests see the default program again.
  qunsetenv("QZ_SYSTEMCTL");
  qunsetenv("QZ_TEST_EXIT");

  QElapsedTimer t;
  t.start();
  Pause(0.25);
  // Allows 10 ms of slack below the requested 250 ms.
  EXPECT_GE(t.elapsed(), 240);
  // A negative pause is only required to return.
  Pause(-1);
}
