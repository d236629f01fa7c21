#pragma once
// The start sequence's compaction of the store, as each engine does it.
// Loop-only (the store connection's thread).
#include "util/status.h"

namespace qz {

struct DataContext;

namespace startstore {

// Compacts the store database where its engine can: SHRINKDATABASE on SQL
// Server (a failure returned), VACUUM on SQLite and PostgreSQL (a busy
// database only delays it to the next start: written to the activity log
// and ok), nothing on other engines.
Status compactStore(DataContext& ctx);

}  // namespace startstore
}  // namespace qz
