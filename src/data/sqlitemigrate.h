#pragma once
// Brings an SQLite store made by an earlier version up to the current schema
// when it is opened. Loop-only (runs on the opening thread's connection).
#include <QString>

#include "util/status.h"

struct sqlite3;

namespace qz {

// Parameter ids and code types compare without case, as the SQL Server
// stores the programs were written for do: xxPARAM.ParamID,
// xxCODETYPE.CodeType and xxCODE.CodeType get COLLATE NOCASE. A table whose
// column lacks it is rebuilt in one transaction; rows that become duplicates
// keep the newest (highest RNo). removed gets the number of rows dropped.
// Tables that are missing are skipped. The failure when the rebuild fails
// (nothing changes then).
Status migrateNoCaseKeys(sqlite3* db, int* removed = nullptr);

}  // namespace qz
