#include "data/datacontext.h"
#include "kitchen/kprows.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

#include "data/database.h"
#include "data/startvalues.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

namespace {

QVariant field(const QSqlRecord& rec, const char* name) {
  const int i = rec.indexOf(QLatin1String(name));
  return i < 0 ? QVariant() : rec.value(i);
}
QString str(const QSqlRecord& rec, const char* name) {
  return dbText(field(rec, name));
}
double num(const QSqlRecord& rec, const char* name) {
  return dbNumber(field(rec, name));
}
qint64 inum(const QSqlRecord& rec, const char* name) { return static_cast<qint64>(num(rec, name)); }

}  // namespace

KRow KRow::fromRecord(const QSqlRecord& rec) {
  KRow r;
  r.rno = inum(rec, "RNo");
  r.listNo = inum(rec, "ListNo");
  r.orderPID = str(rec, "OrderPID");
  r.orderTime = str(rec, "OrderTime");
  r.orderUserID = str(rec, "OrderUserID");
  r.itemName = str(rec, "ItemName");
  r.itemType = str(rec, "ItemType");
  r.qty = num(rec, "Qty");
  r.amt = num(rec, "Amt");
  r.price = num(rec, "Price");
  r.priceCap = str(rec, "PriceCap");
  r.servType = str(rec, "ServType");
  r.refKPType = str(rec, "RefKPType");
  r.remark = str(rec, "Remark");
  r.kpMark = str(rec, "KPMark").trimmed();
  r.ksMark = str(rec, "KSMark").trimmed();
  r.typeNo = inum(rec, "TypeNo");
  r.delMark = str(rec, "DelMark");
  r.tblName = str(rec, "TblName");
  r.storeID = str(rec, "StoreID");
  r.itemCode = str(rec, "ItemCode");
  r.itemNo = str(rec, "ItemNo");
  return r;
}

KOrder orderFromRecord(const QSqlRecord& rec) {
  KOrder o;
  o.orderPID = str(rec, "OrderPID");
  o.areaNo = inum(rec, "AreaNo");
  o.checkNo = str(rec, "CheckNo");
  o.billTime = str(rec, "BillTime");
  o.custTotal = inum(rec, "CustTotal");
  o.custCount01 = inum(rec, "CustCount01");
  o.custCount02 = inum(rec, "CustCount02");
  o.tblName = str(rec, "TblName");
  o.tblNo = inum(rec, "TblNo");
  o.tblSeq = inum(rec, "TblSeq");
  o.userID = str(rec, "UserID");
  o.servID = str(rec, "ServID");
  o.fileDate = field(rec, "FileDate");
  o.updDate = field(rec, "UpdDate");
  o.remark = str(rec, "Remark");
  return o;
}

Status readRows(DataContext& ctx, const QString& sql, KRowSet& out) {
  out = KRowSet();
  QSqlQuery q = ctx.storeDb.newQuery();
  q.setForwardOnly(true);
  if (Status st = ctx.storeDb.query(q, sql); !st) return st;
  while (q.next()) out.rows.append(KRow::fromRecord(q.record()));
  return Status::Ok();
}

bool isTakeOutOrder(qint64 areaNo, const QString& orderPID) {
  if (areaNo >= 90) return true;
  const QString p2 = orderPID.left(2);
  return p2 == QLatin1String("外賣") || p2 == QLatin1String("外帶") || p2 == QLatin1String("外送") ||
         p2 == QLatin1String("(外");
}

bool isAddOnType(const QString& t) {
  const QString u = t.trimmed().toUpper();
  return u == QLatin1String("A1") || u == QLatin1String("T1") || u == QLatin1String("AN") || u == QLatin1String("TN");
}

bool isSetComponentType(const QString& t) {
  const QString u = t.trimmed().toUpper();
  return u == QLatin1String("S2") || u == QLatin1String("S3") || u == QLatin1String("SX");
}

bool isHeldItem(const KRow& r, const QString& kpFire) {
  if (r.itemName.endsWith(QLatin1Char('^'))) return true;
  return !kpFire.isEmpty() && r.remark.startsWith(QLatin1Char('^'));
}

QString sizeLabel(const QString& itemName, const QString& priceCap) {
  const QString cap = priceCap.trimmed();
  if (itemName.trimmed().endsWith(QLatin1Char(')')) && (cap == QLatin1String("例") || cap == QLatin1String("小")))
    return QString();
  return cap;
}

QString fmt0000(qint64 n) {
  if (n < 0) return QLatin1Char('-') + QString::number(-n).rightJustified(4, QLatin1Char('0'));
  return QString::number(n).rightJustified(4, QLatin1Char('0'));
}

QString hhmm(const QString& orderTime) { return orderTime.left(5); }

QString qtyText(double v) {
  if (std::fabs(v - std::round(v)) < 1e-9) return QString::number(static_cast<qint64>(std::llround(v)));
  return QString::number(v, 'f', 3).remove(QRegularExpression(QStringLiteral("0+$")));
}

QString portNoCode(const QString& port) { return port.size() <= 4 ? port : port.right(4); }
QString portNoBy(const QString& port, const QString& noBy) {
  return port.size() <= 4 ? noBy : noBy.right(6) + QStringLiteral("KP");
}
QString itemNoCode(const QString& port) { return port.size() <= 4 ? QLatin1Char('S') + port.mid(1) : port.right(4); }
QString itemNoBy(const QString& port, const QString& noBy) {
  return port.size() <= 4 ? noBy : noBy.right(6) + QStringLiteral("KS");
}

QString businessDateText(DataContext& ctx) {
  const StartValues& v = ctx.startValues;
  if (!v.opDate.isEmpty()) return v.opDate;
  return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

QString businessNoBy(DataContext& ctx) {
  const StartValues& v = ctx.startValues;
  if (!v.opDateText.isEmpty()) return v.opDateText;
  return businessDateText(ctx).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
}

}  // namespace qz
