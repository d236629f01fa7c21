#pragma once
// Database query messages: LTABLE, LFIELD, SCHEMA, LSTIDX, SELECT, and SERVER
// (a statement without rows). The command version picks the store or the menu
// database. SCHEMA and LSTIDX read SQL Server's system catalog on a SQL Server
// connection and every other database's own catalog (SQLite pragmas,
// PostgreSQL's catalog), reporting column types with the Jet type texts.
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

struct DataContext;

class Database;
class Service;
class Session;
struct Request;

Status MsgLTable(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgLField(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgLFldSchema(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgListIndex(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgSelect(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgServer(DataContext& ctx, Service& sv, Session& s, const Request& r);

// The database a version names: "04" (SELECT: second character "4") is the menu database.
Database& databaseForVersion(DataContext& ctx, const QString& version, bool selectRule);

// The Jet type text and size of a declared SQL column type: "VARCHAR(20)" ->
// ("Text", 20), "INTEGER" -> ("Long", 4), "DATETIME" -> ("Date", 8) ...
void jetType(const QString& declared, QString* text, int* size);

// Affected-row field of SERVER: six digits; a negative count keeps its digits
// with the first one replaced by "-" (-1 -> "-00001").
QString affectedRowsField(long long n);

// User tables of a database, by name.
Result<QStringList> userTables(Database& db);

}  // namespace qz
