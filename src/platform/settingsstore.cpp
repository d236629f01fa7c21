#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qz {

SettingsStore& settingsStore() {
  static SettingsStore s;
  return s;
}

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
  QString o = escape(k);
  o.replace(QLatin1Char('='), QLatin1String("\\="));
  o.replace(QLatin1Char('['), QLatin1String("\\["));
  return o;
}
// Position of the first "=" that no backslash escapes.
qsizetype separatorOf(const QString& line) {
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') ++i;
    else if (line[i] == '=') return i;
  }
  return -1;
}
QString unescape(const QString& v) {
  QString o;
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      QChar n = v[++i];
      o += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
    } else {
      o += v[i];
    }
  }
  return o;
}
}  // namespace

void SettingsStore::reload() {
  entries_.clear();
  QFile f(file_);
  if (!f.open(QIODevice::ReadOnly)) return;
  QString app, section;
  for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
    QString line = raw;
    if (line.endsWith('\r')) line.chop(1);
    if (line.startsWith('[') && line.endsWith(']')) {
      QString h = line.mid(1, line.size() - 2);
      qsizetype sep = h.indexOf('\\');
      app = sep < 0 ? h : h.left(sep);
      section = sep < 0 ? QString() : h.mid(sep + 1);
      continue;
    }
    qsizetype eq = separatorOf(line);
    if (eq <= 0) continue;
    entries_.append({app, section, unescape(line.left(eq)), unescape(line.mid(eq + 1))});
  }
}

int SettingsStore::find(const QString& app, const QString& section, const QString& key) const {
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
  int i = find(app, section, key);
  if (i >= 0) entries_[i].value = value;
  else {
    // Keep entries of one app/section together so the file stays readable.
    int at = static_cast<int>(entries_.size());
    for (int j = static_cast<int>(entries_.size()) - 1; j >= 0; --j)
      if (entries_[j].app.compare(app, Qt::CaseInsensitive) == 0 &&
          entries_[j].section.compare(section, Qt::CaseInsensitive) == 0) {
        at = j + 1;
        break;
      }
    entries_.insert(at, {app, section, key, value});
  }
  return save();
}

bool SettingsStore::remove(const QString& app, const QString& section, const QString& key) {
  int i = find(app, section, key);
  if (i < 0) return true;
  entries_.removeAt(i);
  return save();
}

QList<SettingsStore::Entry> SettingsStore::entries(const QString& app) const {
  if (app.isEmpty()) return entries_;
  QList<Entry> out;
  for (const Entry& e : entries_)
    if (e.app.compare(app, Qt::CaseInsensitive) == 0) out.append(e);
  return out;
}

bool SettingsStore::save() const {
  if (file_.isEmpty()) return false;
  QDir().mkpath(QFileInfo(file_).absolutePath());
  QString text;
  QString curApp, curSection;
  bool first = true;
  for (const Entry& e : entries_) {
    if (first || e.app != curApp || e.section != curSection) {
      text += QLatin1Char('[') + e.app + QLatin1Char('\\') + e.section + QLatin1String("]\n");
      curApp = e.app;
      curSection = e.section;
      first = false;
    }
    text += escapeKey(e.key) + QLatin1Char('=') + escape(e.value) + QLatin1Char('\n');
  }
  QSaveFile f(file_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(text.toUtf8());
  return f.commit();
}

}  // namespace qz
