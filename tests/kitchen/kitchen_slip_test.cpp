// PrintKPort on a store database: serials and their write-backs, reprints,
// take-out and split rules, list rows, page breaks, bells and the raw path,
// read from the display lists and the pass-through bytes.
#include "kitchentest.h"
#include "orders/orderintake.h"

using kt::Item;
using namespace kt;

namespace {

// This is the order time of the postings. The midnight test shows that a print call takes only the
// items posted at the time it is given.
const QString kT1 = QStringLiteral("12:00:00");

class SlipTest : public KitchenTest {
 protected:
  void SetUp() override {
    KitchenTest::SetUp();
    if (HasFatalFailure()) return;
    // K1 is redefined as department 熱炒 on every backend, which fixes the slip titles these tests
    // expect. The delete keeps the insert from meeting an existing K1 row.
    exec(QStringLiteral("DELETE FROM xxCODE WHERE CodeType = 'KPTYPE' AND Code = 'K1'"));
    exec(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('KPTYPE', 'K1', '熱炒', '')"));
  }
  // By default this prints port PK on printer KITCHEN with both the list slip ("Y") and the item
  // slips ("Y").
  bool print(const QString& pid, const QString& port = QStringLiteral("PK"),
             const QString& printer = QStringLiteral("KITCHEN"), const QString& list = QStringLiteral("Y"),
             const QString& item = QStringLiteral("Y")) {
    return w().PrintKPort(pid, kT1, port, printer, list, item, false);
  }
  QString xxNo(const QString& code) {
    // The code goes through QuotStr, so a port code is compared as a value.
    return scalar(QStringLiteral("SELECT NoBy FROM xxNO WHERE NoCode = ") + qz::QuotStr(code)).toString();
  }
};

}  // namespace

TEST_P(SlipTest, ListAndItemSlipsDrawSerialsAndReprintsShowThem) {
  addOrder(QStringLiteral("A5-1"), 1, QStringLiteral("A5"), 4);
  addItems(QStringLiteral("A5-1"), kT1,
           {Item{QStringLiteral("宮保雞丁")}, Item{QStringLiteral("三杯雞"), 2}, Item{QStringLiteral("炒高麗菜")}});
  // One list slip comes first, then one item slip per item in ListNo order: 1 + 3 = 4 documents.
  ASSERT_TRUE(print(QStringLiteral("A5-1")));
  ASSERT_EQ(docs().size(), 4);
  EXPECT_EQ(docs()[0].docName, QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A5-1] 總單號:0001"));
  EXPECT_TRUE(allText(docs()[0]).contains(QStringLiteral("KITCHEN     熱炒出菜單-0001")));
  EXPECT_TRUE(tableRows(docs()[0]).contains(QStringLiteral("三杯雞|2")));
  EXPECT_EQ(w().KPortSlipNo(), 1);
  // Both counters record the operating date text 20240501 that the fixture set, the list counter
  // as PK and the item counter as SK.
  EXPECT_EQ(xxNo(QStringLiteral("PK")), QStringLiteral("20240501"));
  EXPECT_EQ(xxNo(QStringLiteral("SK")), QStringLiteral("20240501"));
  for (int i = 1; i <= 3; ++i) {
    // Item slip i carries item serial 000i, so the three items get 0001 to 0003.
    EXPECT_TRUE(docs()[i].docName.endsWith(QStringLiteral(" 菜條號: 000") + QString::number(i)));
    EXPECT_TRUE(
        allText(docs()[i]).startsWith(QStringLiteral("熱炒 000") + QString::number(i) + QStringLiteral("  A5-1")));
  }
  EXPECT_TRUE(tableRows(docs()[2]).contains(QStringLiteral("三杯雞|2")));
  QSqlQuery q = kt::ctx().storeDb.newQuery();
  ASSERT_TRUE(kt::ctx().storeDb.query(q, QStringLiteral("SELECT KSMark FROM ORDERI ORDER BY ListNo")));
  QStringList marks;
  while (q.next()) marks << q.value(0).toString();
  EXPECT_EQ(marks, (QStringList{"0001", "0002", "0003"}));

  // Printed again once the caller stored the port serial: no new serials.
  exec(QStringLiteral("UPDATE ORDERI SET KPMark = '0001'"));
  w().clearRecorded();
  ASSERT_TRUE(print(QStringLiteral("A5-1")));
  ASSERT_EQ(docs().size(), 4);
  EXPECT_TRUE(allText(docs()[0]).contains(QStringLiteral("熱炒補印單-0001")));
  EXPECT_TRUE(allText(docs()[1]).startsWith(QStringLiteral("熱炒 補0001 ")));
  // PK stays at 2 after one list serial and SK at 4 after three item serials.
  EXPECT_EQ(scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = 'PK'")).toInt(), 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = 'SK'")).toInt(), 4);
  // Each reprinted item slip writes one log row, so three items give three rows.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '補印菜條' AND ProgID = 'QZRAzizAzu'"))
                .toInt(),
            3);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE LogMsg LIKE 'A5-1:三杯雞(%)'")).toInt(), 1);
}

TEST_P(SlipTest, LongPortCodesAndTakeOut) {
  addOrder(QStringLiteral("A1-1"), 1, QStringLiteral("A1"), 2);
  addItems(QStringLiteral("A1-1"), kT1, {Item{QStringLiteral("湯"), 1, 80, "P", "ABCDEF"}});
  ASSERT_TRUE(print(QStringLiteral("A1-1"), QStringLiteral("ABCDEF")));
  // Port ABCDEF keeps its counter under CDEF, and its NoBy holds the date as 240501 plus KP for
  // the list counter and KS for the item counter.
  EXPECT_EQ(xxNo(QStringLiteral("CDEF")).toStdString(), "240501KP");
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM xxNO WHERE NoCode = 'CDEF' AND NoBy = '240501KS'")).toInt(), 1);

  // Area 95 with KPNoTakeOut: nothing at all.
  param(QStringLiteral("KPNoTakeOut"), QStringLiteral("Y"));
  // Recording is switched on again after the reload that param caused, as the fixture does after
  // its own Load.
  w().setRecording(true);
  w().clearRecorded();
  addOrder(QStringLiteral("T1-1"), 95, QStringLiteral("T1"), 1);
  addItems(QStringLiteral("T1-1"), kT1, {Item{QStringLiteral("便當")}});
  EXPECT_TRUE(print(QStringLiteral("T1-1")));
  // The call still succeeds. No serial is written, so KSMark stays empty.
  EXPECT_TRUE(docs().isEmpty());
  EXPECT_EQ(scalar(QStringLiteral("SELECT KSMark FROM ORDERI WHERE OrderPID = 'T1-1'")).toString(), QString());
}

TEST_P(SlipTest, SplitUnitsAndTakeOutKeepsOneSlip) {
  // The start value must be set before Load, because the window reads start values when it loads.
  kt::ctx().startValues.kpSplitS1Item = QStringLiteral("Y");
  w().Load();
  w().setRecording(true);
  addOrder(QStringLiteral("A2-1"), 1, QStringLiteral("A2"), 2);
  addItems(QStringLiteral("A2-1"), kT1, {Item{QStringLiteral("套餐"), 3, 200, QStringLiteral("S1")}});
  // The list flag "N" leaves out the list slip, so each document here is an item slip.
  ASSERT_TRUE(print(QStringLiteral("A2-1"), QStringLiteral("PK"), QStringLiteral("KITCHEN"), QStringLiteral("N")));
  ASSERT_EQ(docs().size(), 3);
  for (int k = 0; k < 3; ++k) {
    // Quantity 3 splits into three slips, each with quantity 1, sharing serial 0001 with suffixes
    // -1 to -3.
    EXPECT_TRUE(allText(docs()[k]).startsWith(QStringLiteral("熱炒 0001-%1  A2-1").arg(k + 1)))
        << allText(docs()[k]).toStdString();
    EXPECT_TRUE(tableRows(docs()[k]).contains(QStringLiteral("套餐|1")));
  }
  // The same on a take-out order without KPTakeOutSplit: one slip, quantity 3.
  w().clearRecorded();
  addOrder(QStringLiteral("外帶-1"), 90, QStringLiteral("外帶"), 0);
  addItems(QStringLiteral("外帶-1"), kT1, {Item{QStringLiteral("套餐"), 3, 200, QStringLiteral("S1")}});
  ASSERT_TRUE(print(QStringLiteral("外帶-1"), QStringLiteral("PK"), QStringLiteral("KITCHEN"), QStringLiteral("N")));
  ASSERT_EQ(docs().size(), 1);
  EXPECT_TRUE(tableRows(docs()[0]).contains(QStringLiteral("套餐|3")));
}

TEST_P(SlipTest, ReturnRushBreakAndRuleRows) {
  addOrder(QStringLiteral("B1-1"), 2, QStringLiteral("B1"), 3);
  // The items cover a return (qty -2), a zero-quantity item at price 0, two dash rows and two
  // regular items. This is enough rows to push the list onto a second page.
  addItems(QStringLiteral("B1-1"), kT1,
           {Item{QStringLiteral("滷肉飯"), -2}, Item{QStringLiteral("貢丸湯"), 0, 0}, Item{QStringLiteral("---"), 1, 0},
            Item{QStringLiteral("燙青菜")}, Item{QStringLiteral("------"), 1, 0}, Item{QStringLiteral("豆花")}});
  ASSERT_TRUE(print(QStringLiteral("B1-1")));
  const qz::SurfaceDocument& list = docs()[0];
  const QStringList rows = tableRows(list);
  // The return shows its quantity as 退2份 with the mark 退, and the zero-quantity item is marked 快.
  EXPECT_TRUE(rows.contains(QStringLiteral("滷肉飯 退2份|退"))) << rows.join(" / ").toStdString();
  EXPECT_TRUE(rows.contains(QStringLiteral("貢丸湯 0份|快")));
  EXPECT_TRUE(hasRedText(list, QStringLiteral("..<<通知>>..")));
  // The list breaks onto a second page. The first page ends with a continuation note, and the
  // second repeats the title with (續).
  ASSERT_EQ(list.pages.size(), 2);
  EXPECT_TRUE(allText(list).contains(QStringLiteral("      (續次頁)")));
  EXPECT_TRUE(allText(list).contains(QStringLiteral("熱炒出菜單-0001  B1-1 (續)")));
  // The rule row draws a line from left + 100 to 3680.
  bool rule = false;
  // Only the second page is searched, because the rule row for ------ falls after the page break.
  for (const qz::DisplayItem& it : list.pages[1].items)
    if (it.kind == qz::DisplayItem::Kind::Line && it.line.x1() == 100 && it.line.x2() == 3680) rule = true;
  EXPECT_TRUE(rule);
  // Item slips: the return in red with "[退]", no slips for the marks.
  QStringList names = docNames();
  // One list slip plus slips for the return, the 快 item and the two regular items. The dash rows
  // get no item slip.
  EXPECT_EQ(names.size(), 1 + 4);
  const qz::SurfaceDocument& ret = docs()[1];
  EXPECT_TRUE(tableRows(ret).value(0).startsWith(QStringLiteral("[退]滷肉飯")));
  EXPECT_TRUE(tableRows(ret).value(0).endsWith(QStringLiteral("|[退]")));
  EXPECT_TRUE(hasRedText(ret, QStringLiteral("[退]滷肉飯")));
  EXPECT_TRUE(tableRows(docs()[2]).contains(QStringLiteral("[快]貢丸湯|快上")));
}

TEST_P(SlipTest, BellRules) {
  addOrder(QStringLiteral("A3-1"), 1, QStringLiteral("A3"), 2);
  addItems(QStringLiteral("A3-1"), kT1, {Item{QStringLiteral("甲")}, Item{QStringLiteral("乙")}});
  ASSERT_TRUE(print(QStringLiteral("A3-1")));
  ASSERT_EQ(docs().size(), 3);
  // Two items plus the list make three documents, and only one of them carries the buzzer.
  EXPECT_EQ(controls(docs()[0]) + controls(docs()[1]) + controls(docs()[2]), 1);  // once per call

  w().clearRecorded();
  // On CPrinter the same posting gives no buzzer at all.
  ASSERT_TRUE(print(QStringLiteral("A3-1"), QStringLiteral("PK"), QStringLiteral("CPrinter")));
  int n = 0;
  for (const auto& d : docs()) n += controls(d);
  EXPECT_EQ(n, 0);

  // chkNoBell=Y silences the regular printer too.
  reg(QStringLiteral("chkNoBell"), QStringLiteral("Y"));
  w().setRecording(true);
  w().clearRecorded();
  ASSERT_TRUE(print(QStringLiteral("A3-1")));
  n = 0;
  for (const auto& d : docs()) n += controls(d);
  EXPECT_EQ(n, 0);

  reg(QStringLiteral("chkNoBell"), QStringLiteral("N"));
  // With KPBELL_ALL set, each item slip carries its own buzzer, as checked on both item slips.
  param(QStringLiteral("KPBELL_ALL"), QStringLiteral("Y"));
  w().setRecording(true);
  w().clearRecorded();
  ASSERT_TRUE(print(QStringLiteral("A3-1")));
  ASSERT_EQ(docs().size(), 3);
  EXPECT_EQ(controls(docs()[1]), 1);
  EXPECT_EQ(controls(docs()[2]), 1);
}

TEST_P(SlipTest, AddOnsRideOnTheirItemAndGetItsSerial) {
  addOrder(QStringLiteral("A4-1"), 1, QStringLiteral("A4"), 2);
  // 加蛋 (type A1) and 黑胡椒 (type T1, remark 多) follow 牛排 and ride on it. Only 牛排 and 沙拉 get item
  // slips of their own.
  addItems(QStringLiteral("A4-1"), kT1,
           {Item{QStringLiteral("牛排"), 1, 500, QStringLiteral("P")},
            Item{QStringLiteral("加蛋"), 2, 10, QStringLiteral("A1")},
            Item{QStringLiteral("黑胡椒"), 1, 0, QStringLiteral("T1"), "PK", "K1", QStringLiteral("多")},
            Item{QStringLiteral("沙拉")}});
  ASSERT_TRUE(print(QStringLiteral("A4-1")));
  ASSERT_EQ(docs().size(), 3);  // list + 牛排 + 沙拉
  EXPECT_TRUE(tableRows(docs()[0]).contains(QStringLiteral("|-加蛋*2 黑胡椒多- ")))
      << tableRows(docs()[0]).join(" / ").toStdString();
  EXPECT_TRUE(tableRows(docs()[1]).contains(QStringLiteral("|/加蛋*2/黑胡椒多-")));
  // The add-ons take their main item's serial, so three rows hold 0001, and 沙拉 draws the next
  // serial.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERI WHERE KSMark = '0001'")).toInt(), 3);
  EXPECT_EQ(scalar(QStringLiteral("SELECT KSMark FROM ORDERI WHERE ItemName = '沙拉'")).toString(),
            QStringLiteral("0002"));
}

TEST_P(SlipTest, RawPathBytes) {
  // With KPPrintESC set, the slips are built as pass-through bytes instead of drawn items.
  param(QStringLiteral("KPPrintESC"), QStringLiteral("Y"));
  w().setRecording(true);
  addOrder(QStringLiteral("A6-1"), 1, QStringLiteral("A6"), 2);
  addItems(QStringLiteral("A6-1"), kT1,
           {Item{QStringLiteral("蚵仔煎"), 2, 90, "P", "PK", "K1", QStringLiteral("小辣")}});
  ASSERT_TRUE(print(QStringLiteral("A6-1")));
  ASSERT_EQ(docs().size(), 2);
  const QByteArray list = passThroughBytes(docs()[0]);
  EXPECT_TRUE(list.startsWith(QByteArray::fromHex("1B40 1B6100 1B2120 1C2104 1B3346")));
  EXPECT_TRUE(list.endsWith(QByteArray::fromHex("1B6401")));  // KPESC_CUT empty: no cut
  EXPECT_TRUE(list.contains(qz::toCp950(QStringLiteral(" <<熱炒出菜單-0001>>\n"))));
  EXPECT_TRUE(list.contains(qz::toCp950(QStringLiteral("蚵仔煎 x2\n  ->小辣\n"))));
  EXPECT_TRUE(list.contains(qz::toCp950(QStringLiteral("  <本次點單共1項>"))));
  const QByteArray item = passThroughBytes(docs()[1]);
  EXPECT_TRUE(item.contains(qz::toCp950(QStringLiteral(" 出菜單號:熱炒出菜單-0001\n"))));
  // The item line is compared with the PadRightBytes result for width 40 followed by a newline.
  EXPECT_TRUE(item.contains(qz::PadRightBytes(QStringLiteral("蚵仔煎 x2"), 40) + '\n'));
  EXPECT_EQ(controls(docs()[0]) + controls(docs()[1]), 0);  // no buzzer on the raw path

  param(QStringLiteral("KPESC_CUT"), QStringLiteral("Y"));
  w().setRecording(true);
  w().clearRecorded();
  ASSERT_TRUE(print(QStringLiteral("A6-1")));
  // KPESC_CUT=Y appends one more sequence after the closing bytes of the list.
  EXPECT_TRUE(passThroughBytes(docs()[0]).endsWith(QByteArray::fromHex("1B6401 1B6901")));
}

TEST_P(SlipTest, SortModesGroupTheList) {
  // Every sort mode's statement runs on this database kind.
  addOrder(QStringLiteral("A7-1"), 1, QStringLiteral("A7"), 2);
  addItems(QStringLiteral("A7-1"), kT1,
           {Item{QStringLiteral("水餃"), 1, 10}, Item{QStringLiteral("水餃"), 2, 10},
            Item{QStringLiteral("酸辣湯"), 1, 80, "P", "PK", "K1", {}, {}, {}, {}, {}, -1, 2}});
  for (const char* mode : {"Y", "II", "NAME", "G", "S", "T", "WREN", "ITEM"}) {
    param(QStringLiteral("KPSortByType"), QString::fromLatin1(mode));
    w().setRecording(true);
    w().clearRecorded();
    // Clearing KSMark before each mode lets every mode draw item serials again from a clean state.
    exec(QStringLiteral("UPDATE ORDERI SET KSMark = ''"));
    ASSERT_TRUE(print(QStringLiteral("A7-1"))) << mode;
    ASSERT_FALSE(docs().isEmpty()) << mode;
    const QStringList rows = tableRows(docs()[0]);
    // A substring test works here because none of S, T or ITEM occurs in this string.
    const bool grouped = QByteArray("Y II NAME G WREN").contains(mode);
    EXPECT_EQ(rows.contains(QStringLiteral("水餃|3")), grouped) << mode << rows.join(" / ").toStdString();
  }
  // Grouped item slips (WREN, ITEM): one slip for 水餃, its rows share the serial.
  EXPECT_EQ(docs().size(), 1 + 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT KSMark) FROM ORDERI WHERE ItemName = '水餃'")).toInt(), 1);
}

// Names with quotes are values to every kitchen statement: the banquet
// tables of the order remark, each list sort mode with its item serials
// (grouped ones written by name, type and price), each kitchen-list mode.
TEST_P(SlipTest, QuotedNamesGoThroughEveryKitchenStatement) {
  // chkPrintKPremark=Y prints the order remark. The two orders whose remark is 主:O'1 appear in it
  // after 桌數:3.
  reg(QStringLiteral("chkPrintKPremark"), QStringLiteral("Y"));
  const QString pid = QStringLiteral("O'1-1");
  addOrder(pid, 1, QStringLiteral("O'1"), 2, QStringLiteral("桌數:3"));
  addOrder(QStringLiteral("B'2-1"), 1, QStringLiteral("B'2"), 0, QStringLiteral("主:O'1"));
  addOrder(QStringLiteral("B3-1"), 2, QStringLiteral("B3"), 0, QStringLiteral("主:O'1"));
  // The name 水'餃 appears twice at price 12.5, so grouping by name, type and price merges the two
  // into quantity 3.
  addItems(pid, kT1, {Item{QStringLiteral("水'餃"), 1, 12.5}, Item{QStringLiteral("水'餃"), 2, 12.5}});
  for (const char* m : {"", "Y", "II", "NAME", "G", "S", "T", "WREN", "ITEM"}) {
    const QString mode = QString::fromLatin1(m);
    param(QStringLiteral("KPSortByType"), mode);
    w().setRecording(true);
    w().clearRecorded();
    exec(QStringLiteral("UPDATE ORDERI SET KSMark = ''"));
    ASSERT_TRUE(print(pid)) << mode.toStdString();
    ASSERT_FALSE(docs().isEmpty()) << mode.toStdString();
    EXPECT_TRUE(allText(docs()[0]).contains(QStringLiteral("[桌數:3/B'2/B3]"))) << mode.toStdString();
    const bool grouped = QStringList{QStringLiteral("Y"), QStringLiteral("II"), QStringLiteral("NAME"),
                                     QStringLiteral("G"), QStringLiteral("WREN")}
                             .contains(mode);
    EXPECT_EQ(tableRows(docs()[0]).contains(QStringLiteral("水'餃|3")), grouped)
        << mode.toStdString() << tableRows(docs()[0]).join(" / ").toStdString();
    // Every mode, including the empty one, writes an item serial back to each row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERI WHERE KSMark = ''")).toInt(), 0) << mode.toStdString();
  }
  for (const char* m : {"", "Y", "S", "T", "II", "NAME"}) {
    const QString mode = QString::fromLatin1(m);
    param(QStringLiteral("KPSortByType"), mode);
    // Each mode runs once with the posting time and once with an empty time.
    for (const QString& time : {kT1, QString()}) {
      w().clearRecorded();
      ASSERT_TRUE(w().Print_KList(pid, time, QStringLiteral("LIST"))) << mode.toStdString();
      ASSERT_FALSE(docs().isEmpty()) << mode.toStdString();
      EXPECT_TRUE(tableRows(docs().last()).join(QStringLiteral(" / ")).contains(QStringLiteral("水'餃")))
          << mode.toStdString() << " " << time.toStdString();
    }
  }
}

// Runs every SlipTest case once for each backend that allBackends lists, naming each run with
// backendName.
INSTANTIATE_TEST_SUITE_P(Db, SlipTest, qztest::allBackends(), qztest::backendName);

// Postings of one open order across midnight follow each other by date and
// time, not by the time of day; a return is no add-on posting.
TEST_P(SlipTest, AddOnPostingsAcrossMidnightAndReturns) {
  // PrintOrderAddNo=Y makes the kitchen list show the add-on round.
  param(QStringLiteral("PrintOrderAddNo"), QStringLiteral("Y"));
  addOrder(QStringLiteral("M1-1"), 1, QStringLiteral("M1"), 2);
  addItems(QStringLiteral("M1-1"), QStringLiteral("23:50:00"), {Item{QStringLiteral("宮保雞丁")}});
  // The posting at 00:10 follows the one at 23:50 as ListNo 2. The return at 00:20 reuses ListNo
  // 1, and 00:30 adds ListNo 3.
  addItems(QStringLiteral("M1-1"), QStringLiteral("00:10:00"), {Item{QStringLiteral("三杯雞")}}, 2);
  Item back{QStringLiteral("宮保雞丁"), -1};
  back.delMark = QStringLiteral("D");
  addItems(QStringLiteral("M1-1"), QStringLiteral("00:20:00"), {back}, 1);
  addItems(QStringLiteral("M1-1"), QStringLiteral("00:30:00"), {Item{QStringLiteral("炒高麗菜")}}, 3);

  const struct {
    const char* time;
    const char* title;  // of the port's list slip
    const char* round;  // getOrderAddNo
  } cases[] = {
      {"23:50:00", "熱炒出菜單-", ""},
      {"00:10:00", "熱炒加點單-", "1"},
      {"00:20:00", "熱炒出菜單-", ""},  // the return
      {"00:30:00", "熱炒加點單-", "2"},
  };
  for (const auto& c : cases) {
    const QString time = QString::fromLatin1(c.time);
    // A new OrderDb on the test context reads the round for each case.
    qz::OrderDb odb(kt::ctx());
    EXPECT_EQ(qz::getOrderAddNo(odb, QStringLiteral("M1-1"), time), QString::fromLatin1(c.round)) << c.time;
    w().clearRecorded();
    ASSERT_TRUE(w().PrintKPort(QStringLiteral("M1-1"), time, QStringLiteral("PK"), QStringLiteral("KITCHEN"),
                               QStringLiteral("Y"), QStringLiteral("N"), false))
        << c.time;
    ASSERT_FALSE(docs().isEmpty()) << c.time;
    EXPECT_TRUE(allText(docs()[0]).contains(QString::fromUtf8(c.title))) << c.time << "\n"
                                                                         << allText(docs()[0]).toStdString();
    w().clearRecorded();
    ASSERT_TRUE(w().Print_KList(QStringLiteral("M1-1"), time, QStringLiteral("LIST"))) << c.time;
    const QString list = allText(docs().last());
    // An empty round means this posting is a first order or a return, and then the list must not
    // mention 加點 at all.
    if (*c.round)
      EXPECT_TRUE(list.contains(QStringLiteral("加點:M1-1 +") + QString::fromLatin1(c.round))) << list.toStdString();
    else EXPECT_FALSE(list.contains(QStringLiteral("加點"))) << c.time << "\n" << list.toStdString();
  }
}
