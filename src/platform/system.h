#pragma once
// Machine facts and the single-instance lock.
// Thread-safe (each call asks the system afresh).
#include <QSet>
#include <QString>
#include <QStringList>

namespace qz {

QString GetComputerNameText();  // gethostname
QString GetUserNameText();      // the effective user's login name

// The files among paths that a process this user may inspect holds open for
// writing, in one pass over /proc (processes of other users are not visible
// unless the service runs as root).
QSet<QString> openForWritingAmong(const QStringList& paths);
bool openForWriting(const QString& path);

// Holds an flock on <dir>/<name>.lock for the life of the process.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False when another process holds the lock (still, after waitMs: a copy
  // that restarts itself waits for the ending one to let go).
  bool acquire(const QString& dir, const QString& name, int waitMs = 0);

 private:
  int fd_ = -1;
};

}  // namespace qz
