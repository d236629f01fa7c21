#pragma once
// The PRINTOUTBOX table: one row per stored posting whose print round is not
// yet all in the spool. Making the table (and the column an earlier version
// lacked), adding a row, reading them all, removing rows. Values are bound;
// the dialect's column types and commit setting are decided here.
// Loop-only (the store connection's thread).
#include <QList>
#include <QString>

#include "util/status.h"

namespace qz {

class Database;
struct Dialect;

// One PRINTOUTBOX row. Kind is "B" (order), "R" (return) or "P" (advance
// order, whose OrderPID holds PO_H.OrderNo).
struct PrintOutboxRecord {
  long long rno = 0;
  QString kind;
  QString orderPID;
  QString orderTime;
  QString tblName;
  long long tblSeq = 0;
  QString tblType;
  long long areaNo = 0;
  long long tblNo = 0;
  bool newOrder = false;
  QString businessDate;
  QString printer;
  QString numbers;
};

// Makes the table when the store has none, and adds the Numbers column to a
// table made without it. The failure of either statement is returned.
Status ensurePrintOutboxTable(Database& db, const Dialect& d);
// Adds a row (in the caller's transaction) and returns its RNo.
Result<long long> insertPrintOutbox(Database& db, const Dialect& d, const PrintOutboxRecord& r);
// Every row in RNo order; texts trimmed.
Result<QList<PrintOutboxRecord>> readPrintOutbox(Database& db);
// Removes the rows in one transaction of their own whose commit does not wait
// for the disk; rolled back on a failure, which is returned.
Status removePrintOutboxRows(Database& db, const Dialect& d, const QList<long long>& rnos);

}  // namespace qz
