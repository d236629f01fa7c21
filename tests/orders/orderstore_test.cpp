// The posting path's prepared statements store the same bytes as the same
// statements written out as text (QuotStr, numberText, QuotDate), on SQLite
// and PostgreSQL: a fixed posting is stored both ways and its rows compared
// column by column in the engine's own text form (with the storage class on
// SQLite).
#include <gtest/gtest.h>

#include <QDate>
#include <iterator>
#include <memory>
#include <QSqlQuery>
#include <QSqlRecord>

#include "data/database.h"
#include "data/orderreturns.h"
#include "data/orderstore.h"
#include "data/postore.h"
#include "orders/ordermodel.h"
#include "support/storedb.h"
#include "util/dates.h"
#include "util/text.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

// The header columns compared between runs. RNo is left out because the two runs get different row
// ids, but dump still uses RNo to order the rows.
const QStringList kHeaderColumns{"OPDate",      "OrderPID",    "OrderDate",   "AreaNo",   "TblNo",     "TblName",
                                 "TblSeq",      "OrderAmt",    "CheckNo",     "BillTime", "CustTotal", "CustCount01",
                                 "CustCount02", "CustCount03", "CustCount04", "ServID",   "UserID",    "Remark",
                                 "POSID",       "StoreID",     "UpdDate"};
const QStringList kLineColumns{"OPDate",      "OrderPID",   "OrderDate", "OrderTime", "TblName", "TblSeq",  "TypeNo",
                               "ListNo",      "ItemName",   "ItemType",  "Price",     "Qty",     "Amt",     "PriceType",
                               "PriceCap",    "KPort",      "POSID",     "DelMark",   "KPMark",  "Remark",  "ItemCode",
                               "OrderUserID", "RefCheckNo", "RefKPType", "ServType",  "KSMark",  "StoreID", "UpdDate"};

const QStringList kPoHeaderColumns{"SourceID", "OrderType", "OrderNo",   "OrderDate", "AreaCode",     "CustName",
                                   "VIPNo",    "Addr",      "TEL1",      "TEL2",      "UBNo",         "INVCustName",
                                   "INVType",  "PayType",   "ShipDate",  "ShipTime",  "ShipCustName", "ShipAddr",
                                   "ShipTerm", "ShipTEL1",  "ShipTEL2",  "Discount",  "MiscAmt",      "Amt",
                                   "Remark",   "INVMark",   "ClearMark", "Status",    "PayedAmt",     "POSID",
                                   "UserID",   "UpdUserID", "StoreID"};
const QStringList kPoLineColumns{"SourceID", "OrderType", "OrderNo", "OrderDate", "AreaCode", "ShipDate", "ShipTime",
                                 "PayType",  "ListNo",    "TypeNo",  "TypeName",  "ItemName", "Price",    "PriceType",
                                 "PriceCap", "Qty",       "Amt",     "KPType",    "ItemType", "ItemCode", "DelMark",
                                 "Remark",   "POSID",     "UserID",  "UpdUserID", "StoreID"};

// Runs each test once per backend from qztest::allBackends(). SetUp opens a fresh TestStoreDb for
// every test and copies three values from the context's dialect into d_: the server-now
// expression, the date quote and the SQL that reads back the last new row id.
class OrderStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    // ASSERT inside SetUp ends the test before d_ is filled, so no test body runs against a store
    // that failed to open.
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    const qz::DataContext& c = store_->ctx();
    d_ = {c.dialect.serverNow, c.globals.sqlDateQuote, c.dialect.newRowIdSql};
  }
  qz::Database& db() { return store_->ctx().storeDb; }
  bool pg() const { return GetParam() == Backend::Postgres; }

  // Every column of the rows of orderPID, as the engine writes it as text.
  QStringList dump(const QString& table, const QStringList& cols, const QString& orderPID,
                   const QString& key = QStringLiteral("OrderPID")) {
    // On PostgreSQL each column is cast to text, and NULL becomes '<null>' so it stays distinct
    // from ''. On SQLite, quote() gives the literal form plus the storage class. For example,
    // 1234.5 stored as a number reads "1234.5:real", while the same value stored as text reads
    // "'1234.5':text", so those two count as different.
    QStringList exprs;
    for (const QString& c : cols)
      exprs << (pg() ? QStringLiteral("coalesce(%1::text, '<null>')").arg(c)
                     : QStringLiteral("quote(%1) || ':' || typeof(%1)").arg(c));
    QSqlQuery q = db().newQuery();
    // The key value goes through QuotStr, so an id holding a quote, such as BO-2405'01, still
    // matches its rows. ORDER BY RNo lists the rows in insertion order, which lets two runs be
    // compared element by element.
    const QString sql = QStringLiteral("SELECT ") + exprs.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                        table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ") + qz::QuotStr(orderPID) +
                        QStringLiteral(" ORDER BY RNo");
    // A failed query is only recorded here, and dump returns an empty list. The size and equality
    // checks in the callers then fail too.
    EXPECT_TRUE(db().query(q, sql)) << qPrintable(sql);
    QStringList out;
    while (q.next()) {
      QStringList row;
      // Each row becomes one string of col=value pairs joined by '|'. One differing column
      // therefore makes the whole row unequal.
      for (int i = 0; i < cols.size(); ++i) row << cols[i] + QLatin1Char('=') + q.value(i).toString();
      out << row.join(QLatin1Char('|'));
    }
    return out;
  }

  std::unique_ptr<TestStoreDb> store_;
  qz::orderstore::SqlDialect d_;
};

TEST_P(OrderStore, PreparedStatementsStoreTheSameBytesAsTheTextStatements) {
  qz::OrderHRecord h;
  h.orderPID = QStringLiteral("A5-1");
  h.orderDate = QDate(2024, 5, 1);
  h.areaNo = 1;
  h.tblNo = 5;
  h.tblName = QStringLiteral(" A5 ");
  h.tblSeq = 1;
  h.orderAmt = 1234.5;
  h.custTotal = 4;
  h.servId = QStringLiteral("W01");
  // Leading and trailing spaces, an embedded quote and non-ASCII text test whether either path
  // trims, escapes or re-encodes the remark.
  h.remark = QStringLiteral("  O'Neil 加辣  ");  // posId stays a null text: stored as ''

  // Line cases: name, type, price, qty, amt, remark, store id.
  struct Case {
    const char* name;
    const char* type;
    double price, qty, amt;
    const char* remark;
    const char* storeId;
  };
  // The cases cover a plain line, a quote and backslash, empty strings with a negative qty, a null
  // remark, a large price, a remark that is only a quote, a store id of only spaces, and a tab.
  // nullptr stands for a null QString rather than an empty one.
  const Case cases[] = {
      {"牛肉飯", "S1", 120, 2, 240, "", "LV1"},
      {"  O'Neil's \\ pie ", "A1", 12.5, 0.333, 4.16, "外帶 ", nullptr},
      {"", "", 0, -1, -0.1, nullptr, ""},
      {"大宴", "P", 99999999.99, 3, 299999999.97, "'", "  "},
      {"湯*NS", "SX", 0.1, 0.5, 0.05, "\t tab", "x"},
  };

  // Stores the posting with text statements or bound ones, and what it did
  // to the rows: the open order extended twice, a serial and a port mark.
  auto post = [&](bool bound) {
    QStringList out;
    if (bound) {
      EXPECT_TRUE(qz::orderstore::insertOrderH(db(), d_, h));
    } else {
      // The text path builds the whole INSERT as one string from the record, the server-now
      // expression and the date quote.
      EXPECT_TRUE(db().exec(qz::sqlAddOrderH(h, d_.serverNow, d_.dateQuote)));
    }
    long long firstLine = 0;
    int listNo = 0;
    for (const Case& c : cases) {
      qz::OrderIRecord i;
      i.orderPID = h.orderPID;
      i.orderDate = h.orderDate;
      i.orderTime = QStringLiteral("12:00:01");
      i.tblName = h.tblName;
      i.tblSeq = h.tblSeq;
      i.typeNo = 3;
      i.listNo = ++listNo;
      i.itemName = QString::fromUtf8(c.name);
      i.itemType = QString::fromUtf8(c.type);
      i.price = c.price;
      i.qty = c.qty;
      i.amt = c.amt;
      i.kport = QStringLiteral("PK");
      i.remark = c.remark ? QString::fromUtf8(c.remark) : QString();
      // The service type is derived from the remark, so both paths store whatever servTypeFor
      // returns for the same remark.
      i.servType = qz::servTypeFor(i.remark);
      i.refKPType = QStringLiteral("K");
      i.orderUserId = QStringLiteral("W01");
      i.storeId = c.storeId ? QString::fromUtf8(c.storeId) : QString();
      long long rno = 0;
      if (bound) {
        // The bound insert returns the new row id directly. valueOr(0) keeps the loop going after
        // a failure, which the EXPECT has already recorded.
        const qz::Result<long long> r = qz::orderstore::insertOrderI(db(), d_, i);
        EXPECT_TRUE(r) << qPrintable(r.message());
        rno = r.valueOr(0);
      } else {
        EXPECT_TRUE(db().exec(qz::sqlAddOrderI(i, d_.serverNow, d_.dateQuote)));
        // The text path reads the id back with the dialect's new-row-id SQL. This must run
        // straight after the INSERT, before any other insert changes the last id.
        rno = db().scalar(d_.newRowIdSql)->toLongLong();
      }
      // Remembers the first line's row id, which the serial update below targets.
      if (!firstLine) firstLine = rno;
    }
    // The lookup goes by table name and business date. Both come from h, including the spaces in "
    // A5 ", so it must find this order.
    const qz::Result<qz::orderstore::OpenOrder> open = qz::orderstore::findOpenOrder(db(), d_, h.tblName, h.orderDate);
    EXPECT_TRUE(open && open->orderPID == h.orderPID);
    const long long rno = open ? open->rno : 0;
    // (amount, remark, guests): every form of the open order's update.
    const struct {
      double amount;
      QString remark;
      long long guests;
    } adds[] = {{12.25, QStringLiteral(" 少鹽' "), 6}, {-0.1, QString(), 0}};
    for (const auto& a : adds) {
      if (bound) {
        EXPECT_TRUE(qz::orderstore::addToOpenOrder(db(), rno, a.amount, a.remark, a.guests));
      } else {
        // OrderAmt is added to, not set. After both updates, 1234.5 + 12.25 - 0.1 is stored, and
        // the dump shows the result in the engine's own number form.
        QString upd = QStringLiteral("Update OrderH set  OrderAmt = orderamt + ") + qz::sqlNumber(a.amount);
        // A remark that is empty or only spaces adds no clause and keeps the earlier remark, which
        // here is " 少鹽' " from the first update.
        if (!a.remark.trimmed().isEmpty()) upd += QStringLiteral(" , remark = ") + qz::QuotStr(a.remark);
        if (a.guests != 0) upd += QStringLiteral(" , CustTotal = ") + qz::sqlNumber(a.guests);
        EXPECT_TRUE(db().exec(upd + QStringLiteral(" Where rno = ") + QString::number(rno)));
      }
    }
    // The serial keeps its spaces, so a path that trims it would store different bytes.
    const QString serial = QStringLiteral(" 0012 "), mark = QStringLiteral("0007");
    if (bound) {
      EXPECT_TRUE(qz::orderstore::setItemSerial(db(), serial, firstLine));
      EXPECT_TRUE(
          qz::orderstore::setPortMark(db(), mark, h.orderPID, QStringLiteral("12:00:01"), QStringLiteral("PK")));
    } else {
      EXPECT_TRUE(db().exec(QStringLiteral("UPDATE ORDERI SET KSMark = ") + qz::QuotStr(serial) +
                            QStringLiteral(" WHERE RNo = ") + QString::number(firstLine)));
      // The port mark goes to every line of the order with no OPDate, the same order time and the
      // same port. Every case shares 12:00:01 and PK, so the filter on time and port excludes none
      // of them.
      EXPECT_TRUE(db().exec(QStringLiteral("UPDATE ORDERI SET KPMark = ") + qz::QuotStr(mark) +
                            QStringLiteral(" WHERE OrderPID = 'A5-1'   AND OPDate is NULL   AND OrderTime = "
                                           "'12:00:01'   AND KPort = 'PK'")));
    }
    out << dump(QStringLiteral("ORDERH"), kHeaderColumns, h.orderPID)
        << dump(QStringLiteral("ORDERI"), kLineColumns, h.orderPID);
    // Removes the lines before the header so the next call of post starts with no A5-1 rows.
    // Otherwise dump would return the old rows along with the new ones.
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM ORDERI WHERE OrderPID = 'A5-1'")));
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM ORDERH WHERE OrderPID = 'A5-1'")));
    return out;
  };

  const QStringList asText = post(false);
  // One header row plus one line per case, which is six rows for five cases.
  ASSERT_EQ(asText.size(), 1 + static_cast<qsizetype>(std::size(cases)));
  // The first bound run is compared with the text run, column by column.
  EXPECT_EQ(post(true), asText);
  // Warm statements run again with other values: still the same bytes.
  EXPECT_EQ(post(true), asText);
  // A last text run after the bound ones must still give the first run's rows.
  EXPECT_EQ(post(false), asText);
}

// The advance-order rows: bound and written out, the same bytes; the reads
// and updates of the download find only the order named.
TEST_P(OrderStore, AdvanceOrderRowsStoreTheSameBytesBothWays) {
  // The header mixes a padded source id, a quote in the order number, a backslash in the remark
  // and a negative paid amount. These are the values where quoting and trimming differ between the
  // two paths.
  qz::PoHRecord h;
  h.sourceId = QStringLiteral(" S01 ");
  h.orderType = QStringLiteral("1");
  h.orderNo = QStringLiteral("BO-2405'01");
  h.orderDate = QDate(2024, 5, 1);
  h.custName = QStringLiteral("O'Neil 王");
  h.tel1 = QStringLiteral("0912");
  h.shipDate = QDateTime(QDate(2024, 5, 2), QTime(18, 30));
  h.shipTime = QStringLiteral("18:30");
  h.shipTerm = QStringLiteral("T1");
  h.miscAmt = 0.5;
  h.amt = 1234.25;
  h.remark = QStringLiteral("  少辣;不要蔥 \\ ");
  h.payedAmt = -3;
  h.posId = QStringLiteral("P01");
  qz::PoHRecord noShip = h;  // no pick-up date: NULL
  noShip.orderNo = QStringLiteral("BO-NULL");
  noShip.shipDate = QVariant();
  // The line starts from poiFromHeader(h), and then its own fields are set over the copied ones.
  qz::PoIRecord i = qz::poiFromHeader(h);
  i.listNo = 2;
  i.typeNo = 7;
  i.typeName = QStringLiteral("飯");
  i.itemName = QStringLiteral(" 牛肉飯' ");
  i.price = 99999999.99;
  i.qty = 0.333;
  i.amt = 33299999.99;
  i.kpType = QStringLiteral("K");
  // The same server-now expression held in d_.serverNow, read from the dialect for the text
  // statements.
  const QString sn = store_->ctx().dialect.serverNow;
  auto stored = [&](bool bound) {
    // Both headers are stored, but only h gets a line, so the dump holds three rows: two PO_H and
    // one PO_I.
    for (const qz::PoHRecord& r : {h, noShip}) {
      if (bound) EXPECT_TRUE(qz::postore::insertPoH(db(), d_, r));
      else EXPECT_TRUE(db().exec(qz::sqlAddPoH(r, sn, d_.dateQuote)));
    }
    if (bound) EXPECT_TRUE(qz::postore::insertPoI(db(), d_, i));
    else EXPECT_TRUE(db().exec(qz::sqlAddPoI(i, sn, d_.dateQuote)));
    // PO tables are keyed by OrderNo, not OrderPID, so the key column is passed to dump.
    QStringList out = dump(QStringLiteral("PO_H"), kPoHeaderColumns, h.orderNo, QStringLiteral("OrderNo"));
    out << dump(QStringLiteral("PO_H"), kPoHeaderColumns, noShip.orderNo, QStringLiteral("OrderNo"))
        << dump(QStringLiteral("PO_I"), kPoLineColumns, h.orderNo, QStringLiteral("OrderNo"));
    return out;
  };
  auto clear = [&] {
    // The LIKE pattern covers both BO-2405'01 and BO-NULL. Lines are deleted before headers.
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM PO_I WHERE OrderNo LIKE 'BO-%'")));
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM PO_H WHERE OrderNo LIKE 'BO-%'")));
  };
  // Clears any BO- rows left by an earlier run before the first store.
  clear();
  const QStringList asText = stored(false);
  ASSERT_EQ(asText.size(), 3);
  clear();
  // Rows are cleared between the two runs so each dump sees only its own rows.
  EXPECT_EQ(stored(true), asText);

  // The download's reads and updates: only the order named.
  EXPECT_TRUE(qz::postore::orderStored(db(), h.orderNo).valueOr(false));
  // BO-2405 is a prefix of the stored order number, so this passes only if the lookup matches the
  // whole number.
  EXPECT_FALSE(qz::postore::orderStored(db(), QStringLiteral("BO-2405")).valueOr(true));
  // BO-NULL gets another status first, to show that markShipped leaves that status in place while
  // it changes h's.
  ASSERT_TRUE(db().exec(QStringLiteral("UPDATE PO_H SET Status = '已取貨' WHERE OrderNo = 'BO-NULL'")));
  for (const qz::PoHRecord& r : {h, noShip}) EXPECT_TRUE(qz::postore::markShipped(db(), r.orderNo));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT Status FROM PO_H WHERE OrderNo = 'BO-2405''01'"))->toString(),
            QStringLiteral("已出貨"));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT Status FROM PO_H WHERE OrderNo = 'BO-NULL'"))->toString(),
            QStringLiteral("已取貨"));
  // BO-NULL has no lines, so this delete succeeds without touching the line of BO-2405'01. The
  // count after it is still 1.
  EXPECT_TRUE(qz::postore::deleteOrderLines(db(), QStringLiteral("BO-NULL")));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PO_I WHERE OrderNo LIKE 'BO-%'"))->toInt(), 1);
  EXPECT_TRUE(qz::postore::deleteOrderLines(db(), h.orderNo));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PO_I WHERE OrderNo LIKE 'BO-%'"))->toInt(), 0);
  clear();
}

// A returned line's statements: bound and written out, the same bytes; the
// total and the query see only the order's own day.
TEST_P(OrderStore, ReturnStatementsStoreTheSameBytesBothWays) {
  // The table name holds a quote, to test quoting in the table lookups below.
  qz::OrderHRecord h;
  h.orderPID = QStringLiteral("R1-1");
  h.orderDate = QDate(2024, 5, 1);
  h.tblName = QStringLiteral("R1'");
  h.tblSeq = 1;
  qz::OrderIRecord i;
  i.orderPID = h.orderPID;
  i.orderDate = h.orderDate;
  i.tblName = h.tblName;
  i.itemName = QStringLiteral("湯");
  i.price = 12.5;
  i.qty = 3;
  i.amt = 37.5;
  const QString sn = store_->ctx().dialect.serverNow;
  auto returned = [&](bool bound) {
    // Both runs insert with the bound statements. Only the return and amount statements differ
    // between the text and bound paths.
    const qz::Result<long long> hr = qz::orderstore::insertOrderH(db(), d_, h);
    EXPECT_TRUE(hr);
    const qz::Result<long long> rno = qz::orderstore::insertOrderI(db(), d_, i);
    EXPECT_TRUE(rno);
    // Another day's order of the same id is left alone.
    qz::OrderIRecord other = i;
    // Same order id and table but an earlier date. A filter that skips the date would change the
    // total and the lines read below.
    other.orderDate = QDate(2024, 4, 30);
    EXPECT_TRUE(qz::orderstore::insertOrderI(db(), d_, other));
    const long long r = rno.valueOr(0);
    const double amount = 1234.25;
    if (bound) {
      // DelMark is written as the text '1.5', the same literal the text statement uses.
      EXPECT_TRUE(qz::orderstore::setReturnedQty(db(), d_, r, QStringLiteral("1.5"), false));
      EXPECT_TRUE(qz::orderstore::setOrderAmount(db(), d_, h.orderPID, h.orderDate, amount));
    } else {
      EXPECT_TRUE(db().exec(QStringLiteral("update Orderi set DelMark =  '1.5' Where RNo = ") + QString::number(r)));
      // The text form updates only the header that has no OPDate, with the given id and the date
      // quoted through QuotDate.
      EXPECT_TRUE(db().exec(QStringLiteral("Update OrderH Set OrderAmt = 1234.25 WHERE OPDate is NULL    AND "
                                           "OrderPID = 'R1-1'   AND OrderDate = ") +
                            qz::QuotDate(d_.dateQuote, h.orderDate)));
    }
    const qz::Result<double> total = qz::orderstore::orderLinesTotal(db(), d_, h.orderPID, h.orderDate);
    // Only this day's line counts. If the other day's copy were counted, the total would be 75
    // instead of 37.5.
    EXPECT_TRUE(total && *total == 37.5);
    const qz::Result<QList<QSqlRecord>> open =
        qz::orderstore::unbilledTableLines(db(), d_, QStringLiteral(" R1' "), h.orderDate);
    EXPECT_TRUE(open && open->size() == 2);  // this day's line and the one without OPDate of the other day
    // The line is read back by its row id, and its item name must be the one inserted.
    const qz::Result<QSqlRecord> line = qz::orderstore::orderLine(db(), r);
    EXPECT_TRUE(line && !line->isEmpty() && line->value(QStringLiteral("ItemName")).toString() == i.itemName);
    // One header and two lines share R1-1, so the dump holds three rows.
    const QStringList out = dump(QStringLiteral("ORDERH"), kHeaderColumns, h.orderPID)
                            << dump(QStringLiteral("ORDERI"), kLineColumns, h.orderPID);
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM ORDERI WHERE OrderPID = 'R1-1'")));
    EXPECT_TRUE(db().exec(QStringLiteral("DELETE FROM ORDERH WHERE OrderPID = 'R1-1'")));
    return out;
  };
  const QStringList asText = returned(false);
  ASSERT_EQ(asText.size(), 3);
  EXPECT_EQ(returned(true), asText);
  // A row id with no row still gives a successful Result, holding an empty record.
  const qz::Result<QSqlRecord> none = qz::orderstore::orderLine(db(), 999999999);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
}

TEST_P(OrderStore, ReadsFindWhatIsThereAndNothingElse) {
  // Each read below returns success with an empty value when nothing matches, rather than an
  // error.
  const qz::Result<qz::orderstore::OpenOrder> none =
      qz::orderstore::findOpenOrder(db(), d_, QStringLiteral("NOPE"), QDate(2024, 5, 1));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->orderPID.isEmpty());
  const qz::Result<bool> taken = qz::orderstore::orderIdTaken(db(), d_, QDate(2024, 5, 1), QStringLiteral("NOPE-1"));
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);
  const qz::Result<QSqlRecord> header = qz::orderstore::openOrderHeader(db(), QStringLiteral("NOPE-1"));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->isEmpty());
  const qz::Result<QString> latest =
      qz::orderstore::latestBatchTime(db(), d_, QStringLiteral("NOPE-1"), QDate(2024, 5, 1));
  ASSERT_TRUE(latest);
  EXPECT_TRUE(latest->isEmpty());

  // A statement that fails is reported and the next one runs (prepared again).
  EXPECT_FALSE(db().runCached(QStringLiteral("SELECT NoSuchColumn FROM ORDERH WHERE RNo = ?"), {1}));
  qz::OrderHRecord h;
  h.orderPID = QStringLiteral("B1-1");
  h.orderDate = QDate(2024, 5, 1);
  h.tblName = QStringLiteral("B1");
  h.tblSeq = 1;
  const qz::Result<long long> rno = qz::orderstore::insertOrderH(db(), d_, h);
  ASSERT_TRUE(rno) << qPrintable(rno.message());
  // The returned row id is positive, and findOpenOrder below must report the same id.
  EXPECT_GT(*rno, 0);
  const qz::Result<bool> now = qz::orderstore::orderIdTaken(db(), d_, QDate(2024, 5, 1), QStringLiteral("B1-1"));
  ASSERT_TRUE(now);
  EXPECT_TRUE(*now);
  const qz::Result<qz::orderstore::OpenOrder> open =
      qz::orderstore::findOpenOrder(db(), d_, QStringLiteral("B1"), QDate(2024, 5, 1));
  ASSERT_TRUE(open);
  // The open order carries the header's row id, which the open-order updates take as their key.
  EXPECT_EQ(open->rno, *rno);
  EXPECT_EQ(open->orderPID, QStringLiteral("B1-1"));
  // Another business date does not see it.
  const qz::Result<qz::orderstore::OpenOrder> other =
      qz::orderstore::findOpenOrder(db(), d_, QStringLiteral("B1"), QDate(2024, 5, 2));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->orderPID.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, OrderStore, qztest::allBackends(), qztest::backendName);

}  // namespace
