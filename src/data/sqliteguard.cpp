#include "data/sqliteguard.h"

#include <sqlite3.h>

#include <cstring>

namespace qz {

namespace {

thread_local QString t_refusal;

int refuse(const QString& why) {
  t_refusal = why;
  return SQLITE_DENY;
}

int authorize(void*, int action, const char* a1, const char* a2, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      // VACUUM attaches an unnamed temporary database; anything naming a
      // file (ATTACH, VACUUM INTO) is refused.
      if (a1 && *a1 == '\0') return SQLITE_OK;
      return refuse(QStringLiteral("refused: ATTACH and VACUUM INTO are not allowed (") +
                    QString::fromUtf8(a1 ? a1 : "?") + QLatin1Char(')'));
    case SQLITE_DETACH:
      return refuse(QStringLiteral("refused: DETACH is not allowed"));
    case SQLITE_FUNCTION:
      if (a2 && sqlite3_stricmp(a2, "load_extension") == 0)
        return refuse(QStringLiteral("refused: load_extension is not allowed"));
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (a1 && (sqlite3_stricmp(a1, "temp_store_directory") == 0 || sqlite3_stricmp(a1, "data_store_directory") == 0))
        return refuse(QStringLiteral("refused: PRAGMA ") + QString::fromUtf8(a1) + QStringLiteral(" is not allowed"));
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

int installSqliteGuard(sqlite3* db) { return sqlite3_set_authorizer(db, authorize, nullptr); }

QString takeSqliteRefusal() {
  QString r;
  r.swap(t_refusal);
  return r;
}

QString sqliteErrorText(const QString& engineText) {
  const QString r = takeSqliteRefusal();
  if (r.isEmpty() || !engineText.contains(QLatin1String("authoriz"))) return engineText;
  return r;
}

}  // namespace qz
