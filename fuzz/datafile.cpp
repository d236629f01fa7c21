// A table data file loaded into a SQLite store with the real schema and demo
// data (made once, on tmpfs). Whatever the file holds, the transaction ends,
// the schema stays as it was, and a failed load changes no table it names.
#include <QDir>
#include <QFile>
#include <QStringList>

#include "core/logs.h"
#include "data/database.h"
#include "data/storeschema.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "remote/datafile.h"
#include "targets.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "data/datacontext.h"

namespace qzfuzz {

namespace {

// The fuzz target's store, for the whole run.
qz::DataContext& store() {
  static qz::DataContext* c = new qz::DataContext();
  return *c;
}

void openStore() {
  static bool done = [] {
    qz::DataContext& ctx = store();
    const QString root = scratchDir() + QStringLiteral("/store");
    ctx.paths = qz::PathMapper(root, QStringLiteral("FUZZHOST"));
    QDir().mkpath(ctx.paths.programDir());
    ctx.logs.setPaths(ctx.paths.programDir() + QStringLiteral("/QZRAzizAzu.LOG"),
                        ctx.paths.programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
    qz::NewStore s;
    check(qz::createStoreDatabase(ctx.paths, QString(), &s).ok(), "store database created");
    check(qz::ConnectADO(ctx, s.gcnt, ctx.storeDb).ok(), "store database opened");
    qz::SetDBType(ctx, &ctx.storeDb, s.gcnt);
    // Scratch data: no disk syncs.
    ctx.storeDb.exec(QStringLiteral("PRAGMA synchronous=OFF")).ignore();
    return true;
  }();
  (void)done;
}

qint64 count(const QString& sql) {
  const qz::Result<QVariant> n = store().storeDb.scalar(sql);
  return n ? n->toLongLong() : -1;
}

}  // namespace

int datafile(const uint8_t* data, size_t size) {
  ensureApp();
  openStore();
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
