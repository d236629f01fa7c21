// A loadable SQLite extension with the same SQL Server functions, for SQLite
// stores reached through the SQLite ODBC driver (its LoadExt= option), where
// the service cannot register functions on the handle itself.
#include <sqlite3.h>

#include "data/sqlitefuncs.h"

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** errMsg, const void*) {
  (void)errMsg;
  return qz::registerSqliteFunctions(db);
}
