/*
 * Asks the operating system for machine and user facts, holds a single-instance lock, moves a root
 * process to the identity of a store's owner, and finds which files some process holds open for
 * writing. The functions share no state and query the system at each call. InstanceLock keeps its
 * descriptor open until it is destroyed, and the flock lasts exactly as long. openForWritingAmong
 * matches files by device and inode, walking /proc/<pid>/fd and reading fdinfo for the access
 * mode; openForWriting is its one-path form.
 */
#include "platform/system.h"

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>

namespace qz {

QString GetComputerNameText() {
  char buf[256] = {0};
  // The zero-filled buffer and the size minus one keep the name terminated even when gethostname
  // truncates it.
  if (gethostname(buf, sizeof buf - 1) != 0) return QString();
  return QString::fromLocal8Bit(buf);
}

QString GetUserNameText() {
  // Without a passwd entry the numeric id stands in as text, e.g. "1001".
  if (passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name).left(255);
  return QString::number(geteuid());
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::acquire(const QString& dir, const QString& name, int waitMs) {
  QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name + QLatin1String(".lock"));
  error_.clear();
  // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps programs started by
  // exec from inheriting the lock.
  fd_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    const int e = errno;
    error_ = QStringLiteral("cannot open the lock file ") + QFile::decodeName(path) + QStringLiteral(": ") +
             QString::fromLocal8Bit(strerror(e));
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  // Polls every 50 ms; with waitMs 0 a busy lock fails at the first try, and with 120 it is tried
  // at about 0, 50, 100 and 150 ms before giving up.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (waited.elapsed() >= waitMs) {
      // error_ stays empty here, which is how the caller tells "held by another process" from
      // "cannot open".
      close(fd_);
      fd_ = -1;
      return false;
    }
    usleep(50 * 1000);
  }
  QByteArray pid = QByteArray::number(getpid()) + '\n';
  // The file holds the owner's pid as text; a failed truncate or write still keeps the lock.
  if (ftruncate(fd_, 0) == 0) (void)!write(fd_, pid.constData(), pid.size());
  return true;
}

Status becomeOwnerOf(const QString& dir, QString* switchedTo) {
  switchedTo->clear();
  if (geteuid() != 0) return Status::Ok();
  struct stat sb {};
  // A missing folder (stat fails) or a root-owned one leaves the process as it is.
  if (::stat(QFile::encodeName(dir).constData(), &sb) != 0 || sb.st_uid == 0) return Status::Ok();
  const passwd* pw = getpwuid(sb.st_uid);
  if (!pw)
    return Status::Error(QStringLiteral("%1 belongs to user id %2, which has no account; give the store to its "
                                        "service user (chown -R)")
                             .arg(dir)
                             .arg(sb.st_uid));
  // Copied at once: getpwuid returns static storage that initgroups may overwrite.
  const QByteArray name(pw->pw_name);
  const QByteArray home(pw->pw_dir);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  // Groups and group id must change before setuid, since after it the process no longer has the
  // right to change them.
  if (initgroups(name.constData(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return Status::Error(QStringLiteral("cannot become %1, the owner of %2: %3")
                             .arg(QString::fromLocal8Bit(name), dir, QString::fromLocal8Bit(strerror(errno))));
  // Root must be out of reach for good.
  if (setuid(0) == 0 || geteuid() != uid || getegid() != gid)
    return Status::Error(QStringLiteral("cannot drop root for ") + QString::fromLocal8Bit(name));
  // The environment follows the new user, and XDG_RUNTIME_DIR would still name the directory of
  // the user the process started as.
  qputenv("HOME", home);
  qputenv("USER", name);
  qputenv("LOGNAME", name);
  qunsetenv("XDG_RUNTIME_DIR");
  *switchedTo = QString::fromLocal8Bit(name);
  return Status::Ok();
}

QSet<QString> openForWritingAmong(const QStringList& paths) {
  QSet<QString> out;
  // The files asked about by identity (device, inode): an open descriptor
  // names the same file whatever path it was opened by.
  QHash<QPair<quint64, quint64>, QStringList> wanted;
  for (const QString& p : paths) {
    struct stat sb {};
    // Missing paths and non-regular files are dropped and never reported; hard links to one file
    // collect under one key, so all of them are reported.
    if (::stat(QFile::encodeName(p).constData(), &sb) == 0 && S_ISREG(sb.st_mode))
      wanted[{quint64(sb.st_dev), quint64(sb.st_ino)}] << p;
  }
  if (wanted.isEmpty()) return out;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Only numeric entries of /proc are processes.
    if (pid.isEmpty() || !pid.at(0).isDigit()) continue;
    const QByteArray fdDir = QFile::encodeName(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
    DIR* d = ::opendir(fdDir.constData());
    if (!d) continue;  // another user's process, or gone
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat sb {};
      if (::stat((fdDir + '/' + e->d_name).constData(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      const auto hit = wanted.constFind({quint64(sb.st_dev), quint64(sb.st_ino)});
      if (hit == wanted.constEnd()) continue;
      QFile info(QStringLiteral("/proc/") + pid + QStringLiteral("/fdinfo/") + QString::fromLatin1(e->d_name));
      bool writer = true;  // cannot tell: taken as a writer
      if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : info.readAll().split('\n')) {
          if (!line.startsWith("flags:")) continue;
          bool ok = false;
          // fdinfo gives the open flags in octal: 0100002 masks to O_RDWR and counts as a writer,
          // 0100000 to O_RDONLY and does not; an unparsable value counts as a writer.
          const int flags = line.mid(6).trimmed().toInt(&ok, 8);
          writer = !ok || (flags & O_ACCMODE) != O_RDONLY;
        }
      }
      // The calling process's own descriptors count as well.
      if (writer)
        for (const QString& p : *hit) out.insert(p);
    }
    ::closedir(d);
  }
  return out;
}

bool openForWriting(const QString& path) { return !openForWritingAmong({path}).isEmpty(); }

}  // namespace qz
