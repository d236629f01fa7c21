/*
 * Parsing and derivation helpers for the order messages, with no database access. ORDERB, ORDERP,
 * UPDPOD and return bodies are split into records on ';' and into fields on tab or '|', depending
 * on the message. Numeric fields are range-checked through NumberFields. The small rules the
 * handlers apply are computed from their arguments alone: item retyping, the night-shift window,
 * the kitchen port, the numbering code, batch times, return lines and query value text. Each
 * parser resets its output first, so a failed parse never leaves fields from an earlier body.
 */
#include "orders/ordermodel.h"

#include <cmath>

#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

const QChar kTab = QLatin1Char('\t');

// Missing trailing fields read as empty text instead of failing.
QString field(const QStringList& f, int i) { return i < f.size() ? f.at(i) : QString(); }

// Reads the number fields of one body and keeps the first refusal: a field
// that is no finite number within its column's range is never stored as
// another value.
struct NumberFields {
  // Only the first refusal is kept. Later bad fields still read as 0 but do not replace it, so the
  // error names the first bad field.
  Status failure;
  long long integer(const QString& name, const QString& text) {
    const Result<long long> v = checkedInteger(name, text, kIntMin, kIntMax);
    if (!v && failure.ok()) failure = v.status();
    return v.valueOr(0);
  }
  double number(const QString& name, const QString& text, double max) {
    const Result<double> v = checkedNumber(name, text, -max, max);
    if (!v && failure.ok()) failure = v.status();
    return v.valueOr(0.0);
  }
};

}  // namespace

QString sqlNumber(double v) { return numberText(v); }

// ---------------------------------------------------------------- ORDERB

Status parseOrderB(const QString& rawBody, OrderPosting& out) {
  out = OrderPosting();
  // Names and remarks go onto slips: no control character reaches a printer.
  const QString body = PrintableText(rawBody);
  const QStringList records = body.split(QLatin1Char(';'));
  // The count includes blank records; for example, a trailing ';' adds one to it.
  if (records.size() - 1 > kMaxPostingLines)
    return Status::Error(QStringLiteral("點單明細超過上限(%1筆):").arg(kMaxPostingLines) +
                         QString::number(records.size() - 1));
  const QStringList h = records.value(0).split(kTab);
  // Seven header fields are required; the eighth, the remark, is optional.
  if (h.size() < 7) { return Status::Error(QStringLiteral("點單表頭欄位不足:") + QString::number(h.size())); }
  OrderHeaderFields& hd = out.header;
  NumberFields num;
  hd.areaNo = num.integer(QStringLiteral("AreaNo"), h.at(0));
  hd.tblNo = num.integer(QStringLiteral("TblNo"), h.at(1));
  hd.tblName = h.at(2).trimmed();
  hd.custTotal = num.integer(QStringLiteral("CustTotal"), h.at(3));
  hd.orderAmt = num.number(QStringLiteral("OrderAmt"), h.at(4), kAmountMax);
  // Header numbers are checked before any line is read, so a bad header is reported without a line
  // number.
  if (!num.failure.ok()) return num.failure;
  hd.servId = h.at(5);
  hd.posId = h.at(6);
  hd.remark = h.size() >= 8 ? h.at(7) : QString();

  for (int r = 1; r < records.size(); ++r) {
    // Blank records are skipped, but listNo takes the record index, so a skipped record leaves a
    // gap in listNo.
    if (records.at(r).trimmed().isEmpty()) continue;
    const QStringList f = records.at(r).split(kTab);
    // Fifteen fields are required; the sixteenth, the store id, is optional.
    if (f.size() < 15) {
      return Status::Error(QStringLiteral("點單明細欄位不足(第") + QString::number(r) + QStringLiteral("筆):") +
                           QString::number(f.size()));
    }
    OrderIRecord l;
    l.listNo = r;
    l.tblName = f.at(0);
    l.typeNo = num.integer(QStringLiteral("TypeNo"), f.at(1));
    l.itemName = f.at(2);
    l.itemType = f.at(3);
    l.price = num.number(QStringLiteral("Price"), f.at(4), kAmountMax);
    l.qty = num.number(QStringLiteral("Qty"), f.at(5), kQtyMax);
    l.amt = num.number(QStringLiteral("Amt"), f.at(6), kAmountMax);
    // Checked after each line, so the reported line is the first one with a failing field.
    if (!num.failure.ok())
      return Status::Error(num.failure.message() + QStringLiteral("(第") + QString::number(r) + QStringLiteral("筆)"));
    l.priceType = f.at(7);
    l.priceCap = f.at(8);
    l.kport = f.at(9);
    l.posId = f.at(10);
    l.delMark = f.at(11);
    l.remark = f.at(12);
    l.itemCode = f.at(13);
    l.refKPType = f.at(14);
    l.storeId = field(f, 15);
    // Each line's order user is the header's server id.
    l.orderUserId = hd.servId;
    l.servType = servTypeFor(l.remark);
    out.lines.push_back(l);
  }
  return Status::Ok();
}

// With night shift on, S1 becomes SN, S2, S3 and SX become SX, A1 becomes AN, T1 becomes TN, IA
// stays IA, and any other type becomes NS.
QString retypeItem(const QString& itemType, const QString& itemName, bool weekdayNs) {
  QString t = itemType.trimmed();
  if (weekdayNs) {
    if (t == QLatin1String("S1") || t == QLatin1String("SN")) t = QStringLiteral("SN");
    else if (t == QLatin1String("S2") || t == QLatin1String("S3") || t == QLatin1String("SX")) t = QStringLiteral("SX");
    else if (t == QLatin1String("A1")) t = QStringLiteral("AN");
    else if (t == QLatin1String("T1")) t = QStringLiteral("TN");
    else if (t == QLatin1String("IA")) t = QStringLiteral("IA");
    else t = QStringLiteral("NS");
  }
  // Runs after the night-shift step and can override it: an SN from that step becomes NS here,
  // while S2, S3 and SX become SX.
  if (itemName.trimmed().endsWith(QLatin1String("*NS"))) {
    if (t == QLatin1String("S2") || t == QLatin1String("S3") || t == QLatin1String("SX")) t = QStringLiteral("SX");
    else t = QStringLiteral("NS");
  }
  return t;
}

int weekdayNsEndHour(bool present, const QString& value) {
  if (!present) return 18;
  const double h = Val(value);
  // Out-of-range hours fall back to 18. A fraction is cut off, so a value read as 22.5 gives 22.
  if (h < 0 || h > 24) return 18;
  return static_cast<int>(h);
}

bool weekdayNsActive(const QDateTime& now, int endHour) {
  const int dow = now.date().dayOfWeek();  // Monday = 1
  const int hour = now.time().hour();
  // Monday to Friday, from 07:00 up to but not including endHour. With endHour 18, 17:59 is inside
  // and 18:00 is not; with endHour 7 or less the window is empty.
  return dow <= 5 && hour >= 7 && hour < endHour;
}

QString kportByArea(long long areaNo, const QString& refKPType) {
  // Area 3 with ref type " K1" gives P3K1: the ref type is trimmed and the area number is not
  // padded.
  return QStringLiteral("P") + QString::number(areaNo) + refKPType.trimmed();
}

QString orderNumberCode(long long areaNo, long long tblNo) {
  auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  // Table 0 maps to 0100 whatever the area. Areas 90 and up share one code per area, so 95 gives
  // 9500. Otherwise area 3 with table 7 gives 0307.
  if (tblNo == 0) return QStringLiteral("0100");
  if (areaNo >= 90) return two(areaNo) + QStringLiteral("00");
  return two(areaNo) + two(tblNo);
}

QString servTypeFor(const QString& remark) {
  return remark.contains(QStringLiteral("外帶")) ? QStringLiteral("外帶") : QString();
}

QString nextBatchTime(const QTime& now, const QString& latestExisting) {
  const QString fmt = QStringLiteral("HH:mm:ss");
  const QTime latest = QTime::fromString(latestExisting.trimmed(), fmt);
  // An empty or unreadable latest time means no earlier batch, so now is used.
  if (!latest.isValid()) return now.toString(fmt);
  // Seconds from now forward to the latest batch, across midnight.
  int ahead = now.secsTo(latest);
  // Example: now 23:59:59 with latest 00:00:02 gives -86397 + 86400 = 3 seconds ahead.
  if (ahead < 0) ahead += 24 * 3600;
  // Only a batch of the last few minutes can collide; any other time belongs
  // to another hour of the night (orders spanning midnight).
  if (ahead > 600) return now.toString(fmt);
  return latest.addSecs(1).toString(fmt);  // 23:59:59 goes on to 00:00:00
}

// ---------------------------------------------------------------- PO_H / PO_I

PoIRecord poiFromHeader(const PoHRecord& h) {
  // Copies the header's identifying columns so each item row matches its PO_H row; the item fields
  // are left to the caller.
  PoIRecord r;
  r.sourceId = h.sourceId;
  r.orderType = h.orderType;
  r.orderNo = h.orderNo;
  r.orderDate = h.orderDate;
  r.areaCode = h.areaCode;
  r.shipDate = h.shipDate;
  r.shipTime = h.shipTime;
  r.posId = h.posId;
  r.storeId = h.storeId;
  return r;
}

Status parseOrderP(const QString& rawBody, OrderPBody& out) {
  out = OrderPBody();
  const QString body = PrintableText(rawBody);
  if (body.trimmed().isEmpty()) { return Status::Error(QStringLiteral(" 主機沒有收到資料")); }
  const QStringList records = body.split(QLatin1Char(';'));
  // The body is header;line...;count. For H;A;B;2 the lines are A and B, and the count 2 must
  // match them.
  if (records.size() < 3) { return Status::Error(QStringLiteral(" 主機收到的資料錯誤")); }
  if (records.size() - 2 > kMaxPostingLines)
    return Status::Error(QStringLiteral("訂單明細超過上限(%1筆):").arg(kMaxPostingLines) +
                         QString::number(records.size() - 2));
  const int n = static_cast<int>(records.size());
  for (int i = 1; i < n - 1; ++i) out.lineRecords.push_back(records.at(i));
  if (out.lineRecords.size() != Val(records.at(n - 1))) {
    return Status::Error(QStringLiteral("主機接收到的筆數不對"));
  }
  const QStringList h = records.at(0).split(QLatin1Char('|'));
  out.custNo = field(h, 0).trimmed();
  const QString ship = field(h, 1);
  // The ship field packs date and time: its first ten characters are the date and the rest is the
  // time.
  out.shipDate = ship.left(10).trimmed();
  out.shipTime = ship.mid(10).trimmed();
  NumberFields num;
  out.typeNo = num.integer(QStringLiteral("TypeNo"), field(h, 2));
  out.posId = field(h, 3).trimmed();
  out.payedAmt = num.number(QStringLiteral("PayedAmt"), field(h, 4), kAmountMax);
  for (const QString& rec : out.lineRecords) {
    const QStringList f = rec.split(QLatin1Char('|'));
    OrderPLine l;
    l.itemName = field(f, 0).trimmed();
    l.qty = num.number(QStringLiteral("Qty"), field(f, 1), kQtyMax);
    l.priceType = field(f, 2);
    l.priceCap = field(f, 3);
    l.price = num.number(QStringLiteral("Price"), field(f, 4), kAmountMax);
    out.lines.push_back(l);
  }
  // Number failures are reported only after every line has been read; the first bad field is the
  // one returned.
  if (!num.failure.ok()) return num.failure;
  return Status::Ok();
}

void parseUpdPod(const QString& body, UpdPodBody& out) {
  out = UpdPodBody();
  // Header fields are tab-separated, and blank line records are skipped, as in ORDERB.
  const QStringList records = body.split(QLatin1Char(';'));
  const QStringList h = records.value(0).split(kTab);
  out.sourceName = field(h, 0).trimmed();
  out.shipDate = field(h, 1).trimmed();
  out.shipTime = field(h, 2).trimmed();
  for (int r = 1; r < records.size(); ++r) {
    if (records.at(r).trimmed().isEmpty()) continue;
    const QStringList f = records.at(r).split(kTab);
    UpdPodLine l;
    l.typeNo = ValInt(field(f, 0));
    l.typeName = field(f, 1).trimmed();
    l.itemName = field(f, 2).trimmed();
    l.qty = Val(field(f, 3));
    out.lines.push_back(l);
  }
}

QString updPodOrderNo(const UpdPodBody& b) {
  // Same source, ship date and ship time give the same order number, which is what lets a second
  // upload replace the first.
  return DBDateDisp(GlobalSettings(), b.shipDate, QStringLiteral("YYMMDD")) + QStringLiteral("S") + b.sourceName +
         b.shipTime;
}

void parseReturn(const QString& body, ReturnRequest& out) {
  out = ReturnRequest();
  const QStringList f = PrintableText(body).split(kTab);
  out.rno = ValInt(field(f, 0));
  out.qty = Val(field(f, 1));
  out.posId = field(f, 2).trimmed();
  out.remark = field(f, 3);
  // The user id falls back to the POS id when the fifth field is missing or blank.
  out.userId = f.size() > 4 && !f.at(4).trimmed().isEmpty() ? f.at(4).trimmed() : out.posId;
}

OrderIRecord buildReturnLine(const OrderIRecord& s, const ReturnRequest& req) {
  OrderIRecord r;
  r.orderPID = s.orderPID;
  r.orderDate = s.orderDate;
  r.tblName = s.tblName;
  r.tblSeq = s.tblSeq;
  r.typeNo = s.typeNo;
  r.listNo = s.listNo;
  r.itemName = s.itemName;
  r.itemType = s.itemType;
  r.price = s.price;
  r.priceType = s.priceType;
  r.priceCap = s.priceCap;
  r.kport = s.kport;
  r.itemCode = s.itemCode;
  r.refCheckNo = s.refCheckNo;
  r.refKPType = s.refKPType;
  r.servType = s.servType;
  r.posId = req.posId;
  r.orderUserId = req.userId;
  r.remark = req.remark.trimmed().isEmpty() ? s.remark : req.remark;
  // Returned rows carry a negative quantity and amount and delete mark D.
  r.qty = -req.qty;
  // A free item (no amount although it has a price) stays free when returned.
  r.amt = (s.amt == 0 && s.price != 0) ? 0 : -(s.price * req.qty);
  r.delMark = QStringLiteral("D");
  return r;
}

// ---------------------------------------------------------------- QRYODR

QString qryOdrValue(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: {
      const QString text = v.toString();
      bool ok = false;
      const QDateTime dt = toDateTime(v, &ok);
      if (!ok) return text;
      // Text longer than ten characters keeps its time, and shorter text gets the date-only
      // pattern. A value that cannot be read as a date-time returns its own text.
      return dt.toString(text.size() > 10 ? QStringLiteral("yyyy/MM/dd HH:mm:ss") : QStringLiteral("yyyy/MM/dd"));
    }
    default:
      return dbText(v);
  }
}

}  // namespace qz
