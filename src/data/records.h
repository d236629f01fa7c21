#pragma once
// Reading one column of a fetched row by name, the way every row model does:
// a column the row lacks reads as null, and text and numbers go through the
// one database value conversion (util/dbvalue.h). Thread-safe (pure functions).
#include <QSqlRecord>
#include <QString>
#include <QVariant>

namespace qz {

// The column's value, or an invalid QVariant when the row has no such column.
QVariant recordValue(const QSqlRecord& rec, const char* name);
// The column as text (dbText): null or missing is empty.
QString recordText(const QSqlRecord& rec, const char* name);
// The column as a number (dbNumber): null or missing is 0.
double recordNumber(const QSqlRecord& rec, const char* name);
// The column as a whole number (the number cut toward zero).
inline qint64 recordInt(const QSqlRecord& rec, const char* name) {
  return static_cast<qint64>(recordNumber(rec, name));
}

}  // namespace qz
