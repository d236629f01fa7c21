/*
 * Turns order query records into the plain KRow and KOrder values the kitchen layouts read, and
 * holds the item rules and serial helpers those layouts share. rowSet converts a list of records
 * that were already read into a KRowSet whose cursor starts at the first row. The port and item
 * serial helpers take their code and numbering basis from the length of the port name. The
 * business date comes from the context's start-up values and falls back to today's date.
 */
#include "data/datacontext.h"
#include "kitchen/kprows.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

#include "data/database.h"
#include "data/records.h"
#include "data/startvalues.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

KRow KRow::fromRecord(const QSqlRecord& rec) {
  KRow r;
  r.rno = recordInt(rec, "RNo");
  r.listNo = recordInt(rec, "ListNo");
  r.orderPID = recordText(rec, "OrderPID");
  r.orderTime = recordText(rec, "OrderTime");
  r.orderUserID = recordText(rec, "OrderUserID");
  r.itemName = recordText(rec, "ItemName");
  r.itemType = recordText(rec, "ItemType");
  r.qty = recordNumber(rec, "Qty");
  r.amt = recordNumber(rec, "Amt");
  r.price = recordNumber(rec, "Price");
  r.priceCap = recordText(rec, "PriceCap");
  r.servType = recordText(rec, "ServType");
  r.refKPType = recordText(rec, "RefKPType");
  r.remark = recordText(rec, "Remark");
  // KPMark and KSMark are trimmed so that surrounding spaces in the stored value do not affect
  // later comparisons. The other text columns are kept as they are read.
  r.kpMark = recordText(rec, "KPMark").trimmed();
  r.ksMark = recordText(rec, "KSMark").trimmed();
  r.typeNo = recordInt(rec, "TypeNo");
  r.delMark = recordText(rec, "DelMark");
  r.tblName = recordText(rec, "TblName");
  r.storeID = recordText(rec, "StoreID");
  r.itemCode = recordText(rec, "ItemCode");
  r.itemNo = recordText(rec, "ItemNo");
  return r;
}

KOrder orderFromRecord(const QSqlRecord& rec) {
  KOrder o;
  o.orderPID = recordText(rec, "OrderPID");
  o.areaNo = recordInt(rec, "AreaNo");
  o.checkNo = recordText(rec, "CheckNo");
  o.billTime = recordText(rec, "BillTime");
  o.custTotal = recordInt(rec, "CustTotal");
  o.custCount01 = recordInt(rec, "CustCount01");
  o.custCount02 = recordInt(rec, "CustCount02");
  o.tblName = recordText(rec, "TblName");
  o.tblNo = recordInt(rec, "TblNo");
  o.tblSeq = recordInt(rec, "TblSeq");
  o.userID = recordText(rec, "UserID");
  o.servID = recordText(rec, "ServID");
  // FileDate and UpdDate stay as raw QVariant values rather than being converted to text.
  o.fileDate = recordValue(rec, "FileDate");
  o.updDate = recordValue(rec, "UpdDate");
  o.remark = recordText(rec, "Remark");
  return o;
}

KRowSet rowSet(const QList<QSqlRecord>& records) {
  KRowSet out;
  // The list is reserved once for all records. pos keeps its default of 0, so the cursor starts on
  // the first row, and eof() is true at once when there are no records.
  out.rows.reserve(records.size());
  for (const QSqlRecord& r : records) out.rows.append(KRow::fromRecord(r));
  return out;
}

bool isTakeOutOrder(qint64 areaNo, const QString& orderPID) {
  // The area test is checked first. The prefix test compares only the first two characters of the
  // order id.
  if (areaNo >= 90) return true;
  const QString p2 = orderPID.left(2);
  return p2 == QStringLiteral("外賣") || p2 == QStringLiteral("外帶") || p2 == QStringLiteral("外送") ||
         p2 == QStringLiteral("(外");
}

bool isAddOnType(const QString& t) {
  // The value is trimmed and upper-cased first, so " a1" counts as A1.
  const QString u = t.trimmed().toUpper();
  return u == QLatin1String("A1") || u == QLatin1String("T1") || u == QLatin1String("AN") || u == QLatin1String("TN");
}

bool isSetComponentType(const QString& t) {
  const QString u = t.trimmed().toUpper();
  return u == QLatin1String("S2") || u == QLatin1String("S3") || u == QLatin1String("SX");
}

bool isHeldItem(const KRow& r, const QString& kpFire) {
  // A trailing caret on the name holds the item whatever KPFire is. A leading caret on the remark
  // counts only when kpFire is non-empty.
  if (r.itemName.endsWith(QLatin1Char('^'))) return true;
  return !kpFire.isEmpty() && r.remark.startsWith(QLatin1Char('^'));
}

QString sizeLabel(const QString& itemName, const QString& priceCap) {
  const QString cap = priceCap.trimmed();
  // For example, "Soup (L)" with cap "小" gives an empty label. The same name with cap "M" gives
  // "M", and a name without a closing ")" always keeps its cap.
  if (itemName.trimmed().endsWith(QLatin1Char(')')) && (cap == QStringLiteral("例") || cap == QStringLiteral("小")))
    return QString();
  return cap;
}

QString fmt0000(qint64 n) {
  // A negative value keeps its sign in front of the padding, so -7 gives "-0007". Values of five
  // or more digits are not cut, so 12345 stays "12345".
  if (n < 0) return QLatin1Char('-') + QString::number(-n).rightJustified(4, QLatin1Char('0'));
  return QString::number(n).rightJustified(4, QLatin1Char('0'));
}

// An OrderTime shorter than five characters is returned whole.
QString hhmm(const QString& orderTime) { return orderTime.left(5); }

QString qtyText(double v) {
  // Values within 1e-9 of a whole number print without decimals, so 3.0 gives "3". Otherwise the
  // value is formatted to three decimals and trailing zeros are removed, so 12.5 gives "12.500"
  // and then "12.5".
  if (std::fabs(v - std::round(v)) < 1e-9) return QString::number(static_cast<qint64>(std::llround(v)));
  return QString::number(v, 'f', 3).remove(QRegularExpression(QStringLiteral("0+$")));
}

// Port "KP01" keeps "KP01" with NoBy unchanged. Port "KITCHEN1" gives "HEN1", and with NoBy
// "12345678" its basis is "345678KP".
QString portNoCode(const QString& port) { return port.size() <= 4 ? port : port.right(4); }
QString portNoBy(const QString& port, const QString& noBy) {
  return port.size() <= 4 ? noBy : noBy.right(6) + QStringLiteral("KP");
}
// A short port drops its first character behind "S", so "KP01" gives "SP01".
QString itemNoCode(const QString& port) { return port.size() <= 4 ? QLatin1Char('S') + port.mid(1) : port.right(4); }
QString itemNoBy(const QString& port, const QString& noBy) {
  return port.size() <= 4 ? noBy : noBy.right(6) + QStringLiteral("KS");
}

QString businessDateText(DataContext& ctx) {
  const StartValues& v = ctx.startValues;
  // A stored operating date is returned as it is. Only when it is empty is today's date formatted.
  if (!v.opDate.isEmpty()) return v.opDate;
  return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

QString businessNoBy(DataContext& ctx) {
  const StartValues& v = ctx.startValues;
  if (!v.opDateText.isEmpty()) return v.opDateText;
  // Both '/' and '-' are removed, so a "yyyy/MM/dd" or "yyyy-MM-dd" date yields "yyyyMMdd".
  return businessDateText(ctx).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
}

}  // namespace qz
