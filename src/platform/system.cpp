#include "platform/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>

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

}  // namespace qz
