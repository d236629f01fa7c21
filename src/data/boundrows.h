#pragma once
// Small readers over Database::runCached for the stores' statements: all
// rows, the first row, or none, each query finished once read.
// Loop-only (the connection's thread).
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "data/database.h"
#include "util/status.h"

namespace qz::boundrows {

inline Result<QList<QSqlRecord>> all(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlQuery*> q = db.runCached(sql, values);
  if (!q) return q.status();
  QList<QSqlRecord> out;
  while ((*q)->next()) out << (*q)->record();
  (*q)->finish();
  return out;
}

// The first row; an empty record when there is none.
inline Result<QSqlRecord> first(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlQuery*> q = db.runCached(sql, values);
  if (!q) return q.status();
  QSqlRecord rec = (*q)->next() ? (*q)->record() : QSqlRecord();
  (*q)->finish();
  return rec;
}

inline Status none(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlQuery*> q = db.runCached(sql, values);
  if (!q) return q.status();
  (*q)->finish();
  return Status::Ok();
}

// A column of a row as text: empty for NULL and for a missing row.
inline QString text(const QSqlRecord& rec, int column) {
  const QVariant v = rec.value(column);
  return v.isNull() ? QString() : v.toString();
}

}  // namespace qz::boundrows
