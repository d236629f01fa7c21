// Order documents as pure layouts: the service charge, the settings' ranges,
// URLEncode, the surface slips' display lists and the port slips' bytes, and
// the loyalty QR code read back from its ESC/POS bytes.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <functional>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "orderprint/opmodel.h"
#include "orderprint/portslips.h"
#include "orderprint/surfaceslips.h"
#include "platform/print/escposdecode.h"
#include "platform/print/surfacerender.h"
#include "printtest.h"
#include "slipshots.h"
#include "util/cp950.h"
#include "util/text.h"

using namespace qz;

namespace {

// The amount is always qty times price, so line(name, 4, 200) has amt 800. Order time and user are
// fixed, so slips that print them stay comparable.
KRow line(const QString& name, double qty, double price, const QString& type = QStringLiteral("P"),
          const QString& remark = QString(), const QString& servType = QString()) {
  KRow r;
  r.itemName = name;
  r.qty = qty;
  r.price = price;
  r.amt = qty * price;
  r.itemType = type;
  r.remark = remark;
  r.servType = servType;
  r.orderTime = QStringLiteral("12:30:05");
  r.orderUserID = QStringLiteral("0001");
  return r;
}

// The order id is derived from the table name, so head() gives "A5-1" and head("外帶") gives "外帶-1".
// The server "W01" shows up in the framed slip's head row.
SlipHead head(const QString& tblName = QStringLiteral("A5"), qint64 area = 3, qint64 tblNo = 12) {
  SlipHead h;
  h.tblName = tblName;
  h.tblSeq = 1;
  h.orderPID = tblName + QStringLiteral("-1");
  h.areaNo = area;
  h.tblNo = tblNo;
  h.custTotal = 4;
  h.userId = QStringLiteral("0001");
  h.servId = QStringLiteral("W01");
  h.orderDate = QStringLiteral("2024-05-01");
  return h;
}

// A slip drawn on a receipt printer's surface, ended without printing.
template <class F>
SurfaceDocument draw(F f, int tmxlt = 90, const PrinterInfo& printer = ot::receiptPrinter()) {
  // The surface runs in preview mode with the left margin set from tmxlt (90 unless overridden).
  // startDoc must succeed before f draws, and endDoc closes the document, which is returned
  // without printing.
  qztest::ensureGuiApp();
  PrintSurface v;
  v.setPrinterInfo(printer);
  v.setPreview(true);
  v.setMarginLeft(tmxlt);
  v.setFontName(QStringLiteral("細明體"));
  EXPECT_TRUE(v.startDoc());
  f(v);
  v.endDoc();
  return v.document();
}

QByteArray tail(const QByteArray& b, int n) { return b.right(n); }

// The first and last dot columns with ink, the page drawn on a raster wider
// than its paper (so ink past the paper's edge shows).
QPair<int, int> inkColumns(const SurfaceDocument& doc) {
  // 832 dots is wider than the receipt printer's paper, so ink the layout places past the paper
  // edge still lands on this raster and is counted.
  PrinterInfo wide = ot::receiptPrinter();
  wide.widthDots = 832;
  const QImage img = RenderPageRaster(doc, 0, wide);
  // Any pixel that is not opaque white counts as ink. If the page has no ink, the pair stays
  // (image width, -1).
  int left = img.width(), right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != 0xFFFFFFFF) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

// A 58 mm, 203 dpi receipt printer: 384 dots.
PrinterInfo roll58() {
  // Only the width changes from the named receipt printer: 384 dots for the 58 mm roll.
  PrinterInfo p = ot::receiptPrinter(QStringLiteral("C58"));
  p.widthDots = 384;
  return p;
}

}  // namespace

TEST(OrderModel, ServiceChargeByTableTypeAndName) {
  // 1000 of food, 200 of it exempt ("NS" line), 10 %.
  const QList<KRow> lines{line(QStringLiteral("牛肉麵"), 4, 200), line(QStringLiteral("白飯"), 2, 100, "NS")};
  struct Case {
    bool calcService;
    QString tblType, tblName;
    double service;
  } cases[] = {
      {true, "", "A5", 80},    {true, "DS", "A5", 160}, {true, "NS", "A5", 0},
      {true, "", "A5+S", 160}, {false, "", "A5", 0},    {false, "DS", "A5+S", 80},
  };
  // The order amount is 800 + 200 = 1000, and 800 of it is chargeable. With calcService on, a
  // plain table gets 80 (10 % of 800), a "DS" type or a "+S" name gets 160, and an "NS" type gets
  // 0. With calcService off, a plain table gets 0 while "DS" together with "+S" still gets 80.
  for (const Case& c : cases) {
    OrderPrintSettings s;
    s.calcService = c.calcService;
    SlipHead h = head(c.tblName);
    const ServiceCharge got = calcOrderService(lines, h, c.tblType, s);
    EXPECT_EQ(got.service, c.service) << c.tblType.toStdString() << " " << c.tblName.toStdString();
    EXPECT_EQ(got.orderAmount, 1000);
    EXPECT_EQ(got.deduction, 0);
  }
  // Take-out lines bear none with TakeOutNS: a "外帶" remark counts as take-out.
  OrderPrintSettings s;
  s.calcService = true;
  s.takeOutNS = true;
  const QList<KRow> mixed{line(QStringLiteral("牛肉麵"), 4, 200),
                          line(QStringLiteral("滷肉飯"), 2, 100, "P", "外帶少辣")};
  // The remark "外帶少辣" makes the 200 line exempt, so 10 % of the remaining 800 gives 80. The
  // take-out table head (外帶, area 95, table 0) makes the whole order exempt, giving 0.
  EXPECT_EQ(calcOrderService(mixed, head(), QString(), s).service, 80);
  EXPECT_EQ(calcOrderService(mixed, head(QStringLiteral("外帶"), 95, 0), QString(), s).service, 0);
}

TEST(OrderModel, SettingRangesAndUrlEncode) {
  struct {
    QString stored;
    int tmxlt;
  } t[] = {{"", 90}, {"350", 90}, {"-5", 90}, {"0", 0}, {"120", 120}, {"300", 300}};
  // In these cases 0, 120 and 300 are kept as stored, while empty, 350 and -5 fall back to 90.
  for (const auto& c : t) EXPECT_EQ(tmxltOf(c.stored), c.tmxlt) << c.stored.toStdString();

  // Spaces and the reserved ASCII characters pass through unchanged. Non-ASCII text comes out as
  // percent-escaped UTF-8 bytes in upper-case hex.
  EXPECT_EQ(URLEncode(QStringLiteral("a b&c=d?e/f.g")), QStringLiteral("a b&c=d?e/f.g"));
  EXPECT_EQ(URLEncode(QStringLiteral("桌A1")), QStringLiteral("%E6%A1%8CA1"));
  EXPECT_EQ(URLEncode(QStringLiteral("x\ny")), QStringLiteral("x%0Ay"));  // always two digits
}

TEST(OrderModel, AddOnGridJoinsAddOnsToTheirMainLine) {
  const QList<KRow> lines{line(QStringLiteral("牛排"), 2, 300), line(QStringLiteral("加蛋"), 2, 10, "A1"),
                          line(QStringLiteral("少鹽"), 1, 0, "T1"), line(QStringLiteral("白飯"), 1, 20)};
  // Add-on lines (A1, T1) join the main line they follow. In this case "白飯", with nothing joined,
  // gives no row at all, so only one row comes back.
  const QList<AddOnRow> g = addOnGrid(lines);
  ASSERT_EQ(g.size(), 1);
  EXPECT_EQ(g[0].name, QStringLiteral("牛排"));
  // A priced add-on shows its quantity and amount (2 × 10 = 20). The zero-priced "少鹽" shows its
  // name only, and the total is 600 + 20 = 620.
  EXPECT_EQ(g[0].remark, QStringLiteral("加蛋x2(20)/少鹽"));
  EXPECT_EQ(g[0].total, 620);
}

// Cells of a drawn row are joined by '|'. The subtotal is 800 + 200 + 0 = 1000 and the service
// charge is 10 % of the 800 that is not exempt, which gives 1080 in all. The zero-priced add-on is
// indented and bracketed under its main line.
TEST(SurfaceSlips, OrderSlipTotalsAndServiceCharge) {
  OrderPrintSettings s;
  s.calcService = true;
  OrderSlipData d;
  d.head = head();
  d.lines = {line(QStringLiteral("紅燒牛肉麵"), 4, 200), line(QStringLiteral("白飯"), 2, 100, "NS"),
             line(QStringLiteral("加辣"), 1, 0, "A1")};
  d.orderTime = QStringLiteral("12:30:05");
  d.slipNoText = QStringLiteral("點單號 - 0007");
  d.charge = calcOrderService(d.lines, d.head, QString(), s);
  d.footer = QStringLiteral("謝謝光臨");
  d.businessDate = QStringLiteral("2024/05/01");
  d.printTotal = d.printService = true;
  const SurfaceDocument doc = draw([&](PrintSurface& v) { layoutPrintOrderS1(v, s, d, false); });
  const QStringList r = ot::rows(doc);
  EXPECT_TRUE(r.contains(QStringLiteral("紅燒牛肉麵|4|800"))) << r.join('\n').toStdString();
  EXPECT_TRUE(r.contains(QStringLiteral(" (加辣)|1|0")));
  EXPECT_TRUE(r.contains(QStringLiteral("小計:|1,000元")));
  EXPECT_TRUE(r.contains(QStringLiteral("總消費:|1,000元")));
  EXPECT_TRUE(r.contains(QStringLiteral("服務費:|80元")));
  EXPECT_TRUE(r.contains(QStringLiteral("總金額:|1,080元")));
  const QString all = ot::allText(doc);
  EXPECT_TRUE(all.contains(QStringLiteral("桌次: A5-1")));
  EXPECT_TRUE(all.contains(QStringLiteral("點單號 - 0007")));
  EXPECT_TRUE(all.contains(QStringLiteral(" <共3項>")));  // every line priced 0 or more counts
  ot::shot(ot::printed(doc), QStringLiteral("order-slip-service-charge"));

  // "+S" with CalcService off: a single-rate charge in the total, no "服務費:" row.
  s.calcService = false;
  // By the service-charge cases, "+S" with calcService off still yields 80. It goes into the 1080
  // total but gets no row of its own.
  d.head.tblName = QStringLiteral("A5+S");
  d.charge = calcOrderService(d.lines, d.head, QString(), s);
  const QStringList r2 = ot::rows(draw([&](PrintSurface& v) { layoutPrintOrderS1(v, s, d, false); }));
  EXPECT_TRUE(r2.contains(QStringLiteral("總金額:|1,080元"))) << r2.join('\n').toStdString();
  EXPECT_FALSE(r2.join('\n').contains(QStringLiteral("服務費:")));
}

TEST(SurfaceSlips, TmxltMovesTheSlip) {
  OrderPrintSettings s;
  OrderSlipData d;
  d.head = head();
  d.lines = {line(QStringLiteral("滷肉飯"), 1, 50)};
  double firstRule[2] = {0, 0};
  int i = 0;
  // "350" is out of range, so tmxltOf gives 90, and both draws must put the first rule at x = 90.
  for (const QString& stored : {QStringLiteral("350"), QStringLiteral("90")}) {
    s.tmxlt = tmxltOf(stored);
    const SurfaceDocument doc = draw([&](PrintSurface& v) { layoutPrintOrderS1(v, s, d, false); }, s.tmxlt);
    // The first Line item on the first page is the slip's first rule, and its x1 is that rule's
    // left end.
    for (const DisplayItem& it : doc.pages[0].items)
      if (it.kind == DisplayItem::Kind::Line) {
        firstRule[i] = it.line.x1();
        break;
      }
    ++i;
  }
  EXPECT_EQ(firstRule[0], 90);
  EXPECT_EQ(firstRule[1], 90);
}

TEST(SurfaceSlips, FramedOrderSlipPagesAndCopies) {
  OrderPrintSettings s;
  OrderSlipData d;
  d.head = head();
  // Forty lines at 30 each are enough to overflow one page.
  for (int i = 1; i <= 40; ++i) {
    KRow r = line(QStringLiteral("小菜%1").arg(i), 1, 30);
    r.listNo = i;
    d.lines << r;
  }
  // Line index 3 has list number 4. With delMark "f" and amount 0 it prints "招待" in place of a
  // price.
  d.lines[3].delMark = QStringLiteral("f");
  d.lines[3].amt = 0;
  d.orderTime = QStringLiteral("12:30:05");
  d.slipNoText = QStringLiteral("點菜單號 - 0003");
  d.footer = QStringLiteral("謝謝光臨");
  const SurfaceDocument doc = draw([&](PrintSurface& v) { layoutPrintOrder(v, s, d); });
  ASSERT_GE(doc.pages.size(), 2);  // page break past 7400 twips, head and foot on each page
  for (const SurfacePage& p : doc.pages) {
    QStringList t;
    for (const DisplayItem& it : p.items)
      if (it.kind == DisplayItem::Kind::Text) t << it.text;
    EXPECT_TRUE(t.join('\n').contains(QStringLiteral("點菜單號 - 0003")));
    EXPECT_TRUE(t.contains(QStringLiteral("謝謝光臨")));
  }
  EXPECT_TRUE(ot::rows(doc).contains(QStringLiteral("4|小菜4|1|招待")));
  // The head row carries the server id from head() and the page number.
  EXPECT_TRUE(ot::rows(doc).contains(QStringLiteral("服務員|W01      |頁 次:|1")))
      << ot::rows(doc).join('\n').toStdString();
}

TEST(SurfaceSlips, PackSlipDeliveryAndToGo) {
  OrderPrintSettings s;
  PackSlipData d;
  // Table "外送" with area 92 and sequence 17 prints as "外送 - 17". The customer fields fill the
  // delivery block, and the two address parts are joined by a space.
  d.head = head(QStringLiteral("外送"), 92, 0);
  d.head.tblSeq = 17;
  d.head.remark = QStringLiteral("C001");
  d.lines = {line(QStringLiteral("排骨便當"), 2, 100), line(QStringLiteral("雞腿便當"), 1, 120, "P", "外帶不要辣"),
             line(QStringLiteral("滷蛋"), 2, 10, "A1")};
  d.orderTime = QStringLiteral("11:45:00");
  d.nowStamp = QStringLiteral("05/01 11:46");
  d.delivery = true;
  d.custName = QStringLiteral("王小明");
  d.custPhone = QStringLiteral("0912345678");
  d.custAddr1 = QStringLiteral("台北市中正路");
  d.custAddr2 = QStringLiteral("10號");
  d.custRemark = QStringLiteral("請按電鈴");
  const SurfaceDocument doc = draw([&](PrintSurface& v) { layoutPrintPack(v, s, d); });
  const QStringList r = ot::rows(doc);
  // The "外帶" prefix is dropped from the remark and the rest is printed in brackets after the name.
  EXPECT_TRUE(r.contains(QStringLiteral("雞腿便當 [不要辣]|1"))) << r.join('\n').toStdString();
  EXPECT_TRUE(r.contains(QStringLiteral(" (滷蛋)|2")));
  const QString all = ot::allText(doc);
  EXPECT_TRUE(all.contains(QStringLiteral("外送 - 17")));
  // Items are 3 and portions are 2 + 1 = 3; the 滷蛋 add-on line's 2 do not add to the portions.
  EXPECT_TRUE(all.contains(QStringLiteral("<共3項, 3份>")));  // add-ons are no portions
  EXPECT_TRUE(all.contains(QStringLiteral("地址：台北市中正路 10號")));
  ot::shot(ot::printed(doc), QStringLiteral("pack-slip-delivery"));

  s.timeMark = SlipTimeMark::Plain;
  // With the Plain time mark, the sequence number is left off the table line.
  EXPECT_FALSE(ot::allText(draw([&](PrintSurface& v) { layoutPrintPack(v, s, d); })).contains(QStringLiteral(" - 17")));

  // ToGoSlipData is filled positionally: table name, number 17, time, date and a flag.
  ToGoSlipData t{QStringLiteral("外帶"), 17, QStringLiteral("11:45:00"), QStringLiteral("2024/05/01"), false};
  s.timeMark = SlipTimeMark::Shown;
  const SurfaceDocument togo = draw([&](PrintSurface& v) { layoutPrintToGo(v, s, t); });
  EXPECT_TRUE(ot::allText(togo).contains(QStringLiteral("序號: 17")));
  ot::shot(ot::printed(togo), QStringLiteral("togo-slip"));
}

TEST(PortSlips, ItemRowsWrapOnCharacterEdges) {
  // 31 bytes: 30 bytes and the amount, then the last byte alone.
  const QString t31 = QString(31, QLatin1Char('a'));
  // The text field is 30 bytes, followed by a space and the amount right-aligned in 7 bytes. The
  // remaining byte goes on its own CRLF line.
  EXPECT_EQ(portItemRow(t31, "80", 30, 7, false, true), QByteArray(30, 'a') + "      80\r\n" + "a\r\n");
  // A two-byte character across byte 30 starts the next line.
  const QString mixed = QString(29, QLatin1Char('b')) + QStringLiteral("麵");
  // 29 bytes plus a two-byte character would end at byte 31, so the line is padded to 30 with a
  // space and the character starts the next line.
  EXPECT_EQ(portItemRow(mixed, "120", 30, 7, false, true),
            QByteArray(29, 'b') + ' ' + "     120\r\n" + toCp950(QStringLiteral("麵")) + "\r\n");
  // The fifth argument set to true drops the amount; the text still wraps at 30 bytes.
  EXPECT_EQ(portItemRow(t31, "80", 30, 7, true, true), QByteArray(30, 'a') + "\r\na\r\n");
  // Width 24 with a 5-byte amount. The last argument set to false drops the overflow byte instead
  // of wrapping it.
  EXPECT_EQ(portItemRow(t31, "80", 24, 5, false, false), QByteArray(24, 'a') + "    80\r\n");  // 58 mm: cut
}

// Amounts never lose digits and numbers are never split across lines: an
// amount wider than its column takes the room from the text, and a wrapped
// text moves a number ("x12", "1,000") whole to the next line.
TEST(PortSlips, AmountsAndNumbersPrintWhole) {
  // Each line totals width + 1 + amountWidth bytes unless one piece alone is longer. In the first
  // row, 20 bytes of text, a space and 9 bytes of amount make 30. The last row keeps all 30 digits
  // of its number and then appends the amount.
  const struct {
    QString text, amount;
    int width, amountWidth;
    QByteArray expect;
  } rows[] = {
      // 58 mm: a 9-byte amount in a 5-byte column; the text gives 4 bytes.
      {"abc", "1,234,567", 24, 5, "abc" + QByteArray(17, ' ') + " 1,234,567\r\n"},
      // "x12" across byte 24 goes whole to the next line.
      {QString(22, 'a') + " x12", "80", 24, 5, QByteArray(22, 'a') + "      80\r\nx12\r\n"},
      // "1,000" across the edge, after a two-byte character.
      {QString(11, QChar(0x9EB5)) + "1,000", "5", 24, 5, toCp950(QString(11, QChar(0x9EB5))) + "       5\r\n1,000\r\n"},
      // A number that begins the line and is longer than it stays whole.
      {QString(30, '9'), "1", 24, 5, QByteArray(30, '9') + " " + "    1\r\n"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(portItemRow(r.text, r.amount, r.width, r.amountWidth, false, true), r.expect) << r.text.toStdString();

  // Decoded from the 58 mm slip as printed: the amount (7 digits in a 5-byte
  // column) whole, the quantity whole.
  OrderPrintSettings s;
  PortOrderData d;
  d.slip.head = head();
  // 12 × 88000 = 1,056,000 does not fit the 5-byte column, so it prints unpunctuated as 1056000.
  // 12 × 250 = 3000.
  d.slip.lines = {line(QStringLiteral("十二人桌宴席"), 12, 88000),
                  line(QStringLiteral("特製蜜汁叉燒飯加荷包蛋與燙青菜"), 12, 250)};
  d.slip.orderTime = QStringLiteral("12:30:05");
  // The first decode option is the roll's 384-dot width.
  const QStringList l = DecodeEscPos(order58mmSlip(s, d), EscPosDecodeOptions{384, false}).lines;
  EXPECT_TRUE(l.contains(QStringLiteral(" 十二人桌宴席 x12      1056000"))) << l.join('\n').toStdString();
  EXPECT_TRUE(l.contains(QStringLiteral(" 特製蜜汁叉燒飯加荷包蛋   3000"))) << l.join('\n').toStdString();
  EXPECT_TRUE(l.contains(QStringLiteral("與燙青菜 x12")));

  // The port kitchen item slip: a long name wraps, the quantity whole and nothing left out.
  PortKitchenData k;
  k.head = head();
  k.lines = {line(QStringLiteral("特製蜜汁叉燒飯加荷包蛋與燙青菜套餐附湯"), 12, 80)};
  k.items = true;
  const QString kt = DecodeEscPos(portKitchenSlips(k), EscPosDecodeOptions{576, false}).lines.join('\n');
  EXPECT_TRUE(kt.contains(QStringLiteral("x12"))) << kt.toStdString();
  // Neither "x12" nor the name is cut: no line ends in a truncated "x1".
  EXPECT_FALSE(kt.contains(QStringLiteral("x1\n"))) << kt.toStdString();
}

TEST(PortSlips, OrderSlipLinesAndEnds) {
  OrderPrintSettings s;
  PortOrderData d;
  d.slip.head = head();
  d.slip.lines = {line(QStringLiteral("牛肉麵"), 2, 150), line(QStringLiteral("加麵"), 1, 20, "A1")};
  d.slip.orderTime = QStringLiteral("12:30:05");
  d.slip.slipNoText = QStringLiteral("0007");
  d.slip.footer = QStringLiteral("謝謝光臨");
  struct Case {
    QString tblName;
    qint64 area, tblNo;
    SlipTimeMark mark;
    QString slipNo, expect;
  } cases[] = {
      {"A5", 3, 12, SlipTimeMark::Shown, "0007", "點單> A5 - 1"},
      {"A5", 3, 12, SlipTimeMark::Hidden, "ON07", "點單> A5 ON07"},
      {"外帶", 95, 0, SlipTimeMark::Shown, "0007", "點單* 外帶 - 1"},
  };
  // A normal table prints "點單>" with the table sequence. Hidden swaps the sequence for the slip
  // number. The take-out table (外帶, area 95, table 0) prints "點單*". Every slip starts and ends
  // with the same fixed bytes.
  for (const Case& c : cases) {
    s.timeMark = c.mark;
    d.slip.head.tblName = c.tblName;
    d.slip.head.areaNo = c.area;
    d.slip.head.tblNo = c.tblNo;
    d.slip.slipNoText = c.slipNo;
    const QByteArray b = portOrderSlip(s, d);
    EXPECT_TRUE(b.contains(toCp950(c.expect) + "\r\n")) << c.expect.toStdString();
    EXPECT_EQ(tail(b, 6), QByteArray::fromHex("1B21001C2100").right(0) + QByteArray::fromHex("1B64041B6901"));
    EXPECT_TRUE(b.startsWith(QByteArray::fromHex("1B401B6100")));
  }
  // Take-out number line first with PrintTakeOutNo.
  s.printTakeOutNo = true;
  s.timeMark = SlipTimeMark::Shown;
  const QByteArray b = portOrderSlip(s, d);
  EXPECT_LT(b.indexOf(toCp950(QStringLiteral("      號碼: 1"))), b.indexOf(toCp950(QStringLiteral("點單* 外帶"))));
  const QStringList lines = DecodeEscPos(b, EscPosDecodeOptions{576, false}).lines;
  // The quantity is spaced as "x 2" and the amount is 2 × 150 = 300. The add-on is indented one
  // more space and bracketed.
  EXPECT_TRUE(lines.contains(QStringLiteral(" 牛肉麵  x 2                       300")))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("  (加麵)  x 1                       20")))
      << lines.join('\n').toStdString();
}

TEST(PortSlips, Order58mmWrapsLongNamesAndKeepsTheRemarks) {
  qztest::ensureGuiApp();
  OrderPrintSettings s;
  PortOrderData d;
  d.slip.head = head();
  d.slip.lines = {line(QStringLiteral("特製蜜汁叉燒飯加荷包蛋與燙青菜套餐"), 2, 250),
                  line(QStringLiteral("白飯"), 1, 10)};
  d.slip.orderTime = QStringLiteral("12:30:05");
  d.slip.orderRemarks = {QStringLiteral("請核對餐點")};
  d.slip.footer = QStringLiteral("謝謝光臨");
  d.posId = QStringLiteral("WS01");
  const QStringList l = DecodeEscPos(order58mmSlip(s, d), EscPosDecodeOptions{384, false}).lines;
  // 24 bytes of the name and the amount, the rest with the quantity below.
  EXPECT_TRUE(l.contains(QStringLiteral(" 特製蜜汁叉燒飯加荷包蛋    500"))) << l.join('\n').toStdString();
  EXPECT_TRUE(l.contains(QStringLiteral("與燙青菜套餐 x2")));
  EXPECT_TRUE(l.contains(QStringLiteral("    請核對餐點")));
  EXPECT_TRUE(l.contains(QStringLiteral("[點單] A5 - 1")));
  // chkNoSeqNo drops the table sequence from the headline and changes its marker.
  s.chkNoSeqNo = true;
  EXPECT_TRUE(
      DecodeEscPos(order58mmSlip(s, d), EscPosDecodeOptions{384, false}).lines.contains(QStringLiteral("點單> A5")));
  ot::shot(DecodeEscPos(order58mmSlip(s, d), EscPosDecodeOptions{384, true}).paper(), QStringLiteral("order-58mm"));
}

TEST(PortSlips, OrderSlipTotals) {
  OrderPrintSettings s;
  // The rate comes from the string setting. The default settings used in the surface-slip cases
  // gave 10 %.
  s.serviceRate = QStringLiteral("5%");
  s.chkPrintOrderListAll = true;
  PortOrderData d;
  d.slip.head = head();
  d.slip.lines = {line(QStringLiteral("牛肉麵"), 4, 200), line(QStringLiteral("白飯"), 2, 100, "NS")};
  d.slip.orderTime = QStringLiteral("12:30:05");
  d.slip.printTotal = d.slip.printService = true;
  const QStringList l = DecodeEscPos(portOrderSlip(s, d), EscPosDecodeOptions{576, false}).lines;
  EXPECT_TRUE(l.contains(QStringLiteral("    小計: 1,000元"))) << l.join('\n').toStdString();
  EXPECT_TRUE(l.contains(QStringLiteral("  服務費: 40元 ")));  // (1000 - 200) x 5 %
  EXPECT_TRUE(l.contains(QStringLiteral("    合計: 1,040元")));
  // Totals without the service charge: the subtotal alone, double size, right-aligned in 19 bytes.
  d.slip.printService = false;
  const QByteArray b = portOrderSlip(s, d);
  EXPECT_TRUE(
      b.contains(QByteArray::fromHex("1B21301C210C") + PadLeftBytes(QStringLiteral("小計:1,000元"), 19) + "\r\n"));
}

TEST(PortSlips, KitchenPackAndToGoEnds) {
  OrderPrintSettings s;
  PortKitchenData k;
  k.head = head();
  // A negative quantity prints as a return line marked "[退]" with the signed count.
  k.lines = {line(QStringLiteral("炒飯"), -2, 80)};
  k.orderTime = QStringLiteral("12:30:05");
  k.slipText = QStringLiteral("PK補印單-0012");
  k.list = k.items = true;
  const QByteArray kb = portKitchenSlips(k);
  const QStringList kl = DecodeEscPos(kb, EscPosDecodeOptions{576, false}).lines;
  EXPECT_TRUE(kl.contains(QStringLiteral(" <<PK補印單-0012>>")));
  EXPECT_TRUE(kl.join('\n').contains(QStringLiteral("[退] 炒飯 -2份!")));
  // Kitchen and to-go slips end in one six-byte sequence, while order and pack slips end in
  // another.
  EXPECT_EQ(tail(kb, 6), QByteArray::fromHex("1B64051B6901"));

  PortPackData p;
  p.pack.head = head(QStringLiteral("外送"), 5, 0);
  // The "外帶" remark prints as an indented " >加飯" line under the item.
  p.pack.lines = {line(QStringLiteral("排骨便當"), 1, 100, "P", "外帶加飯")};
  p.pack.delivery = true;
  const QByteArray pb = portPackSlip(s, p);
  const QStringList pl = DecodeEscPos(pb, EscPosDecodeOptions{576, false}).lines;
  EXPECT_TRUE(pl.contains(QStringLiteral(" >加飯"))) << pl.join('\n').toStdString();
  // A delivery with no customer fields prints a blank address form to be filled in by hand.
  EXPECT_TRUE(pl.contains(QStringLiteral("地址： _______ 路/街               號")));  // customer not found
  EXPECT_EQ(tail(pb, 6), QByteArray::fromHex("1B64041B6901"));

  s.timeMark = SlipTimeMark::Plain;
  const QByteArray tb = portToGoSlip(
      s, ToGoSlipData{QStringLiteral("外帶"), 17, QStringLiteral("11:45:00"), QStringLiteral("2024/05/01"), false});
  EXPECT_TRUE(tb.contains(toCp950(QStringLiteral("      桌號: 外帶"))));
  EXPECT_EQ(tail(tb, 6), QByteArray::fromHex("1B64051B6901"));
}

TEST(PortSlips, LoyaltyQrScansBackToTheUrl) {
  qztest::ensureGuiApp();
  OrderPrintSettings s;
  s.tagNoteId = QStringLiteral("N1");
  s.tagStationId = QStringLiteral("S2");
  s.tagStoreId = QStringLiteral("T3");
  s.tagRemark = QStringLiteral("掃碼加入會員");
  // The URL is built from the three tag ids, the nickname "桌5-1" and a fixed time, so it is the
  // same on every run.
  const QString url = tagFansUrl(s, QStringLiteral("桌5-1"), nullptr, QDateTime(QDate(2024, 5, 1), QTime(12, 30)));
  const QByteArray bytes = tagFansSlip(s, 1, url);
  const EscPosDecoded dec = DecodeEscPos(bytes);
  ASSERT_EQ(dec.qrCodes.size(), 1);
  const QString encoded = URLEncode(url);
  EXPECT_TRUE(encoded.contains(QStringLiteral("nickName=%E6%A1%8C5-1")));
  // The QR payload must be exactly the encoded URL as Latin-1 bytes. The encoded form holds only
  // ASCII, so no bytes are lost.
  EXPECT_EQ(dec.qrCodes[0], encoded.toLatin1());
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  // The scan-back needs zbarimg on the PATH. Without it, the test skips after the byte-level
  // checks have already run.
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg not installed";
  QTemporaryDir dir;
  const QString png = dir.path() + QStringLiteral("/tag.png");
  ASSERT_TRUE(dec.paper().save(png, "PNG"));
  ot::shot(dec.paper(), QStringLiteral("loyalty-tag"));
  QProcess p;
  p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  // Waits at most 30 s for zbarimg to finish. --raw prints only the decoded text, which is trimmed
  // before comparing.
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), encoded);
}

// An advance-order copy laid out for the printer it goes to: on an 80 mm
// roll every column and the table's right border are on the paper, and
// nothing touches the left edge.
TEST(SurfaceSlips, AdvanceOrderCopyFitsTheRoll) {
  AdvanceOrderData d;
  d.custNameTitle = QStringLiteral("好味餐廳");
  d.copyTitle = QStringLiteral("會計聯");
  d.orderNo = QStringLiteral("P0001");
  d.custName = QStringLiteral("王小明");
  // The row shows the size after a '-' and keeps only the remark text before the '/'. The amount
  // is 300 × 2 + 250 × 1 = 850.
  d.lines = {{QStringLiteral("蘿蔔糕"), QStringLiteral("大"), QStringLiteral("切片/A01"), 300, 2},
             {QStringLiteral("年糕"), QString(), QStringLiteral("少糖"), 250, 1}};
  d.amt = 850;
  // A margin of 0 leaves the layout itself to keep its distance from the left edge.
  const SurfaceDocument doc = draw([&](PrintSurface& v) { layoutAdvanceOrder(v, d); }, 0);
  EXPECT_TRUE(ot::rows(doc).contains(QStringLiteral("蘿蔔糕-大|300|2|切片"))) << ot::rows(doc).join('\n').toStdString();
  // Printed on a wider raster than the roll: no ink past the roll's last dot.
  PrinterInfo wide = ot::receiptPrinter();
  wide.widthDots = 832;
  const QImage img = RenderPageRaster(doc, 0, wide);
  int left = img.width(), right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != 0xFFFFFFFF) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // 576 dots is the 80 mm roll's printable width, so the rightmost ink must fall before it.
  EXPECT_LT(right, 576);
  EXPECT_GT(right, 500);  // the right border is there
  EXPECT_GE(left, 8);
  ot::shot(ot::printed(doc), QStringLiteral("advance-order-80mm"));
}

// Slips drawn for a 58 mm roll keep every column on the paper: the pack slip's
// and both order slips' quantities and amounts print, nothing is inked past
// the roll's last dot, and numbers too wide for their column are printed
// whole (the column takes room from the name beside it).
TEST(SurfaceSlips, SlipsOnA58mmRollKeepEveryColumn) {
  OrderPrintSettings s;
  // Amounts are 12 × 8800 = 105,600, 1000 × 10 = 10,000 and 2 × 250 = 500, for 116,100 in all. The
  // 1000 quantity and the long name stress the columns.
  const QList<KRow> lines = {line(QStringLiteral("十二人桌宴席"), 12, 8800), line(QStringLiteral("白飯"), 1000, 10),
                             line(QStringLiteral("特製蜜汁叉燒飯加荷包蛋與燙青菜套餐"), 2, 250)};
  OrderSlipData o;
  o.head = head();
  o.lines = lines;
  o.orderTime = QStringLiteral("12:30:05");
  o.slipNoText = QStringLiteral("點單號 - 0007");
  o.footer = QStringLiteral("謝謝光臨");
  o.businessDate = QStringLiteral("2024/05/01");
  o.printTotal = true;
  PackSlipData p;
  p.head = head(QStringLiteral("外帶"), 95, 0);
  p.lines = lines;
  p.orderTime = o.orderTime;
  p.printTotal = true;
  struct Case {
    const char* name;
    std::function<void(PrintSurface&)> layout;
    QStringList rows;
  } cases[] = {
      {"pack",
       [&](PrintSurface& v) { layoutPrintPack(v, s, p); },
       {"      品名|數量", "|12", "白飯|1000", "|2", "點單金額:|116,100 元"}},
      {"order S1",
       [&](PrintSurface& v) { layoutPrintOrderS1(v, s, o, false); },
       {"|12|105600", "白飯|1000|10000", "|2|500", "小計:|116,100 元"}},
      {"order TM-88II",
       [&](PrintSurface& v) { layoutPrintOrder(v, s, o); },
       {"項|品   名|數量|備註", "0|白飯|1000", "|2"}},
  };
  for (const Case& c : cases) {
    const SurfaceDocument doc = draw(c.layout, 90, roll58());
    const QStringList r = ot::rows(doc);
    // Names wrap in their column (the pieces joined by a space); numbers stay whole.
    for (const QString& want : c.rows) {
      // An expected row that starts with '|' only has to end a drawn row, because the wrapped name
      // cell in front of it varies. Other expected rows must match a drawn row exactly.
      const bool found = want.startsWith(QLatin1Char('|'))
                             ? std::any_of(r.begin(), r.end(), [&](const QString& row) { return row.endsWith(want); })
                             : r.contains(want);
      EXPECT_TRUE(found) << c.name << ": " << want.toStdString() << "\n" << r.join('\n').toStdString();
    }
    const auto [left, right] = inkColumns(doc);
    // 384 is the 58 mm roll's last dot plus one. Ink past 300 shows the quantity and amount
    // columns were drawn.
    EXPECT_LT(right, 384) << c.name;
    EXPECT_GT(right, 300) << c.name;  // the right-hand columns are there
    EXPECT_GE(left, 0) << c.name;
    // The case name becomes part of the picture's name, with spaces turned into '-', for example
    // "58mm-order-S1".
    ot::shot(ot::printed(doc, roll58()), QStringLiteral("58mm-") + QString::fromLatin1(c.name).replace(' ', '-'));
  }
}
