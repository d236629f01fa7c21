// Parameters, codes, numbering, application log, LoadText2DB and InitQZ3 on
// SQLite and PostgreSQL; the numbering race between two processes.
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "data/database.h"
#include "data/initqz3.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/storedb.h"
#include "util/cp950.h"
#include "util/globals.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

// Each test gets a fresh store on the backend given by the suite parameter; TearDown releases it
// before the next test.
class Params : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
  }
  void TearDown() override { store_.reset(); }
  qz::Database& db() { return store_->ctx().storeDb; }
  // Runs a one-value query and takes the value as an int.
  int count(const QString& sql) { return db().scalar(sql)->toInt(); }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(Params, EmptyValueIsNotSetAndIsUpdatedInPlace) {
  ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('EmptyOne', '')")));
  QString v = QStringLiteral("keep");
  // An empty stored value counts as not set: the call returns false and clears the output string.
  EXPECT_FALSE(qz::getParamValue(store_->ctx(), QStringLiteral("EmptyOne"), v));
  EXPECT_EQ(v, QString());
  v = QStringLiteral("keep");
  EXPECT_FALSE(qz::getParamValue(store_->ctx(), QStringLiteral("NoSuchParam"), v));
  EXPECT_EQ(v, QStringLiteral("keep"));  // no row: left as the caller put it

  // Updates the existing row instead of adding one, as the count of 1 shows; the value is trimmed
  // and UpdDate is set.
  EXPECT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("EmptyOne"), QStringLiteral("  O'Neil  ")));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM xxPARAM WHERE ParamID = 'EmptyOne'")), 1);
  EXPECT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("EmptyOne"), v));
  EXPECT_EQ(v, QStringLiteral("O'Neil"));  // quote doubled on the way in, trimmed
  EXPECT_FALSE(db().scalar(QStringLiteral("SELECT UpdDate FROM xxPARAM WHERE ParamID = 'EmptyOne'"))->isNull());

  // A new id is inserted with FileDate set and UpdDate left NULL, which is how an insert differs
  // from an update.
  EXPECT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("BrandNew"), QStringLiteral("1")));
  EXPECT_EQ(
      count(QStringLiteral(
          "SELECT count(*) FROM xxPARAM WHERE ParamID = 'BrandNew' AND FileDate IS NOT NULL AND UpdDate IS NULL")),
      1);
}

// Parameter ids and code types compare without case on every engine: a row
// written as "opdate" is the OPDATE parameter and is updated, not doubled.
TEST_P(Params, KeysCompareWithoutCase) {
  // Removes the row in any case form, so the lower-case row below is the only OPDATE row.
  ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM xxPARAM WHERE upper(ParamID) = 'OPDATE'")));
  ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('opdate', '2024/04/30')")));
  QString v;
  EXPECT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("OPDATE"), v));
  EXPECT_EQ(v, QStringLiteral("2024/04/30"));
  // A third way of writing the id still updates that row, so the count stays 1.
  ASSERT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("OpDate"), QStringLiteral("2024/05/01")));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM xxPARAM WHERE upper(ParamID) = 'OPDATE'")), 1);
  EXPECT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("opdate"), v));
  EXPECT_EQ(v, QStringLiteral("2024/05/01"));
  QString dscp, remark;
  // The remark pointer is optional; the second call leaves it out.
  EXPECT_TRUE(qz::getCodeDscp(store_->ctx(), QStringLiteral("PayType"), QStringLiteral("2"), dscp, &remark));
  EXPECT_EQ(dscp, QStringLiteral("信用卡"));
  dscp.clear();
  EXPECT_TRUE(qz::getCodeDscp(store_->ctx(), QStringLiteral("PAYTYPE"), QStringLiteral("2"), dscp));
  EXPECT_EQ(dscp, QStringLiteral("信用卡"));
  EXPECT_FALSE(qz::getCodeDscp(store_->ctx(), QStringLiteral("PayType"), QStringLiteral("99"), dscp));
}

// An SQLite store of an earlier version (keys compared with case, a key
// written twice in two cases) is brought up to date when it is opened.
TEST_P(Params, OlderSqliteStoreGetsCaseInsensitiveKeysAtOpen) {
  if (GetParam() != Backend::Sqlite) GTEST_SKIP() << "SQLite stores only";
  // Builds the earlier layout: a unique index that compares with case, and OPDATE written twice in
  // two cases.
  const QStringList old = {
      QStringLiteral("DROP TABLE xxPARAM"),
      QStringLiteral("CREATE TABLE xxPARAM (RNo INTEGER PRIMARY KEY AUTOINCREMENT, ParamID VARCHAR(40) NOT NULL, "
                     "ParamName VARCHAR(100), ParamValue VARCHAR(255), Remark VARCHAR(255), FileDate DATETIME, "
                     "UpdDate DATETIME)"),
      QStringLiteral("CREATE UNIQUE INDEX xxPARAM_ParamID ON xxPARAM (ParamID)"),
      QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/04/30')"),
      QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('opdate', '2024/05/01')"),
      QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Other', 'x')"),
  };
  for (const QString& sql : old) ASSERT_TRUE(db().exec(sql)) << sql.toStdString();
  // Reopening brings the table up to date: the two OPDATE rows become one, keeping the value of
  // the later insert, so 2 rows remain.
  const qz::Status reopened = db().open(store_->connectionText());
  ASSERT_TRUE(reopened) << reopened.message().toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM xxPARAM")), 2);
  QString v;
  EXPECT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("OpDate"), v));
  EXPECT_EQ(v, QStringLiteral("2024/05/01"));  // the newer row stays
  EXPECT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("OTHER"), v));
  // The unique index came back and now holds without case.
  EXPECT_FALSE(db().exec(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OTHER', 'y')")));
  EXPECT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("NEWONE"), QStringLiteral("1")));
  EXPECT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("newone"), QStringLiteral("2")));
  // Two sets in different cases leave a single row, and '=' with a third casing finds it.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM xxPARAM WHERE ParamID = 'NewOne'")), 1);
}

TEST_P(Params, ApplicationLogRows) {
  // User and workstation come from the test context; the quote is stored as written, and with no
  // remark Remark stays NULL.
  qz::WriteAPLog(store_->ctx(), QStringLiteral("QZRAzizAzu"), QStringLiteral("測試"), QStringLiteral("msg 'q'"));
  qz::WriteAPLog(store_->ctx(), QStringLiteral("QZRAzizAzu"), QStringLiteral("測試"), QStringLiteral("second"),
                 QStringLiteral("rm"));
  QSqlQuery q;
  ASSERT_TRUE(db().query(
      q,
      QStringLiteral("SELECT UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate FROM xxAPLOG ORDER BY RNo")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("tester"));
  EXPECT_EQ(q.value(1).toString(), QStringLiteral("WS-TEST"));
  EXPECT_EQ(q.value(4).toString(), QStringLiteral("msg 'q'"));
  EXPECT_TRUE(q.value(5).isNull());
  EXPECT_FALSE(q.value(6).isNull());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(5).toString(), QStringLiteral("rm"));
}

TEST_P(Params, NumbersStartAtOneAndCountUpOnEveryPath) {
  struct Path {
    const char* now;
    const char* quote;
  } paths[] = {{nullptr, nullptr}, {"getDate()", "'"}, {"now()", "#"}, {"now()", "'"}};
  int i = 0;
  for (const Path& p : paths) {
    if (p.now) qz::setServerNowAndQuote(store_->ctx(), QString::fromLatin1(p.now), QString::fromLatin1(p.quote));
    // A separate code for each path, 0300 to 0303, so each path starts its count at 1.
    const QString code = QStringLiteral("03%1").arg(i++, 2, 10, QLatin1Char('0'));
    qz::Result<qz::DocNumber> drawn = qz::Status::Error(QString());
    ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), code, QStringLiteral("20240501")))) << (p.now ? p.now : "dialect");
    EXPECT_EQ(drawn->number, 1);
    EXPECT_EQ(drawn->text, QStringLiteral("20240501-001"));
    ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), code, QStringLiteral("20240501"))));
    EXPECT_EQ(drawn->number, 2);
    // After two draws NoNext is 3, so the row holds the next number to hand out.
    EXPECT_EQ(count(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = '%1' AND NoBy = '20240501'").arg(code)), 3);
    // another basis counts on its own
    ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), code, QStringLiteral("20240502"))));
    EXPECT_EQ(drawn->number, 1);
  }
}

TEST_P(Params, NumberTextsAndAnOpenTransaction) {
  EXPECT_EQ(qz::noText(QStringLiteral("20240501"), 7), QStringLiteral("20240501-007"));
  EXPECT_EQ(qz::noText(QStringLiteral("20240501"), 999), QStringLiteral("20240501-999"));
  // Numbers up to 999 get a dash and three digits; 1234 is appended in full with no dash.
  EXPECT_EQ(qz::noText(QStringLiteral("20240501"), 1234), QStringLiteral("202405011234"));
  // Seeds the counter so the next draw is 1234.
  ASSERT_TRUE(db().exec(QStringLiteral("INSERT INTO xxNO (NoCode, NoBy, NoNext) VALUES ('PK', '20240501', 1234)")));
  qz::Result<qz::DocNumber> drawn = qz::Status::Error(QString());
  // Inside the caller's transaction the number is taken in it and kept on commit.
  ASSERT_TRUE(db().beginTrans());
  // Drawn inside the caller's open transaction.
  ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), QStringLiteral("PK"), QStringLiteral("20240501"))));
  EXPECT_EQ(drawn->number, 1234);
  EXPECT_EQ(drawn->text, QStringLiteral("202405011234"));
  ASSERT_TRUE(db().commitTrans());
  ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), QStringLiteral("PK"), QStringLiteral("20240501"))));
  EXPECT_EQ(drawn->number, 1235);
  // ... and given back when the caller rolls back.
  ASSERT_TRUE(db().beginTrans());
  ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), QStringLiteral("PK"), QStringLiteral("20240501"))));
  db().rollbackTrans();
  ASSERT_TRUE((drawn = qz::getXXNo(store_->ctx(), QStringLiteral("PK"), QStringLiteral("20240501"))));
  // The commit kept 1234, and the next draw gave 1235; the rolled-back draw of 1236 was undone, so
  // 1236 is handed out again.
  EXPECT_EQ(drawn->number, 1236);
}

TEST_P(Params, NumberingFailureIsLoggedAndNamedInTheResult) {
  // Without xxNO every draw fails, which gives the error path.
  ASSERT_TRUE(db().exec(QStringLiteral("DROP TABLE xxNO")));
  const qz::Result<qz::DocNumber> drawn =
      qz::getXXNo(store_->ctx(), QStringLiteral("0101"), QStringLiteral("20240501"));
  EXPECT_FALSE(drawn);
  EXPECT_EQ(drawn.status().kind(), qz::StatusKind::Database);
  // The expected text differs between backends only by a prefix; the same text must also be
  // written to xxAPLOG exactly once.
  const QString expected = GetParam() == Backend::Postgres
                               ? QStringLiteral("編號程序錯誤-NoCode:0101/NoBy:20240501")
                               : QStringLiteral("SQL編號程序錯誤-NoCode:0101/NoBy:20240501");
  EXPECT_EQ(drawn.message(), expected);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM xxAPLOG WHERE LogMsg = '%1'").arg(expected)), 1);
}

TEST_P(Params, LoadText2DBCountsBadLinesAndLoadsTheRest) {
  const QString path = store_->root() + QStringLiteral("/cust.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Five data lines follow the header: C001 has a #-quoted date, C002 has one field too many, C003
  // has an empty name, C004 holds text that is not plain values, and C005 has a NULL date.
  f.write(
      qz::toCp950(QStringLiteral("\"CustNo\",\"CustName\",\"TEL1\",\"FileDate\"\r\n"
                                 "'C001','王小明','0912',#2024/05/01#\r\n"
                                 "'C002','O''Neil','0913','2024/05/02 10:30:00',extra\r\n"
                                 "'C003',,'0914','2024/05/03 08:00:00'\r\n"
                                 "'C004','x'); DELETE FROM Cust; --,'1',NULL\r\n"
                                 "'C005','李四','0915',NULL\r\n")));
  f.close();
  qint64 lines = -1, errors = -1;
  ASSERT_TRUE(qz::LoadText2DB(store_->ctx(), path, QStringLiteral("Cust"), db(), lines, errors));
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(errors, 2);  // the line with a field too many and the one that is not plain values
  QSqlQuery q;
  ASSERT_TRUE(db().query(q, QStringLiteral("SELECT CustNo, CustName, FileDate FROM Cust ORDER BY CustNo")));
  QStringList got;
  while (q.next()) got << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
  EXPECT_EQ(got, (QStringList{QStringLiteral("C001=王小明"), QStringLiteral("C003="), QStringLiteral("C005=李四")}));
  // C003's date text must be stored as a value that compares as a date on or after 2024-05-03.
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT count(*) FROM Cust WHERE CustNo = 'C003' AND FileDate >= '2024-05-03'"))
                ->toInt(),
            1);
  // The log names the data line by its number, 2 for C002, together with its key.
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("行號:2欄位數不符,'C002'")));

  // a header and no data lines
  QFile h(store_->root() + QStringLiteral("/empty.txt"));
  ASSERT_TRUE(h.open(QIODevice::WriteOnly));
  h.write("CustNo,CustName\r\n");
  h.close();
  // A header alone gives zero lines and zero errors and still succeeds.
  EXPECT_TRUE(qz::LoadText2DB(store_->ctx(), h.fileName(), QStringLiteral("Cust"), db(), lines, errors));
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(errors, 0);
  // A file that does not exist makes the load return false.
  EXPECT_FALSE(qz::LoadText2DB(store_->ctx(), store_->root() + QStringLiteral("/missing.txt"), QStringLiteral("Cust"),
                               db(), lines, errors));
}

TEST_P(Params, InitQZ3RepairsTheBusinessDateAndSavesThePosId) {
  // February 30 is not a valid date, so InitQZ3 must replace it.
  ASSERT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("OPDATE"), QStringLiteral("2024/02/30")));
  // With StoreID gone, storeId is expected to come from the context's custName.
  ASSERT_TRUE(db().exec(QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = 'StoreID'")));
  // Changes the code of the row with this description, so easyCardPayCode must read 5.
  ASSERT_TRUE(db().exec(QStringLiteral("UPDATE xxCODE SET Code = '5' WHERE Dscp = '悠遊卡'")));
  store_->ctx().globals.custName = QStringLiteral("INI客戶");
  // Expected here: the bad date is replaced by today in both forms and in OPDATE and is logged,
  // and POSID WS01 is saved in the settings.
  qz::InitQZ3(store_->ctx());
  const qz::StartValues& v = store_->ctx().startValues;
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  EXPECT_EQ(v.opDate, today);
  EXPECT_EQ(v.opDateText, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
  QString opdate;
  ASSERT_TRUE(qz::getParamValue(store_->ctx(), QStringLiteral("OPDATE"), opdate));
  EXPECT_EQ(opdate, today);
  EXPECT_EQ(v.storeId, QStringLiteral("INI客戶"));
  EXPECT_EQ(v.posId, QStringLiteral("WS01"));
  EXPECT_EQ(store_->ctx().settings.get(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID")),
            QStringLiteral("WS01"));
  EXPECT_EQ(v.easyCardPayCode, QStringLiteral("5"));
  EXPECT_EQ(v.kpFontSize, 14);
  EXPECT_EQ(v.calAmtMode, QStringLiteral("1"));
  const QString log = store_->activityLog();
  EXPECT_TRUE(log.contains(QStringLiteral("營業日期設定錯誤"))) << qPrintable(log);
  // A second start with a good date leaves it alone.
  ASSERT_TRUE(qz::SetParamValue(store_->ctx(), QStringLiteral("OPDATE"), QStringLiteral("2024/05/01")));
  // v is a reference into the context, so it shows the values from this second run.
  qz::InitQZ3(store_->ctx());
  EXPECT_EQ(v.opDate, QStringLiteral("2024/05/01"));
  EXPECT_EQ(v.opDateText, QStringLiteral("20240501"));
}

// Two processes number the same pair 1,000 times each.
TEST_P(Params, TwoProcessesGetDistinctConsecutiveNumbers) {
  // Each worker draws kEach numbers for code 0105 and basis 20240501 on its own connection.
  const int kEach = 1000;
  QList<QProcess*> procs;
  for (int i = 0; i < 2; ++i) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // Starts this test binary again in worker mode, handled in main, passing the store root and
    // the connection text.
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--number-worker"), store_->root(), store_->connectionText(), QString::number(kEach)});
    procs << p;
  }
  QList<qint64> all;
  for (QProcess* p : procs) {
    // Allows up to ten minutes per worker for its thousand draws.
    ASSERT_TRUE(p->waitForFinished(600000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    // Each non-empty stdout line is one drawn number.
    for (const QByteArray& line : p->readAllStandardOutput().split('\n'))
      if (!line.trimmed().isEmpty()) all << line.trimmed().toLongLong();
    delete p;
  }
  ASSERT_EQ(all.size(), 2 * kEach);
  std::sort(all.begin(), all.end());
  // Sorted, the 2000 numbers must be exactly 1 to 2000, so any duplicate or gap fails at its
  // position.
  for (int i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1) << "duplicate or gap at " << i;
  // After 2000 draws the stored next number is 2001.
  EXPECT_EQ(count(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = '0105' AND NoBy = '20240501'")),
            2 * kEach + 1);
}

INSTANTIATE_TEST_SUITE_P(Db, Params, qztest::allBackends(), qztest::backendName);

}  // namespace

// The worker side of the race: numbers the pair n times on its own connection.
int numberWorker(const QString& root, const QString& gcnt, int n) {
  qztest::ensureApp();
  qz::DataContext wctx;
  wctx.paths = qz::PathMapper(root, QStringLiteral("worker"));
  // Exit code 3 means the worker could not connect and 4 that a draw failed; the parent prints
  // stderr for any nonzero code.
  if (!qz::ConnectADO(wctx, gcnt, wctx.storeDb)) return 3;
  // Sets the dialect from the same connection text the parent uses.
  qz::SetDBType(wctx, &wctx.storeDb, gcnt);
  QByteArray out;
  for (int i = 0; i < n; ++i) {
    const qz::Result<qz::DocNumber> drawn = qz::getXXNo(wctx, QStringLiteral("0105"), QStringLiteral("20240501"));
    if (!drawn) {
      fprintf(stderr, "getXXNo failed at %d: %s\n", i, qPrintable(drawn.message()));
      return 4;
    }
    // Numbers are collected and written once at the end, so the parent reads them all from stdout
    // after the exit.
    out += QByteArray::number(drawn->number) + '\n';
  }
  fwrite(out.constData(), 1, out.size(), stdout);
  // Closes the connection once all draws are done.
  wctx.storeDb.close();
  return 0;
}
