// The kitchen layouts drawn from a hand-made slip context and rows: no
// database, no printer, only the surface's display list.
#include <gtest/gtest.h>

#include "kitchen/escpos.h"
#include "kitchen/kslips.h"
#include "platform/print/surface.h"
#include "printtest.h"

using namespace qz;

namespace {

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
  return out.join(QLatin1Char('\n'));
}

// Draws with an open document on a preview surface and returns the document.
template <typename Draw>
SurfaceDocument draw(Draw&& f) {
  qztest::ensureGuiApp();
  PrintSurface s;
  s.setPreview(true);
  s.setPrinterInfo(printer());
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
  c.menu.resize(rs.count());
  c.menu[0].read = true;
  c.menu[0].found = true;
  c.menu[0].remark = QStringLiteral("(大)");
  QList<int> addOns;
  const SurfaceDocument d = draw([&](PrintSurface& s) { layoutItemSlip(ItemLayout::Default, c, rs, s, &addOns); });
  const QString t = allText(d);
  EXPECT_TRUE(t.contains(QStringLiteral("熱炒 0007  A1-1"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral(" 點單: W01"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("印單時間:12:34:56")));
  EXPECT_TRUE(t.contains(QStringLiteral("   [生日]")));
  EXPECT_TRUE(t.contains(QStringLiteral("炒飯(大)")));
  EXPECT_TRUE(t.contains(QStringLiteral("/加蛋*2")));
  EXPECT_TRUE(t.contains(QStringLiteral(" (2031/02/03)  [客數: 3]")));
  // The add-on was printed with the item: reported, cursor left on it.
  EXPECT_EQ(addOns, QList<int>{1});
  EXPECT_EQ(rs.pos, 1);
  EXPECT_EQ(itemSlipDocName(c, rs.rows[0]), QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A1-1] 菜條號: 0007"));
}

TEST(KitchenPureLayout, ListsTakeSerialAddRoundAndMenuNamesFromTheContext) {
  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("湯"), 1), row(QStringLiteral("湯麵"), -1)};
  SlipContext c = context();
  c.serial = QStringLiteral("0042");
  c.addNo = QStringLiteral("2");
  c.settings.orderAddNo = true;
  c.settings.posId = QStringLiteral("P9");
  const QString kl = allText(draw([&](PrintSurface& s) { layoutKitchenList(KListVariant::Default, c, rs, s); }));
  EXPECT_TRUE(kl.contains(QStringLiteral("(菜口單) 加點:A1-1 +2"))) << kl.toStdString();
  EXPECT_TRUE(kl.contains(QStringLiteral(" 單 號: 0042     POS: P9")));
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
  EXPECT_FALSE(pl.contains(QStringLiteral("\n湯\n")));
  EXPECT_TRUE(pl.contains(QStringLiteral("  ..<<通知>>.. ")));
}

TEST(KitchenPureLayout, RawFormsCarryTheContextAndEndWithTheCut) {
  SlipContext c = context();
  c.title = QStringLiteral("0007");
  c.settings.escCut = true;
  c.settings.addTableName = true;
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
  EXPECT_EQ(item.last().text, esc::PartialCut());
  EXPECT_FALSE(item.last().lf);

  KRowSet rs;
  rs.rows = {row(QStringLiteral("炒飯"), 2), row(QStringLiteral("加蛋"), 1, QStringLiteral("A1"), 0)};
  c.title = QStringLiteral("熱炒出菜單-0042");
  c.settings.escCut = false;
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
  rs.rows = {row(QStringLiteral("炒飯"), 2),         row(QStringLiteral("加蛋"), 2, QStringLiteral("A1"), 0),
             row(QStringLiteral("加辣"), 1, QStringLiteral("TN"), 0), row(QStringLiteral("套餐"), 1, QStringLiteral("S1")),
             row(QStringLiteral("飲料"), 1, QStringLiteral("AN"), 0), row(QStringLiteral("湯"), 1)};
  const SlipContext c = context();
  for (const ItemLayout layout : {ItemLayout::Default, ItemLayout::Red, ItemLayout::A1PS, ItemLayout::Thrush,
                                  ItemLayout::Wren, ItemLayout::TK, ItemLayout::Finch}) {
    for (int at = 0; at <= rs.count(); ++at) {
      KRowSet drawn = rs;
      drawn.pos = at;
      const QList<int> want = itemSlipAddOns(drawn);
      const int after = itemSlipCursorAfter(layout, drawn);
      QList<int> addOns;
      draw([&](PrintSurface& s) { layoutItemSlip(layout, c, drawn, s, &addOns); });
      EXPECT_EQ(addOns, want) << itemLayoutLabel(layout).toStdString() << " row " << at;
      EXPECT_EQ(drawn.pos, after) << itemLayoutLabel(layout).toStdString() << " row " << at;
    }
  }
  for (int at = 0; at <= rs.count(); ++at) {
    KRowSet drawn = rs;
    drawn.pos = at;
    const int after = longItemSlipCursorAfter(drawn);
    draw([&](PrintSurface& s) { layoutLongItemSlip(c, drawn, s); });
    EXPECT_EQ(drawn.pos, after) << "long, row " << at;
  }
}
