// A headquarters menu file through its loader into a SQLite store with the
// real schema: the first byte chooses a category file (TC, ProcTCfile) when
// odd, else a price-change file (PC, ProcPCfile); the rest is the file. Whatever the file holds, no
// transaction stays open, the schema stays as it was, and a failed category
// file changes none of the menu tables.
#include <QFile>

#include "data/database.h"
#include "hq/menuloaders.h"
#include "store.h"
#include "targets.h"

namespace qzfuzz {

namespace {

QList<qint64> menuCounts() {
  QList<qint64> n;
  for (const char* t : {"MENUTYPE", "MENUITEM", "MENUNOTE"})
    n << storeCount(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(t));
  return n;
}

}  // namespace

int menufiles(const uint8_t* data, size_t size) {
  ensureApp();
  qz::DataContext& ctx = fuzzStore();
  static qz::hq::MenuLoaders* loaders = new qz::hq::MenuLoaders(
      ctx.storeDb, ctx.logs, [](const QString&, const QString&, const QString&) {}, QStringLiteral("QZRAzizAzu"),
      QStringLiteral("N"));
  const QString path = scratchDir() + QStringLiteral("/MENUFILE.TXT");
  {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file");
    if (size > 1) f.write(reinterpret_cast<const char*>(data) + 1, static_cast<qint64>(size - 1));
  }
  const qint64 schema = storeCount(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  const QList<qint64> before = menuCounts();
  const bool category = size > 0 && (data[0] & 1);
  const bool ok = category ? loaders->ProcTCfile(path, QStringLiteral("TC.TXT"))
                           : loaders->ProcPCfile(path, QStringLiteral("PC.TXT"));
  check(!ctx.storeDb.inTransaction(), "the load left its transaction open");
  check(storeCount(QStringLiteral("SELECT count(*) FROM sqlite_master")) == schema, "the load changed the schema");
  if (category && !ok) check(menuCounts() == before, "a failed category file changed the menu");
  return 0;
}

}  // namespace qzfuzz
