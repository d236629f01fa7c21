#pragma once
// The SQL Server functions the service's SQL uses, for SQLite connections:
// left(s,n), right(s,n), len(s) (characters, trailing blanks not counted),
// getDate() and now() (local time "YYYY-MM-DD hh:mm:ss"). SQLite parses
// left( and right( as join keywords, so Database::adapt quotes those names.
struct sqlite3;

namespace qz {

// Registers the functions on one SQLite handle. Returns the SQLite result code.
int registerSqliteFunctions(sqlite3* db);

}  // namespace qz
