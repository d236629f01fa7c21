#pragma once
// Table data files: blocks of rows, each block starting with a "TABLECSV" line
// naming the table and a line of column names, then one line of SQL literals
// per row. Loading a block empties its table first. A whole file loads inside
// one transaction on the store database, so a file that fails half-way leaves
// every table as it was.
//
// Names and values go into the statements only after a check: names must be
// plain names and values single SQL literals ('text', numbers, NULL);
// anything else fails the load.
// Loop-only (the store database).
#include <QString>

#include "util/status.h"

namespace qz {

struct DataContext;

class Service;
class Session;
struct Request;

// Where a load stopped.
struct DataFilePlace {
  int line = 0;  // the line being processed
  QString sql;   // the statement that failed (empty when none ran)
};

// Loads a CP950 data file (a local path) into the store database. skipFileDate
// skips "FILEDATE" lines (the download loader's files carry one). On failure,
// place (when given) tells where the load stopped.
Status loadDataFile(DataContext& ctx, const QString& localPath, bool skipFileDate, DataFilePlace* place = nullptr);

// The loader used after downloads: false on any failure (logged with the line
// number, warning box), the file is kept; "StoreMenu" written to the
// application log on success.
bool LoadStoreMenu(DataContext& ctx, const QString& localPath);

// UPDDAT: loads the named server file, then deletes it.
Status MsgUPDDAT(DataContext& ctx, Service& sv, Session& s, const Request& r);

}  // namespace qz
