#pragma once
// The per-user settings store (what the registry held on Windows): text values
// addressed by application / section / key, names compared case-insensitively,
// kept in one UTF-8 file of mode 0600. A change is merged into the file as it
// is on disk (under a lock beside it, written to a temporary file and renamed
// over), so edits made by an administrator or another process meanwhile stay;
// setting a key to the value already held writes nothing. Every read first
// checks the file: when its size, modification time or identity changed
// since it was last read (a hand edit, another process), it is read again,
// so a change is seen at the next print or exchange without a restart.
// Values escape "\\", CR and LF with a backslash; any other backslash, as
// an administrator may type it in a path, is taken as it stands.
// Loop-only (one object per context); other processes may share the file.
#include <QList>
#include <QPair>
#include <QString>

#include "util/status.h"

namespace qz {

class SettingsStore {
 public:
  struct Entry {
    QString app, section, key, value;
  };

  SettingsStore() = default;
  explicit SettingsStore(QString file);

  const QString& file() const { return file_; }
  QString get(const QString& app, const QString& section, const QString& key, const QString& def = QString()) const;
  bool contains(const QString& app, const QString& section, const QString& key) const;
  // Saves at once; returns false when the file cannot be written.
  bool set(const QString& app, const QString& section, const QString& key, const QString& value);
  // Sets each key of one section that is not there yet (a new store's
  // defaults); keys already present keep their values.
  Status setDefaults(const QString& app, const QString& section, const QList<QPair<QString, QString>>& values);
  bool remove(const QString& app, const QString& section, const QString& key);
  // Every entry of one application (all when app is empty), in stored order.
  QList<Entry> entries(const QString& app = QString()) const;
  void reload();

 private:
  struct Stamp {
    qint64 size = -1, mtimeNs = 0, inode = 0, device = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const QString& file);
  // Reads the file again when it changed since it was last read.
  void refresh() const;
  // Writes one key (removes it when value is null) into the file on disk.
  bool merge(const QString& app, const QString& section, const QString& key, const QString* value);
  int find(const QString& app, const QString& section, const QString& key) const;
  QString file_;
  mutable QList<Entry> entries_;
  mutable Stamp stamp_;
};

// "<root>/settings/<user>.ini"
QString settingsFileFor(const QString& root, const QString& user);

}  // namespace qz
