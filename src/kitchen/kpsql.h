#pragma once
// The SQL texts of kitchen printing outside the posting path's statements
// (data/orderstore.h): banquet tables, the list sort modes, the grouped item
// slips and their KSMark write-back, and the kitchen-list selections. Texts are
// quoted with QuotStr and numbers written as numbers, so no value can change
// what a statement does.
#include <QString>

#include "kitchen/kprows.h"

namespace qz {

namespace kpsql {

// withFlag: the kitchen-slip form with a fourth column 'V'.
QString banquetTables(const QString& tblName, bool withFlag);
// The list slip's rows in a sort mode ("Y", "WREN", "II", "NAME", "G", "S",
// "T"); empty for modes that use the posting order.
QString listSortItems(const QString& mode, const QString& orderPID, const QString& orderTime, const QString& port);
// The grouped item-slip rows.
QString groupedItems(const QString& orderPID, const QString& orderTime, const QString& port);
QString setKSMarkByGroup(const QString& serial, const QString& orderPID, const QString& orderTime, const QString& port,
                         const KRow& g);
// Kitchen lists: mode as KPSortByType (upper-cased); orderTime may be empty.
// groupByName: the Finch list groups mode "II" by name instead of item code.
QString kitchenListItems(const QString& mode, const QString& orderPID, const QString& orderTime, bool groupByName);
// True when mode (KPSortByType) reads the list in the default mode.
bool isDefaultListMode(const QString& mode);

}  // namespace kpsql

}  // namespace qz
