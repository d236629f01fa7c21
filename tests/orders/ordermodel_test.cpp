// Order rules that need no database: body parsing, re-typing, numbering
// codes, SQL texts, batch times, return lines and the QSTORE text.
#include <gtest/gtest.h>

#include <QDateTime>

#include "orders/ordermodel.h"
#include "orders/storetext.h"
#include "util/cp950.h"

using namespace qz;

namespace {

// Every record it builds has price 120, quantity 2 and amount 240; only the item name, item type,
// remark and RefKPType vary, so a test can find each of these by position in the parsed line.
QString line15(const QString& name, const QString& type, const QString& remark = QString(),
               const QString& refKP = QStringLiteral("K")) {
  // TblName TypeNo ItemName ItemType Price Qty Amt PriceType PriceCap KPort POSID DelMark Remark ItemCode RefKPType
  return QStringList{QStringLiteral("A5"),
                     QStringLiteral("3"),
                     name,
                     type,
                     QStringLiteral("120"),
                     QStringLiteral("2"),
                     QStringLiteral("240"),
                     QStringLiteral("P1"),
                     QStringLiteral("大"),
                     QStringLiteral("PK"),
                     QStringLiteral("P01"),
                     QString(),
                     remark,
                     QStringLiteral("C01"),
                     refKP}
      .join('\t');
}

}  // namespace

TEST(OrderBParse, HeaderLinesListNoAndLeadingNumbers) {
  const QString header = QStringLiteral("1\t5\tA5\t4\t480abc\tW01\tP01\t不要辣");
  // Two records with a blank "  " record between them. The second record gets a sixteenth field,
  // ST9, appended after its RefKPType.
  const QString body = header + ";" + line15("牛肉飯", "S1") + ";  ;" + line15("紅茶", "A1", "外帶") + "\tST9";
  OrderPosting p;
  const qz::Status parsed = parseOrderB(body, p);
  ASSERT_TRUE(parsed) << parsed.message().toStdString();
  EXPECT_EQ(p.header.areaNo, 1);
  EXPECT_EQ(p.header.tblNo, 5);
  EXPECT_EQ(p.header.tblName, "A5");
  EXPECT_EQ(p.header.custTotal, 4);
  // Only the leading digits count, so "480abc" reads as 480.
  EXPECT_EQ(p.header.orderAmt, 480);  // leading-number rule
  EXPECT_EQ(p.header.remark, QStringLiteral("不要辣"));
  ASSERT_EQ(p.lines.size(), 2);
  EXPECT_EQ(p.lines[0].listNo, 1);
  EXPECT_EQ(p.lines[1].listNo, 3);  // the empty record is skipped but counted
  EXPECT_EQ(p.lines[0].storeId, "");
  // The appended sixteenth field becomes the store id; a line of exactly fifteen fields has none.
  EXPECT_EQ(p.lines[1].storeId, "ST9");
  // The order user id comes from the header's sixth field (W01), not from the line.
  EXPECT_EQ(p.lines[0].orderUserId, "W01");
  EXPECT_EQ(p.lines[0].servType, "");
  // The service type follows the line's remark: "外帶" there gives "外帶", and no remark gives none.
  EXPECT_EQ(p.lines[1].servType, QStringLiteral("外帶"));
  EXPECT_EQ(p.lines[0].price, 120);
  EXPECT_EQ(p.lines[0].amt, 240);

  // Seven header fields: no remark. Non-numeric numbers read 0.
  ASSERT_TRUE(parseOrderB(QStringLiteral("x\t5\tA5\t\t\tW01\tP01"), p));
  EXPECT_EQ(p.header.areaNo, 0);
  EXPECT_EQ(p.header.remark, "");
  EXPECT_TRUE(p.lines.isEmpty());
}

// A six-field header is refused on its own; eight fields carry a remark, and seven (below) are the
// least accepted.
TEST(OrderBParse, ShortRecordsAreRefused) {
  OrderPosting p;
  EXPECT_FALSE(parseOrderB(QStringLiteral("1\t5\tA5\t4\t480\tW01"), p));
  QStringList f = line15("牛肉飯", "S1").split('\t');
  f.removeLast();  // 14 fields
  // The first line is whole and only the second is short, yet the whole posting is refused, and
  // the refusal carries a message.
  const qz::Status shortLine =
      parseOrderB(QStringLiteral("1\t5\tA5\t4\t480\tW01\tP01;") + line15("飯", "S1") + ";" + f.join('\t'), p);
  EXPECT_FALSE(shortLine);
  EXPECT_FALSE(shortLine.message().isEmpty());
}

// Printer commands and line breaks in names and remarks never reach a slip:
// every control character reads as a blank; a posting of too many lines is refused.
TEST(OrderBParse, ControlCharactersAreBlanksAndLinesAreCapped) {
  // In the remark, "\r\n" becomes two blanks and ESC one, while the printable "@" after it stays.
  const QString header = QStringLiteral("1\t5\tA5\t4\t480\tW01\tP01\t備註\r\n桌次: Z9-9\x1B@");
  const QString body =
      header + ";" +
      line15(QStringLiteral("三杯雞\x1Bp\x01\x19\x19"), "S1", QStringLiteral("\x1DVA\x01外帶\x10\x14\x01\x7F"));
  OrderPosting p;
  ASSERT_TRUE(parseOrderB(body, p));
  EXPECT_EQ(p.header.remark, QStringLiteral("備註  桌次: Z9-9 @"));
  ASSERT_EQ(p.lines.size(), 1);
  // ESC gives one blank and "p" stays, then \x01 and the two \x19 give three blanks. In the remark
  // GS, \x01 and the four trailing characters, DEL (\x7F) among them, each give one.
  EXPECT_EQ(p.lines[0].itemName, QStringLiteral("三杯雞 p   "));
  EXPECT_EQ(p.lines[0].remark, QStringLiteral(" VA 外帶    "));
  ReturnRequest ret;
  // A return's remark follows the same rule: "\r\n" gives two blanks and the trailing ESC one.
  parseReturn(QStringLiteral("12\t1\tP01\t退\r\n菜\x1B"), ret);
  EXPECT_EQ(ret.remark, QStringLiteral("退  菜 "));

  // Exactly kMaxPostingLines lines pass; one line more refuses the whole posting, and the message
  // names the cap.
  QStringList lines;
  for (int i = 0; i < kMaxPostingLines; ++i) lines << line15(QStringLiteral("飯"), "S1");
  EXPECT_TRUE(parseOrderB(QStringLiteral("1\t5\tA5\t4\t480\tW01\tP01;") + lines.join(';'), p));
  lines << line15(QStringLiteral("飯"), "S1");
  const qz::Status tooMany = parseOrderB(QStringLiteral("1\t5\tA5\t4\t480\tW01\tP01;") + lines.join(';'), p);
  EXPECT_FALSE(tooMany);
  EXPECT_TRUE(tooMany.message().startsWith(QStringLiteral("點單明細超過上限(500筆)")))
      << tooMany.message().toStdString();
}

// With the flag set, S1 becomes SN, A1 AN, T1 TN and P NS, while IA stays. S2 and S3 become SX
// whatever the flag or name. A "*NS" name turns P into NS even with the flag off, and turns S1
// into NS rather than SN.
TEST(OrderRules, Retyping) {
  struct Case {
    const char* type;
    const char* name;
    bool ns;
    const char* expect;
  } cases[] = {
      {"S1", "飯", true, "SN"},    {"SN", "飯", true, "SN"},     {"S2", "飯", true, "SX"},
      {"S3", "飯", true, "SX"},    {"SX", "飯", true, "SX"},     {"A1", "飯", true, "AN"},
      {"T1", "飯", true, "TN"},    {"IA", "飯", true, "IA"},     {"P", "飯", true, "NS"},
      {"A1", "飯", false, "A1"},   {"S3", "湯*NS", false, "SX"}, {"P", "湯*NS", false, "NS"},
      {"S1", "湯*NS", true, "NS"}, {"S2", "湯*NS", true, "SX"},
  };
  // The case fields are streamed so a failure shows which row broke.
  for (const Case& c : cases)
    EXPECT_EQ(retypeItem(QString::fromUtf8(c.type), QString::fromUtf8(c.name), c.ns), QString::fromUtf8(c.expect))
        << c.type << " " << c.name << " " << c.ns;
}

// A disabled window, or an hour outside 0..24 such as 25 or -1, falls back to 18; 24 is kept.
TEST(OrderRules, WeekdayNsWindow) {
  EXPECT_EQ(weekdayNsEndHour(false, QString()), 18);
  EXPECT_EQ(weekdayNsEndHour(true, "20"), 20);
  EXPECT_EQ(weekdayNsEndHour(true, "25"), 18);
  EXPECT_EQ(weekdayNsEndHour(true, "-1"), 18);
  EXPECT_EQ(weekdayNsEndHour(true, "24"), 24);
  const QDate friday(2024, 5, 3), saturday(2024, 5, 4);
  // Active from 07:00 on a weekday, up to but not including the end hour; Saturday is never
  // active.
  EXPECT_TRUE(weekdayNsActive(QDateTime(friday, QTime(17, 59)), 18));
  EXPECT_FALSE(weekdayNsActive(QDateTime(friday, QTime(18, 0)), 18));
  EXPECT_FALSE(weekdayNsActive(QDateTime(saturday, QTime(12, 0)), 18));
  EXPECT_FALSE(weekdayNsActive(QDateTime(friday, QTime(6, 59)), 18));
  EXPECT_TRUE(weekdayNsActive(QDateTime(friday, QTime(7, 0)), 18));
}

// Area 3 and table 12 give "0312". Table 0 gives "0100" even for area 3, and areas 90 and 95 keep
// their area with "00" for the table.
TEST(OrderRules, NumberCodeKitchenPortServType) {
  EXPECT_EQ(orderNumberCode(3, 12), "0312");
  EXPECT_EQ(orderNumberCode(1, 5), "0105");
  EXPECT_EQ(orderNumberCode(3, 0), "0100");
  EXPECT_EQ(orderNumberCode(95, 7), "9500");
  EXPECT_EQ(orderNumberCode(90, 7), "9000");
  EXPECT_EQ(kportByArea(2, "K"), "P2K");
  // Any remark containing "外帶" maps to "外帶"; other remarks give an empty service type.
  EXPECT_EQ(servTypeFor(QStringLiteral("請外帶")), QStringLiteral("外帶"));
  EXPECT_EQ(servTypeFor(QStringLiteral("內用")), "");
}

TEST(OrderSql, NumbersAndTextsAreSplicedSafely) {
  EXPECT_EQ(sqlNumber(120), "120");
  EXPECT_EQ(sqlNumber(-3), "-3");
  EXPECT_EQ(sqlNumber(12.5), "12.5");
  // Large values are written out in full, not in exponent form, and infinity becomes "0".
  EXPECT_EQ(sqlNumber(1e20), "100000000000000000000");
  EXPECT_EQ(sqlNumber(std::numeric_limits<double>::infinity()), "0");

  OrderIRecord i;
  i.orderPID = "A5-1";
  i.orderDate = QDate(2024, 5, 1);
  i.orderTime = "12:00:00";
  i.itemName = "x'); DROP TABLE ORDERH;--";
  i.price = 80;
  i.qty = -1;
  // The second argument is spliced in as the last value, as the endsWith check shows. A quote in
  // the item name is doubled, so the text stays one SQL literal.
  const QString sql = sqlAddOrderI(i, "now()", "\'");
  EXPECT_TRUE(sql.contains("'x''); DROP TABLE ORDERH;--'")) << sql.toStdString();
  EXPECT_TRUE(sql.contains("'2024-05-01'"));
  EXPECT_TRUE(sql.endsWith("NULL, now())"));
  // The date is written as a quoted 'yyyy-MM-dd' literal.
  EXPECT_TRUE(sql.startsWith("INSERT INTO ORDERI (OPDate, OrderPID"));

  OrderHRecord h;
  h.orderPID = "O'Neil-1";
  h.orderDate = QDate(2024, 5, 1);
  EXPECT_TRUE(sqlAddOrderH(h, "now()", "\'").contains("'O''Neil-1'"));

  PoHRecord ph;
  // An unreadable ship date becomes NULL instead of a quoted text.
  ph.shipDate = QStringLiteral("not a date");
  EXPECT_TRUE(sqlAddPoH(ph, "now()", "\'").contains(", NULL, ''"));  // ShipDate NULL, then ShipTime
}

TEST(OrderRules, BatchTimeStaysDistinctWithinAnOrder) {
  const QTime now(12, 0, 0);
  // No earlier batch, or an earlier one, gives the current time; a batch at or after now gives
  // that batch plus one second.
  EXPECT_EQ(nextBatchTime(now, QString()), "12:00:00");
  EXPECT_EQ(nextBatchTime(now, "11:59:59"), "12:00:00");
  EXPECT_EQ(nextBatchTime(now, "12:00:00"), "12:00:01");
  EXPECT_EQ(nextBatchTime(now, "12:00:07"), "12:00:08");
  // Yesterday evening's batches of an order that runs past midnight.
  EXPECT_EQ(nextBatchTime(QTime(0, 5, 0), "23:50:00"), "00:05:00");
  // Two postings in the last second of the day stay apart, also a third.
  EXPECT_EQ(nextBatchTime(QTime(23, 59, 59), "23:59:59"), "00:00:00");
  EXPECT_EQ(nextBatchTime(QTime(23, 59, 59), "00:00:00"), "00:00:01");
  EXPECT_EQ(nextBatchTime(QTime(0, 0, 0), "00:00:01"), "00:00:02");
}

TEST(OrderPParse, ValidationTextsAndBeefRice) {
  OrderPBody p;
  // The text a refused body is answered with.
  auto refusal = [&p](const QString& body) {
    const qz::Status parsed = parseOrderP(body, p);
    EXPECT_FALSE(parsed) << body.toStdString();
    return parsed.message();
  };
  EXPECT_EQ(refusal(QString()), QStringLiteral(" 主機沒有收到資料"));
  EXPECT_EQ(refusal("a;b"), QStringLiteral(" 主機收到的資料錯誤"));
  // The final field says two lines while only one follows, so the count check refuses it; the
  // accepted body ends with 1.
  EXPECT_EQ(refusal("0912345678|2024/05/01 18:30|3|P01|200;Beef rice|2|||120;2"),
            QStringLiteral("主機接收到的筆數不對"));

  ASSERT_TRUE(parseOrderP("0912345678|2024/05/01 18:30|3|P01|200;Beef rice|2|||120;1", p));
  EXPECT_EQ(p.custNo, "0912345678");
  // The "date time" field splits at the blank into the ship date and the ship time.
  EXPECT_EQ(p.shipDate, "2024/05/01");
  EXPECT_EQ(p.shipTime, "18:30");
  EXPECT_EQ(p.typeNo, 3);
  EXPECT_EQ(p.posId, "P01");
  EXPECT_EQ(p.payedAmt, 200);
  ASSERT_EQ(p.lines.size(), 1);
  EXPECT_EQ(p.lines[0].itemName, "Beef rice");
  EXPECT_EQ(p.lines[0].qty, 2);
  EXPECT_EQ(p.lines[0].price, 120);
}

TEST(UpdPodParse, OrderNumberAndSkippedLines) {
  UpdPodBody b;
  // The header is source, date and time. Each line ends with the item name and quantity, and the
  // empty record between the two lines is dropped.
  parseUpdPod(QStringLiteral("FoodPanda\t2024/05/01\t1830;3\t飯類\t牛肉飯\t2;;3\t飯類\t雞肉飯\t1"), b);
  EXPECT_EQ(b.sourceName, "FoodPanda");
  ASSERT_EQ(b.lines.size(), 2);
  EXPECT_EQ(b.lines[1].itemName, QStringLiteral("雞肉飯"));
  EXPECT_EQ(b.lines[0].qty, 2);
  // The order number is built as "240501" from 2024/05/01, then "S", the source name and the time
  // "1830".
  EXPECT_EQ(updPodOrderNo(b), "240501SFoodPanda1830");
}

TEST(ReturnLine, QuantitiesAmountsAndRemark) {
  ReturnRequest r;
  parseReturn("17\t1\tP02\t", r);
  EXPECT_EQ(r.rno, 17);
  EXPECT_EQ(r.qty, 1);
  // With no fifth field, the user id falls back to the POS id.
  EXPECT_EQ(r.userId, "P02");  // no user id: the POS id
  parseReturn("17\t2\tP02\t太鹹\tU9", r);
  EXPECT_EQ(r.userId, "U9");

  OrderIRecord src;
  src.orderPID = "A5-1";
  src.price = 120;
  src.qty = 3;
  src.amt = 360;
  src.remark = "原備註";
  src.kport = "PK";
  src.delMark = "1";
  src.kpMark = "0001";
  OrderIRecord ret = buildReturnLine(src, r);
  // Quantity and amount are negated. The amount scales the source amount, not price times
  // quantity: 360 over 3 items gives 240 for 2, stored as −240.
  EXPECT_EQ(ret.qty, -2);
  EXPECT_EQ(ret.amt, -240);
  EXPECT_EQ(ret.delMark, "D");
  EXPECT_EQ(ret.remark, QStringLiteral("太鹹"));
  EXPECT_EQ(ret.orderUserId, "U9");
  EXPECT_EQ(ret.kport, "PK");
  // The kitchen mark is cleared, while the kitchen port is kept.
  EXPECT_EQ(ret.kpMark, "");

  src.amt = 0;  // a free item
  src.price = 80;
  parseReturn("17\t1\tP02\t", r);
  ret = buildReturnLine(src, r);
  // A free line (amount 0) returns 0 even though its price is 80, and an empty return remark keeps
  // the source remark.
  EXPECT_EQ(ret.amt, 0);
  EXPECT_EQ(ret.qty, -1);
  EXPECT_EQ(ret.remark, QStringLiteral("原備註"));
}

TEST(QryOdr, ValueTexts) {
  // Whole doubles lose their decimals, null gives an empty text, and dates and date-times use
  // slashes.
  EXPECT_EQ(qryOdrValue(QVariant(120.0)), "120");
  EXPECT_EQ(qryOdrValue(QVariant(12.5)), "12.5");
  EXPECT_EQ(qryOdrValue(QVariant()), "");
  EXPECT_EQ(qryOdrValue(QVariant(QDate(2024, 5, 1))), "2024/05/01");
  EXPECT_EQ(qryOdrValue(QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5)))), "2024/05/01 13:04:05");
  EXPECT_EQ(qryOdrValue(QVariant(QStringLiteral("A5-1"))), "A5-1");
}

TEST(StoreText, LayoutWidthsAndVariants) {
  // The line is compared as CP950 bytes, where each of these Chinese characters takes two, so the
  // padding checked is in bytes.
  EXPECT_EQ(toCp950(storeLine(QStringLiteral("未買單金額"), "1,200")),
            QByteArray("    ") + toCp950(QStringLiteral("未買單金額")) + ":     1,200");

  StoreFigures f;
  f.sumAmt = 12345;
  f.sumCashAmt = 10000;
  f.sumPayAmt1 = 2345;
  StoreShift a;
  a.id = "1";
  a.name = "早班";
  a.sumCheckAmt = 5000;
  a.expense = -200;
  StoreShift b;
  b.id = "2";
  b.sumCheckAmt = 7345;
  f.shifts = {a, b};
  f.openAmount = 800;
  f.seatedGuests = 30;
  f.seats = 120;
  // The first shift shows 5,200, its check amount less its −200 expense. The nameless second shift
  // is labelled 當班收銀. Revenue is 5,200 + 7,345 = 12,545, the subtotal adds the 800 opening amount
  // to give 13,345, and 30 of 120 seats gives 25%.
  const QString text = buildStoreViewText(f, false, QStringLiteral("現金"), "#,##0");
  const QString expected =
      QStringLiteral("目前收銀總金額:12,345\r\n\r\n    支出總金額:0\r\n\r\n各班收銀(不含支出)\r\n") +
      storeLine(QStringLiteral("早班"), "5,200") + QStringLiteral("  (支出-200)\r\n") +
      storeLine(QStringLiteral("當班收銀"), "7,345") + "\r\n\r\n\r\n" +
      storeLine(QStringLiteral("當日累計營收"), "12,545") + "\r\n" + storeLine(QStringLiteral("未買單金額"), "800") +
      "\r\n" + storeLine(QStringLiteral("當日小計金額"), "13,345") + "\r\n\r\n\r\n" +
      storeLine(QStringLiteral("入座總客數"), "30") + "\r\n\r\n" + QStringLiteral(" 入座率(120位):  25%\r\n");
  EXPECT_EQ(text, expected);

  f.advanceReceipts = 100;
  f.sumTax = 5;
  f.seatedGuests = 1;
  f.seats = 3;
  f.billedGuests = 2;
  const QString g = buildStoreViewText(f, true, QStringLiteral("信用卡"), "#,##0");
  // With the flag set, the total is followed by its split: cash, then the second payment under the
  // given label.
  EXPECT_TRUE(g.startsWith(QStringLiteral("目前收銀總金額:12,345\r\n (現金:10000,信用卡:2345)\r\n\r\n")));
  EXPECT_TRUE(g.contains(QStringLiteral("  預收代收金額:100\r\n")));
  EXPECT_FALSE(g.contains(QStringLiteral("預收抵扣金額")));
  EXPECT_TRUE(g.contains(QStringLiteral("      溢收金額:         5\r\n")));
  EXPECT_TRUE(g.contains(QStringLiteral("\r\n              (現金:0,信用卡:0)\r\n")));
  EXPECT_TRUE(g.contains(storeLine(QStringLiteral("已買單客數"), "2")));
  // One guest on 3 seats prints 33.3%, with one decimal.
  EXPECT_TRUE(g.endsWith(QStringLiteral(":  33.3%\r\n")));

  // Which bills count is the data layer's (tests/data/tablestore_test.cpp).
}
