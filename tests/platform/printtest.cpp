/*
 * Test helpers for printing: ensureGuiApp sets up a Gui application, offscreen unless
 * QT_QPA_PLATFORM is already set, and waitUntil hands off to spinUntil. PrinterSim starts the
 * printer-sim tool on a free port and points it at a control file in its own temporary directory.
 * It collects the tool's merged output in out_, which both the constructor and setMode search for
 * "mode " lines, and reads delivered jobs back from the job-*.bin files. SmallDisk mounts a tmpfs
 * of the given KiB over its temporary directory, fill() writes a filler file there until writes
 * fail, and release() deletes it.
 */
#include "printtest.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "support/testsupport.h"

namespace qztest {

void ensureGuiApp() {
  // An existing Gui application is reused, so each suite may call this again.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // A plain core application made earlier cannot draw text; call this first.
  Q_ASSERT(!QCoreApplication::instance());
  // With Q_ASSERT compiled out, an existing core application still prevents making a second one.
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // These stay static because QGuiApplication keeps argc and argv for its whole life, and the
  // application is never deleted.
  static int argc = 1;
  static char arg0[] = "print-tests";
  static char* argv[] = {arg0, nullptr};
  new QGuiApplication(argc, argv);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) { return spinUntil(pred, timeoutMs); }

PrinterSim::PrinterSim(const QString& mode, int readDelayMs) {
  port_ = freePort();
  QFile c(dir_.path() + QStringLiteral("/control"));
  // The control file is written before the process starts so the tool finds the first mode through
  // --control; a failed open is not checked here, and only the output check below sets ok_.
  if (c.open(QIODevice::WriteOnly)) c.write(mode.toUtf8());
  c.close();
  proc_.setProcessChannelMode(QProcess::MergedChannels);
  proc_.start(binDir() + QStringLiteral("/printer-sim"),
              {QStringLiteral("--port"), QString::number(port_), QStringLiteral("--dir"), dir(),
               QStringLiteral("--control"), dir_.path() + QStringLiteral("/control"), QStringLiteral("--mode"), mode,
               QStringLiteral("--read-delay"), QString::number(readDelayMs)});
  ok_ = proc_.waitForStarted(10000);
  QElapsedTimer t;
  t.start();
  // Waits up to 10 s for the first "mode " line and keeps all output in out_, which setMode
  // searches later.
  while (ok_ && !out_.contains(QStringLiteral("mode ")) && t.elapsed() < 10000) {
    proc_.waitForReadyRead(100);
    out_ += QString::fromUtf8(proc_.readAll());
  }
  // Ready only if the tool started, announced a mode and is still running.
  ok_ = ok_ && out_.contains(QStringLiteral("mode ")) && proc_.state() == QProcess::Running;
}

PrinterSim::~PrinterSim() {
  // Asks the tool to stop, then kills it if it has not finished within 5 s.
  proc_.terminate();
  if (!proc_.waitForFinished(5000)) {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
}

bool PrinterSim::setMode(const QString& mode, int timeoutMs) {
  QFile c(dir_.path() + QStringLiteral("/control"));
  if (!c.open(QIODevice::WriteOnly)) return false;
  c.write(mode.toUtf8());
  c.close();
  const QString want = QStringLiteral("mode ") + mode;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    out_ += QString::fromUtf8(proc_.readAll());
    // The last mode line printed is the current mode.
    const qsizetype at = out_.lastIndexOf(QStringLiteral("mode "));
    // Only the last "mode " line counts: with out_ "mode online\nmode drop" and want "mode drop",
    // lastIndexOf lands on the second line and the check succeeds.
    if (at >= 0 && out_.mid(at).startsWith(want)) return true;
    // Waits up to 50 ms for more output between checks; when timeoutMs runs out the result is
    // false.
    proc_.waitForReadyRead(50);
  }
  return false;
}

QList<QByteArray> PrinterSim::jobs() const {
  QList<QByteArray> out;
  // QDir::Name sorts the files by name, which sets the order of the list; a file that cannot be
  // opened is skipped.
  for (const QString& f : QDir(dir()).entryList({QStringLiteral("job-*.bin")}, QDir::Files, QDir::Name)) {
    QFile file(dir() + QLatin1Char('/') + f);
    if (file.open(QIODevice::ReadOnly)) out << file.readAll();
  }
  return out;
}

int PrinterSim::jobCount() const {
  return static_cast<int>(QDir(dir()).entryList({QStringLiteral("job-*.bin")}, QDir::Files).size());
}

}  // namespace qztest

namespace qztest {

SmallDisk::SmallDisk(int kib) {
  const QByteArray target = QFile::encodeName(dir_.path());
  const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
  // Mounts a tmpfs of kib KiB over the temporary directory, readable only by its owner; on failure
  // ok() is false and why_ holds strerror(errno).
  if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) == 0) {
    mounted_ = true;
  } else {
    why_ = QStringLiteral("cannot mount a small tmpfs here (%1); the full-disk case needs root")
               .arg(QString::fromLocal8Bit(strerror(errno)));
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so a file still open on the disk does not stop the unmount.
  if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill() {
  const QByteArray name = QFile::encodeName(dir_.path() + QStringLiteral("/filler"));
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const QByteArray block(4096, 'f');
  int err = 0;
  for (;;) {
    // Writes 4096-byte blocks until a write fails and keeps that errno.
    if (::write(fd, block.constData(), block.size()) < 0) {
      err = errno;
      break;
    }
  }
  // The last partial block too.
  while (::write(fd, block.constData(), 1) == 1) {}
  ::close(fd);
  // Success means the disk really ran out of space; any other write error gives false.
  return err == ENOSPC;
}

// Only the filler is removed; the mount stays until the destructor.
void SmallDisk::release() { QFile::remove(dir_.path() + QStringLiteral("/filler")); }

}  // namespace qztest
