// The exchange cycle's queue and sales statements and the start sequence's
// parameter and code readers, on SQLite and PostgreSQL: outside values reach
// the engine bound (a quote in them is only a character), and a date stored
// through a bound value is the one the same statement written out as text
// stores.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>

#include "data/database.h"
#include "data/datacontext.h"
#include "data/echostore.h"
#include "data/startstore.h"
#include "data/xxtables.h"
#include "support/storedb.h"
#include "util/dates.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

class StoreReads : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
  }
  qz::DataContext& ctx() { return store_->ctx(); }
  qz::Database& db() { return ctx().storeDb; }
  QString date(const QVariant& v) { return qz::QuotDate(db().dialect().dateQuote, v); }
  void exec(const QString& sql) { ASSERT_TRUE(db().exec(sql)) << sql.toStdString(); }
  // The rows of a query, columns joined by "|", rows by ";".
  QString rows(const QString& sql) {
    QSqlQuery q;
    if (!db().query(q, sql)) return QStringLiteral("<failed>");
    QStringList out;
    while (q.next()) {
      QStringList cols;
      for (int i = 0; i < q.record().count(); ++i) cols << q.value(i).toString();
      out << cols.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char(';'));
  }
  static QString messages(const QList<qz::echostore::SendBufRecord>& rows) {
    QStringList m;
    for (const auto& r : rows) m << r.sendMsg;
    return m.join(QLatin1Char(','));
  }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(StoreReads, SendQueuesListMarkAndPurge) {
  namespace es = qz::echostore;
  qz::CheckTable(ctx());
  qz::CheckTable_SendBuf(ctx());
  const QString today = date(QDate(2026, 12, 14));
  const QString longAgo = date(QDate(2026, 1, 1));
  for (const QString& row : {"'A', " + today, "'B', " + today, "'OLD', " + longAgo})
    exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg, FileDate) VALUES ('CI', " + row + ")");

  const qz::Result<QList<es::SendBufRecord>> checkIns = es::unsentCheckIns(db());
  ASSERT_TRUE(checkIns) << checkIns.message().toStdString();
  ASSERT_EQ(messages(*checkIns), "A,B,OLD");
  // Marked bound and marked by the statement as text: the same stored time.
  const QDateTime at(QDate(2026, 12, 14), QTime(10, 11, 12));
  ASSERT_TRUE(es::markCheckInSent(db(), (*checkIns)[0].rno, at));
  exec("update KYR_SendBuf set sendtime = " + date(at) + " where rno = " + QString::number((*checkIns)[1].rno));
  EXPECT_EQ(rows("SELECT COUNT(DISTINCT SendTime), COUNT(SendTime) FROM KYR_SendBuf"), "1|2");
  EXPECT_EQ(messages(es::unsentCheckIns(db()).valueOr({})), "OLD");
  // Filed before the day: gone, sent or not.
  ASSERT_TRUE(es::purgeCheckIns(db(), QDate(2026, 6, 1)));
  EXPECT_EQ(rows("SELECT SendMsg FROM KYR_SendBuf ORDER BY RNo"), "A;B");

  // The partner queue: by service type (a quote in it is a character), only
  // sent rows purged.
  for (const QString& row : {"'TK''Host', 'm1', NULL, " + longAgo, "'TK''Host', 'm2', " + longAgo + ", " + longAgo,
                             "'TK', 'm3', NULL, " + today, "'TK''Host', 'm4', NULL, " + today})
    exec("INSERT INTO KYRSendBuf (ServType, SendMsg, SendTime, FileDate) VALUES (" + row + ")");
  const qz::Result<QList<es::SendBufRecord>> partner = es::unsentPartnerMessages(db(), "TK'Host");
  ASSERT_TRUE(partner) << partner.message().toStdString();
  EXPECT_EQ(messages(*partner), "m1,m4");
  EXPECT_EQ(messages(es::unsentPartnerMessages(db(), "TK' OR '1'='1").valueOr({})), "");
  ASSERT_TRUE(es::markPartnerMessageSent(db(), partner->last().rno, at));
  ASSERT_TRUE(es::purgeSentPartnerMessages(db(), QDate(2026, 6, 1)));
  EXPECT_EQ(rows("SELECT SendMsg FROM KYRSendBuf ORDER BY RNo"), "m1;m3;m4");
  EXPECT_EQ(messages(es::unsentPartnerMessages(db(), "TK'Host").valueOr({})), "m1");
}

TEST_P(StoreReads, OpenCheckSales) {
  namespace es = qz::echostore;
  EXPECT_EQ(es::openCheckCount(db()).valueOr(-1), 0);
  EXPECT_EQ(es::openCheckSales(db()).valueOr(-1), 0);  // a sum of no rows
  exec(
      "INSERT INTO OCHECK (CheckNo, BillTime, CheckAmt) VALUES ('1', '10:00', 100), ('2', '10:05', 20.5), "
      "('3', '10:10', 7)");
  exec("INSERT INTO OCHECK (OPDate, CheckNo, BillTime, CheckAmt) VALUES (" + date(QDate(2026, 1, 1)) +
       ", '9', '10:05', 1000)");  // closed: not counted
  EXPECT_EQ(es::openCheckCount(db()).valueOr(-1), 3);
  EXPECT_DOUBLE_EQ(es::openCheckSales(db()).valueOr(-1), 127.5);
  // Strictly between the two times.
  EXPECT_DOUBLE_EQ(es::openCheckSales(db(), "10:00", "10:10").valueOr(-1), 20.5);
  EXPECT_DOUBLE_EQ(es::openCheckSales(db(), "09:00", "10:01").valueOr(-1), 100);
}

TEST_P(StoreReads, CompactionAsTheEngineDoesIt) { EXPECT_TRUE(qz::startstore::compactStore(ctx())); }

INSTANTIATE_TEST_SUITE_P(Db, StoreReads, qztest::allBackends(), qztest::backendName);

}  // namespace
