#include "platform/pathmapper.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

namespace qz {

PathMapper::PathMapper(QString root, QString computerName)
    : root_(QDir(root).absolutePath()), computerName_(std::move(computerName)) {
  programDir_ = root_ + QLatin1String("/C/DO35/EXE");
}

QString PathMapper::programDirWin() const {
  QString w = toWindows(programDir_);
  return w.isEmpty() ? QStringLiteral("C:\\DO35\\EXE") : w;
}

bool PathMapper::isLocalHost(const QString& host) const {
  if (host.compare(computerName_, Qt::CaseInsensitive) == 0) return true;
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress a;
  return a.setAddress(host) && a.isLoopback();
}

QString PathMapper::matchEntry(const QString& dir, const QString& name) {
  if (QFileInfo::exists(dir + QLatin1Char('/') + name)) return name;
  QDir d(dir);
  const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return name;
}

namespace {

// A name that stands for a place of its own: not empty, not "." or "..",
// no separator or NUL inside. Host, share and drive parts must be one.
bool plainName(const QString& c) {
  if (c.isEmpty() || c == QLatin1String(".") || c == QLatin1String("..")) return false;
  for (const QChar ch : c)
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.isNull()) return false;
  return true;
}

bool asciiLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool PathMapper::toLocal(const QString& winPath, QString* local) const {
  if (root_.isEmpty()) return false;
  QString p = winPath.trimmed();
  if (p.startsWith('/')) return false;  // Linux absolute paths are never terminal paths
  if (p.contains(QChar(0))) return false;
  p.replace('/', '\\');
  // Every component below the root is decided first, the drive folder or the
  // UNC host and share included; only then are the directory parts applied,
  // none of which may climb above that base.
  QStringList base;
  QString rest;
  if (p.startsWith(QLatin1String("\\\\"))) {
    QStringList parts = p.mid(2).split('\\', Qt::SkipEmptyParts);
    if (parts.size() < 2) return false;
    const QString host = parts.takeFirst();
    const QString share = parts.takeFirst();
    if (!plainName(host) || !plainName(share)) return false;
    if (isLocalHost(host)) base = {QStringLiteral("C"), share};
    else base = {QStringLiteral("UNC"), host, share};
    rest = parts.join('\\');
  } else if (p.size() >= 2 && p[1] == ':' && asciiLetter(p[0])) {
    base = {QString(p[0].toUpper())};
    rest = p.mid(2);  // "C:X.TXT" is taken from the drive's root
  } else if (p.startsWith('\\')) {
    base = {QStringLiteral("C")};
    rest = p;
  } else {
    const QString rel = QDir(root_).relativeFilePath(programDir_);
    if (rel.startsWith(QLatin1String(".."))) return false;
    base = rel.split('/', Qt::SkipEmptyParts);
    rest = p;
  }
  if (base.isEmpty()) return false;
  // The floor: the drive folder, or the share of a UNC path.
  const qsizetype floor = p.startsWith(QLatin1String("\\\\")) ? base.size() : 1;
  QStringList comps = base;
  for (const QString& c : rest.split('\\', Qt::SkipEmptyParts)) {
    if (c == QLatin1String(".")) continue;
    if (c == QLatin1String("..")) {
      if (comps.size() <= floor) return false;
      comps.removeLast();
      continue;
    }
    comps.append(c);
  }
  QString cur = root_;
  bool existing = true;
  for (const QString& c : comps) {
    const QString name = existing ? matchEntry(cur, c) : c;
    cur += QLatin1Char('/') + name;
    if (existing && !QFileInfo::exists(cur)) existing = false;
  }
  // The resolved text must still name a place under the root.
  const QString clean = QDir::cleanPath(cur);
  if (!clean.startsWith(root_ + QLatin1Char('/'))) return false;
  if (local) *local = clean;
  return true;
}

bool PathMapper::isPlainName(const QString& name) { return plainName(name); }

bool PathMapper::toLocalIn(const QString& winDir, const QString& name, QString* local) const {
  QString dir = winDir.trimmed();
  if (dir.isEmpty()) return false;
  if (!dir.endsWith(QLatin1Char('\\')) && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('\\');
  return toLocal(dir + name, local);
}

QString PathMapper::local(const QString& winPath) const {
  QString out;
  return toLocal(winPath, &out) ? out : QString();
}

QString PathMapper::toWindows(const QString& localPath) const {
  QString abs = QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
  if (!(abs == root_ || abs.startsWith(root_ + QLatin1Char('/')))) return QString();
  QStringList comps = abs.mid(root_.size()).split('/', Qt::SkipEmptyParts);
  if (comps.isEmpty()) return QString();
  if (comps.first() == QLatin1String("UNC")) {
    comps.removeFirst();
    return QLatin1String("\\\\") + comps.join('\\');
  }
  QString drive = comps.takeFirst();
  return drive + QLatin1String(":\\") + comps.join('\\');
}

}  // namespace qz
