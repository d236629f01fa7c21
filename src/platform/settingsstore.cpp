/*
 * Keeps one settings file as entries parsed from "[app\section]" headers and "key=value" lines.
 * Every lookup goes through find, whose refresh reloads when the file's stamp (size, nanosecond
 * mtime, inode, device) changes, so edits made by hand are seen. Each write goes through merge,
 * which rereads the file under a lock file beside it, changes only one line, saves via QSaveFile
 * and commitDurably, then reparses its own lines and takes the new stamp. App, section and key
 * match without regard to case.
 */
#include "platform/settingsstore.h"

#include "util/offloop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/durablefile.h"

namespace qz {

// An empty user maps to default.ini.
QString settingsFileFor(const QString& root, const QString& user) {
  return QDir(root).absolutePath() + QLatin1String("/settings/") + (user.isEmpty() ? QStringLiteral("default") : user) +
         QLatin1String(".ini");
}

SettingsStore::SettingsStore(QString file) : file_(std::move(file)) { reload(); }

// File format: "[app\section]" headers and "key=value" lines; values escape
// backslash, CR and LF so any text round-trips.
namespace {
QString escape(const QString& v) {
  QString o;
  for (QChar c : v) {
    if (c == '\\') o += QLatin1String("\\\\");
    else if (c == '\n') o += QLatin1String("\\n");
    else if (c == '\r') o += QLatin1String("\\r");
    else o += c;
  }
  return o;
}
// Keys also escape "=" (the separator) and "[" (a header would start there).
QString escapeKey(const QString& k) {
  // Escaping backslashes first matters: done afterwards, the backslashes added before "=" and "["
  // would be doubled too.
  QString o = escape(k);
  o.replace(QLatin1Char('='), QLatin1String("\\="));
  o.replace(QLatin1Char('['), QLatin1String("\\["));
  return o;
}
// Position of the first "=" that no backslash escapes.
qsizetype separatorOf(const QString& line) {
  for (qsizetype i = 0; i < line.size(); ++i) {
    // Skips the escaped character, so in a\=b=c the separator is found at index 4.
    if (line[i] == '\\') ++i;
    else if (line[i] == '=') return i;
  }
  return -1;
}
// The escapes the store writes; a backslash before anything else (a path
// typed by hand, C:\DO35\DAT) stays as it is.
QString unescape(const QString& v) {
  QString o;
  for (qsizetype i = 0; i < v.size(); ++i) {
    // Traced: the text \\n yields a backslash followed by n, not a newline, because the pair of
    // backslashes is consumed first; a lone trailing backslash is kept.
    if (v[i] == '\\' && i + 1 < v.size()) {
      const QChar n = v[i + 1];
      if (n == 'n' || n == 'r' || n == '\\' || n == '=' || n == '[') {
        ++i;
        o += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
        continue;
      }
    }
    o += v[i];
  }
  return o;
}
}  // namespace

namespace {

// One "[app\section]" header line, split.
bool headerOf(const QString& line, QString* app, QString* section) {
  // No trimming: a header with surrounding spaces is read as a key line, and one without a
  // backslash gives an empty section.
  if (!(line.startsWith('[') && line.endsWith(']'))) return false;
  const QString h = line.mid(1, line.size() - 2);
  const qsizetype sep = h.indexOf('\\');
  *app = sep < 0 ? h : h.left(sep);
  *section = sep < 0 ? QString() : h.mid(sep + 1);
  return true;
}

QStringList linesOf(const QByteArray& bytes) {
  QStringList lines = QString::fromUtf8(bytes).split('\n');
  for (QString& l : lines)
    if (l.endsWith('\r')) l.chop(1);
  // Only the single empty piece left by a final newline is dropped.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QList<SettingsStore::Entry> parse(const QStringList& lines) {
  QList<SettingsStore::Entry> out;
  QString app, section;
  for (const QString& line : lines) {
    if (headerOf(line, &app, &section)) continue;
    const qsizetype eq = separatorOf(line);
    // Lines without an unescaped "=", or with an empty key, are skipped; lines before any header
    // get an empty app and section, and a repeated key is kept twice, with find returning the
    // first.
    if (eq <= 0) continue;
    out.append({app, section, unescape(line.left(eq)), unescape(line.mid(eq + 1))});
  }
  return out;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An exclusive lock on a file beside the store, held while one change is
// merged: the store file itself is replaced by rename and cannot carry it.
class FileLock {
 public:
  explicit FileLock(const QString& storeFile) {
    const QFileInfo fi(storeFile);
    // For a store at settings/default.ini the lock is settings/.default.ini.lock.
    const QByteArray path = QFile::encodeName(fi.absolutePath() + QLatin1String("/.") + fi.fileName() + ".lock");
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock blocks until another holder closes; a file that cannot be opened or locked makes merge
    // fail.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

SettingsStore::Stamp SettingsStore::stampOf(const QString& file) {
  Stamp st;
  struct stat sb {};
  // A missing file or empty name gives a default stamp.
  if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &sb) != 0) return st;
  st.size = qint64(sb.st_size);
  st.mtimeNs = qint64(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
  st.inode = qint64(sb.st_ino);
  st.device = qint64(sb.st_dev);
  return st;
}

void SettingsStore::reload() {
  QZ_ASSERT_LOOP_THREAD();
  stamp_ = stampOf(file_);
  // Entries are cleared first, so an unreadable file leaves the store empty until the stamp
  // changes again.
  entries_.clear();
  QFile f(file_);
  if (!f.open(QIODevice::ReadOnly)) return;
  entries_ = parse(linesOf(f.readAll()));
}

void SettingsStore::refresh() const {
  if (file_.isEmpty() || stampOf(file_) == stamp_) return;
  // Lookups are const but must refresh the cached entries, hence the cast; with no file name
  // nothing is ever reloaded.
  const_cast<SettingsStore*>(this)->reload();
}

int SettingsStore::find(const QString& app, const QString& section, const QString& key) const {
  refresh();
  for (int i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.app.compare(app, Qt::CaseInsensitive) == 0 && e.section.compare(section, Qt::CaseInsensitive) == 0 &&
        e.key.compare(key, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QString SettingsStore::get(const QString& app, const QString& section, const QString& key, const QString& def) const {
  int i = find(app, section, key);
  return i < 0 ? def : entries_[i].value;
}

bool SettingsStore::contains(const QString& app, const QString& section, const QString& key) const {
  return find(app, section, key) >= 0;
}

bool SettingsStore::set(const QString& app, const QString& section, const QString& key, const QString& value) {
  QZ_ASSERT_LOOP_THREAD();
  const int i = find(app, section, key);
  // Only a change is written: a value the service holds unchanged never
  // overwrites what an administrator has put into the file meanwhile.
  if (i >= 0 && entries_[i].value == value) return true;
  return merge(app, section, key, &value);
}

Status SettingsStore::setDefaults(const QString& app, const QString& section,
                                  const QList<QPair<QString, QString>>& values) {
  QZ_ASSERT_LOOP_THREAD();
  for (const auto& [key, value] : values) {
    // An existing key, even with an empty value, is left as it is.
    if (contains(app, section, key)) continue;
    if (!set(app, section, key, value))
      return Status::Error(QStringLiteral("cannot write the settings store ") + file_);
  }
  return Status::Ok();
}

bool SettingsStore::remove(const QString& app, const QString& section, const QString& key) {
  QZ_ASSERT_LOOP_THREAD();
  // Removing an absent key succeeds without touching the file.
  if (find(app, section, key) < 0) return true;
  return merge(app, section, key, nullptr);
}

QList<SettingsStore::Entry> SettingsStore::entries(const QString& app) const {
  refresh();
  if (app.isEmpty()) return entries_;
  QList<Entry> out;
  for (const Entry& e : entries_)
    if (e.app.compare(app, Qt::CaseInsensitive) == 0) out.append(e);
  return out;
}

bool SettingsStore::merge(const QString& app, const QString& section, const QString& key, const QString* value) {
  if (file_.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(file_).absolutePath())) return false;
  FileLock lock(file_);
  if (!lock.ok()) return false;
  QStringList lines;
  {
    QFile f(file_);
    // A missing file starts from no lines; one that exists but cannot be read fails rather than
    // being overwritten.
    if (f.open(QIODevice::ReadOnly)) lines = linesOf(f.readAll());
    else if (f.exists()) return false;
  }
  // Find the key's line and the end of its section in the file as it is now.
  qsizetype keyLine = -1, sectionEnd = -1;
  QString curApp, curSection;
  bool inSection = false;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString& line = lines[n];
    if (headerOf(line, &curApp, &curSection)) {
      inSection = same(curApp, app) && same(curSection, section);
      // A repeated matching header moves sectionEnd, so a new key goes after the last line of the
      // last matching block.
      if (inSection) sectionEnd = n;
      continue;
    }
    if (!inSection) continue;
    const qsizetype eq = separatorOf(line);
    if (eq > 0) {
      sectionEnd = n;
      // Only the first matching key line is changed or removed.
      if (keyLine < 0 && same(unescape(line.left(eq)), key)) keyLine = n;
    }
  }
  const QString text = value ? escapeKey(key) + QLatin1Char('=') + escape(*value) : QString();
  if (!value) {
    if (keyLine >= 0) lines.removeAt(keyLine);
  } else if (keyLine >= 0) {
    lines[keyLine] = text;
  } else if (sectionEnd >= 0) {
    lines.insert(sectionEnd + 1, text);
  } else {
    // A new section goes at the end of the file, its header built from app and section unescaped.
    lines << QLatin1Char('[') + app + QLatin1Char('\\') + section + QLatin1Char(']') << text;
  }
  QSaveFile f(file_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // No lines write an empty file; otherwise each line ends in a newline.
  const QByteArray bytes = lines.isEmpty() ? QByteArray() : (lines.join('\n') + QLatin1Char('\n')).toUtf8();
  // On failure entries_ stays as it was, and the uncommitted QSaveFile leaves the old file in
  // place.
  if (f.write(bytes) != bytes.size() || !commitDurably(f)) return false;
  entries_ = parse(lines);
  // Taking the stamp after the write keeps the next refresh from rereading what was just parsed.
  stamp_ = stampOf(file_);
  return true;
}

}  // namespace qz
