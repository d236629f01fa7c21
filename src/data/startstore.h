#pragma once
// What the start sequence reads from the store's parameter and code tables
// (xxPARAM, xxCODE), with its values bound and the engine's differences
// decided here, and the engine's own compaction of the store.
// Loop-only (the store connection's thread).
#include <QList>
#include <QString>
#include <optional>

#include "util/status.h"

namespace qz {

class Database;
struct DataContext;

namespace startstore {

// A parameter that names a host and a number: ParamValue trimmed, and the
// number held in Remark (its leading digits; 0 when none).
struct ParamWithNumber {
  QString value;
  int number = 0;
};
// The xxPARAM row whose ParamID upper-cased is idUpper; none when no row.
Result<std::optional<ParamWithNumber>> paramWithNumber(Database& db, const QString& idUpper);

// The value of the UpdNextDay parameter as stored; none when it has no row.
// The id compares upper-cased on PostgreSQL, as written elsewhere.
Result<std::optional<QString>> updNextDay(DataContext& ctx);

// One xxCODE row.
struct CodeRecord {
  QString code;
  QString dscp;
  QString remark;
};
// The area printer codes (code type AreaPrinter), in the table's order.
Result<QList<CodeRecord>> areaPrinterCodes(Database& db);
// The pay type code of the Octopus card ("八達通"); empty when none.
Result<QString> octopusPayCode(Database& db);
// The shipping term code whose description holds the store id; none when
// no code does.
Result<std::optional<QString>> shipTermOfStore(Database& db, const QString& storeId);

// Compacts the store database where its engine can: SHRINKDATABASE on SQL
// Server (a failure returned), VACUUM on SQLite and PostgreSQL (a busy
// database only delays it to the next start: written to the activity log
// and ok), nothing on other engines.
Status compactStore(DataContext& ctx);

}  // namespace startstore
}  // namespace qz
