#pragma once
// The statements of menu distribution on the store connection: the tables of
// the menu file (DDMENU) in file order, each read by its own select with the
// columns in file order, and the category and item list (DLMENU) with its
// kitchen-print types bound. Loop-only (the store connection's thread).
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "util/status.h"

namespace qz {

class Database;

namespace menudist {

// The tables of the menu file in file order. Full mode puts the table areas,
// tables, kitchen ports, parameters and report times first (table areas
// leading: a full file needs them).
QStringList menuFileTables(bool full);
// Runs the select of one of those tables on q (forward-only, before its
// first row): the file's columns in order, the rows in key order.
Status selectMenuFileTable(Database& db, const QString& table, QSqlQuery& q);

// How many categories (MENUTYPE rows) there are.
Result<long long> categoryCount(Database& db);

// A statement with its values, bound by position.
struct BoundStatement {
  QString sql;
  QVariantList values;
};
// The categories in number order, each with its items in number order (type
// number, type name, item number, item name); with kpTypes ("A, B") only the
// items of those kitchen-print types.
BoundStatement categoryItemList(const QString& kpTypes);

}  // namespace menudist
}  // namespace qz
