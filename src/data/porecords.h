#pragma once
// The PO_H and PO_I rows of an advance order, as typed records: what the
// advance-order handlers and the download fill and the data layer stores.
// Plain values: copied freely, read on any thread.
#include <QString>
#include <QVariant>

namespace qz {

// One PO_H row.
struct PoHRecord {
  long long rno = 0;
  QString sourceId;
  QString orderType;
  QString orderNo;
  QVariant orderDate;
  QString areaCode;
  QString custName;
  QString vipNo;
  QString addr;
  QString tel1;
  QString tel2;
  QString ubNo;
  QString invCustName, invType, payType;
  QVariant shipDate;
  QString shipTime;
  QString shipCustName;
  QString shipAddr, shipTerm;
  QString shipTel1;
  QString shipTel2, discount;
  double miscAmt = 0;
  double amt = 0;
  QString remark, invMark, clearMark, status;
  double payedAmt = 0;
  QString posId;
  QString userId;
  QString updUserId;
  QString storeId;
};

// One PO_I row.
struct PoIRecord {
  long long rno = 0;
  // Repeated from the header.
  QString sourceId, orderType, orderNo;
  QVariant orderDate;
  QString areaCode;
  QVariant shipDate;
  QString shipTime, payType;
  long long listNo = 0;
  long long typeNo = 0;
  QString typeName;
  QString itemName;
  double price = 0;
  QString priceType, priceCap;
  double qty = 0;
  double amt = 0;
  QString kpType, itemType, itemCode, delMark, remark;
  QString posId, userId, updUserId, storeId;
};

}  // namespace qz
