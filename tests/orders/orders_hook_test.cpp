// The print-dispatch hook as the printing subsystems see it: the handlers run
// in-process on a fresh SQLite store and a recording dispatch is installed.
#include <gtest/gtest.h>

#include "data/datacontext.h"
#include "orders/orderdb.h"

#include "core/reply.h"
#include "core/session.h"
#include "data/database.h"
#include "data/startvalues.h"
#include "orders/orderintake.h"
#include "orders/orderquery.h"
#include "orders/printdispatch.h"
#include "platform/pathmapper.h"
#include "support/testsupport.h"

namespace {

// Test double for the print hook: each printOrder call appends its job to orders and each
// itemReturnPrint call appends the pair (order id, time) to returns, so the test can count and
// inspect what the handlers dispatched.
struct Recorder : qz::OrderPrintDispatch {
  QList<qz::OrderPrintJob> orders;
  QList<QPair<QString, QString>> returns;
  void printOrder(const qz::OrderPrintJob& job) override { orders << job; }
  void itemReturnPrint(const QString& pid, const QString& time) override { returns << qMakePair(pid, time); }
};

// Builds one posted line of 15 tab-joined fields for table B2: item type A1, price 50, quantity 1,
// amount 50, kitchen port PK, POS P01, item code C1.
QString line(const QString& name) {
  return QStringList{"B2", "1", name, "A1", "50", "1", "50", "1", "", "PK", "P01", "", "", "C1", "K"}.join('\t');
}

}  // namespace

// Two accepted postings must give two print jobs, a refused one none, and one return must give one
// return call.
TEST(OrderPrintHook, ReceivesEachCommittedPostingAndReturn) {
  qztest::TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  qz::DataContext ctx;
  ctx.paths = qz::PathMapper(store.root(), QStringLiteral("localhost"));
  ASSERT_TRUE(qz::ConnectADO(ctx, store.ini("PARAM", "GCNT"), ctx.storeDb));
  qz::SetDBType(ctx, &ctx.storeDb);
  qz::OrderDb odb(ctx);
  // Sets the table type so the test can check that tblType in the job comes from TBLINFO.
  ASSERT_TRUE(ctx.storeDb.exec("UPDATE TBLINFO SET TblType = 'VIP' WHERE TblName = 'B2'"));
  ctx.startValues.areaPrinterFlag = "Y";

  // OrderDb takes ownership of the recorder; rec stays usable only while odb lives, which covers
  // the whole test.
  auto owned = std::make_unique<Recorder>();
  Recorder* rec = owned.get();
  odb.setPrintDispatch(std::move(owned));
  qz::Session session(0);

  // The header holds area 2, table number 2, name B2, 3 guests, amount 100, user W01 and POS P01,
  // followed by two lines.
  const QString body = QStringLiteral("2\t2\tB2\t3\t100\tW01\tP01;") + line("飯") + ";" + line("麵");
  ASSERT_TRUE(qz::MsgOrdreB(odb, session, qz::parseRequest("DO35ORDERB01" + body)));
  // The same body posted again adds a batch to the still open order B2-1, so the second job has
  // newOrder false.
  ASSERT_TRUE(qz::MsgOrdreB(odb, session, qz::parseRequest("DO35ORDERB01" + body)));
  // A refused posting is never printed.
  EXPECT_FALSE(qz::MsgOrdreB(odb, session, qz::parseRequest("DO35ORDERB01" + body + ";x\ty")));
  // Exactly two jobs: the posting with the extra "x\ty" line was refused and dispatched nothing.
  ASSERT_EQ(rec->orders.size(), 2);
  const qz::OrderPrintJob& first = rec->orders[0];
  EXPECT_EQ(first.orderPID, "B2-1");
  EXPECT_EQ(first.tblName, "B2");
  EXPECT_EQ(first.tblSeq, 1);
  EXPECT_EQ(first.tblType, "VIP");
  EXPECT_EQ(first.areaNo, 2);
  EXPECT_TRUE(first.newOrder);
  EXPECT_FALSE(rec->orders[1].newOrder);
  // Each posting has its own batch time, and that time is what the job uses to select its lines.
  EXPECT_NE(rec->orders[1].orderTime, first.orderTime);
  // The job selects exactly the lines of its posting.
  EXPECT_EQ(ctx.storeDb
                .scalar("SELECT COUNT(*) FROM ORDERI WHERE OrderPID = 'B2-1' AND OrderTime = '" + first.orderTime + "'")
                ->toInt(),
            2);
  // The second batch of B2-1 is add-on round "1".
  EXPECT_EQ(qz::getOrderAddNo(odb, "B2-1", rec->orders[1].orderTime), "1");

  // Takes the lowest RNo of B2-1 and returns one unit of that line.
  const QString rno = ctx.storeDb.scalar("SELECT MIN(RNo) FROM ORDERI WHERE OrderPID = 'B2-1'")->toString();
  ASSERT_TRUE(qz::MsgReturnOrder(odb, session, qz::parseRequest("DO35RTNODR01" + rno + "\t1\tP01\t")));
  ASSERT_EQ(rec->returns.size(), 1);
  EXPECT_EQ(rec->returns[0].first, "B2-1");
  // The time handed to the return hook identifies the new return line, which carries DelMark D.
  EXPECT_EQ(
      ctx.storeDb
          .scalar("SELECT DelMark FROM ORDERI WHERE OrderPID = 'B2-1' AND OrderTime = '" + rec->returns[0].second + "'")
          ->toString(),
      "D");

  ctx.startValues.areaPrinterFlag = "N";
  ctx.storeDb.close();
}
