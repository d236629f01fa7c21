// The kitchen layouts drawn from a hand-made slip context and rows: no
// database, no printer, only the surface's display list.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "kitchen/escpos.h"
#include "kitchen/kslips.h"
#include "platform/print/escposdecode.h"
#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"
#include "printtest.h"

using namespace qz;

namespace {

// The amount is price times quantity. For example, row("白飯", 1000) gets amt 100000, which prints
// as "100,000" under the "#,##0" format of context().
KRow row(const QString& name, double qty, const QString& type = QStringLiteral("N"), double price = 100) {
  KRow r;
  r.orderPID = QStringLiteral("A1-1");
  r.tblName = QStringLiteral("A1");
  r.itemName = name;
  r.itemType = type;
  r.qty = qty;
  r.price = price;
  r.amt = price * qty;
  r.orderUserID = QStringLiteral("W01");
  r.typeNo = 1;
  return r;
}

// Each test starts from this fixed context. With chkPrintKPremark set, the order remark "生日"
// prints as "[生日]".
SlipContext context() {
  SlipContext c;
  c.order.orderPID = QStringLiteral("A1-1");
  c.order.tblName = QStringLiteral("A1");
  c.order.custTotal = 3;
  c.orderPID = c.order.orderPID;
  c.orderRemark = QStringLiteral("生日");
  c.printer = QStringLiteral("KITCHEN");
  c.orderTime = QStringLiteral("12:00:00");
  c.dept = QStringLiteral("熱炒");
  c.serial = QStringLiteral("0007");
  c.guests = 3;
  c.title = QStringLiteral("熱炒出菜單-0042");
  c.businessDate = QStringLiteral("2031/02/03");
  c.printTime = QStringLiteral("12:34:56");
  c.today = QStringLiteral("2031/02/03");
  c.taker = QStringLiteral("W01");
  c.amtFmt = QStringLiteral("#,##0");
  c.settings.chkPrintKPremark = true;
  return c;
}

// The default test printer is two-colour, 180 dpi and 512 dots wide. Tests copy it to get the mono
// and 58 mm printers.
PrinterInfo printer() {
  PrinterInfo p;
  p.name = QStringLiteral("KITCHEN");
  p.dpi = 180;
  p.widthDots = 512;
  p.twoColour = true;
  return p;
}

QString allText(const SurfaceDocument& d) {
  QStringList out;
  for (const SurfacePage& p : d.pages)
    for (const DisplayItem& it : p.items)
      if (it.kind == DisplayItem::Kind::Text) out << it.text;
  // Texts are joined with newlines, so "\n湯\n" matches only a text item that is exactly 湯 and sits
  // between two others.
  return out.join(QLatin1Char('\n'));
}

// Draws with an open document on a preview surface and returns the document.
template <typename Draw>
SurfaceDocument draw(Draw&& f, const PrinterInfo& p = printer()) {
  qztest::ensureGuiApp();
  PrintSurface s;
  s.setPreview(true);
  s.setPrinterInfo(p);
  // A failed startDoc is reported, but the drawing still runs. endDoc is called before the
  // document is taken from the surface.
  EXPECT_TRUE(s.startDoc());
  f(s);
  s.endDoc();
  return s.document();
}

}  // namespace

TEST(KitchenPureLayout, ItemSlipTakesEverythingFromItsContext) {
  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("加蛋"), 2, QStringLiteral("A1"), 0),
             row(QStringLiteral("湯"), 1)};
  SlipContext c = context();
  // The menu remark of the item row replaces nothing on the item slip but
  // follows the name.
  c.settings.menuRemark = true;
  // The menu list is sized to the row count so that entry i belongs to row i. Only entry 0 is
  // marked read and found.
  c.menu.resize(rs.count());
  c.menu[0].read = true;
  c.menu[0].found = true;
  c.menu[0].remark = QStringLiteral("(大)");
  QList<int> addOns;
  int cursor = -1;
  const SurfaceDocument d =
      draw([&](PrintSurface& s) { cursor = layoutItemSlip(ItemLayout::Default, c, rs, s, &addOns); });
  const QString t = allText(d);
  EXPECT_TRUE(t.contains(QStringLiteral("熱炒 0007  A1-1"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral(" 點單: W01"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("印單時間:12:34:56")));
  EXPECT_TRUE(t.contains(QStringLiteral("   [生日]")));
  EXPECT_TRUE(t.contains(QStringLiteral("炒飯(大)")));
  // The add-on follows the item as "/name*quantity".
  EXPECT_TRUE(t.contains(QStringLiteral("/加蛋*2")));
  EXPECT_TRUE(t.contains(QStringLiteral(" (2031/02/03)  [客數: 3]")));
  // The add-on was printed with the item: reported, the cursor returned on it.
  EXPECT_EQ(addOns, QList<int>{1});
  EXPECT_EQ(cursor, 1);
  // The document name joins the printer, the department and the posting id, then ends with the
  // serial.
  EXPECT_EQ(itemSlipDocName(c, rs.rows[0]), QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A1-1] 菜條號: 0007"));
}

TEST(KitchenPureLayout, ListsTakeSerialAddRoundAndMenuNamesFromTheContext) {
  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("湯"), 1), row(QStringLiteral("湯麵"), -1)};
  SlipContext c = context();
  c.serial = QStringLiteral("0042");
  // addNo "2" with orderAddNo set puts "加點:A1-1 +2" in the list title.
  c.addNo = QStringLiteral("2");
  c.settings.orderAddNo = true;
  c.settings.posId = QStringLiteral("P9");
  const QString kl = allText(draw([&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); }));
  EXPECT_TRUE(kl.contains(QStringLiteral("(菜口單) 加點:A1-1 +2"))) << kl.toStdString();
  EXPECT_TRUE(kl.contains(QStringLiteral(" 單 號: 0042     POS: P9")));
  // All three rows are counted, the return included.
  EXPECT_TRUE(kl.contains(QStringLiteral(" <共3項>")));
  EXPECT_TRUE(kl.contains(QStringLiteral("2031/02/03")));
  EXPECT_TRUE(kl.contains(QStringLiteral("退單")));

  // The port's list slip: the menu remark alone replaces the name.
  c.settings.menuRemark = true;
  c.menu.resize(rs.count());
  c.menu[1].read = true;
  c.menu[1].found = true;
  c.menu[1].remark = QStringLiteral("清湯");
  const QString pl = allText(draw([&](PrintSurface& s) { layoutPortList(c, rs, s); }));
  EXPECT_TRUE(pl.contains(QStringLiteral("KITCHEN     熱炒出菜單-0042"))) << pl.toStdString();
  EXPECT_TRUE(pl.contains(QStringLiteral("加點: A1-1 +2")));
  EXPECT_TRUE(pl.contains(QStringLiteral("清湯")));
  // The found remark 清湯 takes the place of the name 湯 for row 1, so no text item is exactly 湯.
  EXPECT_FALSE(pl.contains(QStringLiteral("\n湯\n")));
  EXPECT_TRUE(pl.contains(QStringLiteral("  ..<<通知>>.. ")));
}

// The runs of scan lines that carry ink, as (first, last) pairs.
QList<QPair<int, int>> inkBands(const QImage& img) {
  QList<QPair<int, int>> out;
  int start = -1;
  for (int y = 0; y <= img.height(); ++y) {
    bool ink = false;
    // Any pixel that is not opaque white counts as ink.
    for (int x = 0; y < img.height() && x < img.width() && !ink; ++x) ink = img.pixel(x, y) != 0xFFFFFFFF;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      out << qMakePair(start, y - 1);
      start = -1;
    }
  }
  return out;
}

// A red row (a return, or a name ending "!R") switches colour without
// moving: printed, the list has as many separate lines of ink as with that
// row in black (no row runs into its neighbour), and the red row starts
// where the black one does. (From the red row on the rows are in the
// marker's body font, so their heights may differ by a dot.)
TEST(KitchenPureLayout, RedRowsKeepTheirPlaceInTheList) {
  PrinterInfo mono = printer();
  // The rows are rendered without colour, so a red row inks the same as a black one and only the
  // placement is compared.
  mono.twoColour = false;
  const SlipContext c = context();
  auto bands = [&](const QString& marked, double qty) {
    KRowSet rs;
    rs.rows = {row(QStringLiteral("炒飯"), 2), row(marked, qty), row(QStringLiteral("湯"), 1),
               row(QStringLiteral("青菜"), 1)};
    const SurfaceDocument d = draw([&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); });
    return inkBands(RenderPageRaster(d, 0, mono));
  };
  // "!X" gives a black row with the same name length as the marked red one.
  const QList<QPair<int, int>> black = bands(QStringLiteral("湯麵!X"), 1);
  ASSERT_GT(black.size(), 8);
  const QList<QPair<int, int>> red = bands(QStringLiteral("湯麵!R"), 1);
  ASSERT_EQ(red.size(), black.size());
  qsizetype k = 0;
  while (k < red.size() && red[k] == black[k]) ++k;
  ASSERT_LT(k, red.size());
  EXPECT_LE(std::abs(red[k].first - black[k].first), 2) << "row " << k;
  // A return row, which also prints red, keeps the same number of ink bands.
  EXPECT_EQ(bands(QStringLiteral("湯麵!X"), -1).size(), black.size());

  // Drawn on the two-colour printer, the row is red.
  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("湯麵"), -1), row(QStringLiteral("湯"), 1)};
  const QImage img = RenderPageRaster(
      draw([&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); }), 0, printer());
  int redRows = 0;
  // A scan line counts once if it holds any pure red pixel. More than 10 such lines are expected
  // from the return row.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == 0xFFFF0000) {
        ++redRows;
        break;
      }
  EXPECT_GT(redRows, 10);
  // When QZ_UI_SHOTS names a directory, the rendered page is saved under its docs folder.
  if (const QByteArray dir = qgetenv("QZ_UI_SHOTS"); !dir.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(dir) + QStringLiteral("/docs"));
    img.save(QString::fromLocal8Bit(dir) + QStringLiteral("/docs/kitchen-list-red-row.png"), "PNG");
  }
}

TEST(KitchenPureLayout, RawFormsCarryTheContextAndEndWithTheCut) {
  SlipContext c = context();
  c.title = QStringLiteral("0007");
  c.settings.escCut = true;
  c.settings.addTableName = true;
  // Only lines that end with a line feed are collected, so the final cut line is left out of them.
  const QList<EscLine> item = escItemSlip(c, row(QStringLiteral("湯麵"), -1));
  QStringList lines;
  for (const EscLine& l : item)
    if (l.lf) lines << l.text;
  EXPECT_TRUE(lines.contains(QStringLiteral("     [A1-1]")));
  EXPECT_TRUE(lines.contains(QStringLiteral(" 出菜單號:0007")));
  EXPECT_TRUE(lines.contains(QStringLiteral("  <2031/02/03>")));
  EXPECT_TRUE(lines.contains(QStringLiteral("   桌: A1")));
  EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("[退] 湯麵 -1份!")));
  ASSERT_FALSE(item.isEmpty());
  // With escCut set, the slip ends with the partial cut and no line feed after it.
  EXPECT_EQ(item.last().text, esc::PartialCut());
  EXPECT_FALSE(item.last().lf);

  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("加蛋"), 1, QStringLiteral("A1"), 0)};
  c.title = QStringLiteral("熱炒出菜單-0042");
  c.settings.escCut = false;
  // With escCut cleared, the port list has no cut. Its add-on row is printed as " (name)
  // xquantity".
  const QList<EscLine> list = escPortList(c, rs);
  QString all;
  for (const EscLine& l : list) all += l.text + (l.lf ? QStringLiteral("\n") : QString());
  EXPECT_TRUE(all.contains(QStringLiteral(" <<熱炒出菜單-0042>>\n"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("炒飯 x2\n")));
  EXPECT_TRUE(all.contains(QStringLiteral(" (加蛋)  x1\n")));
  EXPECT_TRUE(all.contains(QStringLiteral("  <本次點單共2項>")));
  EXPECT_FALSE(all.contains(esc::PartialCut()));
}

// The cursor and add-on rows of an item slip are known without drawing, as
// the layouts leave them (the dispatch writes the add-ons' serials from them
// while the slip itself is drawn elsewhere).
TEST(KitchenPureLayout, ItemSlipCursorIsKnownWithoutDrawing) {
  KRowSet rs;
  // The rows mix add-on types, a set and plain items, so every layout meets both add-ons and
  // non-add-ons.
  rs.rows = {row(QStringLiteral("炒飯"), 2),
             row(QStringLiteral("加蛋"), 2, QStringLiteral("A1"), 0),
             row(QStringLiteral("加辣"), 1, QStringLiteral("TN"), 0),
             row(QStringLiteral("套餐"), 1, QStringLiteral("S1")),
             row(QStringLiteral("飲料"), 1, QStringLiteral("AN"), 0),
             row(QStringLiteral("湯"), 1)};
  const SlipContext c = context();
  for (const ItemLayout layout : {ItemLayout::Default, ItemLayout::Red, ItemLayout::A1PS, ItemLayout::Thrush,
                                  ItemLayout::Wren, ItemLayout::TK, ItemLayout::Finch}) {
    // Every start position is tried, including one past the last row.
    for (int at = 0; at <= rs.count(); ++at) {
      KRowSet drawn = rs;
      drawn.pos = at;
      // itemSlipAddOns and itemSlipCursorAfter work without drawing, and their results must match
      // what layoutItemSlip reports when it draws.
      const QList<int> want = itemSlipAddOns(drawn);
      const int after = itemSlipCursorAfter(layout, drawn);
      QList<int> addOns;
      int cursor = -1;
      draw([&](PrintSurface& s) { cursor = layoutItemSlip(layout, c, drawn, s, &addOns); });
      EXPECT_EQ(addOns, want) << itemLayoutLabel(layout).toStdString() << " row " << at;
      EXPECT_EQ(cursor, after) << itemLayoutLabel(layout).toStdString() << " row " << at;
    }
  }
  // The long layout has its own cursor rule, checked the same way.
  for (int at = 0; at <= rs.count(); ++at) {
    KRowSet drawn = rs;
    drawn.pos = at;
    const int after = longItemSlipCursorAfter(drawn);
    int cursor = -1;
    draw([&](PrintSurface& s) { cursor = layoutLongItemSlip(c, drawn, s); });
    EXPECT_EQ(cursor, after) << "long, row " << at;
  }
}

// The label of a take-out order ("外帶", "外賣", "外送") prints red on the
// two-colour printer, read back from the job as the printer gets it; a
// dine-in label stays black.
TEST(KitchenPureLayout, TakeOutLabelPrintsRed) {
  // The list is turned into an ESC/POS job and decoded back to paper. The first ink band is the
  // label line, and its red pixels and other non-white pixels are counted.
  auto labelInk = [&](const QString& orderPID) {
    SlipContext c = context();
    c.orderPID = orderPID;
    c.order.orderPID = orderPID;
    KRowSet rs;
    rs.rows = {row(QStringLiteral("炒飯"), 2)};
    const SurfaceDocument d = draw([&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); });
    const QImage img = DecodeEscPos(RenderEscPosJob(d, printer(), 1, -1)).paper();
    if (const QByteArray dir = qgetenv("QZ_UI_SHOTS"); !dir.isEmpty() && orderPID.startsWith(QStringLiteral("外帶"))) {
      QDir().mkpath(QString::fromLocal8Bit(dir) + QStringLiteral("/docs"));
      img.save(QString::fromLocal8Bit(dir) + QStringLiteral("/docs/kitchen-list-take-out-label.png"), "PNG");
    }
    const QList<QPair<int, int>> bands = inkBands(img);
    EXPECT_FALSE(bands.isEmpty());
    int red = 0, black = 0;
    if (!bands.isEmpty())
      for (int y = bands[0].first; y <= bands[0].second; ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QRgb px = img.pixel(x, y);
          if (px == 0xFFFF0000) ++red;
          else if (px != 0xFFFFFFFF) ++black;
        }
    return qMakePair(red, black);
  };
  // Each take-out prefix must give a label in red ink only.
  for (const QString& id : {QStringLiteral("外帶-1"), QStringLiteral("外賣-2"), QStringLiteral("外送-3")}) {
    const auto [red, black] = labelInk(id);
    EXPECT_GT(red, 100) << id.toStdString();
    EXPECT_EQ(black, 0) << id.toStdString();
  }
  // A dine-in id gives a label in black ink only.
  const auto [red, black] = labelInk(QStringLiteral("A1-1"));
  EXPECT_EQ(red, 0);
  EXPECT_GT(black, 100);
}

// The order and row rules that compare Chinese texts.
TEST(KitchenPureLayout, TakeOutOrdersAndSizeLabels) {
  const struct {
    qint64 area;
    const char* id;
    bool takeOut;
  } orders[] = {{3, "外帶-1", true}, {3, "外賣-2", true}, {3, "外送-3", true}, {3, "(外)5-1", true},
                {90, "A1-1", true},  {3, "A1-1", false},  {3, "外場-1", false}};
  for (const auto& o : orders) EXPECT_EQ(isTakeOutOrder(o.area, QString::fromUtf8(o.id)), o.takeOut) << o.id;
  // A label of 小 or 例 on a name that already ends "(大)" gives an empty result. A label of 大 is
  // kept, and a name without a size keeps its label.
  EXPECT_EQ(sizeLabel(QStringLiteral("湯麵(大)"), QStringLiteral("小")), QString());
  EXPECT_EQ(sizeLabel(QStringLiteral("湯麵(大)"), QStringLiteral("例")), QString());
  EXPECT_EQ(sizeLabel(QStringLiteral("湯麵(大)"), QStringLiteral("大")), QStringLiteral("大"));
  EXPECT_EQ(sizeLabel(QStringLiteral("湯麵"), QStringLiteral("小")), QStringLiteral("小"));
}

// The port's list slip and the kitchen list on a 58 mm kitchen printer keep
// their quantity column on the paper, with quantities printed whole, and
// nothing inked past the roll's last dot.
TEST(KitchenPureLayout, ListsOnA58mmRollKeepTheQuantities) {
  PrinterInfo p58 = printer();
  p58.dpi = 203;
  // At 203 dpi the roll is 384 dots wide. The rows hold a long name, a four-digit quantity and a
  // return.
  p58.widthDots = 384;
  KRowSet rs;
  rs.rows = {row(QStringLiteral("十二人桌宴席"), 12), row(QStringLiteral("白飯"), 1000),
             row(QStringLiteral("珍珠奶茶"), -1)};
  const SlipContext c = context();
  struct Case {
    const char* name;
    std::function<void(PrintSurface&)> layout;
    QStringList cells;
  } cases[] = {
      {"port list", [&](PrintSurface& s) { layoutPortList(c, rs, s); }, {"數量", "12", "1000", "退"}},
      {"kitchen list",
       [&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); },
       {"數量", "金額", "12", "1000", "100,000", "退單"}},
  };
  for (const Case& k : cases) {
    const SurfaceDocument d = draw(k.layout, p58);
    QStringList cells;
    // Only text items with a table index of 0 or more are table cells.
    for (const DisplayItem& it : d.pages[0].items)
      if (it.kind == DisplayItem::Kind::Text && it.table >= 0) cells << it.text;
    for (const QString& want : k.cells) EXPECT_TRUE(cells.contains(want)) << k.name << ": " << want.toStdString();
    PrinterInfo wide = p58;
    // The page is rendered on an 832-dot-wide surface so that any ink past dot 384 would show.
    wide.widthDots = 832;
    const QImage img = RenderPageRaster(d, 0, wide);
    int right = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = img.width() - 1; x > right; --x)
        if (img.pixel(x, y) != 0xFFFFFFFF) right = x;
    EXPECT_LT(right, 384) << k.name;
    EXPECT_GT(right, 300) << k.name;
    if (const QByteArray dir = qgetenv("QZ_UI_SHOTS"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(dir) + QStringLiteral("/docs"));
      // When QZ_UI_SHOTS is set, the decoded paper of the 58 mm job is saved, named after the
      // case.
      DecodeEscPos(RenderEscPosJob(d, p58, 1, -1))
          .paper()
          .save(QString::fromLocal8Bit(dir) + QStringLiteral("/docs/58mm-") +
                    QString::fromLatin1(k.name).replace(' ', '-') + QStringLiteral(".png"),
                "PNG");
    }
  }
}
