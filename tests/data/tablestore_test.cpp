// The table readers and writers of the data layer on SQLite and PostgreSQL:
// what they store is read back as stored, outside values stay values.
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "data/database.h"
#include "data/datacontext.h"
#include "data/printoutboxstore.h"
#include "data/storesums.h"
#include "data/xxtables.h"
#include "support/storedb.h"
#include "util/dates.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

// Each test gets a fresh store on the backend given by the suite parameter; TearDown releases it,
// so the store closes before the next test starts.
class TableStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
  }
  void TearDown() override { store_.reset(); }
  qz::DataContext& ctx() { return store_->ctx(); }
  qz::Database& db() { return ctx().storeDb; }
  // Runs a one-value query and takes the value as an int; used both for counts and for reading a
  // single RNo.
  int count(const QString& sql) { return db().scalar(sql)->toInt(); }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(TableStore, PrintOutboxRowsRoundTripAndGoInOneRemoval) {
  // The result is ignored because the table may or may not exist at this point.
  db().exec(QStringLiteral("DROP TABLE PRINTOUTBOX")).ignore();
  // A table made by an earlier version, without the Numbers column.
  ASSERT_TRUE(db().exec(QStringLiteral(
      "CREATE TABLE PRINTOUTBOX (RNo INTEGER PRIMARY KEY, Kind VARCHAR(1) NOT NULL, OrderPID VARCHAR(30), "
      "OrderTime VARCHAR(10), TblName VARCHAR(20), TblSeq INTEGER, TblType VARCHAR(20), AreaNo INTEGER, "
      "TblNo INTEGER, NewOrder INTEGER, BusinessDate VARCHAR(10), Printer VARCHAR(60))")));
  // One row in the old layout, to check that bringing the table up to date keeps existing rows.
  ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO PRINTOUTBOX (RNo, Kind, OrderPID) VALUES (1, 'B', 'old')")));
  ASSERT_TRUE(qz::ensurePrintOutboxTable(db(), ctx().dialect));
  // The first call adds the Numbers column and the second finds nothing to add; the old row
  // remains with Numbers NULL.
  ASSERT_TRUE(qz::ensurePrintOutboxTable(db(), ctx().dialect));  // twice: nothing left to do
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRINTOUTBOX WHERE Numbers IS NULL")), 1);
  ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE PRINTOUTBOX")));
  // After a drop the call creates the table from nothing, so the ids below come from the new
  // table.
  ASSERT_TRUE(qz::ensurePrintOutboxTable(db(), ctx().dialect));  // made afresh with its own ids

  qz::PrintOutboxRecord r;
  r.kind = QStringLiteral("P");
  // A quote and text that reads like SQL must come back as the same string, which shows the value
  // reaches the engine bound.
  r.orderPID = QStringLiteral("O'1'); DROP --");
  r.orderTime = QStringLiteral("12:00:01");
  r.tblName = QStringLiteral("外帶");
  r.tblSeq = 3;
  r.tblType = QStringLiteral("T");
  r.areaNo = 2;
  r.tblNo = 7;
  r.newOrder = true;
  r.businessDate = QStringLiteral("2026/12/14");
  r.printer = QStringLiteral("櫃台");
  r.numbers = QStringLiteral("KL=1,OS=2");
  QList<long long> ids;
  // With 520 rows, the 519 ids passed to the removal below span more than one group of bound
  // values.
  for (int i = 0; i < 520; ++i) {  // more than one group of bound values
    const qz::Result<long long> id = qz::insertPrintOutbox(db(), ctx().dialect, r);
    ASSERT_TRUE(id) << qPrintable(id.message());
    ids << *id;
  }
  const qz::Result<QList<qz::PrintOutboxRecord>> rows = qz::readPrintOutbox(db());
  ASSERT_TRUE(rows) << qPrintable(rows.message());
  ASSERT_EQ(rows->size(), 520);
  const qz::PrintOutboxRecord& back = rows->front();
  // The first and last rows read back carry the first and last ids handed out, so rows come back
  // in insertion order.
  EXPECT_EQ(back.rno, ids.front());
  EXPECT_EQ(rows->back().rno, ids.back());
  EXPECT_EQ(back.kind, r.kind);
  EXPECT_EQ(back.orderPID, r.orderPID);
  EXPECT_EQ(back.orderTime, r.orderTime);
  EXPECT_EQ(back.tblName, r.tblName);
  EXPECT_EQ(back.tblSeq, 3);
  EXPECT_EQ(back.tblType, r.tblType);
  EXPECT_EQ(back.areaNo, 2);
  EXPECT_EQ(back.tblNo, 7);
  EXPECT_TRUE(back.newOrder);
  EXPECT_EQ(back.businessDate, r.businessDate);
  EXPECT_EQ(back.printer, r.printer);
  EXPECT_EQ(back.numbers, r.numbers);

  // The eleventh row is kept and every other id is removed in one call; afterwards no transaction
  // may be left open and exactly that row remains.
  const long long kept = ids.takeAt(10);
  ASSERT_TRUE(qz::removePrintOutboxRows(db(), ctx().dialect, ids));
  EXPECT_FALSE(db().inTransaction());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PRINTOUTBOX")), 1);
  // With one row left, count reads that row's RNo.
  EXPECT_EQ(count(QStringLiteral("SELECT RNo FROM PRINTOUTBOX")), kept);
}

// The bills of the business date are the open and the closed ones, of an
// earlier date those closed with it; unbilled ones never count. A shift id
// with a quote is a value like any other.
TEST_P(TableStore, StoreFiguresCountTheBillsOfTheDateAsked) {
  // Emptied first so that only the rows below enter the sums.
  for (const char* t : {"OCHECK", "ORDERI", "ORDERH"})
    ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM ") + QLatin1String(t)));
  const QString may1 = qz::QuotDate(QStringLiteral("'"), QStringLiteral("2024/05/01"));
  const QString apr30 = qz::QuotDate(QStringLiteral("'"), QStringLiteral("2024/04/30"));
  // C1 is open and billed, C2 is closed on May 1 and C3 on April 30, and C4 is open but has no
  // bill time; the shift id A'1 is written with its quote doubled.
  const QStringList bills = {
      "NULL, 'C1', '12:00', 100, 60, 2, 'A''1', '早班'", "" + may1 + ", 'C2', '13:00', 200, 0, 3, 'A''1', '早班'",
      "" + apr30 + ", 'C3', '09:00', 400, 400, 1, 'B', '晚班'", "NULL, 'C4', '', 800, 0, 9, 'B', '晚班'"};
  for (const QString& b : bills)
    ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO OCHECK (OPDate, CheckNo, BillTime, CheckAmt, CashAmt, CustTotal, "
                                         "ShiftID, ShiftName) VALUES (") +
                          b + QLatin1Char(')')));
  // An expense line of -30 tied to bill C1, which counts only on C1's date and in C1's shift.
  ASSERT_TRUE(
      db().exec(QStringLiteral("INSERT INTO ORDERI (OrderPID, RefCheckNo, ItemName, Price, Amt, RefKPType) "
                               "VALUES ('P1', 'C1', '支出雜項', -30, -30, '')")));
  // An open order with no check and no bill time gives the open amount of 650 and the 4 seated
  // guests for May 1.
  ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO ORDERH (OrderPID, OrderDate, TblName, CheckNo, BillTime, "
                                       "OrderAmt, CustTotal) VALUES ('P2', ") +
                        may1 + QStringLiteral(", 'A1', '', '', 650, 4)")));

  const qz::Result<qz::StoreFigures> today =
      qz::sumStoreFigures(db(), QStringLiteral("'"), QStringLiteral("2024/05/01"), QStringLiteral("2024/05/01"));
  ASSERT_TRUE(today) << qPrintable(today.message());
  // Worked from the rows: C1 and C2 give 100+200=300, cash 60+0=60 and guests 2+3=5, while the
  // unbilled C4 and C3 of another date are left out.
  EXPECT_EQ(today->sumAmt, 300);
  EXPECT_EQ(today->sumCashAmt, 60);
  EXPECT_EQ(today->billedGuests, 5);
  EXPECT_EQ(today->expenses, -30);
  EXPECT_EQ(today->openAmount, 650);
  EXPECT_EQ(today->seatedGuests, 4);
  ASSERT_EQ(today->shifts.size(), 1);
  EXPECT_EQ(today->shifts[0].id.trimmed(), "A'1");
  EXPECT_EQ(today->shifts[0].sumCheckAmt, 300);
  EXPECT_EQ(today->shifts[0].expense, -30);

  const qz::Result<qz::StoreFigures> earlier =
      qz::sumStoreFigures(db(), QStringLiteral("'"), QStringLiteral("2024/04/30"), QStringLiteral("2024/05/01"));
  ASSERT_TRUE(earlier) << qPrintable(earlier.message());
  // For April 30 only C3's 400 counts, and the expense and the open order of the business date add
  // nothing.
  EXPECT_EQ(earlier->sumAmt, 400);
  EXPECT_EQ(earlier->expenses, 0);
  EXPECT_EQ(earlier->seatedGuests, 0);
  ASSERT_EQ(earlier->shifts.size(), 1);
  EXPECT_EQ(earlier->shifts[0].name, QStringLiteral("晚班"));

  // A date that is none matches no bill.
  const qz::Result<qz::StoreFigures> none =
      qz::sumStoreFigures(db(), QStringLiteral("'"), QStringLiteral("x'; --"), QStringLiteral("2024/05/01"));
  ASSERT_TRUE(none) << qPrintable(none.message());
  EXPECT_EQ(none->sumAmt, 0);
  EXPECT_TRUE(none->shifts.isEmpty());

  // PayType codes 2, 4 and 5 are stored.
  ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM xxCODE WHERE CodeType = 'PayType'")));
  ASSERT_TRUE(db().exec(
      QStringLiteral("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('PayType', '2', '信用卡'), ('PayType', '4', "
                     "'禮券'), ('PayType', '5', '其他')")));
  const qz::Result<QStringList> pays = qz::mainPayTypeNames(db(), ctx().dialect);
  ASSERT_TRUE(pays) << qPrintable(pays.message());
  // Each position holds the name for code position+1, from 1 to 4: codes 1 and 3 have no row and
  // give empty strings, and code 5 falls outside the list.
  EXPECT_EQ(*pays, (QStringList{"", QStringLiteral("信用卡"), "", QStringLiteral("禮券")}));
}

// Parameter and code rows read by id, type and description: a value with a
// quote is a value, a pattern matches only where LIKE does.
TEST_P(TableStore, ParamAndCodeRowsAreFoundByTheirKeys) {
  // Cleared first so that only the rows inserted next exist for these code types.
  ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM xxCODE WHERE CodeType IN ('ShipTerm', 'AreaPrinter')")));
  ASSERT_TRUE(db().exec(QStringLiteral(
      "INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('ShipTerm', 'T1', '台北 S01 O''Neil', NULL), "
      "('AreaPrinter', '1', '一樓', 'P1,P2'), ('AreaPrinter', '2', '二樓', '')")));
  // Stored with surrounding spaces and a quote; it is read back trimmed as a'b.
  ASSERT_TRUE(qz::SetParamValue(ctx(), QStringLiteral("NoteX"), QStringLiteral(" a'b ")));
  ASSERT_TRUE(db().exec(QStringLiteral("UPDATE xxPARAM SET Remark = '7' WHERE ParamID = 'NoteX'")));

  // An upper-case id finds the row saved as NoteX, with its value and its Remark.
  const auto byUpper = qz::readParamUpper(db(), QStringLiteral("NOTEX"));
  ASSERT_TRUE(byUpper) << qPrintable(byUpper.message());
  ASSERT_TRUE(byUpper->has_value());
  EXPECT_EQ((*byUpper)->value, QStringLiteral("a'b"));
  EXPECT_EQ((*byUpper)->remark, QStringLiteral("7"));
  const auto byId = qz::readParam(ctx(), QStringLiteral("NoteX"));
  ASSERT_TRUE(byId);
  EXPECT_TRUE(byId->has_value());
  // Text that reads like an OR condition is taken as an id and finds no row.
  const auto missing = qz::readParamUpper(db(), QStringLiteral("NOTEX' OR '1'='1"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  const auto areas = qz::readCodes(db(), QStringLiteral("AreaPrinter"));
  ASSERT_TRUE(areas) << qPrintable(areas.message());
  ASSERT_EQ(areas->size(), 2);
  EXPECT_EQ(areas->front().remark, QStringLiteral("P1,P2"));
  // With the last argument true, the description is matched as a LIKE pattern; in the call without
  // it, the percent signs are plain characters and nothing matches.
  const auto term = qz::findCodeByDscp(db(), QStringLiteral("ShipTerm"), QStringLiteral("%O'Neil%"), true);
  ASSERT_TRUE(term) << qPrintable(term.message());
  ASSERT_TRUE(term->has_value());
  EXPECT_EQ((*term)->code, QStringLiteral("T1"));
  const auto exact = qz::findCodeByDscp(db(), QStringLiteral("ShipTerm"), QStringLiteral("%O'Neil%"));
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->has_value());
}

// Runs every TableStore test once for each backend from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Db, TableStore, qztest::allBackends(), qztest::backendName);

}  // namespace
