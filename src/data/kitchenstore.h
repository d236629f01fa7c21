#pragma once
// The kitchen's reads and writes of ORDERH and ORDERI beyond a posting's own
// statements (data/orderstore.h): the banquet tables of an order, the list
// slip's sort modes, the grouped item slips and their serial, and the
// kitchen list's selections. Every value is bound, in the form orderstore
// binds it (a text trimmed of spaces as QuotStr did, never NULL), so no value
// can change what a statement does. Rows come back as the records the
// statements return; the kitchen reads them into its own rows.
// Loop-only (the store connection's thread).
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "util/status.h"

namespace qz {

class Database;

namespace kitchenstore {

// TblName of the open orders whose remark names tblName as the main table
// ("主:" + tblName), by area and table number.
Result<QStringList> banquetTables(Database& db, const QString& tblName);

// The ORDERH row of an order open or closed on opDate (a date as
// orderstore::dateValue binds it); an empty record when none.
Result<QSqlRecord> orderHeaderOn(Database& db, const QString& dateQuote, const QVariant& opDate,
                                 const QString& orderPID);

// True when the list slip reads its rows in the sort mode ("Y", "WREN", "II",
// "NAME", "G", "S", "T"); the other modes print the posting's rows.
bool isListSortMode(const QString& mode);
// One posting's rows of one port in a sort mode (grouped rows carry the
// columns the mode groups by, and Qty and Amt summed).
Result<QList<QSqlRecord>> listSortRows(Database& db, const QString& mode, const QString& orderPID,
                                       const QString& orderTime, const QString& port);

// The grouped item-slip rows of a posting's port (like rows summed).
Result<QList<QSqlRecord>> groupedItemRows(Database& db, const QString& orderPID, const QString& orderTime,
                                          const QString& port);
// The columns a group of like rows shares. price: the price as the slips
// print it (a number), bound as that text.
struct ItemGroup {
  QString itemName;
  QString itemType;
  QString servType;
  QString price;
  QString refKPType;
  QString remark;
};
// KSMark of the group's rows that have none yet.
Status setGroupSerial(Database& db, const QString& serial, const QString& orderPID, const QString& orderTime,
                      const QString& port, const ItemGroup& g);

// True when mode (KPSortByType) reads the kitchen list in the default mode.
bool isDefaultListMode(const QString& mode);
// The kitchen list's statement of a mode, its values bound in order: the
// order id, and the time when timed (written to the log for mode "II").
QString kitchenListStatement(const QString& mode, bool timed, bool groupByName);
// The kitchen list's rows of an order (orderTime empty: every posting) in a
// mode (KPSortByType, upper-cased). groupByName: mode "II" groups by name
// instead of item code.
Result<QList<QSqlRecord>> kitchenListRows(Database& db, const QString& mode, const QString& orderPID,
                                          const QString& orderTime, bool groupByName);

}  // namespace kitchenstore
}  // namespace qz
