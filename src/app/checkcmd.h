#pragma once
// qzrazizazu --check: what an installer runs before enabling the service. It
// reads the service INI, the settings store and Printers.ini, parses every
// printer's device and tries to reach it, opens the store and menu
// databases, checks that the database files and folders, the lock file and
// BACKUP/ are writable for the store's owner (root has become that user by
// then, see main()), logs in to the headquarters FTP account, prints one line per
// check ("OK", "WARN" or "ERROR", what, detail) and returns 1 when any check
// is an error, else 0. Reads only; works beside a running service.
// Runs before the event loop (blocking, with short time-outs).

namespace qz {

struct StoreContext;

int runCheckCommand(StoreContext& ctx);

}  // namespace qz
