#pragma once
// The ORDERH and ORDERI rows a posting writes, as typed records: what the
// order handlers fill and the data layer's statements store.
// Plain values: copied freely, read on any thread.
#include <QString>
#include <QVariant>

namespace qz {

// One ORDERI row (also the return line of RTNODR).
struct OrderIRecord {
  long long rno = 0;  // filled after the insert
  QString orderPID;
  QVariant orderDate;
  QString orderTime;
  QString tblName;
  long long tblSeq = 0;
  long long typeNo = 0;
  long long listNo = 0;
  QString itemName;
  QString itemType;
  double price = 0;
  double qty = 0;
  double amt = 0;
  QString priceType;
  QString priceCap;
  QString kport;
  QString posId;
  QString delMark;
  QString kpMark;
  QString remark;
  QString itemCode;
  QString orderUserId;
  QString refCheckNo;
  QString refKPType;
  QString servType;
  QString ksMark;
  QString storeId;
};

// One ORDERH row: what a new order writes, and (read back) its check
// number, user, bill time and file date.
struct OrderHRecord {
  long long rno = 0;  // filled after the insert
  QString orderPID;
  QVariant orderDate;
  long long areaNo = 0;
  long long tblNo = 0;
  QString tblName;
  long long tblSeq = 0;
  double orderAmt = 0;
  long long custTotal = 0;
  QString servId;
  QString remark;
  QString posId;
  // Read only: set by the system after the order is written.
  QString checkNo;
  QString userId;
  QString billTime;
  QVariant fileDate;
};

}  // namespace qz
