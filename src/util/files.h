#pragma once
// Windows-style path splitting on the texts terminals send ("C:\DO35\X.TXT"),
// existence tests and file time stamps on local (already mapped) paths.
#include <QDateTime>
#include <QString>

namespace qz {

// Part before the last "\" or "/", without it; empty when there is none.
QString GetPath(const QString& path);
// Part after the last "\" or "/"; the whole path when there is none or the only
// separator is the first character.
QString GetFileName(const QString& path);
// Up to, not including, the last "."; unchanged without a ".".
QString GetFileNameNoExt(const QString& path);
// Text after the last "."; empty without one or when "." is the last character.
QString GetFileExt(const QString& name);
// Empty stays empty; otherwise c is appended unless already last.
QString AddTrailingChar(const QString& path, QChar c);

// Local paths: a regular file (or a link to one) / a directory; false on any error.
bool FileExists(const QString& localPath);
bool DirExists(const QString& localPath);

struct FileTimes {
  QDateTime created, accessed, written;
};
// Local time stamps; the creation time falls back to the status-change time
// where the file system keeps no birth time.
FileTimes GetFileTimes(const QString& localPath);

// Windows wildcard match ("*" any run, "?" one character), case-insensitive;
// "*.*" matches every name, with or without an extension.
bool WildcardMatch(const QString& pattern, const QString& name);

}  // namespace qz
