/*
 * Compacts the store database at start-up, choosing the command from the dialect and then the
 * engine.
 */
#include "data/startstore.h"

#include "data/database.h"
#include "data/datacontext.h"

namespace qz {
namespace startstore {

Status compactStore(DataContext& ctx) {
  Database& db = ctx.storeDb;
  // The dialect is checked before the engine, so SQL Server always takes the shrink path.
  if (ctx.dialect.isMsSql()) return db.exec(QStringLiteral("DBCC SHRINKDATABASE(QZSQL, 1)"));
  if (db.engineIsSqlite() || db.engineIsPg()) {
    if (const Status st = db.exec(QStringLiteral("VACUUM")); !st)
      ctx.logs.WriteLog(QStringLiteral("VACUUM: ") + st.message());
  }
  // Any VACUUM error and any other engine end up here as success.
  return Status::Ok();
}

}  // namespace startstore
}  // namespace qz
