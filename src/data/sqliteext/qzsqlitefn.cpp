// A loadable SQLite extension with the same SQL Server functions, for SQLite
// stores reached through the SQLite ODBC driver (its LoadExt= option), where
// the service cannot register functions or install the statement guard on
// the handle itself.
#include <sqlite3.h>

#include "data/sqlitefuncs.h"
#include "data/sqliteguard.h"

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** errMsg, const void*) {
  (void)errMsg;
  const int rc = qz::registerSqliteFunctions(db);
  if (rc != SQLITE_OK) return rc;
  // Terminals' SQL reaches this handle too: the same guard as on the service's own.
  return qz::installSqliteGuard(db);
}
