/*
 * Pure helpers for printing an order: table and item classification, the service charge, subtotal
 * rounding, the add-on grid of a slip, percent-encoding and the tag-service URL. No function keeps
 * state, and each one works only on its arguments and the settings passed in. The type tests
 * upper-case and trim their input, so " a1" and "A1" are treated alike.
 */
#include "orderprint/opmodel.h"

#include <QSqlRecord>
#include <cmath>

#include "data/records.h"
#include "util/text.h"

namespace qz {

namespace {

QString up(const QString& t) { return t.trimmed().toUpper(); }

}  // namespace

// Table 0, or any area from 90 up, counts as take-out. Delivery needs a name starting with "外送" or
// an area from 91 up, so area 90 is take-out but not delivery.
bool isTakeOutTable(qint64 areaNo, qint64 tblNo) { return tblNo == 0 || areaNo >= 90; }

bool isDeliveryOrder(const QString& tblName, qint64 areaNo) {
  return tblName.startsWith(QStringLiteral("外送")) || areaNo >= 91;
}

// A row is complimentary only when its delMark is "F" and its amount is exactly zero.
bool isComplimentary(const KRow& r) { return up(r.delMark) == QLatin1String("F") && r.amt == 0; }

// IA counts as exempt only when withIA is true.
bool isServiceExemptType(const QString& itemType, bool withIA) {
  static const QStringList types{QStringLiteral("NS"), QStringLiteral("NI"), QStringLiteral("SN"),
                                 QStringLiteral("SX"), QStringLiteral("AN"), QStringLiteral("TN")};
  const QString t = up(itemType);
  return types.contains(t) || (withIA && t == QLatin1String("IA"));
}

bool isAddOnOrTaste(const QString& itemType) {
  const QString t = up(itemType);
  return t == QLatin1String("A1") || t == QLatin1String("AN") || t == QLatin1String("T1") || t == QLatin1String("TN");
}

bool isSetMember(const QString& itemType) {
  const QString t = up(itemType);
  return t == QLatin1String("S2") || t == QLatin1String("SX");
}

// The exempt amount always includes exempt types, IA among them. With takeOutNS it also includes
// every row on a take-out table and rows marked take-out by serve type or remark. The charge
// rounds half up: with rate 10 and base 1234, floor(0.5 + 123.4) = 123, and DS doubles it to
// floor(0.5 + 246.8) = 247. A "+S" table name doubles the charge when calcService is set, and
// charges once when it is off.
ServiceCharge calcOrderService(const QList<KRow>& lines, const SlipHead& head, const QString& tblType,
                               const OrderPrintSettings& s) {
  ServiceCharge c;
  const bool takeOutTable = isTakeOutTable(head.areaNo, head.tblNo);
  for (const KRow& r : lines) {
    c.orderAmount += r.amt;
    const bool takeOut = r.servType == QStringLiteral("外帶") || r.remark.startsWith(QStringLiteral("外帶"));
    if (isServiceExemptType(r.itemType, true)) c.exempt += r.amt;
    else if (s.takeOutNS && (takeOutTable || takeOut)) c.exempt += r.amt;
  }
  const double base = c.orderAmount - c.exempt;
  const double rate = s.rate();
  const bool plusS = head.tblName.endsWith(QStringLiteral("+S"));
  auto charge = [&](double times) { return std::floor(0.5 + times * rate * base / 100.0); };
  if (s.calcService) {
    const QString t = up(tblType);
    if (t == QLatin1String("DS")) c.service = charge(2);
    else if (t == QLatin1String("NS")) c.service = 0;
    else c.service = charge(plusS ? 2 : 1);
  } else {
    c.service = plusS ? charge(1) : 0;
  }
  return c;
}

// Rounds only for the "#,##0" format: 101.5 becomes 102 with roundHalfUp and 101 without it. Other
// formats return the subtotal unchanged.
double roundSubtotal(double subtotal, const OrderPrintSettings& s) {
  if (s.amtFmt != QLatin1String("#,##0")) return subtotal;
  return s.roundHalfUp ? std::floor(subtotal + 0.5) : std::floor(subtotal);
}

QString amountText(double v, const OrderPrintSettings& s) { return FormatAmount(v, s.amtFmt); }

// A1 and T1 rows attach to the preceding main row, and their names are joined with "/" plus a
// quantity above 1 and an amount above 0. Every other type, AN and TN included, starts a new main
// row. Only main rows that have add-on text are emitted, with remark plus the add-ons and total
// equal to the main amount plus the add-on amounts. Add-ons before the first main row are dropped.
QList<AddOnRow> addOnGrid(const QList<KRow>& lines) {
  QList<AddOnRow> out;
  bool haveMain = false;
  AddOnRow cur;
  QString addText;
  double addAmt = 0;
  auto close = [&] {
    if (haveMain && !addText.trimmed().isEmpty()) {
      AddOnRow r = cur;
      r.remark = cur.remark + addText;
      r.total = cur.amt + addAmt;
      out << r;
    }
  };
  for (const KRow& l : lines) {
    const QString t = up(l.itemType);
    if (t == QLatin1String("A1") || t == QLatin1String("T1")) {
      if (!addText.isEmpty()) addText += QLatin1Char('/');
      addText += l.itemName;
      if (l.qty > 1) addText += QLatin1Char('x') + qtyText(l.qty);
      if (l.amt > 0) addText += QLatin1Char('(') + qtyText(l.amt) + QLatin1Char(')');
      addAmt += l.amt;
      continue;
    }
    close();
    haveMain = true;
    cur = AddOnRow{l.itemName, l.qty, l.amt, l.remark, 0};
    addText.clear();
    addAmt = 0;
  }
  close();
  return out;
}

// Printable ASCII from 32 to 126, space, "&" and "?" included, passes unchanged. Every other
// character is sent as its UTF-8 bytes in upper-case hex, so "é" becomes "%C3%A9" and a line feed
// becomes "%0A".
QString URLEncode(const QString& text) {
  QString out;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if (u >= 32 && u <= 126) {
      out += c;
      continue;
    }
    // Always two hex digits: "%A" for a line feed would be no escape a browser reads.
    for (const char b : QString(c).toUtf8())
      out += QLatin1Char('%') + QStringLiteral("%1").arg(static_cast<uchar>(b), 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

// The "銅盤" store type builds a query with table name, sequence and mvalue, the sum of area, table
// and sequence: area 2, table 5, seq 1 gives 8. Without a head these fall back to orderPID, 1 and
// 1. Values are appended unencoded.
QString tagFansUrl(const OrderPrintSettings& s, const QString& orderPID, const SlipHead* head, const QDateTime& now) {
  const QString host = s.tagHost;
  QString q;
  if (s.tagStoreType == QStringLiteral("銅盤")) {
    const QString tblName = head ? head->tblName : orderPID;
    const QString seq = head ? QString::number(head->tblSeq) : QStringLiteral("1");
    const qint64 mvalue = head ? head->areaNo + head->tblNo + head->tblSeq : 1;
    q = host + QStringLiteral("/index.html") + QStringLiteral("?kiosk=1") + QStringLiteral("&noteId=") + s.tagNoteId +
        QStringLiteral("&_stationId=") + s.tagStationId + QStringLiteral("&_storeId=") + s.tagStoreId +
        QStringLiteral("&tableName=") + tblName + QStringLiteral("&trn=") + seq + QStringLiteral("&datetime=") +
        now.toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss")) + QStringLiteral("&mvalue=") + QString::number(mvalue);
  } else {
    q = host + QStringLiteral("/index.html") + QStringLiteral("?noteId=") + s.tagNoteId +
        QStringLiteral("&_stationId=") + s.tagStationId + QStringLiteral("&_storeId=") + s.tagStoreId +
        QStringLiteral("&notagfans=1&kiosk=1") + QStringLiteral("&nickName=") + orderPID +
        QStringLiteral("&orderdate=") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  return q;
}

}  // namespace qz
