/*
 * Reads a named column of a fetched row. A missing column, for which indexOf gives -1, reads as an
 * invalid QVariant, which dbText and dbNumber then convert.
 */
#include "data/records.h"

#include "util/dbvalue.h"

namespace qz {

QVariant recordValue(const QSqlRecord& rec, const char* name) {
  const int i = rec.indexOf(QLatin1String(name));
  return i < 0 ? QVariant() : rec.value(i);
}

QString recordText(const QSqlRecord& rec, const char* name) { return dbText(recordValue(rec, name)); }

double recordNumber(const QSqlRecord& rec, const char* name) { return dbNumber(recordValue(rec, name)); }

}  // namespace qz
