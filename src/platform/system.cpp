#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace qz {

QString GetComputerNameText() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return QString();
  return QString::fromLocal8Bit(buf);
}

QString GetUserNameText() {
  if (passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name).left(255);
  return QString::number(geteuid());
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::acquire(const QString& dir, const QString& name, int waitMs) {
  QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name + QLatin1String(".lock"));
  fd_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  QElapsedTimer waited;
  waited.start();
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (waited.elapsed() >= waitMs) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    usleep(50 * 1000);
  }
  QByteArray pid = QByteArray::number(getpid()) + '\n';
  if (ftruncate(fd_, 0) == 0) (void)!write(fd_, pid.constData(), pid.size());
  return true;
}

bool openForWriting(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  if (target.isEmpty()) return false;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (pid.isEmpty() || !pid.at(0).isDigit()) continue;
    const QString fdDir = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
    for (const QString& fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd) != target) continue;
      QFile info(QStringLiteral("/proc/") + pid + QStringLiteral("/fdinfo/") + fd);
      if (!info.open(QIODevice::ReadOnly)) return true;  // cannot tell: taken as a writer
      for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("flags:")) continue;
        bool ok = false;
        const int flags = line.mid(6).trimmed().toInt(&ok, 8);
        if (!ok || (flags & O_ACCMODE) != O_RDONLY) return true;
      }
    }
  }
  return false;
}

}  // namespace qz
