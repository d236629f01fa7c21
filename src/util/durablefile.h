#pragma once
// Replacing a file so that the new contents survive a power cut once the
// call returns: QSaveFile writes and syncs a temporary file and renames it
// over the old one; the folder holding the name is synced after that.
#include <QSaveFile>
#include <QString>

namespace qz {

// Commits f (opened for writing) and syncs its folder. False when the file
// could not be written or renamed, or the folder could not be synced.
bool commitDurably(QSaveFile& f);

// Syncs a folder, so that names made or replaced in it are on the disk.
bool syncFolder(const QString& dir);

}  // namespace qz
