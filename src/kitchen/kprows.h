#pragma once
// The order data kitchen slips read, and the item-data rules every kitchen
// layout shares: take-out orders, add-on and set rows, held items, the size
// label rule, the slip serial codes and the "0000" form. No printing here.
// Plain values: copied freely, read on any thread.
#include <QList>
#include <QString>
#include <QVariant>

#include "util/status.h"

class QSqlRecord;

namespace qz {

struct DataContext;

// One ORDERI row (or one grouped row of a sort mode: the columns a query
// does not return stay empty / 0).
struct KRow {
  qint64 rno = 0;
  qint64 listNo = 0;
  QString orderPID;
  QString orderTime;
  QString orderUserID;
  QString itemName;
  QString itemType;
  double qty = 0;
  double amt = 0;
  double price = 0;
  QString priceCap;
  QString servType;
  QString refKPType;
  QString remark;
  QString kpMark;
  QString ksMark;
  qint64 typeNo = 0;
  QString delMark;
  QString tblName;
  QString storeID;
  QString itemCode;
  QString itemNo;

  static KRow fromRecord(const QSqlRecord& rec);
};

// A read-only, client-side record set with the cursor the layouts move.
struct KRowSet {
  QList<KRow> rows;
  int pos = 0;
  bool eof() const { return pos < 0 || pos >= rows.size(); }
  const KRow& cur() const { return rows[pos]; }
  int count() const { return static_cast<int>(rows.size()); }
};

// The open order's header as the kitchen layouts use it.
struct KOrder {
  QString orderPID;
  qint64 areaNo = 0;
  QString checkNo;
  QString billTime;
  qint64 custTotal = 0;
  qint64 custCount01 = 0;
  qint64 custCount02 = 0;
  QString tblName;
  qint64 tblNo = 0;
  qint64 tblSeq = 0;
  QString userID;
  QString servID;
  QVariant fileDate;
  QVariant updDate;
  QString remark;
};
KOrder orderFromRecord(const QSqlRecord& rec);

// Rows already read (a statement of the data layer) as a record set.
KRowSet rowSet(const QList<QSqlRecord>& records);

// ---- item data rules
// Area 90 or more, or an order id starting "外賣", "外帶", "外送" or "(外".
bool isTakeOutOrder(qint64 areaNo, const QString& orderPID);
// A1, T1, AN, TN: printed with the main item.
bool isAddOnType(const QString& t);
// S2, S3, SX: set components.
bool isSetComponentType(const QString& t);
// Name ending "^", or remark starting "^" while KPFire is set.
bool isHeldItem(const KRow& r, const QString& kpFire);
// The size label to print: empty for "例"/"小" on a name ending ")".
QString sizeLabel(const QString& itemName, const QString& priceCap);
// "0000" form of a serial.
QString fmt0000(qint64 n);
// "hh:mm" of an OrderTime text.
QString hhmm(const QString& orderTime);
// A number as the slips print it (3, -2, 12.5).
QString qtyText(double v);

// ---- kitchen slip serials
// Port serial: the port (<= 4 characters) or its last 4; basis NoBy, or for a
// longer port the last 6 digits of NoBy followed by "KP".
QString portNoCode(const QString& port);
QString portNoBy(const QString& port, const QString& noBy);
// Item serial: "S" + the port without its first character (<= 4 characters),
// else the port's last 4; basis NoBy, or last 6 of NoBy + "KS".
QString itemNoCode(const QString& port);
QString itemNoBy(const QString& port, const QString& noBy);

// The business date as slips print it ("YYYY/MM/DD") and as the number basis ("YYYYMMDD").
QString businessDateText(DataContext& ctx);
QString businessNoBy(DataContext& ctx);

}  // namespace qz
