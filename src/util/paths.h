#pragma once
// Path and file-name splitting in the Windows style the service speaks (both
// "\" and "/" separate), plus existence tests and file time stamps. The
// splitting helpers work on any text; FileExists, DirExists and GetFileTimes
// take Linux paths (map Windows paths with the store's PathMapper first).
// Thread-safe (pure functions).
#include <QDateTime>
#include <QString>

namespace qz {

// The part before the last separator; empty when there is none.
QString GetPath(const QString& path);
// The part after the last separator; the whole path when there is none or the
// only separator is the first character.
QString GetFileName(const QString& path);
// Everything up to, not including, the last "."; unchanged without a ".".
QString GetFileNameNoExt(const QString& path);
// The text after the last "."; empty when there is none or it ends the name.
QString GetFileExt(const QString& name);
// Appends ch unless path is empty or already ends with it.
QString AddTrailingChar(const QString& path, QChar ch);

// True for an existing non-directory; false on any error.
bool FileExists(const QString& path);
// True for an existing directory; false on any error.
bool DirExists(const QString& path);

struct FileTimes {
  QDateTime created;  // birth time where the file system keeps one, else the status-change time
  QDateTime accessed;
  QDateTime written;
};
// Local date-times of the file; false when it cannot be read.
bool GetFileTimes(const QString& path, FileTimes* out);

}  // namespace qz
