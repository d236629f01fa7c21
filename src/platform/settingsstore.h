#pragma once
// The per-user settings store (what the registry held on Windows): text values
// addressed by application / section / key, names compared case-insensitively,
// kept in one UTF-8 file of mode 0600 that is rewritten atomically on every save.
#include <QList>
#include <QString>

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
  bool remove(const QString& app, const QString& section, const QString& key);
  // Every entry of one application (all when app is empty), in stored order.
  QList<Entry> entries(const QString& app = QString()) const;
  void reload();

 private:
  bool save() const;
  int find(const QString& app, const QString& section, const QString& key) const;
  QString file_;
  QList<Entry> entries_;
};

// The store of the effective user under the store root.
SettingsStore& settingsStore();
// "<root>/settings/<user>.ini"
QString settingsFileFor(const QString& root, const QString& user);

}  // namespace qz
