// A terminal's SELECT / SERVER text (CP950, as it arrives) through the
// dialect translator for both engines and the text guard of SQLite behind
// ODBC. The translation must stay linear: an accepted statement grows by a
// bounded factor, and the text outside quotes keeps its quoted runs.
#include "data/mssqldialect.h"
#include "data/sqliteguard.h"
#include "targets.h"
#include "util/cp950.h"

namespace qzfuzz {

int sqltext(const uint8_t* data, size_t size) {
  const QString sql = qz::fromCp950(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  for (const qz::SqlTarget target : {qz::SqlTarget::Sqlite, qz::SqlTarget::Postgres}) {
    const qz::Result<QString> out = qz::translateMsSql(sql, target);
    if (!out) {
      check(!out.message().isEmpty(), "a refusal without a reason");
      continue;
    }
    // Each character at most a few copies, and a bounded text per rewritten call.
    check(out->size() <= 64 * sql.size() + 1024, "translation grew faster than its input");
  }
  (void)qz::checkSqliteText(sql);
  return 0;
}

}  // namespace qzfuzz
