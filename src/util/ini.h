#pragma once
// INI files with Windows semantics over CP950 text: sections and keys compare
// case-insensitively, a missing key reads empty, values are cut at 255
// characters, a write replaces only that value (every other line and comment
// stays), creates the section or the file when missing, and lines end in CR LF.
// Thread-safe as far as the files allow: each call opens, reads or rewrites its file.
#include <QString>
#include <QStringList>

namespace qz {

// Paths here are Linux paths (map Windows paths with PathMapper first).
QString ReadINI(const QString& file, const QString& section, const QString& key);
// Returns false when the file cannot be written.
bool WriteINI(const QString& file, const QString& section, const QString& key, const QString& value);
// Every key=value of one section, in file order (for listings).
QList<QPair<QString, QString>> ReadINISection(const QString& file, const QString& section);
// Every section as written, in file order (a repeated name comes again), with
// its own key=value lines: for files that list things one section each.
struct IniSection {
  QString name;
  QList<QPair<QString, QString>> entries;
};
QList<IniSection> ReadINISections(const QString& file);

}  // namespace qz
