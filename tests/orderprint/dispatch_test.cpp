// The order-print window on a store database: which procedure each printer
// setting reaches (order slip, pack slips, to-go slip, port kitchen slips),
// the slip numbers, the copies, and what wrong settings leave in the logs.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>

#include "core/logs.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "data/roundnumbers.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "kitchen/kitchendispatch.h"
#include "orderprint/orderprint.h"
#include "orderprint/tm88ii.h"
#include "orders/orderdb.h"
#include "orders/ordermodel.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "platform/settingsstore.h"
#include "platform/print/escposdecode.h"
#include "printtest.h"
#include "slipshots.h"
#include "support/storedb.h"
#include "util/cp950.h"
#include "util/text.h"

using namespace qz;

namespace {

// One order line for addItems. Brace initializers fill the fields in declaration order, so {name,
// qty, price, "P", "PK", servType, kpMark} sets ServType in the sixth place and KPMark in the
// seventh. Defaults are qty 1, price 100, item type "P" and kitchen port "PK".
struct Item {
  QString name;
  double qty = 1;
  double price = 100;
  QString type = QStringLiteral("P");
  QString kport = QStringLiteral("PK");
  QString servType;
  QString kpMark;
};

// Runs every test once per database backend given by the suite's parameter. Each run builds its
// own store, printers, slip window and slip steps in SetUp.
class OrderPrintTest : public ::testing::TestWithParam<qztest::Backend> {
 protected:
  // Runs once before the suite's first test, because the drawn slips need the GUI application
  // object to exist.
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    // An ASSERT failing in SetUp ends the test before any step touches a store that did not open.
    store_ = std::make_unique<qztest::TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << store_->error().toStdString();
    qz::DataContext& cx = ctx();
    odb_ = std::make_unique<OrderDb>(cx);
    // Each named printer writes to a file under the store root's out directory, named after the
    // printer. Printed jobs therefore land on disk instead of a device.
    PrinterRegistry reg;
    for (const char* n : {"CPrinter", "PACK", "AREA2"}) {
      PrinterInfo p;
      p.name = QString::fromLatin1(n);
      p.device =
          DeviceUri::parse(QStringLiteral("file:") + store_->root() + QStringLiteral("/out/") + p.name, cx.paths);
      reg.add(p);
    }
    // LPT1 is registered as a port through setPort, not as a named printer. Port output is looked
    // up this way, so a port left out of the registry, such as COM3 later, cannot be used.
    PrinterInfo lpt;
    lpt.name = QStringLiteral("LPT1");
    lpt.device = DeviceUri::parse(QStringLiteral("file:") + store_->root() + QStringLiteral("/out/LPT1"), cx.paths);
    reg.setPort(QStringLiteral("LPT1"), lpt);
    // Sets up the print system on this registry, with its spool directory under the store root.
    // TearDown drains it before the store goes away.
    cx.print.initWith(reg, store_->root() + QStringLiteral("/spool"));
    StartValues& v = cx.startValues;
    // Start values are reset to defaults first, so only the operating date, its text form and the
    // slip remark set below differ from a default start.
    v = StartValues();
    v.opDate = QStringLiteral("2024/05/01");
    v.opDateText = QStringLiteral("20240501");
    v.slipRemark = QStringLiteral("謝謝光臨");
    // Recording keeps every job's printer, document name, drawn document and raw port bytes in
    // recorded(). The tests read jobs and slip contents from there.
    w_ = std::make_shared<TM88II>(orderPrintEnv(*odb_));
    w_->setRecording(true);
    // Wires the after-order and after-return steps to w_. Tests then drive printing through steps_
    // as the order flow would.
    installOrderSlipSteps(steps_, w_);
    // Default printer keys: order and to-go slips go to CPrinter and pack slips to PACK. Expected
    // job strings such as "CPrinter …" rely on these.
    kp("OPrinter", "CPrinter");
    kp("PackPrinter", "PACK");
    kp("ToGoPrinter", "CPrinter");
  }
  void TearDown() override {
    // Pending print jobs are drained while the store, which holds the spool directory, still
    // exists. The objects built on the store's context are then released before the store itself.
    if (store_) ctx().print.drainPrinting();
    steps_ = OrderSlipSteps();
    w_.reset();
    odb_.reset();
    store_.reset();
  }
  qz::DataContext& ctx() { return store_->ctx(); }
  // Writes a key under section QZ3, group KP of the settings store. These are the printer-type and
  // option keys the slip code reads, such as PrintOrder, PrintPack and chkPrintOrderTotal.
  void kp(const QString& key, const QString& value) {
    ctx().settings.set(QStringLiteral("QZ3"), QStringLiteral("KP"), key, value);
  }
  // A failed statement is recorded as a non-fatal failure with its SQL and message. The test keeps
  // running, and the result is also returned.
  bool exec(const QString& sql) {
    const qz::Status st = ctx().storeDb.exec(sql);
    if (!st) ADD_FAILURE() << sql.toStdString() << ": " << st.message().toStdString();
    return st.ok();
  }
  // Builds OrderPID as table, dash and sequence. For example, "A5" with seq 1 gives "A5-1", which
  // is what job() uses. FileDate takes the backend's server-now expression.
  void addOrder(const QString& tbl, qint64 area, qint64 tblNo, qint64 seq = 1) {
    exec(QStringLiteral("INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
                        "CheckNo, BillTime, CustTotal, ServID, UserID, Remark, POSID, StoreID, FileDate) VALUES (NULL, "
                        "%1, '2024-05-01', %2, %3, %4, %5, 0, '', '', 2, 'W01', '0001', '', 'P01', '', %6)")
             .arg(QuotStr(tbl + QLatin1Char('-') + QString::number(seq)), QString::number(area), QString::number(tblNo),
                  QuotStr(tbl), QString::number(seq), ctx().dialect.serverNow));
  }
  // ListNo counts 1, 2, … within one call, and Amt is qty × price, so 2 × 150 gives 300. TblName
  // is the part of the PID before the first dash, so "外帶-17" gives "外帶". The first arg call fills
  // %1–%9, and the second fills %10–%13. Every line gets department K1 in RefKPType.
  void addItems(const QString& pid, const QString& time, const QList<Item>& items) {
    int n = 1;
    for (const Item& i : items)
      exec(
          QStringLiteral("INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
                         "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, "
                         "Remark, ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, FileDate) "
                         "VALUES (NULL, %1, '2024-05-01', %2, %3, 1, 1, %4, %5, %6, %7, %8, %9, '1', '', %10, 'P01', "
                         "'', %11, '', 'C1', '0001', '', 'K1', %12, '', '', %13)")
              .arg(QuotStr(pid), QuotStr(time), QuotStr(pid.section('-', 0, 0)), QString::number(n++), QuotStr(i.name),
                   QuotStr(i.type), sqlNumber(i.price), sqlNumber(i.qty), sqlNumber(i.qty * i.price))
              .arg(QuotStr(i.kport), QuotStr(i.kpMark), QuotStr(i.servType), ctx().dialect.serverNow));
  }
  // Always targets sequence 1 at time 12:30:05, matching the rows from addOrder's default seq and
  // the addItems calls. tblType is the key the area-printer table is searched by.
  OrderPrintJob job(const QString& tbl, qint64 area, qint64 tblNo, const QString& tblType = QString()) {
    OrderPrintJob j;
    j.orderPID = tbl + QStringLiteral("-1");
    j.orderTime = QStringLiteral("12:30:05");
    j.tblName = tbl;
    j.tblSeq = 1;
    j.areaNo = area;
    j.tblNo = tblNo;
    j.tblType = tblType;
    return j;
  }
  // "printer docName" of every job, in order.
  QStringList jobs() const {
    QStringList out;
    // One entry per recorded job, joined as "printer docName", in print order.
    for (const TM88II::Recorded& r : w_->recorded()) out << r.printer + QLatin1Char(' ') + r.docName;
    return out;
  }
  std::unique_ptr<qztest::TestStoreDb> store_;
  std::unique_ptr<OrderDb> odb_;
  std::shared_ptr<TM88II> w_;
  OrderSlipSteps steps_;
};

// Each printed order slip draws the next slip number, including slips whose document name does not
// show it. Cases 1, 2, 3, 6 and 7 print, so TM-88S1 shows 0002 and AREA2 shows 0005. The lowercase
// "tm-88ii" still reaches the TM-88II path. "EPSONTM" and an empty type print nothing.
TEST_P(OrderPrintTest, OrderSlipByPrinterTypeAndAreaPrinter) {
  addOrder(QStringLiteral("A5"), 3, 12);
  addItems(QStringLiteral("A5-1"), QStringLiteral("12:30:05"), {{QStringLiteral("牛肉麵"), 2, 150}});
  struct Case {
    QString type;
    QString areaPrinter;  // with the area flag "Y": the category's order printer
    QString job;          // the one job expected ("" none)
    QString logged;
  } cases[] = {
      {"tm-88ii", "", "CPrinter 點菜單 A5-1", ""},
      {"TM-88S1", "", "CPrinter 點菜單 A5-1 點單號 - 0002", ""},
      {"LPT1", "", "LPT1 點單 A5-1", ""},
      {"EPSONTM", "", "", "點單印表機型式設定錯誤:EPSONTM"},
      {"", "", "", ""},
      {"TM-88II", "NOSUCH", "CPrinter 點菜單 A5-1", ""},
      {"TM-88II", "AREA2", "AREA2 點菜單 A5-1 點單號 - 0005", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.toStdString() + "/" + c.areaPrinter.toStdString());
    kp(QStringLiteral("PrintOrder"), c.type);
    StartValues& v = ctx().startValues;
    // The area flag is "Y" only when the case names an area printer. The entry is keyed "VIP", the
    // table type the job below carries.
    v.areaPrinterFlag = c.areaPrinter.isEmpty() ? QStringLiteral("N") : QStringLiteral("Y");
    v.areaPrinters = {{QStringLiteral("VIP"), c.areaPrinter, QString(), QString(), QString()}};
    w_->clearRecorded();
    steps_.afterOrder(job(QStringLiteral("A5"), 3, 12, QStringLiteral("VIP")));
    // Expects exactly one job when the case names one, and none otherwise.
    EXPECT_EQ(jobs(), c.job.isEmpty() ? QStringList() : QStringList{c.job});
    // The activity log keeps lines from earlier cases, so the check is for containment only.
    if (!c.logged.isEmpty()) { EXPECT_TRUE(store_->activityLog().contains(c.logged)); }
    // The unregistered area printer NOSUCH falls back to CPrinter. It also leaves a row in the log
    // grid.
    if (c.areaPrinter == QLatin1String("NOSUCH")) {
      // The log grid, under the handler's title.
      bool found = false;
      // Scans every grid row and keeps found true once any row matches.
      for (const GridRow& r : ctx().logs.gridRows())
        found =
            found || (r.category == QLatin1String("MsgOrdreB") && r.message == QStringLiteral("印表機未安裝:NOSUCH"));
      EXPECT_TRUE(found);
    }
  }
  // The port slip: double-size table line, the 4-line feed and the cut.
  kp(QStringLiteral("PrintOrder"), QStringLiteral("LPT1"));
  // Area flag off and no table type, so the slip goes to the port chosen by PrintOrder.
  ctx().startValues.areaPrinterFlag = QStringLiteral("N");
  w_->clearRecorded();
  steps_.afterOrder(job(QStringLiteral("A5"), 3, 12));
  ASSERT_EQ(w_->recorded().size(), 1);
  const QByteArray raw = w_->recorded().first().raw;
  // Port output is CP950 bytes, so the expected text is encoded before it is searched for in the
  // raw job.
  EXPECT_TRUE(raw.contains(toCp950(QStringLiteral("點單> A5 - 1"))));
  EXPECT_TRUE(raw.endsWith(QByteArray::fromHex("1B64041B6901")));
}

// A6 has one dine-in line and one line whose ServType marks it as take-out. A7 has only a dine-in
// line. With printPackCopy "Y", each pack slip prints twice.
TEST_P(OrderPrintTest, PackSlipsWithTheCopyRule) {
  addOrder(QStringLiteral("A6"), 3, 12);
  addItems(
      QStringLiteral("A6-1"), QStringLiteral("12:30:05"),
      {{QStringLiteral("牛肉麵"), 1, 150}, {QStringLiteral("排骨便當"), 2, 100, "P", "PK", QStringLiteral("外帶")}});
  addOrder(QStringLiteral("A7"), 3, 13);
  addItems(QStringLiteral("A7-1"), QStringLiteral("12:30:05"), {{QStringLiteral("牛肉麵"), 1, 150}});
  ctx().startValues.printPackCopy = QStringLiteral("Y");
  for (const QString& type : {QStringLiteral("EPSONTM"), QStringLiteral("LPT1")}) {
    kp(QStringLiteral("PrintPack"), type);
    w_->clearRecorded();
    steps_.afterOrder(job(QStringLiteral("A6"), 3, 12));
    // An EPSONTM pack slip goes to the printer named by PackPrinter (PACK). An LPT1 slip goes to
    // the port, whose recorded printer is LPT1.
    const QString printer = type == QLatin1String("LPT1") ? type : QStringLiteral("PACK");
    EXPECT_EQ(jobs(), QStringList(2, printer + QStringLiteral(" 打包單 A6-1")));
    // Only the take-out line of a dine-in table is packed.
    const TM88II::Recorded& r = w_->recorded().first();
    // A port job has raw bytes and is decoded from CP950. A drawn job has no raw bytes, and its
    // texts and table rows are searched instead.
    const QString text = r.raw.isEmpty() ? ot::allText(r.doc) + ot::rows(r.doc).join('\n') : fromCp950(r.raw);
    EXPECT_TRUE(text.contains(QStringLiteral("排骨便當")));
    EXPECT_FALSE(text.contains(QStringLiteral("牛肉麵")));
    // A dine-in posting without take-out lines packs nothing.
    w_->clearRecorded();
    steps_.afterOrder(job(QStringLiteral("A7"), 3, 13));
    EXPECT_TRUE(jobs().isEmpty());
  }
  // "EPSON" is not an accepted pack type. The check here is only for the activity line it leaves.
  kp(QStringLiteral("PrintPack"), QStringLiteral("EPSON"));
  steps_.afterOrder(job(QStringLiteral("A6"), 3, 12));
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("打包單印表機型式設定錯誤:EPSON")));
}

// The return posts a −1 quantity on table 0 of area 95 with sequence 17. With PrintOrderCopy "Y",
// the order slip prints twice, and both prints show 0001, so the copy draws no new number. The
// to-go slip comes before them and the pack slip after.
TEST_P(OrderPrintTest, ReturnOnTableZeroPrintsToGoFirstAndTheCopy) {
  addOrder(QStringLiteral("外帶"), 95, 0, 17);
  addItems(QStringLiteral("外帶-17"), QStringLiteral("12:40:00"), {{QStringLiteral("排骨便當"), -1, 100}});
  ASSERT_TRUE(SetParamValue(ctx(), QStringLiteral("PrintOrderCopy"), QStringLiteral("Y")));
  kp(QStringLiteral("PrintTOGO"), QStringLiteral("EPSONTM"));
  kp(QStringLiteral("PrintOrder"), QStringLiteral("TM-88S1"));
  kp(QStringLiteral("PrintPack"), QStringLiteral("EPSONTM"));
  steps_.afterReturn(QStringLiteral("外帶-17"), QStringLiteral("12:40:00"), 95, 0, QStringLiteral("外帶"), 17);
  EXPECT_EQ(jobs(), (QStringList{"CPrinter 號碼單 外帶-17", "CPrinter 點菜單 外帶-17 點單號 - 0001",
                                 "CPrinter 點菜單 外帶-17 點單號 - 0001", "PACK 打包單 外帶-17"}));
  // The to-go slip by port.
  kp(QStringLiteral("PrintTOGO"), QStringLiteral("LPT1"));
  kp(QStringLiteral("PrintOrder"), QString());
  kp(QStringLiteral("PrintPack"), QString());
  w_->clearRecorded();
  steps_.afterReturn(QStringLiteral("外帶-17"), QStringLiteral("12:40:00"), 95, 0, QStringLiteral("外帶"), 17);
  ASSERT_EQ(w_->recorded().size(), 1);
  EXPECT_TRUE(w_->recorded().first().raw.contains(toCp950(QStringLiteral("        序號: 17"))));
  // The port to-go slip ends with a different trailing byte sequence from the port order slip
  // checked in the first test.
  EXPECT_TRUE(w_->recorded().first().raw.endsWith(QByteArray::fromHex("1B64051B6901")));
}

// B1 has one line on port PK and one on PB. B2's only line already carries KPMark "0012".
TEST_P(OrderPrintTest, PortKitchenSlipsNumberAndReprint) {
  addOrder(QStringLiteral("B1"), 3, 20);
  addItems(QStringLiteral("B1-1"), QStringLiteral("12:30:05"),
           {{QStringLiteral("炒飯"), 1, 80}, {QStringLiteral("紅茶"), 1, 30, "P", "PB"}});
  addOrder(QStringLiteral("B2"), 3, 21);
  addItems(QStringLiteral("B2-1"), QStringLiteral("12:30:05"),
           {{QStringLiteral("炒麵"), 1, 80, "P", "PK", "", "0012"}});
  qint64 n = -1;
  // Prints port PK's lines of B1-1 to LPT1. The out-parameter n receives the slip number drawn, 1
  // here.
  ASSERT_TRUE(steps_.lptKPort(QStringLiteral("B1-1"), QStringLiteral("12:30:05"), QStringLiteral("PK"),
                              QStringLiteral("LPT1"), QStringLiteral("Y"), QStringLiteral("Y"), &n));
  EXPECT_EQ(n, 1);
  // With an existing KPMark, the number comes from that mark (0012 gives 12), and the slip is
  // headed as a reprint. The empty sixth argument leaves out the per-item slips.
  ASSERT_TRUE(steps_.lptKPort(QStringLiteral("B2-1"), QStringLiteral("12:30:05"), QStringLiteral("PK"),
                              QStringLiteral("LPT1"), QStringLiteral("Y"), QString(), &n));
  EXPECT_EQ(n, 12);
  ASSERT_EQ(w_->recorded().size(), 2);
  const QString first = fromCp950(w_->recorded()[0].raw), second = fromCp950(w_->recorded()[1].raw);
  EXPECT_TRUE(first.contains(QStringLiteral(" <<PK出菜單-0001>>")));
  EXPECT_TRUE(first.contains(QStringLiteral(" 出菜單號:PK出菜單-0001 第1項")));
  EXPECT_FALSE(first.contains(QStringLiteral("紅茶")));  // port PB's line
  EXPECT_TRUE(second.contains(QStringLiteral(" <<PK補印單-0012>>")));
  EXPECT_FALSE(second.contains(QStringLiteral("出菜單號")));  // no item slips asked for
  // A port the registry does not map.
  EXPECT_FALSE(steps_.lptKPort(QStringLiteral("B1-1"), QStringLiteral("12:30:05"), QStringLiteral("PK"),
                               QStringLiteral("COM3"), QStringLiteral("Y"), QStringLiteral("Y"), &n));
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("連接埠無法使用:COM3")));
}

// A copy printed before any numbered slip shows no slip number. After one normal print draws 0001,
// the copy shows that same 0001.
TEST_P(OrderPrintTest, CopyBeforeAnyNumberedSlipIsEmpty) {
  addOrder(QStringLiteral("C1"), 3, 30);
  addItems(QStringLiteral("C1-1"), QStringLiteral("12:30:05"), {{QStringLiteral("滷肉飯"), 1, 50}});
  ASSERT_TRUE(w_->PrintOrderS1(QStringLiteral("C1-1"), QStringLiteral("12:30:05"), false, QStringLiteral("Y")));
  EXPECT_FALSE(ot::allText(w_->recorded().last().doc).contains(QStringLiteral("點單號")));
  ASSERT_TRUE(w_->PrintOrderS1(QStringLiteral("C1-1"), QStringLiteral("12:30:05")));
  ASSERT_TRUE(w_->PrintOrderS1(QStringLiteral("C1-1"), QStringLiteral("12:30:05"), false, QStringLiteral("Y")));
  EXPECT_TRUE(ot::allText(w_->recorded().last().doc).contains(QStringLiteral("點單號 - 0001")));
  // Not installed: one activity line, nothing printed.
  kp(QStringLiteral("OPrinter"), QStringLiteral("cprinter"));
  w_->clearRecorded();
  EXPECT_FALSE(w_->PrintOrderS1(QStringLiteral("C1-1"), QStringLiteral("12:30:05")));
  EXPECT_TRUE(w_->recorded().isEmpty());
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("沒有安裝印表機:cprinter")));
}

// With the time mark hidden, numbering that yields 123 prints "O23" on the drawn slip and "ON23"
// on the port slip. When numbering fails, both show 00 even though n was set to 123.
TEST_P(OrderPrintTest, SlipNumbersHiddenTimeMarkAndFailedNumbering) {
  addOrder(QStringLiteral("D1"), 3, 40);
  addItems(QStringLiteral("D1-1"), QStringLiteral("12:30:05"), {{QStringLiteral("滷肉飯"), 1, 50}});
  ctx().startValues.hideTimeMark = QStringLiteral("Y");
  struct Case {
    bool numbered;  // false: numbering fails
    QString s1, port;
  } cases[] = {{true, "點單號 - O23", "點單> D1 ON23"}, {false, "點單號 - O00", "點單> D1 ON00"}};
  for (const Case& c : cases) {
    OrderPrintEnv env = orderPrintEnv(*odb_);
    // The lambda captures the loop's case by reference. It is used only by the window built in
    // this iteration.
    env.nextNo = [&](const QString&, const QString&, qint64& n) {
      n = 123;
      return c.numbered;
    };
    // A window separate from w_, so the overridden numbering applies only here.
    TM88II w(env);
    w.setRecording(true);
    ASSERT_TRUE(w.PrintOrderS1(QStringLiteral("D1-1"), QStringLiteral("12:30:05")));
    ASSERT_TRUE(w.TM_LPTorder(QStringLiteral("D1-1"), QStringLiteral("12:30:05"), QStringLiteral("LPT1")));
    ASSERT_EQ(w.recorded().size(), 2);
    EXPECT_TRUE(ot::allText(w.recorded()[0].doc).contains(c.s1)) << ot::allText(w.recorded()[0].doc).toStdString();
    EXPECT_TRUE(w.recorded()[1].raw.contains(toCp950(c.port)));
  }
  // The failure went to the application log with the number basis.
  QSqlQuery q = ctx().storeDb.newQuery();
  // Only the failing case logs a numbering failure, once for each of its two prints, which gives 2
  // rows.
  ASSERT_TRUE(ctx().storeDb.query(q, QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = 'GetNextXXNo'")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
}

TEST_P(OrderPrintTest, LoyaltyTagPrintsBeforeTheOrderSlip) {
  addOrder(QStringLiteral("E1"), 3, 50);
  addItems(QStringLiteral("E1-1"), QStringLiteral("12:30:05"), {{QStringLiteral("牛肉麵"), 1, 150}});
  // All three TagFans parameters get a value. Load() is then called so the window reads them
  // before printing.
  for (const char* id : {"TagFansStoreID", "TagFansStationID", "TagFansNoteID"})
    ASSERT_TRUE(SetParamValue(ctx(), QString::fromLatin1(id), QStringLiteral("X1")));
  w_->Load();
  ASSERT_TRUE(w_->PrintOrderS1(QStringLiteral("E1-1"), QStringLiteral("12:30:05")));
  // The tag job goes to the same printer just before the order slip.
  EXPECT_EQ(jobs(), (QStringList{"CPrinter TagFans E1-1", "CPrinter 點菜單 E1-1 點單號 - 0001"}));
  // The tag is decoded from its raw bytes, and the table's PID must appear as the nickName in its
  // one QR code.
  const EscPosDecoded tag = DecodeEscPos(w_->recorded().first().raw, EscPosDecodeOptions{576, false});
  ASSERT_EQ(tag.qrCodes.size(), 1);
  EXPECT_TRUE(tag.qrCodes[0].contains("nickName=E1-1"));
}

// The port order slip with grouped rows: a line with an add-on prints as one
// row with the add-on's amount, and the subtotal is the sum of the rows.
TEST_P(OrderPrintTest, PortOrderSubtotalIsTheSumOfItsRows) {
  // The A1-type add-on follows 叉燒飯. Grouped, 叉燒飯 prints one row of 180 + 10 = 190, and the
  // subtotal is 220 + 190 + 180 = 590.
  addOrder(QStringLiteral("A8"), 3, 14);
  addItems(QStringLiteral("A8-1"), QStringLiteral("12:30:05"),
           {{QStringLiteral("牛肉麵"), 1, 220},
            {QStringLiteral("叉燒飯"), 1, 180},
            {QStringLiteral("加蛋"), 1, 10, QStringLiteral("A1")},
            {QStringLiteral("排骨飯"), 1, 180}});
  kp(QStringLiteral("PrintOrder"), QStringLiteral("LPT1"));
  kp(QStringLiteral("ChkOrderSort"), QStringLiteral("Y"));
  kp(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("Y"));
  kp(QStringLiteral("chkPrintOrderSVC"), QStringLiteral("Y"));
  steps_.afterOrder(job(QStringLiteral("A8"), 3, 14));
  ASSERT_EQ(w_->recorded().size(), 1);
  const EscPosDecoded dec = DecodeEscPos(w_->recorded().first().raw);
  const QStringList l = dec.lines;
  const QString merged =
      PadRightB(QStringLiteral(" 叉燒飯  x 1"), 30) + QLatin1Char(' ') + PadLeftB(QStringLiteral("190"), 7);
  EXPECT_TRUE(l.contains(merged)) << l.join('\n').toStdString();
  EXPECT_TRUE(l.contains(QStringLiteral("  -> 加蛋(10)")));
  EXPECT_TRUE(l.contains(QStringLiteral("    小計: 590元")));
  EXPECT_TRUE(l.contains(QStringLiteral("  總消費: 590元")));
  // Saves a picture of the decoded paper for the slip snapshots.
  ot::shot(dec.paper(), QStringLiteral("port-order-add-on-subtotal"));
}

// A print setting edited by hand in the settings file while the service runs
// is used at the next print: the order slip's totals appear once
// chkPrintOrderTotal is switched on in the file, with no restart.
TEST_P(OrderPrintTest, HandEditedPrintSettingIsUsedAtTheNextPrint) {
  addOrder(QStringLiteral("A9"), 3, 15);
  addItems(QStringLiteral("A9-1"), QStringLiteral("12:30:05"), {{QStringLiteral("牛肉麵"), 2, 150}});
  kp(QStringLiteral("PrintOrder"), QStringLiteral("LPT1"));
  kp(QStringLiteral("chkPrintOrderTotal"), QStringLiteral("N"));
  // Prints the A9 order slip afresh and returns its decoded lines. It also expects exactly one job
  // each time.
  auto printed = [&] {
    w_->clearRecorded();
    steps_.afterOrder(job(QStringLiteral("A9"), 3, 15));
    EXPECT_EQ(w_->recorded().size(), 1);
    return w_->recorded().isEmpty() ? QString() : DecodeEscPos(w_->recorded().first().raw).lines.join('\n');
  };
  EXPECT_FALSE(printed().contains(QStringLiteral("小計:")));
  // Edited as an operator would, outside the program; the size stays the same.
  const QString file = ctx().settings.file();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  ASSERT_TRUE(text.contains("chkPrintOrderTotal=N"));
  text.replace("chkPrintOrderTotal=N", "chkPrintOrderTotal=Y");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  // The size is unchanged, so the modification time is moved five seconds later to mark the file
  // as changed.
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  f.close();
  // The next print reads the new value, and 2 × 150 gives a subtotal of 300.
  EXPECT_TRUE(printed().contains(QStringLiteral("小計:300元")));
}

// The port pack slip sums the portions per kitchen department, as the drawn one does.
TEST_P(OrderPrintTest, PortPackSlipSumsPortionsByDepartment) {
  // Two 排骨便當 and one 雞腿便當 make 3 portions. The two A1-type 滷蛋 are not counted, so the department
  // line reads 3.
  addOrder(QStringLiteral("外帶"), 95, 0);
  addItems(QStringLiteral("外帶-1"), QStringLiteral("12:30:05"),
           {{QStringLiteral("排骨便當"), 2, 100},
            {QStringLiteral("雞腿便當"), 1, 120},
            {QStringLiteral("滷蛋"), 2, 10, "A1"}});
  // The lines' department K1 is "熱炒" in the store's codes.
  ASSERT_TRUE(SetParamValue(ctx(), QStringLiteral("PackSumKPTYPE"), QStringLiteral("Y")));
  kp(QStringLiteral("PrintPack"), QStringLiteral("LPT1"));
  steps_.afterOrder(job(QStringLiteral("外帶"), 95, 0));
  ASSERT_EQ(w_->recorded().size(), 1);
  const EscPosDecoded dec = DecodeEscPos(w_->recorded().first().raw);
  EXPECT_TRUE(dec.lines.contains(QStringLiteral("  熱炒 : 3份"))) << dec.lines.join('\n').toStdString();
  ot::shot(dec.paper(), QStringLiteral("port-pack-departments"));
}

// The 58 mm slip reads the lines as the drawn slip does (grouped with
// ChkOrderSort) and prints the order remarks.
TEST_P(OrderPrintTest, Order58mmGroupsLinesAndPrintsRemarks) {
  addOrder(QStringLiteral("F1"), 3, 60);
  // Two separate single 滷肉飯 lines should group into one row of x2, leaving no x1 row.
  addItems(QStringLiteral("F1-1"), QStringLiteral("12:30:05"),
           {{QStringLiteral("滷肉飯"), 1, 50}, {QStringLiteral("滷肉飯"), 1, 50}, {QStringLiteral("貢丸湯"), 1, 40}});
  // An OrderRemark code row whose description is printed at the slip's end.
  exec(QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('OrderRemark', '01', '請核對餐點')"));
  kp(QStringLiteral("PrintOrder"), QStringLiteral("TM-88S1"));
  kp(QStringLiteral("chkPrintCheck58"), QStringLiteral("Y"));
  kp(QStringLiteral("ChkOrderSort"), QStringLiteral("Y"));
  steps_.afterOrder(job(QStringLiteral("F1"), 3, 60));
  ASSERT_EQ(w_->recorded().size(), 1);
  // Decoded with the narrower width and the second option set, to suit the 58 mm slip.
  const EscPosDecoded dec = DecodeEscPos(w_->recorded().first().raw, EscPosDecodeOptions{384, true});
  const QString all = dec.lines.join('\n');
  EXPECT_TRUE(all.contains(QStringLiteral(" 滷肉飯 x2"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral(" 滷肉飯 x1")));
  EXPECT_TRUE(dec.lines.contains(QStringLiteral("    請核對餐點")));
  ot::shot(dec.paper(), QStringLiteral("order-58mm-grouped"));
}

// A parameter row that is there with an empty value is a setting, not a
// missing one: an empty SlipRemark prints no footer (not the corporation
// name), an empty PrintOrderCopyTo is a printer that is not installed.
TEST_P(OrderPrintTest, EmptyParameterRowsAreSettings) {
  // With the SlipRemark row deleted, the footer falls back to the corporation name. An existing
  // row with an empty value prints neither.
  addOrder(QStringLiteral("G1"), 3, 70);
  addItems(QStringLiteral("G1-1"), QStringLiteral("12:30:05"), {{QStringLiteral("滷肉飯"), 1, 50}});
  ctx().globals.corpName = QStringLiteral("好味企業");
  kp(QStringLiteral("PrintOrder"), QStringLiteral("TM-88S1"));
  exec(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = 'SlipRemark'"));
  steps_.afterOrder(job(QStringLiteral("G1"), 3, 70));
  // Nothing is cleared between prints, so the counts grow from 1 to 2.
  ASSERT_EQ(w_->recorded().size(), 1);
  EXPECT_TRUE(ot::allText(w_->recorded().last().doc).contains(QStringLiteral("好味企業")));  // no row
  ASSERT_TRUE(SetParamValue(ctx(), QStringLiteral("SlipRemark"), QString()));
  steps_.afterOrder(job(QStringLiteral("G1"), 3, 70));
  ASSERT_EQ(w_->recorded().size(), 2);
  EXPECT_FALSE(ot::allText(w_->recorded().last().doc).contains(QStringLiteral("好味企業")));

  // An empty CopyTo is treated as a wrong printer setting. The copy is still printed, on the order
  // printer CPrinter.
  ASSERT_TRUE(SetParamValue(ctx(), QStringLiteral("PrintOrderCopyTo"), QString()));
  ASSERT_TRUE(w_->PrintOrderS1(QStringLiteral("G1-1"), QStringLiteral("12:30:05"), false, QStringLiteral("Y")));
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("CopyTo印表機設定錯誤")));
  EXPECT_EQ(w_->recorded().last().printer, QStringLiteral("CPrinter"));
}

// The advance-order copy names the store even without a customer name.
TEST_P(OrderPrintTest, AdvanceOrderCopyNamesTheStore) {
  // Advance order P0001 with one line of two items at 300.
  exec(QStringLiteral("INSERT INTO PO_H (OrderNo, CustName, Amt, PayedAmt) VALUES ('P0001', '王小明', 850, 100)"));
  exec(QStringLiteral("INSERT INTO PO_I (OrderNo, ItemName, Price, Qty) VALUES ('P0001', '蘿蔔糕', 300, 2)"));
  ctx().globals.custName.clear();
  ctx().globals.corpName = QStringLiteral("好味企業");
  // A surface bound to CPrinter through the test's print system. PrintOrder_TM draws the named
  // copy on it.
  PrintSurface vsp(&ctx().print);
  ASSERT_TRUE(vsp.setPrinter(QStringLiteral("CPrinter")));
  ASSERT_TRUE(PrintOrder_TM(*w_, vsp, QStringLiteral("P0001"), QStringLiteral("會計聯")));
  ASSERT_EQ(w_->recorded().size(), 1);
  const SurfaceDocument& doc = w_->recorded().first().doc;
  // With the customer name cleared, the first text on the copy is the corporation name.
  EXPECT_EQ(ot::texts(doc).value(0), QStringLiteral("好味企業"));
  // Table rows read as name|price|qty.
  EXPECT_TRUE(ot::rows(doc).contains(QStringLiteral("蘿蔔糕|300|2"))) << ot::rows(doc).join('\n').toStdString();
  ot::shot(ot::printed(doc), QStringLiteral("advance-order-copy"));
}

// A round printed again (from the print outbox) shows the order-slip number
// it drew the first time, marked as a reprint, and draws no new one; the
// advance-order copies get a reprint line.
TEST_P(OrderPrintTest, RoundPrintedAgainKeepsItsNumbersMarked) {
  addOrder(QStringLiteral("A6"), 3, 12);
  addItems(QStringLiteral("A6-1"), QStringLiteral("12:30:05"), {{QStringLiteral("牛肉麵"), 1, 150}});
  kp(QStringLiteral("PrintOrder"), QStringLiteral("TM-88II"));
  // record() stores the numbers a round draws, text() returns them, and replay() makes the next
  // round a reprint of those numbers. end() closes each of these phases.
  RoundNumbers& numbers = ctx().roundNumbers;
  auto slipNo = [&] {
    EXPECT_EQ(w_->recorded().size(), 1);
    return w_->recorded().isEmpty() ? QString() : ot::allText(w_->recorded().first().doc);
  };
  numbers.record();
  steps_.afterOrder(job(QStringLiteral("A6"), 3, 12));
  const QString stored = numbers.text();
  numbers.end();
  // The first round drew order number 1, stored as "O=1".
  EXPECT_EQ(stored, QStringLiteral("O=1"));
  EXPECT_TRUE(slipNo().contains(QStringLiteral("點菜單號 - 0001"))) << slipNo().toStdString();

  // Replaying "O=1" shows 0001 again marked as a reprint. Replaying an empty string draws a new
  // number, 0002, still marked as a reprint. A normal print afterwards continues at 0003.
  struct Case {
    QString stored;  // the row's numbers
    QString shown;
  } cases[] = {
      {stored, QStringLiteral("點菜單號 - 補印單-0001")},
      {QString(), QStringLiteral("點菜單號 - 補印單-0002")},  // a row stored without its numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    w_->clearRecorded();
    numbers.replay(c.stored);
    steps_.afterOrder(job(QStringLiteral("A6"), 3, 12));
    numbers.end();
    EXPECT_TRUE(slipNo().contains(c.shown)) << slipNo().toStdString();
  }
  // Numbering goes on from there.
  w_->clearRecorded();
  steps_.afterOrder(job(QStringLiteral("A6"), 3, 12));
  EXPECT_TRUE(slipNo().contains(QStringLiteral("點菜單號 - 0003"))) << slipNo().toStdString();

  exec(QStringLiteral("INSERT INTO PO_H (OrderNo, CustName, Amt, PayedAmt) VALUES ('P0002', '王小明', 300, 0)"));
  exec(QStringLiteral("INSERT INTO PO_I (OrderNo, ItemName, Price, Qty) VALUES ('P0002', '蘿蔔糕', 300, 1)"));
  // Prints the advance-order copy twice. Only the replayed pass may carry the reprint text.
  for (bool again : {false, true}) {
    w_->clearRecorded();
    if (again) numbers.replay(QString());
    PrintSurface vsp(&ctx().print);
    ASSERT_TRUE(vsp.setPrinter(QStringLiteral("CPrinter")));
    ASSERT_TRUE(PrintOrder_TM(*w_, vsp, QStringLiteral("P0002"), QStringLiteral("顧客聯")));
    numbers.end();
    EXPECT_EQ(ot::texts(w_->recorded().first().doc).contains(QStringLiteral("補印")), again);
  }
}

// Instantiates every test for each backend in allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Db, OrderPrintTest, qztest::allBackends(), qztest::backendName);

}  // namespace
