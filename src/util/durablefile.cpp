/*
 * Makes a file replacement survive power loss: QSaveFile commits the file, then the folder holding
 * it is fsynced so the rename itself reaches the disk.
 */
#include "util/durablefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace qz {

bool syncFolder(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool commitDurably(QSaveFile& f) {
  const QString name = f.fileName();
  if (!f.commit()) return false;
  return syncFolder(QFileInfo(name).absolutePath());
}

}  // namespace qz
