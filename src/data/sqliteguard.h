#pragma once
// The guard on every SQLite connection that runs terminal SQL (SELECT,
// SERVER): statements that reach files outside the store database are
// refused. ATTACH of a file (VACUUM INTO attaches its target the same way),
// DETACH, load_extension() and the pragmas that move temporary files are
// denied by an authorizer; a plain VACUUM still runs. Loop-only, like the
// connections it guards.
//
// Where the handle is hidden (SQLite behind the ODBC driver) the same
// statements are refused by reading the text: checkSqliteText. The extension
// such a DSN loads installs the authorizer as well.
#include <QString>

#include "util/status.h"

struct sqlite3;

namespace qz {

// Installs the authorizer on one handle. Returns the SQLite result code.
int installSqliteGuard(sqlite3* db);

// The reason of the last refusal on this thread, cleared by the call; empty
// when the guard refused nothing since. Callers put it in place of SQLite's
// bare "not authorized".
QString takeSqliteRefusal();

// The error text for a failed statement: the refusal when there was one, else
// the engine's text.
QString sqliteErrorText(const QString& engineText);

// The refusal for a statement text that ATTACHes or DETACHes a database,
// runs VACUUM INTO, calls load_extension or sets a pragma that moves files;
// ok otherwise. Text in quotes and comments is not read. Thread-safe.
Status checkSqliteText(const QString& sql);

}  // namespace qz
