#pragma once
// The store schema scripts (schema/ in the source tree, built into the
// program) and the creation of a new store database for --init.
// Thread-safe (pure functions returning SQL text).
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

class PathMapper;

class Database;

// Script text by name: "sqlite/store.sql", "sqlite/menu.sql",
// "postgresql/store.sql", "postgresql/menu.sql", "demo.sql". Empty if unknown.
QString schemaScript(const QString& name);
// Splits a script into statements at ";" outside quotes, comments and $$ bodies.
QStringList splitSqlScript(const QString& script);
// Runs every statement of a script; stops at the first failure.
Status runSqlScript(Database& db, const QString& script);

// What --init made.
struct NewStore {
  QString gcnt;      // [PARAM] GCNT
  QString gcntMenu;  // [PARAM] GCNTMENU
  QString note;      // shown to the operator (e.g. how the password is given)
};

// Creates the store and menu databases with the schema and the demo data.
// dbArg: empty or "sqlite" for C:\DO35\DAT\QZSQL.db (and DO35MENU.db) under
// the store root; "postgresql://user:pwd@host:port/dbname" for a PostgreSQL
// database (created when missing; refused when it already holds a store).
Status createStoreDatabase(const PathMapper& paths, const QString& dbArg, NewStore* out);
// Creates the store, then writes GCNT / GCNTMENU into the service INI (a
// Linux path).
Status initStoreDatabase(const PathMapper& paths, const QString& dbArg, const QString& iniPath,
                         QString* note = nullptr);

}  // namespace qz
