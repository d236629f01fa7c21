/*
 * Splits paths by text search for the last separator or dot, and answers existence and time-stamp
 * questions through QFileInfo.
 */
#include "util/paths.h"

#include <QFileInfo>

namespace qz {
namespace {
qsizetype lastSep(const QString& path) {
  // Whichever separator comes later wins, so "C:\a/b.txt" splits at the "/"; -1 from both means
  // there is none.
  return qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}
}  // namespace

QString GetPath(const QString& path) {
  const qsizetype p = lastSep(path);
  return p < 0 ? QString() : path.left(p);
}

QString GetFileName(const QString& path) {
  const qsizetype p = lastSep(path);
  // A separator at index 0 keeps the whole text: "\x" gives "\x", while "a\x" gives "x".
  return p <= 0 ? path : path.mid(p + 1);
}

QString GetFileNameNoExt(const QString& path) {
  const qsizetype p = path.lastIndexOf(QLatin1Char('.'));
  // The dot may sit in a directory part: "C:\v1.0\file" gives "C:\v1".
  return p < 0 ? path : path.left(p);
}

QString GetFileExt(const QString& name) {
  const qsizetype p = name.lastIndexOf(QLatin1Char('.'));
  return (p < 0 || p == name.size() - 1) ? QString() : name.mid(p + 1);
}

QString AddTrailingChar(const QString& path, QChar ch) {
  if (path.isEmpty() || path.endsWith(ch)) return path;
  return path + ch;
}

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo fi(path);
  return fi.exists() && !fi.isDir();
}

bool DirExists(const QString& path) {
  if (path.isEmpty()) return false;
  return QFileInfo(path).isDir();
}

bool GetFileTimes(const QString& path, FileTimes* out) {
  if (path.isEmpty() || !out) return false;
  const QFileInfo fi(path);
  if (!fi.exists()) return false;
  out->created = fi.birthTime();
  if (!out->created.isValid()) out->created = fi.metadataChangeTime();
  out->accessed = fi.lastRead();
  out->written = fi.lastModified();
  // Success is judged by the modification time alone.
  return out->written.isValid();
}

}  // namespace qz
