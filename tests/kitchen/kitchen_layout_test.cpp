// The item slip variants and the kitchen lists, read from their display lists.
#include "kitchentest.h"

using kt::Item;
using namespace kt;

namespace {

const QString kT1 = QStringLiteral("12:00:00");

class LayoutTest : public KitchenTest {
 protected:
  // The posting's rows as the layouts get them, with the order context set.
  qz::KRowSet rows(const QString& pid) {
    // The rows are read in ListNo order, so a row's index in the set matches its place in the
    // posting. If the query fails, the failure is reported with its message and the set stays
    // empty.
    QList<QSqlRecord> records;
    QSqlQuery q = kt::ctx().storeDb.newQuery();
    const qz::Status read = kt::ctx().storeDb.execPrepared(
        q, QStringLiteral("SELECT * FROM ORDERI WHERE OrderPID = ? ORDER BY ListNo"), {pid});
    EXPECT_TRUE(read) << read.message().toStdString();
    while (q.next()) records << q.record();
    // The order context is filled in and set only after the rows are read. Each print call that
    // follows sees this order with 2 guests and server W09.
    qz::KRowSet rs = qz::rowSet(records);
    qz::KOrder o;
    o.orderPID = pid;
    // The table name is the part of the posting id before the first '-', so "C1-1" gives "C1".
    o.tblName = pid.section('-', 0, 0);
    o.custTotal = 2;
    o.servID = QStringLiteral("W09");
    w().setOrderContext(o, QString(), QStringLiteral("PK"), QStringLiteral("KITCHEN"), kT1);
    return rs;
  }
};

}  // namespace

// Five rows are added. The set meal S1 is at index 2, and its add-ons A1 and T1 are at 3 and 4.
// The 3 and 5 passed to PrintKPortItem come back as "第3項" and "共5項" on the slip.
TEST_P(LayoutTest, LongLayoutCountsItsPlace) {
  addOrder(QStringLiteral("C1-1"), 1, QStringLiteral("C1"), 2);
  addItems(QStringLiteral("C1-1"), kT1,
           {Item{QStringLiteral("甲")}, Item{QStringLiteral("乙")},
            Item{QStringLiteral("套餐"), 1, 300, QStringLiteral("S1")},
            Item{QStringLiteral("白飯"), 1, 0, QStringLiteral("A1")},
            Item{QStringLiteral("湯"), 1, 0, QStringLiteral("T1")}});
  qz::KRowSet rs = rows(QStringLiteral("C1-1"));
  // Index 2 is the set meal, so the slip starts on it and prints both add-ons as "-(name)" lines
  // under it.
  rs.pos = 2;
  ASSERT_TRUE(w().PrintKPortItem(rs, QStringLiteral("0007"), 3, 5, QStringLiteral("W09")));
  const QString t = allText(docs().last());
  EXPECT_TRUE(t.contains(QStringLiteral("  第3項"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("  <2024/05/01> 共5項")));
  EXPECT_TRUE(t.contains(QStringLiteral("    -(白飯)")));
  EXPECT_TRUE(t.contains(QStringLiteral("    -(湯)")));
  EXPECT_EQ(rs.pos, 4);  // left on the last add-on
  // The document name carries the serial passed in, "0007".
  EXPECT_EQ(docs().last().docName, QStringLiteral(".出菜條號: 0007"));
  // A main item of another type prints no add-on lines.
  rs.pos = 0;
  // Index 0 is the plain item 甲, which has no add-ons following it.
  ASSERT_TRUE(w().PrintKPortItem(rs, QStringLiteral("0005"), 1, 5, QStringLiteral("W09")));
  EXPECT_FALSE(allText(docs().last()).contains(QStringLiteral("-(")));
}

// The item is added with quantity 2 and price 300. The red slip must show it as the table row
// "紅燒魚|2", with the name at font size 18.
TEST_P(LayoutTest, RedSlipIsRedThroughout) {
  addOrder(QStringLiteral("C2-1"), 1, QStringLiteral("C2"), 2);
  addItems(QStringLiteral("C2-1"), kT1, {Item{QStringLiteral("紅燒魚"), 2, 300}});
  qz::KRowSet rs = rows(QStringLiteral("C2-1"));
  ASSERT_TRUE(w().PrintKPortRed(rs, QStringLiteral("0003"), 0, 2, QStringLiteral("熱炒")));
  const qz::SurfaceDocument& d = docs().last();
  EXPECT_TRUE(tableRows(d).contains(QStringLiteral("紅燒魚|2")));
  // Any text item on page 0 that is not red raises the count, and the count must stay 0.
  int black = 0;
  for (const qz::DisplayItem& it : d.pages[0].items)
    if (it.kind == qz::DisplayItem::Kind::Text && !isRed(it)) ++black;
  EXPECT_EQ(black, 0);
  for (const qz::DisplayItem& it : d.pages[0].items)
    if (it.kind == qz::DisplayItem::Kind::Text && it.text == QStringLiteral("紅燒魚")) { EXPECT_EQ(it.font.size, 18); }
  // The title line is the department, a dash and the serial, then two spaces and the posting id.
  EXPECT_TRUE(allText(d).contains(QStringLiteral("熱炒-0003  C2-1")));
}

TEST_P(LayoutTest, ThrushPrintsTheRemarkLarge) {
  // With the Thrush style, the remark "3.蔥、蛋" is split up and drawn large below the item.
  param(QStringLiteral("KPCustStyle"), QStringLiteral("Thrush"));
  w().setRecording(true);
  addOrder(QStringLiteral("C3-1"), 1, QStringLiteral("C3"), 2);
  addItems(QStringLiteral("C3-1"), kT1,
           {Item{QStringLiteral("拉麵"), 1, 200, "P", "PK", "K1", QStringLiteral("3.蔥、蛋")}});
  qz::KRowSet rs = rows(QStringLiteral("C3-1"));
  ASSERT_TRUE(w().PrintKPortShortSize(rs, QStringLiteral("0001"), 0, 2, QStringLiteral("麵")));
  // Only text items of font size 48 or more are collected. Exactly three are expected: "3" at size
  // 64, then "蔥、" in bold, then "蛋".
  QList<qz::DisplayItem> big;
  for (const qz::DisplayItem& it : docs().last().pages[0].items)
    if (it.kind == qz::DisplayItem::Kind::Text && it.font.size >= 48) big << it;
  ASSERT_EQ(big.size(), 3);
  EXPECT_EQ(big[0].text, QStringLiteral("3"));
  EXPECT_EQ(big[0].font.size, 64);
  EXPECT_EQ(big[1].text, QStringLiteral("蔥、"));
  EXPECT_TRUE(big[1].font.bold);
  EXPECT_EQ(big[2].text, QStringLiteral("蛋"));
  EXPECT_TRUE(allText(docs().last()).contains(QStringLiteral("   桌: C3    客數: 2")));
}

// Each variant is picked by setting custApp. The same single row is printed three times, and
// rs.pos is reset to 0 before the second and third prints.
TEST_P(LayoutTest, VariantsChosenByCustomerCode) {
  addOrder(QStringLiteral("C4-1"), 1, QStringLiteral("C4"), 2);
  addItems(QStringLiteral("C4-1"), kT1, {Item{QStringLiteral("珍奶"), 1, 60, "P", "PK", "TK", QStringLiteral("少冰")}});
  // TK: the ticket remark twice side by side under the footer.
  kt::ctx().startValues.custApp = QStringLiteral("TK");
  param(QStringLiteral("TKSlipRemark"), QStringLiteral("憑單取餐"));
  w().setRecording(true);
  qz::KRowSet rs = rows(QStringLiteral("C4-1"));
  ASSERT_TRUE(w().PrintKPortShortSize(rs, QStringLiteral("0002"), 0, 2, QStringLiteral("飲料")));
  // tableRows joins a row's cells with '|', so this is the remark in two cells of one row.
  EXPECT_TRUE(tableRows(docs().last()).contains(QStringLiteral("憑單取餐|憑單取餐")));
  EXPECT_TRUE(allText(docs().last()).contains(QStringLiteral("飲料-0002  C4-1")));

  // Wren: the table name at the top, red, and the remark on its own red row.
  kt::ctx().startValues.custApp = QStringLiteral("WREN");
  // Load() is called after custApp changes, before the next print.
  w().Load();
  rs.pos = 0;
  ASSERT_TRUE(w().PrintKPortShortSize(rs, QStringLiteral("0002"), 0, 2, QStringLiteral("飲料")));
  const qz::SurfaceDocument& wren = docs().last();
  // The first text drawn on the Wren slip is the table name.
  EXPECT_EQ(texts(wren).value(0), QStringLiteral("C4"));
  EXPECT_TRUE(hasRedText(wren, QStringLiteral("C4")));
  EXPECT_TRUE(hasRedText(wren, QStringLiteral("飲料-0002")));
  EXPECT_TRUE(hasRedText(wren, QStringLiteral("少冰")));
  // The item name itself stays black; only the table name, the title and the remark are red.
  EXPECT_FALSE(hasRedText(wren, QStringLiteral("珍奶")));

  // Finch: its own taker line.
  kt::ctx().startValues.custApp = QStringLiteral("FINCH");
  w().Load();
  rs.pos = 0;
  ASSERT_TRUE(w().PrintKPortShortSize(rs, QStringLiteral("0002"), 0, 2, QStringLiteral("飲料")));
  EXPECT_TRUE(allText(docs().last()).contains(QStringLiteral("  印單:")));
  // The remark sits in the second cell of its own row, with the first cell empty.
  EXPECT_TRUE(tableRows(docs().last()).contains(QStringLiteral("|少冰")));
}

// ---------------------------------------------------------------- kitchen lists

TEST_P(LayoutTest, KitchenListRowsAndSerial) {
  // The nine rows cover each filter case: a K1 kitchen item, a PB drink, an AK item, a name with
  // "-.", a "------" row, an S1 set with an S3 part, a comp item with its last field 0, and a
  // return of quantity -1.
  addOrder(QStringLiteral("D1-1"), 1, QStringLiteral("D1"), 3);
  addItems(
      QStringLiteral("D1-1"), kT1,
      {Item{QStringLiteral("炒飯"), 1, 120, "P", "PK", "K1"}, Item{QStringLiteral("可樂"), 1, 30, "P", "PB", "D1"},
       Item{QStringLiteral("前菜"), 1, 50, "P", "PK", "AK"}, Item{QStringLiteral("小菜-."), 1, 0, "P", "PK", "K1"},
       Item{QStringLiteral("------"), 1, 0, "P", "PK", "K1"}, Item{QStringLiteral("套餐"), 1, 300, "S1", "PK", "K1"},
       Item{QStringLiteral("湯品"), 1, 0, "S3", "PK", "K1"},
       Item{QStringLiteral("招待菜"), 1, 80, "P", "PK", "K1", {}, {}, {}, {}, {}, 0},
       Item{QStringLiteral("魚"), -1, 300, "P", "PK", "K1"}});
  // The list is printed for one posting time on the printer LIST. The document name joins the
  // printer, the posting id and the time.
  ASSERT_TRUE(w().Print_KList(QStringLiteral("D1-1"), kT1, QStringLiteral("LIST")));
  const qz::SurfaceDocument& d = docs().last();
  EXPECT_EQ(d.docName, QStringLiteral("[菜口單][出單機_LIST][桌次_D1-1] 時間: 12:00:00"));
  const QString t = allText(d);
  EXPECT_TRUE(t.contains(QStringLiteral("(菜口單) D1-1")));
  // Serial 0001 is drawn from the KL counter for this list.
  EXPECT_TRUE(t.contains(QStringLiteral(" 單 號: 0001     POS: WS01")));
  const QStringList r = tableRows(d);
  EXPECT_TRUE(r.contains(QStringLiteral("炒飯|1|120"))) << r.join(" / ").toStdString();
  EXPECT_TRUE(r.contains(QStringLiteral("前菜|1|50")));  // AK rows are kitchen rows
  EXPECT_FALSE(t.contains(QStringLiteral("可樂")));      // a drink is not
  EXPECT_FALSE(t.contains(QStringLiteral("小菜")));      // "-." names are left out
  EXPECT_FALSE(t.contains(QStringLiteral("湯品")));      // S3 not printed ...
  EXPECT_TRUE(t.contains(QStringLiteral(" <共6項>")));   // ... but counted
  // The comp row shows 招待 in the amount column, and the return shows 退單.
  EXPECT_TRUE(r.contains(QStringLiteral("招待菜|1|招待")));
  EXPECT_TRUE(r.contains(QStringLiteral("魚|-1|退單")));
  EXPECT_TRUE(hasRedText(d));
  // First line at Y 200, X 90; rules from 90 to 3770.
  const qz::DisplayItem* first = nullptr;
  bool rule = false;
  // Only the first text item is kept. Any line running exactly from x 90 to x 3770 counts as the
  // full-width rule.
  for (const qz::DisplayItem& it : d.pages[0].items) {
    if (!first && it.kind == qz::DisplayItem::Kind::Text) first = &it;
    if (it.kind == qz::DisplayItem::Kind::Line && it.line.x1() == 90 && it.line.x2() == 3770) rule = true;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rect.top(), 200);
  EXPECT_EQ(first->rect.left(), 90);
  EXPECT_TRUE(rule);
  // The counter row for code KL holds 2 after the print, so drawing serial 0001 moved it on by
  // one.
  EXPECT_EQ(scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = 'KL' AND NoBy = '20240501'")).toInt(), 2);
}

TEST_P(LayoutTest, KitchenListWithoutTimeOrKitchenRows) {
  addOrder(QStringLiteral("D2-1"), 1, QStringLiteral("D2"), 2);
  addItems(QStringLiteral("D2-1"), kT1, {Item{QStringLiteral("紅茶"), 1, 30, "P", "PB", "D1"}});
  // The posting holds only a drink, so there are no kitchen rows. The call returns false, draws no
  // document and logs the posting id with its time.
  EXPECT_FALSE(w().Print_KList(QStringLiteral("D2-1"), kT1, QStringLiteral("LIST")));
  EXPECT_TRUE(docs().isEmpty());
  EXPECT_TRUE(activity().contains(QStringLiteral("沒有K部門點單:D2-1/12:00:00")));
  // Without a posting time: every row of the order, serial 0000, no number drawn.
  addItems(QStringLiteral("D2-1"), QStringLiteral("12:10:00"), {Item{QStringLiteral("牛肉麵")}}, 2);
  // With an empty posting time, both postings are listed. The serial is 0000 and no KL counter row
  // is created.
  ASSERT_TRUE(w().Print_KList(QStringLiteral("D2-1"), QString(), QStringLiteral("LIST")));
  const QString t = allText(docs().last());
  EXPECT_TRUE(t.contains(QStringLiteral(" 單 號: 0000")));
  EXPECT_TRUE(t.contains(QStringLiteral("紅茶")));
  EXPECT_TRUE(t.contains(QStringLiteral("牛肉麵")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxNO WHERE NoCode = 'KL'")).toInt(), 0);
  // A printer that is not installed: the box is logged, nothing printed.
  EXPECT_FALSE(w().Print_KList(QStringLiteral("D2-1"), kT1, QStringLiteral("NOPE")));
  // The log line names the printer that is not installed.
  EXPECT_TRUE(activity().contains(QStringLiteral("沒有安裝印表機:NOPE")));
}

TEST_P(LayoutTest, KitchenListStoreGroupsAndEnglish) {
  // KPSortByType "S" groups the rows by the field set to LV1 and LV2 on the two items.
  param(QStringLiteral("KPSortByType"), QStringLiteral("S"));
  w().setRecording(true);
  addOrder(QStringLiteral("D3-1"), 1, QStringLiteral("D3"), 2);
  addItems(QStringLiteral("D3-1"), kT1,
           {Item{QStringLiteral("甲"), 1, 10, "P", "PK", "K1", {}, {}, {}, {}, QStringLiteral("LV1")},
            Item{QStringLiteral("乙"), 1, 10, "P", "PK", "K1", {}, {}, {}, {}, QStringLiteral("LV2")}});
  ASSERT_TRUE(w().Print_KList(QStringLiteral("D3-1"), kT1, QStringLiteral("LIST")));
  int groupRules = 0;
  // A line ending at x 3000 is a group separator, unlike the full-width rule that ends at 3770.
  // Two groups give exactly one separator.
  for (const qz::DisplayItem& it : docs().last().pages[0].items)
    if (it.kind == qz::DisplayItem::Kind::Line && it.line.x2() == 3000) ++groupRules;
  EXPECT_EQ(groupRules, 1);

  // PrintKListENG switches the header and count lines to English, and the table row has no amount
  // cell.
  param(QStringLiteral("PrintKListENG"), QStringLiteral("Y"));
  w().setRecording(true);
  ASSERT_TRUE(w().Print_KList(QStringLiteral("D3-1"), kT1, QStringLiteral("LIST")));
  const QString t = allText(docs().last());
  EXPECT_TRUE(t.contains(QStringLiteral("Table: D3-1")));
  EXPECT_TRUE(t.contains(QStringLiteral("  ****** C2 ******")));
  EXPECT_TRUE(t.contains(QStringLiteral(" <Items :2>")));
  EXPECT_TRUE(tableRows(docs().last()).contains(QStringLiteral("甲|1")));  // never an amount column
}

TEST_P(LayoutTest, HeronCopiesKitchenSlipsAndFinchListsItsOwnWay) {
  // Heron is loaded before printing, so PrintKPort makes one slip per row plus a copy for some
  // rows.
  kt::ctx().startValues.custApp = QStringLiteral("HERON");
  w().Load();
  addOrder(QStringLiteral("D5-1"), 1, QStringLiteral("D5"), 2);
  addItems(QStringLiteral("D5-1"), kT1,
           {Item{QStringLiteral("炒麵")}, Item{QStringLiteral("奶茶"), 1, 50, "P", "PK", "B1"},
            Item{QStringLiteral("湯"), 1, 0, QStringLiteral("S2"), "PK", "K1", QStringLiteral("少鹽")}});
  ASSERT_TRUE(w().PrintKPort(QStringLiteral("D5-1"), kT1, QStringLiteral("PK"), QStringLiteral("KITCHEN"),
                             QStringLiteral("N"), QStringLiteral("Y")));
  // Kitchen types beginning "K" get a copy; the drink does not.
  QStringList names;
  // Each document name is cut after "菜條號: ", leaving one serial per printed slip.
  for (const auto& d : docs()) names << d.docName.section(QStringLiteral("菜條號: "), 1);
  // 炒麵 and the S2 soup are each printed twice, under serials 0001 and 0003. The B1 drink is
  // printed once, under 0002.
  EXPECT_EQ(names, (QStringList{"0001", "0001", "0002", "0003", "0003"}));
  EXPECT_TRUE(activity().contains(QStringLiteral("Heron菜條副本:炒麵")));

  kt::ctx().startValues.custApp = QStringLiteral("FINCH");
  w().Load();
  // Earlier slips are cleared, so docs().last() is the Finch list alone.
  w().clearRecorded();
  ASSERT_TRUE(w().Print_KList(QStringLiteral("D5-1"), kT1, QStringLiteral("LIST")));
  const qz::SurfaceDocument& d = docs().last();
  const QStringList t = texts(d);
  // Finch splits the header into two texts, "(菜口單) " and the posting id, each with trailing
  // spaces.
  EXPECT_EQ(t.value(0), QStringLiteral("(菜口單) "));
  EXPECT_EQ(t.value(1), QStringLiteral("D5-1  "));
  // The S2 row is prefixed with "～", and its remark "少鹽" gets its own row with an empty first
  // cell.
  EXPECT_TRUE(tableRows(d).contains(QStringLiteral("～湯|1|0"))) << tableRows(d).join(" / ").toStdString();
  EXPECT_TRUE(tableRows(d).contains(QStringLiteral("|少鹽")));
  EXPECT_FALSE(activity().contains(QStringLiteral("列印菜口單:D5-1")));  // no start and end log lines
}

// The suite runs once for each backend from qztest::allBackends, with each run named by
// qztest::backendName.
INSTANTIATE_TEST_SUITE_P(Db, LayoutTest, qztest::allBackends(), qztest::backendName);
