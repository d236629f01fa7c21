/*
 * Builds one SQLite store with the real schema in the scratch directory and offers a count helper
 * over it. The store is made on the first call and kept for the whole process, so each fuzz input
 * sees whatever earlier inputs left in it.
 */
#include "store.h"

#include <QDir>

#include "core/logs.h"
#include "data/database.h"
#include "data/storeschema.h"
#include "platform/pathmapper.h"
#include "targets.h"

namespace qzfuzz {

// Any failure to create or open the store aborts through check, because no target can run without
// it.
qz::DataContext& fuzzStore() {
  static qz::DataContext* c = [] {
    auto* ctx = new qz::DataContext();
    const QString root = scratchDir() + QStringLiteral("/store");
    ctx->paths = qz::PathMapper(root, QStringLiteral("FUZZHOST"));
    QDir().mkpath(ctx->paths.programDir());
    ctx->logs.setPaths(ctx->paths.programDir() + QStringLiteral("/QZRAzizAzu.LOG"),
                       ctx->paths.programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
    qz::NewStore s;
    check(qz::createStoreDatabase(ctx->paths, QString(), &s).ok(), "store database created");
    check(qz::ConnectADO(*ctx, s.gcnt, ctx->storeDb).ok(), "store database opened");
    qz::SetDBType(*ctx, &ctx->storeDb, s.gcnt);
    // Scratch data: no disk syncs.
    ctx->storeDb.exec(QStringLiteral("PRAGMA synchronous=OFF")).ignore();
    return ctx;
  }();
  return *c;
}

// A failed query gives -1, so a count taken before and after a load on a broken table still
// compares equal.
qint64 storeCount(const QString& sql) {
  const qz::Result<QVariant> n = fuzzStore().storeDb.scalar(sql);
  return n ? n->toLongLong() : -1;
}

}  // namespace qzfuzz
