#pragma once
// The SQL texts of kitchen printing: order header, banquet tables, area,
// the posting's items for a port, the list sort modes, the grouped item
// slips, the KSMark write-backs and the kitchen-list selections. Texts are
// quoted with QuotStr and numbers written as numbers, so no value can change
// what a statement does.
#include <QString>

#include "kitchen/kprows.h"

namespace qz {

namespace kpsql {

QString orderHeader(const QString& orderPID);
// withFlag: the kitchen-slip form with a fourth column 'V'.
QString banquetTables(const QString& tblName, bool withFlag);
QString tblArea(qint64 areaNo);
// The rows of one posting and port, posting order.
QString postingItems(const QString& orderPID, const QString& orderTime, const QString& port);
// The list slip's rows in a sort mode ("Y", "WREN", "II", "NAME", "G", "S",
// "T"); empty for modes that use the posting order.
QString listSortItems(const QString& mode, const QString& orderPID, const QString& orderTime, const QString& port);
// The grouped item-slip rows.
QString groupedItems(const QString& orderPID, const QString& orderTime, const QString& port);
QString setKSMarkByRNo(const QString& serial, qint64 rno);
QString setKSMarkByGroup(const QString& serial, const QString& orderPID, const QString& orderTime, const QString& port,
                         const KRow& g);
// Menu row for the print-name look-ups: by name with the lowest TypeNo (set
// components), or by TypeNo and name.
QString menuByName(const QString& itemName);
QString menuByTypeAndName(qint64 typeNo, const QString& itemName);
// Kitchen lists: mode as KPSortByType (upper-cased); orderTime may be empty.
// groupByName: the Finch list groups mode "II" by name instead of item code.
QString kitchenListItems(const QString& mode, const QString& orderPID, const QString& orderTime, bool groupByName);
// KPMark of a posting and port.
QString setKPMark(const QString& mark, const QString& orderPID, const QString& orderTime, const QString& port);

}  // namespace kpsql

}  // namespace qz
