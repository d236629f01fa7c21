#pragma once
// Machine facts and the single-instance lock.
// Thread-safe (each call asks the system afresh).
#include <QSet>
#include <QString>
#include <QStringList>

#include "util/status.h"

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
  // that restarts itself waits for the ending one to let go), or when the
  // lock file cannot be opened at all; error() then says why (empty when the
  // lock is merely held by another process).
  bool acquire(const QString& dir, const QString& name, int waitMs = 0);
  const QString& error() const { return error_; }

 private:
  int fd_ = -1;
  QString error_;
};

// Run as root on a store root owned by another user, the process takes that
// user's identity (its groups, group and user id) before it touches any file,
// so nothing it creates or replaces ends up owned by root; *switchedTo is
// then that user's name. Nothing changes for another user, a root-owned or a
// missing folder. An error when the owner has no account or the switch fails.
Status becomeOwnerOf(const QString& dir, QString* switchedTo);

}  // namespace qz
