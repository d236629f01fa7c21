// An INI file's contents: every reader, then a write of one value, which
// must read back and leave every other section's values as they were.
#include <QFile>
#include <array>

#include "targets.h"
#include "util/ini.h"

namespace qzfuzz {

int ini(const uint8_t* data, size_t size) {
  ensureApp();
  const QString path = scratchDir() + QStringLiteral("/FUZZ.INI");
  {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file");
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  // Every other section's values as read before the write.
  QList<std::array<QString, 3>> others;
  for (const qz::IniSection& s : qz::ReadINISections(path)) {
    qz::ReadINISection(path, s.name);
    if (s.name.compare(QStringLiteral("PARAM"), Qt::CaseInsensitive) == 0) continue;
    for (const auto& kv : s.entries) others.push_back({s.name, kv.first, qz::ReadINI(path, s.name, kv.first)});
  }
  const QString value = QStringLiteral("值%1").arg(size);
  check(qz::WriteINI(path, QStringLiteral("PARAM"), QStringLiteral("APID"), value), "WriteINI failed");
  check(qz::ReadINI(path, QStringLiteral("PARAM"), QStringLiteral("APID")) == value, "written value reads back");
  for (const auto& o : others) check(qz::ReadINI(path, o[0], o[1]) == o[2], "a write changed another section");
  return 0;
}

}  // namespace qzfuzz
