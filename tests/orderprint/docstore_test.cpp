// The order documents' reads with bound values, on SQLite and PostgreSQL:
// a quote in a value is data, an order is read open or on its date, and the
// line filters (posting, "..", take-out types) pick the rows the slips print.
#include <gtest/gtest.h>

#include <QDate>
#include <memory>

#include "data/database.h"
#include "data/datacontext.h"
#include "data/orderdocstore.h"
#include "data/orderstore.h"
#include "support/storedb.h"

using qztest::Backend;
using qztest::TestStoreDb;
namespace ods = qz::orderdocstore;

namespace {

// Each instance runs against one backend from qztest::allBackends(). SetUp gives every test a
// fresh store holding two order heads and three lines, and all three lines belong to order
// "A'5-1".
class OrderDocStore : public ::testing::TestWithParam<Backend> {
 protected:
  // d_ must be filled before head() and line() run, because both pass it to the insert calls. Head
  // "B1-1" carries the remark "主:A'5", which is what lets joinedTableNames find "B1" for table
  // "A'5".
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    const qz::DataContext& c = store_->ctx();
    // The aggregate is filled in SqlDialect's field order: server-now expression, date quote,
    // new-row-id SQL. dq() reads the date quote back for the date-filtered reads.
    d_ = {c.dialect.serverNow, c.globals.sqlDateQuote, c.dialect.newRowIdSql};
    // The single quote in the order id and the table name checks that these values reach SQL as
    // data on each backend.
    head(QStringLiteral("A'5-1"), QStringLiteral("A'5"), QStringLiteral("桌數:2"));
    head(QStringLiteral("B1-1"), QStringLiteral("B1"), QStringLiteral("主:A'5"));
    // The first posting is at 12:00:00 and the other two share 12:30:00, so a posting filter on
    // 12:30:00 can match two lines.
    line(QStringLiteral("牛肉麵"), QStringLiteral("12:00:00"), QString());
    line(QStringLiteral("白飯"), QStringLiteral("12:30:00"), QStringLiteral("外帶"));
    // The ".." in this line's name is what the filters key on: orderSlipLines leaves it out, while
    // postingLines and packLines return it.
    line(QStringLiteral("備註.."), QStringLiteral("12:30:00"), QString());
  }
  qz::Database& db() { return store_->ctx().storeDb; }
  QString dq() const { return d_.dateQuote; }

  void head(const QString& pid, const QString& tbl, const QString& remark) {
    qz::OrderHRecord h;
    h.orderPID = pid;
    h.orderDate = kDate;
    h.areaNo = 1;
    h.tblNo = 5;
    h.tblName = tbl;
    h.tblSeq = 1;
    h.remark = remark;
    ASSERT_TRUE(qz::orderstore::insertOrderH(db(), d_, h).ok());
  }
  void line(const QString& name, const QString& time, const QString& servType) {
    qz::OrderIRecord i;
    i.orderPID = QStringLiteral("A'5-1");
    i.orderDate = kDate;
    i.orderTime = time;
    i.tblName = QStringLiteral("A'5");
    i.tblSeq = 1;
    // List numbers run 1, 2, 3 in insertion order, so each line gets its own number.
    i.listNo = ++listNo_;
    i.itemName = name;
    i.itemType = QStringLiteral("P");
    i.qty = 1;
    i.amt = 100;
    i.servType = servType;
    ASSERT_TRUE(qz::orderstore::insertOrderI(db(), d_, i).ok());
  }
  // When the read fails, the EXPECT records the error message and valueOr({}) gives an empty list.
  // The caller's comparison then fails as well, instead of crashing.
  static QStringList names(const qz::Result<QList<QSqlRecord>>& rows) {
    QStringList out;
    EXPECT_TRUE(rows.ok()) << qPrintable(rows.message());
    for (const QSqlRecord& r : rows.valueOr({})) out << r.value(QStringLiteral("ItemName")).toString();
    return out;
  }

  const QDate kDate{2024, 5, 1};
  std::unique_ptr<TestStoreDb> store_;
  qz::orderstore::SqlDialect d_;
  int listNo_ = 0;
};

TEST_P(OrderDocStore, QuotedValuesAreDataAndOrdersReadOpenOrOnTheirDate) {
  const QString pid = QStringLiteral("A'5-1");
  auto open = ods::openOrderHead(db(), pid);
  ASSERT_TRUE(open.ok()) << qPrintable(open.message());
  ASSERT_TRUE(open->has_value());
  EXPECT_EQ((*open)->tblName, QStringLiteral("A'5"));
  EXPECT_EQ((*open)->remark, QStringLiteral("桌數:2"));
  // The whole string is bound as one id. It matches no row, so the read succeeds with no head.
  auto injected = ods::openOrderHead(db(), QStringLiteral("x' OR '1'='1"));
  ASSERT_TRUE(injected.ok()) << qPrintable(injected.message());
  EXPECT_FALSE(injected->has_value());

  // The null date reads open orders, which is what both heads are at this point.
  EXPECT_EQ(ods::joinedTableNames(db(), dq(), QStringLiteral("A'5"), QVariant()).valueOr({}),
            QStringList{QStringLiteral("B1")});

  // Closed: read on its date only.
  ASSERT_TRUE(db().exec(QStringLiteral("UPDATE ORDERH SET OPDate = OrderDate")).ok());
  // With OPDate set on both tables, the order and its lines count as closed. From here, reads with
  // a null date find nothing and reads on kDate find them.
  ASSERT_TRUE(db().exec(QStringLiteral("UPDATE ORDERI SET OPDate = OrderDate")).ok());
  EXPECT_FALSE(ods::openOrderHead(db(), pid).valueOr(std::optional<qz::OrderHRecord>()).has_value());
  auto closed = ods::orderHeadOn(db(), dq(), pid, QVariant(kDate));
  ASSERT_TRUE(closed.ok()) << qPrintable(closed.message());
  EXPECT_TRUE(closed->has_value());
  // The "備註.." line is absent even though it has the same date.
  EXPECT_EQ(names(ods::orderSlipLines(db(), dq(), pid, QString(), QVariant(kDate))),
            (QStringList{QStringLiteral("牛肉麵"), QStringLiteral("白飯")}));
  EXPECT_TRUE(names(ods::orderSlipLines(db(), dq(), pid, QString(), QVariant())).isEmpty());
}

TEST_P(OrderDocStore, LineFiltersPickThePrintedRows) {
  const QString pid = QStringLiteral("A'5-1");
  struct Case {
    const char* what;
    qz::Result<QList<QSqlRecord>> rows;
    QStringList want;
  };
  // Each read runs while the array is built, before any check, and all of them see the rows SetUp
  // seeded.
  const Case cases[] = {
      {"one posting",
       ods::orderSlipLines(db(), dq(), pid, QStringLiteral("12:30:00"), QVariant()),
       {QStringLiteral("白飯")}},
      {"every posting",
       ods::orderSlipLines(db(), dq(), pid, QString(), QVariant()),
       {QStringLiteral("牛肉麵"), QStringLiteral("白飯")}},
      {"grouped",
       ods::orderSlipGroupedLines(db(), dq(), pid, QStringLiteral("12:00:00"), QVariant(), true),
       {QStringLiteral("牛肉麵")}},
      {"posting lines",
       ods::postingLines(db(), pid, QStringLiteral("12:30:00")),
       {QStringLiteral("白飯"), QStringLiteral("備註..")}},
      {"pack, take-out table",
       ods::packLines(db(), pid, QString(), true, false),
       {QStringLiteral("牛肉麵"), QStringLiteral("白飯"), QStringLiteral("備註..")}},
      {"pack, take-out types", ods::packLines(db(), pid, QString(), false, false), {QStringLiteral("白飯")}},
      {"pack grouped", ods::packLines(db(), pid, QStringLiteral("12:30:00"), false, true), {QStringLiteral("白飯")}},
  };
  // The case's label names the row filter whose result differs.
  for (const Case& c : cases) EXPECT_EQ(names(c.rows), c.want) << c.what;
}

}  // namespace

// backendName turns each parameter into the name shown in the test id.
INSTANTIATE_TEST_SUITE_P(Db, OrderDocStore, qztest::allBackends(), qztest::backendName);
