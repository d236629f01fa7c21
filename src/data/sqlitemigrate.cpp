/*
 * Rebuilds older SQLite stores so that the key columns listed in kColumns compare without case.
 * needsNoCase reads each column's declared collation. migrateNoCaseKeys then, inside one BEGIN
 * IMMEDIATE transaction, handles every listed table whose column lacks NOCASE. For each it renames
 * the table and recreates it from its stored CREATE text, with COLLATE NOCASE added by withNoCase.
 * It copies back the newest row of each key group, drops the old copy and replays the table's
 * indexes and triggers. A failure at any point rolls the whole transaction back.
 */
#include "data/sqlitemigrate.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace qz {

namespace {

struct NoCaseColumn {
  const char* table;
  const char* column;
  // COLLATE NOCASE in the GROUP BY folds keys that differ only in case into one group. For xxCODE,
  // Code still groups by its own collation.
  const char* groupBy;  // the key a row is unique by
};
const NoCaseColumn kColumns[] = {
    {"xxPARAM", "ParamID", "ParamID COLLATE NOCASE"},
    {"xxCODETYPE", "CodeType", "CodeType COLLATE NOCASE"},
    {"xxCODE", "CodeType", "CodeType COLLATE NOCASE, Code"},
};

bool needsNoCase(sqlite3* db, const char* table, const char* column) {
  const char* type = nullptr;
  const char* coll = nullptr;
  if (sqlite3_table_column_metadata(db, "main", table, column, &type, &coll, nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;  // no such table or column
  // A column with no declared collation (null) also needs the rebuild, as does one declared BINARY
  // or RTRIM.
  return !coll || qstricmp(coll, "NOCASE") != 0;
}

Status exec(sqlite3* db, const QString& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg) == SQLITE_OK) return Status::Ok();
  const QString why = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db)) + QStringLiteral(": ") + sql;
  sqlite3_free(msg);
  return Status::Error(why);
}

// Binds arg as ?1 and returns column 0 of every row. A failed prepare gives an empty list, which
// the caller reads as an unreadable definition.
QStringList texts(sqlite3* db, const QString& sql, const QString& arg) {
  QStringList out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) return out;
  const QByteArray a = arg.toUtf8();
  sqlite3_bind_text(st, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// The CREATE TABLE text with COLLATE NOCASE added to the named columns.
QString withNoCase(const QString& create, const QStringList& columns) {
  // The column list is split at commas found at parenthesis depth zero. In CREATE TABLE xxCODE
  // (RNo integer, CodeType varchar(20)), the comma inside nothing but the list is a split point.
  // The parentheses of varchar(20) only raise and lower the depth.
  const qsizetype open = create.indexOf(QLatin1Char('('));
  if (open < 0) return QString();
  QString out = create.left(open + 1);
  int depth = 0;
  qsizetype start = open + 1;
  auto finish = [&](qsizetype end) {
    QString def = create.mid(start, end - start);
    // The first whitespace-separated word of a definition is taken as its column name. Quote and
    // bracket characters are stripped, so "CodeType" and [CodeType] match too.
    QString name = def.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    name.remove(QLatin1Char('"')).remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('`'));
    bool hit = false;
    for (const QString& c : columns) hit = hit || name.compare(c, Qt::CaseInsensitive) == 0;
    // A definition that already names any COLLATE is kept as is. Table constraints start with a
    // keyword rather than a listed column name, so they pass unchanged.
    if (hit && !def.contains(QLatin1String("COLLATE"), Qt::CaseInsensitive)) {
      qsizetype cut = def.size();
      while (cut > 0 && def.at(cut - 1).isSpace()) --cut;
      def.insert(cut, QStringLiteral(" COLLATE NOCASE"));
    }
    out += def;
  };
  for (qsizetype i = open + 1; i < create.size(); ++i) {
    const QChar c = create.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype e = create.indexOf(c, i + 1);
      // An unclosed quote returns an empty string, which migrateNoCaseKeys turns into an error and
      // a rollback.
      if (e < 0) return QString();
      i = e;
    } else if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')')) {
      if (depth == 0) {
        finish(i);
        // Everything from the closing parenthesis on, such as table options, is copied unchanged.
        out += create.mid(i);
        return out;
      }
      --depth;
    } else if (c == QLatin1Char(',') && depth == 0) {
      finish(i);
      out += c;
      start = i + 1;
    }
  }
  // No closing parenthesis at depth zero: an empty result, treated like an unreadable definition.
  return QString();
}

}  // namespace

Status migrateNoCaseKeys(sqlite3* db, int* removed) {
  if (removed) *removed = 0;
  QStringList tables;
  for (const NoCaseColumn& c : kColumns)
    if (needsNoCase(db, c.table, c.column)) tables << QString::fromLatin1(c.table);
  if (tables.isEmpty()) return Status::Ok();
  // IMMEDIATE takes the write lock before the first read. No other connection can then write
  // between reading the definitions and copying the rows.
  if (Status begun = exec(db, QStringLiteral("BEGIN IMMEDIATE")); !begun) return begun;
  // Undoes the rebuild and hands back why it stopped.
  auto rollback = [&](Status why) {
    exec(db, QStringLiteral("ROLLBACK")).ignore();
    return why;
  };
  for (const NoCaseColumn& c : kColumns) {
    const QString table = QString::fromLatin1(c.table);
    if (!tables.contains(table)) continue;
    // Matching the name with NOCASE finds the table whatever case it was created with.
    const QStringList create = texts(
        db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"), table);
    // Indexes and triggers are read before the rename, since DROP TABLE of the renamed table
    // deletes them. Replaying their text afterwards recreates them on the new table. The sql IS
    // NOT NULL filter skips the automatic indexes of UNIQUE and PRIMARY KEY constraints, which the
    // CREATE text itself rebuilds.
    const QStringList extras = texts(db,
                                     QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE "
                                                    "AND type IN ('index', 'trigger') AND sql IS NOT NULL"),
                                     table);
    const QString rebuilt = create.isEmpty() ? QString() : withNoCase(create.first(), {QString::fromLatin1(c.column)});
    if (rebuilt.isEmpty()) return rollback(Status::Error(QStringLiteral("cannot read the definition of ") + table));
    const QString old = table + QStringLiteral("_before_nocase");
    const int before = sqlite3_total_changes(db);
    Status copied = exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, old));
    if (copied) copied = exec(db, rebuilt);
    if (copied)
      copied =
          exec(db, QStringLiteral("INSERT INTO %1 SELECT * FROM %2 WHERE RNo IN (SELECT MAX(RNo) FROM %2 GROUP BY %3)")
                       .arg(table, old, QString::fromLatin1(c.groupBy)));
    if (!copied) return rollback(copied);
    // The rename and the CREATE change no rows, so the change-counter difference is the number of
    // rows the INSERT copied.
    const int kept = sqlite3_total_changes(db) - before;
    sqlite3_stmt* st = nullptr;
    int all = 0;
    if (sqlite3_prepare_v2(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(old).toUtf8().constData(), -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      all = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // For example, 10 rows in the old table with 8 kept adds 2 to removed. The count accumulates
    // over the tables.
    if (removed) *removed += all - kept;
    if (Status dropped = exec(db, QStringLiteral("DROP TABLE %1").arg(old)); !dropped) return rollback(dropped);
    for (const QString& sql : extras)
      if (Status made = exec(db, sql); !made) return rollback(made);
  }
  Status committed = exec(db, QStringLiteral("COMMIT"));
  // A failed COMMIT is followed by a ROLLBACK, so the store is left as it was.
  return committed ? committed : rollback(committed);
}

}  // namespace qz
