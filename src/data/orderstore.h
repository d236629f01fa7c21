#pragma once
// The statements of a posting's path on the store connection: intake
// (open order, ORDERH and ORDERI rows, table sequence), the batch times, and
// the reads, serials and marks of its print round. Each is one prepared
// statement of the connection's cache (Database::runCached) with its values
// bound, so a posting parses no SQL once the statements are warm.
//
// Values are bound in the form the literal of the same statement had: a text
// as QuotStr gives it (spaces trimmed, never NULL), a number as the digits
// of numberText (the engine converts them by the column's type exactly as
// it converted the literal), a date as the text inside QuotDate's quotes.
// So the rows stored are the same, byte for byte, as with the statements
// written out as text. Loop-only (the store connection's thread).
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "data/orderrecords.h"
#include "util/status.h"

namespace qz {

class Database;

namespace orderstore {

// The dialect values the statements splice in: the server-now expression
// (text of the statement, not a value), the date quote, the new-row-id query.
struct SqlDialect {
  QString serverNow;
  QString dateQuote = QStringLiteral("'");
  QString newRowIdSql;
};

// The values as bound (exposed for tests).
QVariant textValue(const QString& v);
QVariant numberValue(double v);
QVariant dateValue(const QString& dateQuote, const QVariant& v);

// The table's open order of the business date: the one with the highest
// TblSeq; orderPID empty when there is none.
struct OpenOrder {
  long long rno = 0;
  QString orderPID;
  long long tblSeq = 0;
};
Result<OpenOrder> findOpenOrder(Database& db, const SqlDialect& d, const QString& tblName, const QVariant& orderDate);
// Adds amount to the open order; the remark replaced when not empty, the
// guests when not 0.
Status addToOpenOrder(Database& db, long long rno, double amount, const QString& remark, long long guests);
// TBLINFO.TblType of the table; empty when it has no row.
Result<QString> tableType(Database& db, const QString& tblName);
// True when orderPID is used on the business date already.
Result<bool> orderIdTaken(Database& db, const SqlDialect& d, const QVariant& orderDate, const QString& orderPID);
// TBLINFO.SeqCount + 1 of the table.
Status countTableOrder(Database& db, const QString& tblName);
// INSERT of a new ORDERH / ORDERI row, then the new-row-id query: the RNo.
Result<long long> insertOrderH(Database& db, const SqlDialect& d, const OrderHRecord& h);
Result<long long> insertOrderI(Database& db, const SqlDialect& d, const OrderIRecord& i);
// OrderTime of the order's newest line of the business date (any batch,
// returns included); empty when it has none.
Result<QString> latestBatchTime(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate);
// The batch times of the open order's postings, by their first stored row
// (returns left out).
Result<QStringList> postingTimes(Database& db, const QString& orderPID);

// ---- the print round
// The open order's ORDERH row (all columns); an empty record when none.
Result<QSqlRecord> openOrderHeader(Database& db, const QString& orderPID);
// The TBLAREA row of an area; an empty record when none.
Result<QSqlRecord> tableArea(Database& db, long long areaNo);
// One posting's rows of one kitchen port, in posting order (all columns).
Result<QList<QSqlRecord>> postingPortRows(Database& db, const QString& orderPID, const QString& orderTime,
                                          const QString& port);
// One posting's kitchen-list rows in the default mode (all columns).
Result<QList<QSqlRecord>> postingKitchenListRows(Database& db, const QString& orderPID, const QString& orderTime);
// MENUITEM rows by TypeNo and name, and by name (lowest TypeNo first).
Result<QList<QSqlRecord>> menuItemsByTypeAndName(Database& db, long long typeNo, const QString& itemName);
Result<QList<QSqlRecord>> menuItemsByName(Database& db, const QString& itemName);
// ORDERI.KSMark of one row, KPMark of a posting's port.
Status setItemSerial(Database& db, const QString& serial, long long rno);
Status setPortMark(Database& db, const QString& mark, const QString& orderPID, const QString& orderTime,
                   const QString& port);

}  // namespace orderstore
}  // namespace qz
