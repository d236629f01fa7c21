// The print dispatch after ORDERB and RTNODR, driven through the real order
// handlers in-process: which printers get what, KPMark write-backs, area
// printers, reprints, and delivery to printer-sim printers on loopback.
#include <QSqlRecord>
#include <cerrno>
#include <cstring>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "kitchen/kitchendispatch.h"
#include "orders/orderintake.h"
#include "orders/orderquery.h"
#include "orders/printoutbox.h"
#include "platform/print/devices.h"
#include "platform/print/spool.h"
#include "kitchentest.h"

using namespace kt;

namespace {

QString line(const QString& tbl, const QString& name, const QString& kport, const QString& kpType, double qty = 1,
             double price = 100, const QString& remark = QString()) {
  return QStringList{tbl,
                     "1",
                     name,
                     "P",
                     qz::sqlNumber(price),
                     qz::sqlNumber(qty),
                     qz::sqlNumber(price * qty),
                     "1",
                     "",
                     kport,
                     "P01",
                     "",
                     remark,
                     "C1",
                     kpType}
      .join('\t');
}

class DispatchTest : public KitchenTest {
 protected:
  void kpSettings(const QString& kType = QStringLiteral("EPSONTM"),
                  const QString& kPrinter = QStringLiteral("KITCHEN")) {
    const QList<QPair<QString, QString>> kv{
        {"KPrinterType", kType}, {"KPrinter", kPrinter},      {"KPrintList", "Y"},
        {"KPrintItem", "Y"},     {"BPrinterType", "EPSONTM"}, {"BPrinter", "BAR"},
        {"BPrintList", "Y"},     {"BPrintItem", "Y"},         {"OPrinter2", "LIST"}};
    for (const auto& p : kv) kt::ctx().settings.set("QZ3", "KP", p.first, p.second);
    w().Load();
    w().setRecording(true);
  }
  // Posts an ORDERB for table tbl; returns the posting's OrderTime.
  QString post(const QString& tbl, const QStringList& lines) {
    qz::Session session(0);
    const QString body = QStringLiteral("1\t5\t%1\t4\t500\tW01\tP01;").arg(tbl) + lines.join(';');
    EXPECT_TRUE(qz::MsgOrdreB(*odb_, session, qz::parseRequest("DO35ORDERB01" + body)));
    return scalar(QStringLiteral("SELECT MAX(OrderTime) FROM ORDERI WHERE TblName = ") + qz::QuotStr(tbl)).toString();
  }
  QStringList marks(const QString& column, const QString& where) {
    QSqlQuery q = kt::ctx().storeDb.newQuery();
    EXPECT_TRUE(kt::ctx().storeDb.query(q, "SELECT " + column + " FROM ORDERI WHERE " + where + " ORDER BY RNo"));
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
  }
};

}  // namespace

TEST_P(DispatchTest, PostingPrintsListsAndPortSlipsAndMarksTheLines) {
  kpSettings();
  const QString t1 = post("A5", {line("A5", "宮保雞丁", "PK", "K1"), line("A5", "三杯雞", "PK", "K1", 2),
                                 line("A5", "珍珠奶茶", "PB", "B1")});
  QStringList printers;
  for (const auto& d : docs()) printers << d.printer;
  EXPECT_EQ(printers, (QStringList{"LIST", "KITCHEN", "KITCHEN", "KITCHEN", "BAR", "BAR"}));
  EXPECT_TRUE(allText(docs()[0]).contains("(菜口單) A5-1"));
  EXPECT_EQ(marks("KPMark", "KPort = 'PK'"), (QStringList{"0001", "0001"}));
  EXPECT_EQ(marks("KPMark", "KPort = 'PB'"), (QStringList{"0001"}));
  EXPECT_EQ(marks("KSMark", "1 = 1"), (QStringList{"0001", "0002", "0001"}));
  EXPECT_TRUE(activity().contains("菜口單Printer:LIST/"));
  EXPECT_TRUE(activity().contains("列印菜口單:A5-1/" + t1));

  // The same table again: an added posting.
  w().clearRecorded();
  const QString t2 = post("A5", {line("A5", "炒高麗菜", "PK", "K1")});
  ASSERT_NE(t1, t2);
  ASSERT_GE(docs().size(), 2);
  EXPECT_TRUE(allText(docs()[1]).contains("熱炒加點單-0002")) << allText(docs()[1]).toStdString();
  EXPECT_EQ(marks("KPMark", "OrderTime = '" + t2 + "'"), (QStringList{"0002"}));

  // The first posting printed again: reprint titles, "補" serials, application log.
  w().clearRecorded();
  qz::OrderPrintJob job;
  job.orderPID = "A5-1";
  job.orderTime = t1;
  job.tblName = "A5";
  odb_->printDispatch().printOrder(job);
  QString all;
  for (const auto& d : docs()) all += allText(d) + "\n";
  EXPECT_TRUE(all.contains("熱炒補印單-0001"));
  EXPECT_TRUE(all.contains("熱炒 補0002 "));
  EXPECT_TRUE(all.contains("飲料補印單-0001"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '補印菜條'").toInt(), 3);
  EXPECT_EQ(marks("KPMark", "OrderTime = '" + t1 + "' AND KPort = 'PK'"), (QStringList{"0001", "0001"}));
}

TEST_P(DispatchTest, FailingKitchenPrinterMarksOnlyThisPosting) {
  kpSettings();
  const QString t1 = post("A2", {line("A2", "甲", "PK", "K1")});
  kpSettings("TM-88II", "GONE");  // a printer this computer does not have
  const QString t2 = post("A2", {line("A2", "乙", "PK", "K1")});
  EXPECT_EQ(marks("KPMark", "OrderTime = '" + t1 + "'"), (QStringList{"0001"}));
  EXPECT_EQ(marks("KPMark", "OrderTime = '" + t2 + "'"), (QStringList{"9999"}));
  EXPECT_TRUE(activity().contains("廚房印表機尚未安裝(pvPrinter), 無法列印:GONE"));
}

TEST_P(DispatchTest, EmptySettingsPrintNothingAndAreaPrintersReplace) {
  post("A1", {line("A1", "甲", "PK", "K1")});
  EXPECT_TRUE(docs().isEmpty());
  EXPECT_TRUE(activity().contains("菜口單Printer:/\r\n"));
  EXPECT_EQ(marks("KPMark", "1 = 1"), (QStringList{""}));

  // The second list printer alone prints nothing.
  kt::ctx().settings.set("QZ3", "KP", "OPrinter3", "LIST");
  post("A1", {line("A1", "乙", "PK", "K1")});
  EXPECT_TRUE(docs().isEmpty());

  // Area printers of the table's category: the list and the PB slips move.
  ASSERT_TRUE(exec("UPDATE TBLINFO SET TblType = 'VIP' WHERE TblName = 'A3'"));
  kt::ctx().settings.set("QZ3", "KP", "BPrintList", "Y");
  kt::ctx().settings.set("QZ3", "KP", "BPrintItem", "Y");
  qz::StartValues& v = kt::ctx().startValues;
  v.areaPrinterFlag = "Y";
  v.areaPrinters = {{"VIP", "", "LIST", "", "BAR"}};
  post("A3", {line("A3", "丙", "PB", "B1")});
  QStringList printers;
  for (const auto& d : docs()) printers << d.printer;
  EXPECT_EQ(printers, (QStringList{"BAR", "BAR"}));  // no kitchen rows: the list prints nothing
  EXPECT_TRUE(activity().contains("AreaPrinter:LIST/LIST"));
  EXPECT_EQ(marks("KPMark", "TblName = 'A3'"), (QStringList{"0001"}));
}

TEST_P(DispatchTest, ReturnPrintsOnTheKitchenPrinters) {
  kpSettings();
  post("B2", {line("B2", "牛肉麵", "PK", "K1", 2)});
  w().clearRecorded();
  qz::Session session(0);
  const QString rno = scalar("SELECT MIN(RNo) FROM ORDERI").toString();
  ASSERT_TRUE(qz::MsgReturnOrder(*odb_, session, qz::parseRequest("DO35RTNODR01" + rno + "\t1\tP01\t")));
  QStringList printers;
  for (const auto& d : docs()) printers << d.printer;
  EXPECT_EQ(printers, (QStringList{"LIST", "KITCHEN", "KITCHEN"}));
  EXPECT_TRUE(tableRows(docs()[0]).contains("牛肉麵|-1|退單"));
  EXPECT_TRUE(tableRows(docs()[1]).contains("牛肉麵 退1份|退"));
  EXPECT_TRUE(tableRows(docs()[2]).value(0).startsWith("[退]牛肉麵"));
  EXPECT_EQ(marks("KPMark", "DelMark = 'D'"), (QStringList{"0002"}));
}

// Real printers on loopback: the kitchen, bar and list printers are
// printer-sim processes; the spool delivers off the event loop, and a printer
// that is off gets its slips when it comes back.
TEST_P(DispatchTest, PrinterSimPrintersReceiveEverySlip) {
  if (GetParam() != qztest::Backend::Sqlite) GTEST_SKIP() << "delivery does not depend on the database";
  qztest::PrinterSim kitchen, bar, list;
  ASSERT_TRUE(kitchen.ok() && bar.ok() && list.ok());
  qz::PrinterRegistry reg;
  const QList<QPair<QString, qztest::PrinterSim*>> sims{{"KITCHEN", &kitchen}, {"BAR", &bar}, {"LIST", &list}};
  for (const auto& s : sims) {
    qz::PrinterInfo p;
    p.name = s.first;
    p.device = qz::DeviceUri::parse(s.second->uri(), kt::ctx().paths);
    p.twoColour = true;
    reg.add(p);
  }
  qz::SpoolSettings ss;
  ss.retryMinMs = 100;
  ss.retryMaxMs = 300;
  reg.setSpoolSettings(ss);
  kt::ctx().print.initWith(reg, store_->root() + "/spool-sim");
  kt::ctx().print.startSpool();
  kpSettings();
  post("A4",
       {line("A4", "宮保雞丁", "PK", "K1"), line("A4", "三杯雞", "PK", "K1"), line("A4", "珍珠奶茶", "PB", "B1")});
  EXPECT_TRUE(
      qztest::waitUntil([&] { return kitchen.jobCount() == 3 && bar.jobCount() == 2 && list.jobCount() == 1; }, 30000))
      << kitchen.jobCount() << " " << bar.jobCount() << " " << list.jobCount();
  for (const QByteArray& job : kitchen.jobs()) EXPECT_TRUE(job.startsWith(QByteArray::fromHex("1B40")));
  EXPECT_EQ(marks("KSMark", "1 = 1"), (QStringList{"0001", "0002", "0001"}));

  // The bar printer off: the kitchen goes on; nothing of the bar is lost.
  ASSERT_TRUE(bar.setMode("refuse"));
  post("A4", {line("A4", "檸檬綠茶", "PB", "B1"), line("A4", "炒高麗菜", "PK", "K1")});
  EXPECT_TRUE(qztest::waitUntil([&] { return kitchen.jobCount() == 5 && list.jobCount() == 2; }, 30000));
  EXPECT_EQ(bar.jobCount(), 2);
  ASSERT_TRUE(bar.setMode("online"));
  EXPECT_TRUE(qztest::waitUntil([&] { return bar.jobCount() == 4; }, 30000)) << bar.jobCount();
  kt::ctx().print.stopSpool();
}

// The spool folder on a full disk: the posting is stored and answered, its
// marks are written, the failed slips are logged with the reason, and the
// next posting prints once there is space again.
TEST_P(DispatchTest, FullSpoolDiskKeepsTheOrderAndPrintsWhenSpaceReturns) {
  if (GetParam() != qztest::Backend::Sqlite) GTEST_SKIP() << "the spool does not depend on the database";
  qztest::SmallDisk disk(256);
  if (!disk.ok()) GTEST_SKIP() << disk.why().toStdString();
  qz::PrinterRegistry reg;
  for (const char* n : {"KITCHEN", "BAR", "LIST"}) {
    qz::PrinterInfo p;
    p.name = QString::fromLatin1(n);
    p.device = qz::DeviceUri::parse("file:" + store_->root() + "/out/" + p.name, kt::ctx().paths);
    p.dpi = 180;
    p.widthDots = 512;
    reg.add(p);
  }
  const QString spoolDir = disk.path() + "/SPOOL";
  qz::SpoolSettings ss;
  ss.minFreeBytes = 0;  // the disk is small: what fails is the write
  reg.setSpoolSettings(ss);
  kt::ctx().print.initWith(reg, spoolDir);
  kpSettings();
  ASSERT_TRUE(disk.fill());
  const QString t1 = post("A6", {line("A6", "宮保雞丁", "PK", "K1"), line("A6", "珍珠奶茶", "PB", "B1")});
  kt::ctx().print.drainPrinting();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ORDERI WHERE TblName = 'A6'").toInt(), 2);
  EXPECT_EQ(marks("KPMark", "OrderTime = '" + t1 + "'"), (QStringList{"0001", "0001"}));
  const QString errors = store_->errorLog();
  EXPECT_TRUE(errors.contains("列印失敗:") && errors.contains(QString::fromLocal8Bit(strerror(ENOSPC))))
      << errors.toStdString();
  EXPECT_TRUE(qz::Spool::waitingJobs(spoolDir, "KITCHEN").isEmpty());

  disk.release();
  post("A6", {line("A6", "三杯雞", "PK", "K1")});
  kt::ctx().print.drainPrinting();
  EXPECT_EQ(qz::Spool::waitingJobs(spoolDir, "KITCHEN").size(), 2);  // list slip and item slip
  EXPECT_EQ(qz::Spool::waitingJobs(spoolDir, "LIST").size(), 1);
}

// A spool that cannot store a round (here over its size limit): the posting
// is stored and answered, its outbox row stays with the numbers its round
// drew, later rounds wait behind it, and the operator hears it once. When
// the spool has room again the rounds print without a restart, in order,
// with their own numbers marked as reprints, and the operator hears that
// once too.
TEST_P(DispatchTest, RoundsTheSpoolRefusesWaitInTheOutboxAndPrintMarkedLater) {
  ASSERT_TRUE(odb_->outbox().ensureTable());
  kpSettings();
  qz::Spool& spool = kt::ctx().print.spool();
  const qz::SpoolSettings roomy = spool.settings();
  qz::SpoolSettings full = roomy;
  full.maxBytes = 1;
  spool.setSettings(full);
  auto gridLines = [](const QString& text) {
    int n = 0;
    for (const qz::GridRow& r : kt::ctx().logs.gridRows()) n += r.message.contains(text);
    return n;
  };
  auto rows = [&] { return scalar("SELECT COUNT(*) FROM PRINTOUTBOX").toInt(); };
  auto waitingJobs = [&] {
    return qz::Spool::waitingJobs(spool.dir(), "KITCHEN").size() + qz::Spool::waitingJobs(spool.dir(), "LIST").size() +
           qz::Spool::waitingJobs(spool.dir(), "BAR").size();
  };

  const QString t1 = post("A8", {line("A8", "宮保雞丁", "PK", "K1"), line("A8", "珍珠奶茶", "PB", "B1")});
  kt::ctx().print.drainPrinting();
  ASSERT_GE(docs().size(), 1);
  EXPECT_TRUE(allText(docs()[0]).contains(" 單 號: 0001")) << allText(docs()[0]).toStdString();
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(scalar("SELECT Numbers FROM PRINTOUTBOX").toString(), "KL=1");
  EXPECT_EQ(odb_->outbox().waiting(), 1);
  EXPECT_TRUE(store_->errorLog().contains("單據未能存入列印佇列, 稍後重印: A8-1 " + t1))
      << store_->errorLog().toStdString();
  // The next posting waits behind it.
  post("A8", {line("A8", "三杯雞", "PK", "K1")});
  kt::ctx().print.drainPrinting();
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(odb_->outbox().waiting(), 2);
  EXPECT_EQ(waitingJobs(), 0);
  EXPECT_EQ(gridLines("列印佇列無法存入單據"), 1);

  // Room again: both rounds print, the first one first.
  spool.setSettings(roomy);
  w().clearRecorded();
  odb_->outbox().retryNow();
  ASSERT_TRUE(qztest::waitUntil([&] { return rows() == 0; }, 20000)) << rows();
  EXPECT_EQ(odb_->outbox().waiting(), 0);
  EXPECT_EQ(waitingJobs(), docs().size());  // every slip laid out again is in the spool
  QStringList texts;
  for (const auto& d : docs()) texts << allText(d);
  ASSERT_GE(texts.size(), 2);
  EXPECT_TRUE(texts[0].contains("(菜口單) A8-1") && texts[0].contains(" 單 號: 補印單-0001")) << texts[0].toStdString();
  EXPECT_TRUE(texts.join('\n').contains("熱炒補印單-0001"));
  EXPECT_TRUE(texts.join('\n').contains(" 單 號: 補印單-0002"));
  EXPECT_EQ(gridLines("列印佇列已恢復"), 1);
  EXPECT_EQ(gridLines("列印佇列無法存入單據"), 1);
  // A new posting draws the next number.
  w().clearRecorded();
  post("A8", {line("A8", "炒高麗菜", "PK", "K1")});
  kt::ctx().print.drainPrinting();
  ASSERT_GE(docs().size(), 1);
  EXPECT_TRUE(allText(docs()[0]).contains(" 單 號: 0003")) << allText(docs()[0]).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, DispatchTest, qztest::allBackends(), qztest::backendName);

// A statement that fails inside a print round (here the item-slip serial of
// one line, refused by a trigger) costs only itself: the other serials are
// drawn and KSMark and KPMark written for both ports, also on PostgreSQL,
// where one failure would otherwise abort the round's transaction.
TEST_P(DispatchTest, FailedStatementInTheRoundLeavesTheRestMarked) {
  kpSettings();
  if (GetParam() == qztest::Backend::Postgres) {
    exec(
        QStringLiteral("CREATE FUNCTION refuse_mark() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                       "LANGUAGE plpgsql"));
    exec(
        QStringLiteral("CREATE TRIGGER refuse_mark BEFORE UPDATE OF ksmark ON orderi FOR EACH ROW "
                       "WHEN (NEW.itemname = '三杯雞') EXECUTE FUNCTION refuse_mark()"));
  } else {
    exec(
        QStringLiteral("CREATE TRIGGER refuse_mark BEFORE UPDATE OF KSMark ON ORDERI WHEN NEW.ItemName = '三杯雞' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  post("A6", {line("A6", "宮保雞丁", "PK", "K1"), line("A6", "三杯雞", "PK", "K1"), line("A6", "炒高麗菜", "PK", "K1"),
              line("A6", "珍珠奶茶", "PB", "B1")});
  QStringList printers;
  for (const auto& d : docs()) printers << d.printer;
  EXPECT_EQ(printers, (QStringList{"LIST", "KITCHEN", "KITCHEN", "KITCHEN", "KITCHEN", "BAR", "BAR"}));
  EXPECT_EQ(marks("KSMark", "1 = 1"), (QStringList{"0001", "", "0003", "0001"}));
  EXPECT_EQ(marks("KPMark", "KPort = 'PK'"), (QStringList{"0001", "0001", "0001"}));
  EXPECT_EQ(marks("KPMark", "KPort = 'PB'"), (QStringList{"0001"}));
  ASSERT_EQ(docs().size(), 7);
  EXPECT_TRUE(allText(docs()[1]).contains("熱炒出菜單-0001")) << allText(docs()[1]).toStdString();
  EXPECT_TRUE(allText(docs()[4]).startsWith("熱炒 0003 ")) << allText(docs()[4]).toStdString();
  EXPECT_TRUE(allText(docs()[5]).contains("出菜單-0001")) << allText(docs()[5]).toStdString();
  EXPECT_TRUE(store_->errorLog().contains("refused"));
}

// Slips laid out on the render threads print exactly what the same layouts
// drawn at once on the kitchen surface print (recorded), in the order the
// batch was filled, each set up as the surface was when it was handed over.
TEST_P(DispatchTest, SlipsLaidOutOffTheLoopPrintTheSameBytesInOrder) {
  if (GetParam() != qztest::Backend::Sqlite) GTEST_SKIP() << "printing does not depend on the database";
  qz::KRow item, addOn;
  item.orderPID = addOn.orderPID = "A1-1";
  item.tblName = addOn.tblName = "A1";
  item.itemName = "宮保雞丁";
  item.itemType = "N";
  item.qty = 2;
  addOn.itemName = "加辣";
  addOn.itemType = "A1";
  addOn.qty = 1;
  qz::KRowSet rows;
  rows.rows = {item, addOn};
  qz::SlipContext c;
  c.settings = w().settings();
  c.order.orderPID = "A1-1";
  c.order.tblName = "A1";
  c.printer = "KITCHEN";
  c.orderTime = "12:00:00";
  c.dept = "熱炒";
  c.serial = "0007";
  c.businessDate = "2031/02/03";
  c.printTime = "12:34:56";
  auto print = [&](bool recording) {
    qz::KitchenPrinter kp(kt::ctx());
    kp.setUp("test");
    kp.setRecording(recording);
    kp.surface().setTextAlign(1);  // a setting the layouts do not set themselves
    kp.beginBatch();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(kp.openDocument("KITCHEN", QString("slip %1").arg(i), "test"));
      kp.layOut([c, rows, i](qz::PrintSurface& s) {
        qz::KRowSet r = rows;
        if (i == 1) qz::layoutPortList(c, r, s);
        else qz::layoutItemSlip(qz::ItemLayout::Default, c, r, s, nullptr);
      });
      kp.closeDocument(true, false, "test");  // the first one rings
    }
    kp.flushBatch("test");
    kt::ctx().print.drainPrinting();
    EXPECT_EQ(kp.recorded().size(), recording ? 3 : 0);
  };
  print(false);
  print(true);
  const QList<qz::SpoolJob> jobs = qz::Spool::waitingJobs(kt::ctx().print.spool().dir(), "KITCHEN");
  ASSERT_EQ(jobs.size(), 6);
  for (int i = 0; i < 3; ++i) {
    qz::SpoolJob off, now;
    ASSERT_TRUE(qz::Spool::readJob(jobs[i].path, &off) && qz::Spool::readJob(jobs[i + 3].path, &now));
    EXPECT_EQ(off.docName, QString("slip %1").arg(i));
    EXPECT_EQ(now.docName, off.docName);
    EXPECT_FALSE(off.data.isEmpty());
    EXPECT_TRUE(off.data == now.data) << "slip " << i;
  }
}
