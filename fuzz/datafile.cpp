// A table data file loaded into a SQLite store with the real schema and demo
// data (made once, on tmpfs). Whatever the file holds, the transaction ends,
// the schema stays as it was, and a failed load changes no table it names.
#include <QFile>
#include <QStringList>

#include "data/database.h"
#include "data/xxtables.h"
#include "remote/datafile.h"
#include "store.h"
#include "targets.h"
#include "util/cp950.h"

namespace qzfuzz {

namespace {

qint64 count(const QString& sql) { return storeCount(sql); }

qz::DataContext& store() { return fuzzStore(); }

}  // namespace

int datafile(const uint8_t* data, size_t size) {
  ensureApp();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString path = scratchDir() + QStringLiteral("/MENU.TXT");
  {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file");
    f.write(bytes);
  }
  // Rows of the (first few) tables the file names, and the schema's size.
  QList<QPair<QString, qint64>> rows;
  for (const QString& line : qz::fromCp950(bytes).split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("TABLECSV")) || rows.size() >= 4) continue;
    const QString t = line.mid(9).trimmed();
    if (qz::isSqlName(t)) rows.push_back({t, count(QStringLiteral("SELECT count(*) FROM ") + t)});
  }
  const qint64 schema = count(QStringLiteral("SELECT count(*) FROM sqlite_master"));

  const qz::Status r = qz::loadDataFile(store(), path, size > 0 && (data[0] & 1));

  check(!store().storeDb.inTransaction(), "the load left its transaction open");
  check(count(QStringLiteral("SELECT count(*) FROM sqlite_master")) == schema, "the load changed the schema");
  if (!r.ok())
    for (const auto& t : rows)
      check(count(QStringLiteral("SELECT count(*) FROM ") + t.first) == t.second, "a failed load changed a table");
  return 0;
}

}  // namespace qzfuzz
