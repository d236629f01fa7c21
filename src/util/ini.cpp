/*
 * Reads and rewrites INI files stored as CP950 text. readRawLines splits the bytes into lines,
 * readLines decodes them, and sectionOf, keyOf and cleanValue classify each line and tidy its
 * value. Each reader scans the decoded lines and tracks whether the latest header matches the
 * wanted section. WriteINI instead keeps the raw bytes, replaces or inserts one line, and saves
 * the whole file through a QSaveFile. Each call opens its file again, so calls share no state.
 */
#include "util/ini.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include "util/cp950.h"
#include "util/durablefile.h"

namespace qz {
namespace {

// The file's lines as stored (any of CR LF, CR, LF ends a line; 0x0D and 0x0A
// never occur inside a CP950 character).
QList<QByteArray> readRawLines(const QString& file, bool* exists) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    if (exists) *exists = false;
    return {};
  }
  if (exists) *exists = true;
  const QByteArray text = f.readAll();
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.append(text.mid(start, i - start));
    // A CR directly followed by LF is one line ending, so "a\r\nb" yields two lines, not three
    // with an empty line between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without an ending is kept, while a trailing ending adds no empty line.
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

QStringList readLines(const QString& file, bool* exists) {
  QStringList lines;
  for (const QByteArray& raw : readRawLines(file, exists)) lines.append(fromCp950(raw));
  return lines;
}

// "[name]" -> name, else null string.
QString sectionOf(const QString& line) {
  QString t = line.trimmed();
  if (t.startsWith('[')) {
    qsizetype end = t.indexOf(']');
    // A line that opens with "[" but has no "]" is not a header; it falls through and returns a
    // null string.
    if (end > 0) return t.mid(1, end - 1).trimmed();
  }
  return QString();
}

bool keyOf(const QString& line, QString* key, QString* value) {
  QString t = line.trimmed();
  // Blank lines and lines starting with ";" are comments, and a line without "=" holds no key
  // either.
  if (t.isEmpty() || t.startsWith(';')) return false;
  qsizetype eq = t.indexOf('=');
  if (eq < 0) return false;
  *key = t.left(eq).trimmed();
  // value may be null when only the key is wanted, as in WriteINI.
  if (value) *value = t.mid(eq + 1).trimmed();
  return true;
}

QString cleanValue(QString v) {
  // Only a matching pair of quotes is stripped: "\"abc\"" gives abc, while "\"abc'" stays as it
  // is.
  if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
    v = v.mid(1, v.size() - 2);
  qsizetype nul = v.indexOf(QChar(0));
  if (nul >= 0) v.truncate(nul);
  // Everything from an embedded NUL onward is dropped first, then a 300-character value comes back
  // as its first 255.
  if (v.size() > 255) v.truncate(255);
  return v;
}

}  // namespace

QString ReadINI(const QString& file, const QString& section, const QString& key) {
  const QStringList lines = readLines(file, nullptr);
  bool in = false;
  for (const QString& line : lines) {
    QString s = sectionOf(line);
    if (!s.isNull()) {
      in = s.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!in) continue;
    QString k, v;
    if (keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) return cleanValue(v);
  }
  return QString();
}

QList<QPair<QString, QString>> ReadINISection(const QString& file, const QString& section) {
  QList<QPair<QString, QString>> out;
  const QStringList lines = readLines(file, nullptr);
  bool in = false;
  for (const QString& line : lines) {
    QString s = sectionOf(line);
    if (!s.isNull()) {
      in = s.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    QString k, v;
    // Duplicate keys are all kept, in file order.
    if (in && keyOf(line, &k, &v)) out.append({k, cleanValue(v)});
  }
  return out;
}

QList<IniSection> ReadINISections(const QString& file) {
  QList<IniSection> out;
  for (const QString& line : readLines(file, nullptr)) {
    QString s = sectionOf(line);
    if (!s.isNull()) {
      out.append(IniSection{s, {}});
      continue;
    }
    QString k, v;
    // Keys that come before the first header belong to no section and are dropped.
    if (!out.isEmpty() && keyOf(line, &k, &v)) out.last().entries.append({k, cleanValue(v)});
  }
  return out;
}

bool WriteINI(const QString& file, const QString& section, const QString& key, const QString& value) {
  bool exists = false;
  // Lines other than the one written keep their bytes: text that does not
  // decode as CP950 would not survive a trip through QString.
  QList<QByteArray> raw = readRawLines(file, &exists);
  QStringList lines;
  for (const QByteArray& r : raw) lines.append(fromCp950(r));
  const QString entry = key + QLatin1Char('=') + value;
  qsizetype sectionLine = -1, lastInSection = -1;
  bool in = false, done = false;
  // The scan stops at the first matching key, or at the header after the first matching section,
  // so later repeats of that section are never searched.
  for (qsizetype i = 0; i < lines.size() && !done; ++i) {
    QString s = sectionOf(lines[i]);
    if (!s.isNull()) {
      if (in) break;  // left our section without finding the key
      in = s.compare(section, Qt::CaseInsensitive) == 0;
      if (in) sectionLine = lastInSection = i;
      continue;
    }
    if (!in) continue;
    QString k;
    // Blank lines do not move the insertion point, but comment lines do. A new key therefore lands
    // after the section's last non-blank line, ahead of the blank lines before the next header.
    if (!lines[i].trimmed().isEmpty()) lastInSection = i;
    if (keyOf(lines[i], &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0) {
      // Only the matched line is re-encoded; its old key spelling and spacing become key=value
      // exactly as given.
      raw[i] = toCp950(entry);
      done = true;
    }
  }
  if (!done) {
    if (sectionLine < 0) {
      // With the section or the whole file missing, the header and the entry are appended at the
      // end; a new file holds just these two lines.
      raw.append(toCp950(QLatin1Char('[') + section + QLatin1Char(']')));
      raw.append(toCp950(entry));
    } else {
      // lastInSection starts at the header, so an empty section gets the entry directly below its
      // header.
      raw.insert(lastInSection + 1, toCp950(entry));
    }
  }
  QByteArray out;
  // Every line, untouched ones included, is written back with CR LF, so a file with LF endings
  // comes back with CR LF.
  for (const QByteArray& r : raw) out += r + "\r\n";
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // A short write cancels the save, so the existing file is left as it was.
  if (f.write(out) != out.size()) {
    f.cancelWriting();
    return false;
  }
  return commitDurably(f);
}

}  // namespace qz
