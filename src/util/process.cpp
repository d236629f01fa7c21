/*
 * Starts child programs with posix_spawn, waits for them and maps each outcome to a number. spawn
 * builds the argument vector and sets the child's streams and signals, waitChild blocks or polls,
 * and reapLater collects children that outlive a timed wait. The Async forms run the blocking
 * calls through runOffLoop and deliver the result on the context's thread. ShellOpen starts an
 * executable or hands a file or URL to xdg-open. The port helpers map COM and LPT names to devices
 * and open or configure them, and the power-off runs the shutdown program through QProcess off the
 * loop.
 */
#include "util/process.h"

#include "util/offloop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <thread>

#include "util/report.h"
#include "util/text.h"

extern char** environ;

namespace qz {
namespace {

// Error numbers callers know from the original platform.
long startError(int err) {
  // Example: ENOENT gives 53 - kStartErrorBase, a negative value, and any error not listed falls
  // back to 5.
  int code = 5;                                                         // invalid procedure call
  if (err == ENOENT || err == ENOTDIR) code = 53;                       // file not found
  else if (err == EACCES || err == EPERM || err == ENOEXEC) code = 70;  // permission denied
  return code - kStartErrorBase;
}

// Spawns the command with its standard streams on /dev/null. Returns the pid,
// or -1 with *err set.
pid_t spawn(const QString& command, int* err) {
  // Quotes group words, so "\"/opt/my app/run\" -x" yields two arguments; a blank command is
  // reported as not found.
  const QStringList args = QProcess::splitCommand(command);
  if (args.isEmpty()) {
    *err = ENOENT;
    return -1;
  }
  QList<QByteArray> bytes;
  for (const QString& a : args) bytes.append(QFile::encodeName(a));
  std::vector<char*> argv;
  // argv points into the byte arrays, so bytes must stay alive until posix_spawnp has returned.
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, whatever this process set.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGTERM);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // A nonzero rc is itself the error number, which is why err is taken from rc and not from errno.
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *err = rc;
    return -1;
  }
  return pid;
}

// Reaps a child that outlived its wait, so it does not stay a zombie.
void reapLater(pid_t pid) {
  std::thread([pid] {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  }).detach();
}

// Waits up to timeoutMs (negative: forever). True with *status when it ended.
bool waitChild(pid_t pid, int timeoutMs, int* status) {
  if (timeoutMs < 0) {
    for (;;) {
      const pid_t r = waitpid(pid, status, 0);
      if (r == pid) return true;
      // Status then keeps the 0 the callers start with, so ShellWaitExit reports exit code 0.
      if (r < 0 && errno != EINTR) return true;  // already reaped elsewhere
    }
  }
  // Poll: short steps first so quick programs return quickly.
  qint64 waited = 0;
  int step = 5;
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (waited >= timeoutMs) return false;
    const int ms = static_cast<int>(qMin<qint64>(step, timeoutMs - waited));
    QThread::msleep(static_cast<unsigned long>(ms));
    waited += ms;
    // Steps run 5, 10, 20, 40 up to 100 ms, each cut to the time left. A 50 ms limit sleeps
    // 5+10+20+15 ms and returns false after one last check.
    step = qMin(step * 2, 100);
  }
}

speed_t baudConstant(long baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      // An unlisted rate gives B0, and ResetComPort then fails without opening the port.
      return B0;
  }
}

}  // namespace

long ShellWait(const QString& command, int windowStyle, int timeoutMs) {
  Q_UNUSED(windowStyle);
  int err = 0;
  const pid_t pid = spawn(command, &err);
  if (pid < 0) return startError(err);
  int status = 0;
  // Only whether the child ended matters here; its exit code is dropped, so a failing program
  // still returns 0.
  if (waitChild(pid, timeoutMs, &status)) return 0;
  reapLater(pid);
  return kWaitTimeout;
}

long ShellWaitExit(const QString& command, int windowStyle) {
  Q_UNUSED(windowStyle);
  int err = 0;
  const pid_t pid = spawn(command, &err);
  if (pid < 0) return startError(err);
  int status = 0;
  waitChild(pid, -1, &status);
  // Example: exit(3) returns 3, and a child killed by SIGKILL (9) returns 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ShellWaitAsync(const QString& command, int timeoutMs, QObject* context, std::function<void(long)> done) {
  runOffLoop(
      context, [command, timeoutMs] { return ShellWait(command, 6, timeoutMs); },
      [done = std::move(done)](long r) {
        // An empty done is allowed, and the result is then dropped.
        if (done) done(r);
      });
}

void ShellWaitExitAsync(const QString& command, QObject* context, std::function<void(long)> done) {
  runOffLoop(
      context, [command] { return ShellWaitExit(command); },
      [done = std::move(done)](long r) {
        if (done) done(r);
      });
}

int ShellOpen(const QString& file, int showMode, const QString& parameters) {
  Q_UNUSED(showMode);
  if (file.trimmed().isEmpty()) return 2;
  // Text containing "://" or starting with "mailto:" is treated as a URL and skips the existence
  // test.
  const bool url = file.contains(QLatin1String("://")) || file.startsWith(QLatin1String("mailto:"));
  const QFileInfo fi(file);
  if (!url && !fi.exists()) return 2;  // file not found
  const QString dir = url ? QString() : fi.absolutePath();
  if (!url && fi.isFile() && fi.isExecutable()) {
    return QProcess::startDetached(fi.absoluteFilePath(), QProcess::splitCommand(parameters), dir) ? 42 : 5;
  }
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return 31;  // no application is associated
  // parameters are not passed on to xdg-open.
  return QProcess::startDetached(opener, {url ? file : fi.absoluteFilePath()}, dir) ? 42 : 31;
}

QString portDevice(const QString& port, const PortResolver& resolver) {
  // A given resolver decides alone, even for names that are not COM or LPT.
  if (resolver) return resolver(port);
  QString p = port.trimmed().toUpper();
  if (p.endsWith(QLatin1Char(':'))) p.chop(1);
  for (const char* prefix : {"COM", "LPT"}) {
    if (!p.startsWith(QLatin1String(prefix))) continue;
    bool ok = false;
    // Example: "com3:" becomes "COM3" and maps to /dev/ttyS2, while "LPT0" or "COMX" give an empty
    // result.
    const int n = p.mid(3).toInt(&ok);
    if (!ok || n < 1) return QString();
    return QString::fromLatin1(prefix[0] == 'C' ? "/dev/ttyS%1" : "/dev/lp%1").arg(n - 1);
  }
  return QString();
}

bool ResetComPort(const QString& port, const QString& baud, const UtilReport& report, const PortResolver& resolver) {
  if (!port.trimmed().toUpper().startsWith(QLatin1String("COM"))) {
    reportWarning(report, QStringLiteral("(ResetComPort)只能重設COM通訊埠"));
    return false;
  }
  const QString b = baud.trimmed();
  bool numeric = !b.isEmpty();
  for (QChar c : b)
    if (!c.isDigit()) numeric = false;
  // Any non-digit inside the trimmed text, including a sign, falls back to 9600.
  const long rate = numeric ? static_cast<long>(ValInt(b)) : 9600;
  bool ok = false;
  const QString device = portDevice(port, resolver);
  const speed_t speed = baudConstant(rate);
  if (!device.isEmpty() && speed != B0) {
    // O_NONBLOCK keeps open from waiting for a modem carrier, and O_NOCTTY stops the port becoming
    // the controlling terminal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      termios t{};
      if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        ok = tcsetattr(fd, TCSANOW, &t) == 0;
      }
      ::close(fd);
    }
  }
  // Every failure logs this same line: an unresolved name, an unsupported rate, or an open or
  // attribute error.
  if (!ok) reportActivity(report, QStringLiteral("(ResetComPort)重設通訊埠失敗:") + port);
  return ok;
}

bool PortReady(const QString& path, const PortResolver& resolver) {
  const QString up = path.trimmed().toUpper();
  if (!up.startsWith(QLatin1String("LPT")) && !up.startsWith(QLatin1String("COM"))) return true;
  const QString device = portDevice(path, resolver);
  if (device.isEmpty()) return false;
  // The open only tests that the device is reachable now; nothing is written.
  const int fd = ::open(QFile::encodeName(device).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

QString shutdownProgram() {
  const QString over = qEnvironmentVariable("QZ_SYSTEMCTL").trimmed();
  return over.isEmpty() ? QStringLiteral("systemctl") : over;
}

void ShutdownWindowsAsync(QObject* context, std::function<void(long)> done) {
  const QString program = shutdownProgram();
  runOffLoop(
      context,
      [program] {
        QProcess p;
        p.setProgram(program);
        p.setArguments({QStringLiteral("poweroff")});
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start();
        // -1 means the program did not start within 10 s; kWaitTimeout means it did not finish
        // within 120 s.
        if (!p.waitForStarted(10000)) return -1L;
        if (!p.waitForFinished(120000)) return kWaitTimeout;
        return p.exitStatus() == QProcess::NormalExit ? static_cast<long>(p.exitCode()) : 128L + p.exitCode();
      },
      [done = std::move(done)](long r) {
        if (done) done(r);
      });
}

void Pause(double seconds) {
  // Example: 0.0015 s gives 1 ms, and anything under 1 ms, zero or negative, does not sleep at
  // all.
  const long ms = static_cast<long>(seconds * 1000.0);
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace qz
