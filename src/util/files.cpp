/*
 * Path and file-name helpers that accept both backslash and slash as separators, plus existence
 * checks, file times and a case-insensitive wildcard match.
 */
#include "util/files.h"

#include <QFileInfo>

namespace qz {

namespace {
qsizetype lastSep(const QString& p) { return qMax(p.lastIndexOf('\\'), p.lastIndexOf('/')); }
}  // namespace

QString GetPath(const QString& path) {
  const qsizetype i = lastSep(path);
  // Without a separator the folder is empty; "a/b" gives "a", without the separator.
  return i < 0 ? QString() : path.left(i);
}

QString GetFileName(const QString& path) {
  const qsizetype i = lastSep(path);
  // A separator at index 0 returns the path whole, so "/a" stays "/a".
  return i <= 0 ? path : path.mid(i + 1);
}

QString GetFileNameNoExt(const QString& path) {
  // The last dot anywhere counts, even in a folder name: "dir.v2/file" gives "dir".
  const qsizetype i = path.lastIndexOf('.');
  return i < 0 ? path : path.left(i);
}

QString GetFileExt(const QString& name) {
  const qsizetype i = name.lastIndexOf('.');
  // A name that ends in a dot has no extension.
  return (i < 0 || i == name.size() - 1) ? QString() : name.mid(i + 1);
}

QString AddTrailingChar(const QString& path, QChar c) {
  if (path.isEmpty() || path.endsWith(c)) return path;
  return path + c;
}

bool FileExists(const QString& localPath) {
  if (localPath.isEmpty()) return false;
  const QFileInfo fi(localPath);
  return fi.exists() && fi.isFile();
}

bool DirExists(const QString& localPath) {
  if (localPath.isEmpty()) return false;
  const QFileInfo fi(localPath);
  return fi.exists() && fi.isDir();
}

FileTimes GetFileTimes(const QString& localPath) {
  const QFileInfo fi(localPath);
  FileTimes t;
  t.created = fi.birthTime();
  // Where the file system records no creation time, the metadata change time is used instead.
  if (!t.created.isValid()) t.created = fi.metadataChangeTime();
  t.accessed = fi.lastRead();
  t.written = fi.lastModified();
  return t;
}

bool WildcardMatch(const QString& pattern, const QString& name) {
  if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) return true;
  // Iterative glob with back-tracking on the last "*".
  const QString p = pattern.toCaseFolded(), n = name.toCaseFolded();
  qsizetype pi = 0, ni = 0, star = -1, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star >= 0) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // "NAME.*" also matches "NAME" without an extension, as on Windows.
  if (pi + 2 == p.size() && p[pi] == '.' && p[pi + 1] == '*') return true;
  return pi == p.size();
}

}  // namespace qz
