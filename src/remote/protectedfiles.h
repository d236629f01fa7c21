#pragma once
// The files that decide what the service does, which no terminal message may
// replace, rename or delete: the service INI and the other files named after
// the program in the program directory, Printers.ini, DownLoad.txt, the shared
// IDParam.ini, the store and menu database files (with their journals), the
// print spool and the service's own executable when it lies under the root.
// RENAME (both sides), DELRFL, RTMSGF and FTPGET's local target ask here first.
// Loop-only (reads the context's open connections).
#include <QString>

namespace qz {

struct DataContext;

// Why a terminal may not write, rename or delete local (a path under the
// root, existing or not); empty when it may. Names compare case-insensitively
// (the path mapper matches them that way) and a link is judged by its target too.
QString protectedReason(const DataContext& ctx, const QString& local);

// The first protected file in localDir that the Windows wildcard pattern
// (or plain name) would name; empty when none. A directory inside the spool
// is protected as a whole.
QString protectedMatch(const DataContext& ctx, const QString& localDir, const QString& pattern);

// Whether local is one of the open SQLite databases (or their journals). Such
// a file is never opened by the service other than through SQLite: closing
// any descriptor of it would drop SQLite's locks for the whole process.
bool isOpenDatabaseFile(const DataContext& ctx, const QString& local);

// The refusal text of a file message: "受保護的系統檔案, 不可更改:" & winPath.
QString protectedRefusal(const QString& winPath);

}  // namespace qz
