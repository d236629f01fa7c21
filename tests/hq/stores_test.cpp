// The data layer's statements of the advance orders and the menu files, on
// SQLite and PostgreSQL: each finds what is there (texts with quotes and
// spaces bound as QuotStr would splice them), nothing else, and writes only
// the rows it names.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "data/advancestore.h"
#include "data/database.h"
#include "data/hqstore.h"
#include "data/menustore.h"
#include "support/storedb.h"

using qztest::Backend;
using qztest::TestStoreDb;
namespace as = qz::advancestore;
namespace ms = qz::menustore;
namespace hs = qz::hqstore;

namespace {

// Each test runs once per backend and gets a fresh TestStoreDb, so rows inserted by one test never
// reach another.
class Stores : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
  }
  qz::Database& db() { return store_->ctx().storeDb; }
  // An ASSERT inside a helper returns only from the helper; the failing SQL is printed, but the
  // test body goes on.
  void exec(const char* sql) { ASSERT_TRUE(db().exec(QString::fromUtf8(sql))) << sql; }
  // A failed query is recorded as a test failure and then reads as an empty QVariant, so later
  // comparisons see 0 or an empty string.
  QVariant scalar(const char* sql) {
    const qz::Result<QVariant> v = db().scalar(QString::fromUtf8(sql));
    EXPECT_TRUE(v.ok()) << sql;
    return v.valueOr(QVariant());
  }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(Stores, AdvanceOrderReadsAndWrites) {
  // Doubled quotes in the SQL store C'1 and 王's; BillAddr2 is NULL.
  exec(
      "INSERT INTO Cust (CustNo, CustName, BillAddr1, BillAddr2, TEL1, BNO, Mobile) "
      "VALUES ('C''1', '王''s', '台北', NULL, '02-1', '123', '0911')");
  exec("INSERT INTO MenuType (TypeNo, TypeName) VALUES (9871, '便當')");
  exec(
      "INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Price1, KPType, ItemType, ItemCode) "
      "VALUES (9871, 1, '排骨 飯', 85.5, 'PK', 'N', 'BR01')");
  exec("INSERT INTO xxCode (CodeType, Code, Dscp) VALUES ('SourceID', 'S9', '網路''訂')");
  exec("INSERT INTO PO_H (OrderNo, Amt) VALUES ('P-1', 0)");
  exec("INSERT INTO PO_H (OrderNo, Amt) VALUES ('P-2', 0)");
  exec("INSERT INTO PO_I (OrderNo) VALUES ('P-1')");
  exec("INSERT INTO PO_I (OrderNo) VALUES ('P-2')");

  // The padded key " C'1 " still finds the row stored as C'1, and the quote inside it does not
  // break the statement.
  const qz::Result<std::optional<as::CustRecord>> card = as::customer(db(), QStringLiteral(" C'1 "));
  ASSERT_TRUE(card.ok()) << qPrintable(card.message());
  ASSERT_TRUE(card->has_value());
  EXPECT_EQ((*card)->custName, QStringLiteral("王's"));
  // The NULL BillAddr2 comes back as an empty string, so the two addresses join to just 台北.
  EXPECT_EQ((*card)->billAddr1 + (*card)->billAddr2, QStringLiteral("台北"));
  EXPECT_EQ((*card)->tel1 + (*card)->bno + (*card)->mobile, QStringLiteral("02-11230911"));
  // C is only a prefix of C'1 and finds nothing: the match is exact.
  EXPECT_FALSE(as::customer(db(), QStringLiteral("C"))->has_value());

  EXPECT_EQ(*as::categoryName(db(), 9871), QStringLiteral("便當"));
  // A missing category is not an error; it yields an empty name.
  EXPECT_EQ(*as::categoryName(db(), 9872), QString());
  const auto codes = as::itemCodes(db(), 9871, QStringLiteral("排骨 飯"));
  ASSERT_TRUE(codes.ok() && codes->has_value());
  EXPECT_EQ((*codes)->kpType + (*codes)->itemType + (*codes)->itemCode, QStringLiteral("PKNBR01"));
  EXPECT_FALSE(as::itemCodes(db(), 9872, QStringLiteral("排骨 飯"))->has_value());
  EXPECT_EQ(*as::itemPrice(db(), 9871, QStringLiteral("排骨 飯")), 85.5);
  // An item name that does not match exactly yields a price of 0, not an error.
  EXPECT_EQ(*as::itemPrice(db(), 9871, QStringLiteral("排骨")), 0.0);
  EXPECT_EQ(*as::sourceId(db(), QStringLiteral("網路'訂")), QStringLiteral("S9"));
  EXPECT_EQ(*as::sourceId(db(), QStringLiteral("網路")), QString());
  EXPECT_TRUE(*as::orderNoTaken(db(), QStringLiteral("P-1")));
  EXPECT_FALSE(*as::orderNoTaken(db(), QStringLiteral("P-3")));

  // RNo is assigned by the table, so it is read back rather than assumed.
  const long long rno = scalar("SELECT RNo FROM PO_H WHERE OrderNo = 'P-1'").toLongLong();
  ASSERT_TRUE(as::setOrderAmount(db(), rno, 240.25));
  EXPECT_EQ(scalar("SELECT Amt FROM PO_H WHERE OrderNo = 'P-1'").toDouble(), 240.25);
  EXPECT_EQ(scalar("SELECT Amt FROM PO_H WHERE OrderNo = 'P-2'").toDouble(), 0.0);
  ASSERT_TRUE(as::deleteOrder(db(), QStringLiteral("P-1")));
  // Deleting P-1 removes its PO_H and PO_I rows; the two left are P-2's, one in each table, and
  // P-2 stays taken.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PO_H").toInt() + scalar("SELECT COUNT(*) FROM PO_I").toInt(), 2);
  EXPECT_TRUE(*as::orderNoTaken(db(), QStringLiteral("P-2")));
}

TEST_P(Stores, MenuItemReadsAndWrites) {
  exec("INSERT INTO MenuType (TypeNo, TypeName) VALUES (9871, '便當')");
  exec("INSERT INTO MenuNote (TypeNo, ListNo, ItemNote) VALUES (9871, 1, '少飯')");
  exec("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, Price1) VALUES (9871, 5, 'A''s', 'C1', 10)");
  exec("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, ItemCode, Price1) VALUES (9871, 950, 'B', 'C2', 10)");
  // Two rows share this remark, one in category 10001 and one in 9871, for the set-choice delete
  // below.
  exec("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Remark) VALUES (10001, 1, '湯', '合''菜')");
  exec("INSERT INTO MenuItem (TypeNo, ItemNo, ItemName, Remark) VALUES (9871, 6, '飯', '合''菜')");

  EXPECT_TRUE(*ms::categoryExists(db(), 9871));
  EXPECT_FALSE(*ms::categoryExists(db(), 9872));
  // A trailing space on the code still matches C1.
  const auto byCode = ms::itemByCode(db(), QStringLiteral("C1 "));
  ASSERT_TRUE(byCode.ok() && byCode->has_value());
  EXPECT_EQ((*byCode)->itemNo.toInt(), 5);
  const auto byName = ms::itemByName(db(), 9871, QStringLiteral("A's"));
  ASSERT_TRUE(byName.ok() && byName->has_value());
  // Both lookups resolve to the same row, A's in 9871.
  EXPECT_EQ((*byName)->rno, (*byCode)->rno);
  EXPECT_FALSE(ms::itemByName(db(), 9871, QStringLiteral("A"))->has_value());
  EXPECT_TRUE(*ms::itemNoTaken(db(), 9871, QStringLiteral("5")));
  EXPECT_FALSE(*ms::itemNoTaken(db(), 9871, QStringLiteral("7")));
  EXPECT_EQ(*ms::nextItemNo(db(), 9871), 7);  // 950 is not counted
  // A category with no items starts numbering at 1.
  EXPECT_EQ(*ms::nextItemNo(db(), 9873), 1);

  qz::MenuItemRecord rec;
  rec.ItemName = QStringLiteral("A2");
  rec.ItemCode = QStringLiteral("C1");
  rec.Price1 = QStringLiteral("12.5");
  rec.Price2 = QStringLiteral("7x");  // its leading number
  // Matches on ItemCode only: it also renames the C1 row to A2, and C2 keeps its price of 10.
  ASSERT_TRUE(ms::updatePricesByCode(db(), rec));
  EXPECT_EQ(scalar("SELECT ItemName FROM MenuItem WHERE ItemCode = 'C1'").toString(), QStringLiteral("A2"));
  EXPECT_EQ(scalar("SELECT Price1 FROM MenuItem WHERE ItemCode = 'C1'").toDouble(), 12.5);
  EXPECT_EQ(scalar("SELECT Price2 FROM MenuItem WHERE ItemCode = 'C1'").toDouble(), 7.0);
  EXPECT_EQ(scalar("SELECT Price1 FROM MenuItem WHERE ItemCode = 'C2'").toDouble(), 10.0);

  rec = qz::MenuItemRecord();
  rec.TypeNo = QStringLiteral("9871");
  rec.ItemNo = QStringLiteral("8");
  rec.ItemName = QStringLiteral("新'品");
  rec.Price1 = QStringLiteral("30");
  rec.KPtype = QStringLiteral("K1");
  // The new row's RNo comes back as text; the name lookup with its quote returns that same RNo.
  const qz::Result<QString> id = ms::insertMenuItem(db(), rec);
  ASSERT_TRUE(id.ok()) << qPrintable(id.message());
  EXPECT_EQ(ms::itemByName(db(), 9871, QStringLiteral("新'品"))->value().rno, *id);
  rec.RNo = *id;
  rec.ItemNo = QStringLiteral("9");
  rec.Price1 = QStringLiteral("35");
  // Finds the row by RNo, so ItemNo can change from 8 to 9; the check below reads both columns in
  // one value: 9 × 1000 + 35 = 9035.
  ASSERT_TRUE(ms::updateMenuItem(db(), rec));
  EXPECT_EQ(scalar("SELECT ItemNo * 1000 + Price1 FROM MenuItem WHERE ItemName = '新''品'").toDouble(), 9035.0);

  // Of the two rows with this remark, only the one outside category 9871 is deleted.
  ASSERT_TRUE(ms::deleteSetChoices(db(), QStringLiteral("合'菜")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM MenuItem WHERE Remark = '合''菜'").toInt(), 1);  // category 9871 stays
  ASSERT_TRUE(ms::deleteItem(db(), 9871, QStringLiteral("飯")));
  EXPECT_FALSE(ms::itemByName(db(), 9871, QStringLiteral("飯"))->has_value());
  // One call per table; the sum of the three counts proves all rows of 9871 are gone.
  for (const ms::CategoryTable t :
       {ms::CategoryTable::MenuType, ms::CategoryTable::MenuNote, ms::CategoryTable::MenuItem})
    ASSERT_TRUE(ms::deleteCategoryRows(db(), t, 9871));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM MenuType WHERE TypeNo = 9871").toInt() +
                scalar("SELECT COUNT(*) FROM MenuNote WHERE TypeNo = 9871").toInt() +
                scalar("SELECT COUNT(*) FROM MenuItem WHERE TypeNo = 9871").toInt(),
            0);
}

TEST_P(Stores, ExchangeQueuesSalesAndPromotions) {
  // Two unsent check-ins, dated 2026-03-14 and 2026-01-01, with the quote in A'1 stored doubled.
  exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg, FileDate) VALUES ('CI', 'A''1', '2026-03-14')");
  exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg, FileDate) VALUES ('CI', 'OLD', '2026-01-01')");
  exec("INSERT INTO KYRSendBuf (ServType, MsgType, SendMsg, FileDate) VALUES ('TK', 'X', 'T1', '2026-01-01')");
  exec("INSERT INTO KYRSendBuf (ServType, MsgType, SendMsg, FileDate) VALUES ('Or', 'X', 'O1', '2026-01-01')");
  const auto checkIns = hs::pendingCheckIns(db());
  ASSERT_TRUE(checkIns.ok()) << qPrintable(checkIns.message());
  ASSERT_EQ(checkIns->size(), 2);
  EXPECT_EQ(checkIns->at(0).msg, QStringLiteral("A'1"));
  const QDateTime at(QDate(2026, 3, 14), QTime(10, 5, 7));
  // Marking sets SendTime, so the row leaves the pending list: 2 becomes 1.
  ASSERT_TRUE(hs::markCheckInSent(db(), checkIns->at(0).rno.toLongLong(), at));
  EXPECT_EQ(hs::pendingCheckIns(db())->size(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KYR_SendBuf WHERE SendTime IS NOT NULL").toInt(), 1);
  // Goes by FileDate: the unsent OLD row of 2026-01-01 is removed, and the sent row of 2026-03-14
  // is the one left.
  ASSERT_TRUE(hs::purgeCheckIns(db(), QDate(2026, 1, 30)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KYR_SendBuf").toInt(), 1);

  // Filters by ServType: TK gives only T1, and the Or row is left for its own query.
  const auto commands = hs::pendingCommands(db(), QStringLiteral("TK"));
  ASSERT_TRUE(commands.ok());
  ASSERT_EQ(commands->size(), 1);
  EXPECT_EQ(commands->at(0).msg, QStringLiteral("T1"));
  ASSERT_TRUE(hs::markCommandSent(db(), commands->at(0).rno.toLongLong(), at));
  ASSERT_TRUE(hs::purgeSentCommands(db(), QDate(2026, 1, 30)));  // only the sent one goes
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KYRSendBuf").toInt(), 1);
  EXPECT_EQ(hs::pendingCommands(db(), QStringLiteral("Or"))->size(), 1);

  // Emptied first, so the counts start from zero whatever rows the store began with.
  exec("DELETE FROM OCheck");
  EXPECT_EQ(*hs::openCheckCount(db()), 0);
  EXPECT_EQ(*hs::openCheckSales(db()), 0.0);
  exec("INSERT INTO OCheck (CheckNo, CheckAmt, BillTime) VALUES ('1', 100, '10:10')");
  exec("INSERT INTO OCheck (CheckNo, CheckAmt, BillTime) VALUES ('2', 50.5, '09:00')");
  // Check 3 carries an OPDate and is not counted: 2 open checks, 100 + 50.5 = 150.5.
  exec("INSERT INTO OCheck (CheckNo, CheckAmt, BillTime, OPDate) VALUES ('3', 7, '10:12', '2026-03-13')");
  EXPECT_EQ(*hs::openCheckCount(db()), 2);
  EXPECT_EQ(*hs::openCheckSales(db()), 150.5);
  // Only check 1 at 10:10 falls in 10:00–10:20: check 2 is at 09:00, and check 3 is left out as
  // above, giving 100.
  EXPECT_EQ(*hs::openCheckSalesBetween(db(), QStringLiteral("10:00"), QStringLiteral("10:20")), 100.0);

  exec("INSERT INTO itempromo (StoreID, PromoID, pdatee) VALUES ('S''1', 'P1', '2026-03-14')");
  exec("INSERT INTO itempromo (StoreID, PromoID, pdatee) VALUES ('S''1', 'P0', '2026-03-13')");
  exec("INSERT INTO itempromo (StoreID, PromoID, pdatee) VALUES ('S2', 'P2', '2026-03-20')");
  // Removes S'1's promotions dated 2026-03-14 onward: P1 goes, while P0 (an earlier date) and P2
  // (store S2) stay.
  ASSERT_TRUE(hs::deletePromotionsFrom(db(), QDate(2026, 3, 14), QStringLiteral("S'1")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM itempromo WHERE PromoID IN ('P0', 'P2')").toInt(), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM itempromo").toInt(), 2);
}

}  // namespace

// Runs every Stores test once for each backend from allBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Db, Stores, qztest::allBackends(), qztest::backendName);
