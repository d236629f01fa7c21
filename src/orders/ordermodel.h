#pragma once
// The rows and message bodies of the order module, and the rules that need no
// database: parsing ORDERB/ORDERP/UPDPOD/RTNODR bodies, re-typing of item
// types, the weekday NS rule, kitchen port by area, the order number code.
// Numbers read from a body follow the leading-number rule (Val). The rows'
// records and their statements are the data layer's (data/orderrecords.h,
// data/porecords.h, data/rowtexts.h). Thread-safe (plain records and pure
// functions).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "data/orderrecords.h"
#include "data/porecords.h"
#include "data/rowtexts.h"
#include "util/status.h"

namespace qz {

// A number as SQL text: plain digits, a '-' and at most one '.', never an
// exponent; integral values have no decimals (120, -3, 12.5).
QString sqlNumber(double v);
// The same digits for texts shown to people where the number is joined as is.
inline QString numText(double v) { return sqlNumber(v); }

// ---------------------------------------------------------------- ORDERB
struct OrderHeaderFields {
  long long areaNo = 0;
  long long tblNo = 0;
  QString tblName;
  long long custTotal = 0;
  double orderAmt = 0;
  QString servId;
  QString posId;
  QString remark;  // field 7, empty when the header has only seven fields
};

struct OrderPosting {
  OrderHeaderFields header;
  // Lines with ListNo already set (the record's index in the message); empty
  // records are skipped but counted. ORDERH-side values are filled later.
  QList<OrderIRecord> lines;
};

// The most lines one posting (ORDERB, ORDERP) may carry: far above any table's
// order, low enough that its slips cannot exhaust the computer's memory.
constexpr int kMaxPostingLines = 500;

// Splits an ORDERB body. Fails when the header has fewer than seven fields, a
// line fewer than fifteen, or there are more than kMaxPostingLines lines.
// Control characters in any field read as blanks (PrintableText).
Status parseOrderB(const QString& body, OrderPosting& out);

// "S1"/"SN" -> "SN" ... under the weekday NS rule, then the "*NS" item rule.
QString retypeItem(const QString& itemType, const QString& itemName, bool weekdayNs);
// CalcWeekDayNS_HourE: missing, below 0 or above 24 read 18.
int weekdayNsEndHour(bool present, const QString& value);
// Monday..Friday, from 07:00 up to (not including) endHour.
bool weekdayNsActive(const QDateTime& now, int endHour);
// "P" & area number & line field 14.
QString kportByArea(long long areaNo, const QString& refKPType);
// The xxNO number code of a table's orders: "0100", area "00" & "00", or area & table.
QString orderNumberCode(long long areaNo, long long tblNo);
// "外帶" when the line's remark asks for it.
QString servTypeFor(const QString& remark);

// The intake time of a batch: now, but past the latest batch of the open
// order when that one is at most ten minutes ahead of now, so each batch of
// an order keeps a time of its own (printing and add-on rounds select a batch
// by its time). A batch after 23:59:59 of the same order gets 00:00:00 of the
// next day; an older time belongs to another hour of the night.
QString nextBatchTime(const QTime& now, const QString& latestExisting);

// ---------------------------------------------------------------- PO_H / PO_I
// A line record carrying the header fields every PO_I row repeats.
PoIRecord poiFromHeader(const PoHRecord& h);

// ORDERP: header | fields ; lines ; count. Validation texts are the replies.
struct OrderPLine {
  QString itemName;
  double qty = 0;
  QString priceType;
  QString priceCap;
  double price = 0;
};
struct OrderPBody {
  QString custNo;
  QString shipDate;  // characters 1 to 10 of field 1
  QString shipTime;  // the rest, trimmed
  long long typeNo = 0;
  QString posId;
  double payedAmt = 0;
  QStringList lineRecords;  // records 1 .. n-1 as sent
  QList<OrderPLine> lines;
};
// Fails with the reply text (" 主機沒有收到資料", " 主機收到的資料錯誤",
// "主機接收到的筆數不對"); the caller logs.
Status parseOrderP(const QString& body, OrderPBody& out);

// UPDPOD: header TAB fields ; lines.
struct UpdPodLine {
  long long typeNo = 0;
  QString typeName;
  QString itemName;
  double qty = 0;
};
struct UpdPodBody {
  QString sourceName;
  QString shipDate;
  QString shipTime;
  QList<UpdPodLine> lines;  // empty records skipped
};
void parseUpdPod(const QString& body, UpdPodBody& out);
// Ship date "yyMMdd" & "S" & source name & ship time.
QString updPodOrderNo(const UpdPodBody& b);

// RTNODR: RNo TAB qty TAB POS id TAB remark [TAB user id].
struct ReturnRequest {
  long long rno = 0;
  double qty = 0;
  QString posId;
  QString remark;
  QString userId;
};
void parseReturn(const QString& body, ReturnRequest& out);
// The return line built from the source line (OrderTime is set by the caller).
OrderIRecord buildReturnLine(const OrderIRecord& source, const ReturnRequest& req);

// ---------------------------------------------------------------- QRYODR
// A column value as the QRYODR answer shows it.
QString qryOdrValue(const QVariant& v);

}  // namespace qz
