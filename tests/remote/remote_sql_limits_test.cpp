// A terminal's own SQL against the real service, on SQLite and on a real
// PostgreSQL server: a statement that never ends is stopped at its deadline
// (the settings store's SQL / QueryTimeout) while other terminals are served,
// stopping the service interrupts one, the dialect translator stays linear
// and bounded, and SQLite behind ODBC refuses ATTACH. Also the printer
// registry's refusal of devices outside /dev and folders outside the root.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "support/pgserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

const QString kEtx = QStringLiteral("\x03");
const QString kEndless =
    QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c WHERE x=0");
const char* kOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

enum class Backend { Sqlite, Postgres };

class SqlLimits : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    pg_ = GetParam() == Backend::Postgres;
    QStringList initArgs;
    if (pg_) {
      PgServer* pg = PgServer::shared();
      if (!pg->ok()) GTEST_FAIL() << pg->error().toStdString();
      storeDb_ = pg->createDatabase(QStringLiteral("qzlimits"));
      ASSERT_FALSE(storeDb_.isEmpty());
      initArgs << QStringLiteral("--db") << pg->url(storeDb_);
      qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
    }
    store_.reset(new TempStore(initArgs));
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
  }
  void TearDown() override {
    svc_.reset();
    if (pg_ && PgServer::shared()->ok()) PgServer::shared()->dropDatabase(storeDb_);
  }
  void start(int timeoutSeconds) {
    store_->setSetting(QStringLiteral("QZRAzizAzu"), QStringLiteral("SQL"), QStringLiteral("QueryTimeout"),
                       QString::number(timeoutSeconds));
    svc_.reset(new ServiceProcess(*store_));
    ASSERT_TRUE(svc_->waitListening(60000)) << svc_->output().toStdString();
    ASSERT_TRUE(a_.connect(svc_->port()));
    ASSERT_TRUE(a_.login());
  }
  QString req(Client& c, const QString& type, const QString& body, int timeoutMs = 20000) {
    return c.request(QStringLiteral("DO35") + type + QStringLiteral("00") + body, timeoutMs);
  }

  bool pg_ = false;
  QString storeDb_;
  std::unique_ptr<TempStore> store_;
  std::unique_ptr<ServiceProcess> svc_;
  Client a_;
};

// The endless statement through SELECT and SERVER: the failure code with
// "查詢逾時" once the deadline (2 s) has passed, while another terminal's
// ECHOSV goes on being answered; the connection is usable afterwards.
TEST_P(SqlLimits, EndlessQueryEndsAtTheDeadlineWhileOthersAreServed) {
  start(2);
  Client b;
  ASSERT_TRUE(b.connect(svc_->port()));
  ASSERT_TRUE(b.login());
  for (const char* type : {"SELECT", "SERVER"}) {
    SCOPED_TRACE(type);
    QElapsedTimer t;
    t.start();
    a_.send(QStringLiteral("DO35") + QLatin1String(type) + QStringLiteral("00") + kEndless);
    QList<double> echoMs;
    while (t.elapsed() < 2500) {
      QElapsedTimer e;
      e.start();
      const QString echo = req(b, QStringLiteral("ECHOSV"), QString(), 5000);
      echoMs << e.nsecsElapsed() / 1e6;
      ASSERT_TRUE(echo.startsWith(QStringLiteral("DO35ECHOSV00"))) << echo.toStdString();
    }
    const QString r = a_.readReply(20000);
    const qint64 took = t.elapsed();
    const QString code = QLatin1String(type) == QLatin1String("SELECT") ? QStringLiteral("06") : QStringLiteral("07");
    EXPECT_EQ(r, QStringLiteral("DO35") + QLatin1String(type) + code + QStringLiteral("000000查詢逾時") + kEtx);
    EXPECT_GE(took, 1500);
    EXPECT_LT(took, 15000);
    std::sort(echoMs.begin(), echoMs.end());
    const double p99 = echoMs.at(std::min<qsizetype>(echoMs.size() - 1, echoMs.size() * 99 / 100));
    std::printf("[ measure ] %s %s: %lld ECHOSV while the statement ran, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                pg_ ? "PostgreSQL" : "SQLite", type, static_cast<long long>(echoMs.size()),
                echoMs.at(echoMs.size() / 2), p99, echoMs.last());
    // Not frozen: the loop answered all along (the figure itself is measured, not asserted).
    EXPECT_GT(echoMs.size(), 20);
    EXPECT_LT(p99, 500.0);
  }
  EXPECT_EQ(req(a_, QStringLiteral("SELECT"), QStringLiteral("SELECT 7 AS N FROM xxCODE WHERE 1 = 1 LIMIT 1")),
            QStringLiteral("DO35SELECT00000000N;7;RECORD_1") + kEtx);
}

// A long write on SQLite holds the store's write lock, which the loop's own
// connection waits for: it ends after about a second, far before its
// deadline, and the connection writes again afterwards.
TEST_P(SqlLimits, LongWriteDoesNotHoldTheStoreForItsDeadline) {
  if (pg_) GTEST_SKIP() << "PostgreSQL locks rows, not the store";
  start(60);
  Client b;
  ASSERT_TRUE(b.connect(svc_->port()));
  ASSERT_TRUE(b.login());
  QElapsedTimer t;
  t.start();
  a_.send(
      QStringLiteral("DO35SERVER00INSERT INTO xxAPLOG(UserID) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 "
                     "FROM c) SELECT 'u' FROM c LIMIT 100000000"));
  QThread::msleep(300);
  // Meanwhile a new terminal logs in.
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()));
  EXPECT_TRUE(c.login());
  const QString r = a_.readReply(40000);
  EXPECT_EQ(r, QStringLiteral("DO35SERVER07000000查詢逾時") + kEtx);
  EXPECT_LT(t.elapsed(), 20000);  // ended by the lock rule, not the 60 s deadline
  EXPECT_EQ(req(a_, QStringLiteral("SERVER"), QStringLiteral("UPDATE xxPARAM SET ParamValue = ParamValue WHERE 1 = 0")),
            QStringLiteral("DO35SERVER00000000") + kEtx);
}

// SIGTERM while a statement runs (deadline far away): the service ends at once.
TEST_P(SqlLimits, StoppingTheServiceInterruptsARunningQuery) {
  start(300);
  a_.send(QStringLiteral("DO35SELECT00") + kEndless);
  Client b;
  ASSERT_TRUE(b.connect(svc_->port()));
  ASSERT_TRUE(b.login());  // the statement is running, the loop is not held
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(svc_->terminate(15000), 0);
  EXPECT_LT(t.elapsed(), 10000);
}

// Nested CHARINDEX with a start and nested ISNULL: translated in linear
// time and size up to the nesting limit, refused beyond it; a statement
// over 64 KB is refused.
TEST_P(SqlLimits, NestedCallsTranslateLinearlyWithinTheLimits) {
  start(30);
  auto nested = [](const QString& pattern, int depth) {
    QString s = QStringLiteral("1");
    for (int i = 0; i < depth; ++i) s = pattern.arg(s);
    return s;
  };
  // The answer per engine: the value, or "!" and the failure text. SQLite's
  // own parser gives up on deep nesting at once ("parser stack overflow").
  const QString tooDeep = QStringLiteral("!SQL 指令的括號層數超過 64 層");
  const struct {
    QString expr;
    QString sqlite, pg;
  } cases[] = {
      // CHARINDEX('a', 'ba', 1) is 2, and so is every level above it.
      {nested(QStringLiteral("CHARINDEX('a', 'ba', %1)"), 6), QStringLiteral("2"), QStringLiteral("2")},
      {nested(QStringLiteral("CHARINDEX('a', 'ba', %1)"), 64), QStringLiteral("!parser stack overflow"),
       QStringLiteral("2")},
      {nested(QStringLiteral("ISNULL(%1, 0)"), 30), QStringLiteral("1"), QStringLiteral("1")},
      {nested(QStringLiteral("ISNULL(%1, 0)"), 64), QStringLiteral("!parser stack overflow"), QStringLiteral("1")},
      {nested(QStringLiteral("DATEDIFF(week, '2024-01-01', DATEADD(day, %1, '2024-01-01'))"), 3), QStringLiteral("0"),
       QStringLiteral("0")},
      {nested(QStringLiteral("DATEDIFF(week, '2024-01-01', DATEADD(day, %1, '2024-01-01'))"), 32),
       QStringLiteral("!parser stack overflow"), QStringLiteral("0")},
      {nested(QStringLiteral("CHARINDEX('a', 'ba', %1)"), 65), tooDeep, tooDeep},
      {nested(QStringLiteral("(%1)"), 70), tooDeep, tooDeep},
  };
  for (const auto& c : cases) {
    const QString sql = QStringLiteral("SELECT ") + c.expr + QStringLiteral(" AS R FROM xxCODE WHERE 1 = 1 LIMIT 1");
    SCOPED_TRACE(sql.left(120).toStdString());
    const QString& answer = pg_ ? c.pg : c.sqlite;
    QElapsedTimer t;
    t.start();
    const QString r = req(a_, QStringLiteral("SELECT"), sql);
    EXPECT_LT(t.elapsed(), 10000);
    if (answer.startsWith(QLatin1Char('!'))) EXPECT_EQ(r, QStringLiteral("DO35SELECT06000000") + answer.mid(1) + kEtx);
    else EXPECT_EQ(r, QStringLiteral("DO35SELECT00000000R;") + answer + QStringLiteral(";RECORD_1") + kEtx);
  }
  const QString huge = QStringLiteral("SELECT 1 AS R FROM xxCODE WHERE '") + QString(70000, QLatin1Char('x')) +
                       QStringLiteral("' <> ''");
  EXPECT_EQ(req(a_, QStringLiteral("SELECT"), huge), QStringLiteral("DO35SELECT06000000SQL 指令超過 64 KB") + kEtx);
  EXPECT_EQ(req(a_, QStringLiteral("SERVER"),
                QStringLiteral("UPDATE xxCODE SET Code = Code WHERE '") + QString(70000, QLatin1Char('x')) +
                    QStringLiteral("' = ''")),
            QStringLiteral("DO35SERVER07000000SQL 指令超過 64 KB") + kEtx);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlLimits, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                           return std::string(i.param == Backend::Sqlite ? "SQLite" : "PostgreSQL");
                         });

// The store through the SQLite ODBC driver: ATTACH, VACUUM INTO, DETACH and
// the file-moving pragmas are refused (the handle is out of reach, so the
// text is read) and no file appears outside the root.
TEST(OdbcGuard, AttachThroughTheOdbcStoreIsRefused) {
  if (!QFile::exists(QString::fromLatin1(kOdbcDriver))) GTEST_SKIP() << "SQLite ODBC driver not installed";
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  QTemporaryDir outside;
  // A DSN of the test's own naming the store's file (the service inherits the environment).
  const QString odbcDir = store.root() + QStringLiteral("/odbc");
  QDir().mkpath(odbcDir);
  {
    QFile ini(odbcDir + QStringLiteral("/odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SQLite3 Store]\nDriver=" + QByteArray(kOdbcDriver) + "\nDatabase=" +
              QFile::encodeName(store.root() + QStringLiteral("/C/DO35/DAT/QZSQL.db")) + "\nTimeout=30000\n");
    QFile inst(odbcDir + QStringLiteral("/odbcinst.ini"));
    ASSERT_TRUE(inst.open(QIODevice::WriteOnly));
  }
  qputenv("ODBCINI", QFile::encodeName(odbcDir + QStringLiteral("/odbc.ini")));
  qputenv("ODBCSYSINI", QFile::encodeName(odbcDir));
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"), QStringLiteral("Provider=MSDASQL;DSN=SQLite3 Store"));
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  const QString file = outside.path() + QStringLiteral("/outside.db");
  const struct {
    QString sql;
    QString why;
  } cases[] = {
      {QStringLiteral("ATTACH DATABASE '%1' AS x").arg(file), QStringLiteral("refused: ATTACH and VACUUM INTO")},
      {QStringLiteral("attach '%1' as x; CREATE TABLE x.t(a)").arg(file), QStringLiteral("refused: ATTACH")},
      {QStringLiteral("VACUUM INTO '%1'").arg(file), QStringLiteral("refused: ATTACH and VACUUM INTO")},
      {QStringLiteral("/* c */ DETACH DATABASE x"), QStringLiteral("refused: DETACH")},
      {QStringLiteral("PRAGMA main.temp_store_directory = '%1'").arg(outside.path()),
       QStringLiteral("refused: PRAGMA temp_store_directory")},
      {QStringLiteral("SELECT load_extension('%1/x.so')").arg(outside.path()),
       QStringLiteral("refused: load_extension")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql.toStdString());
    const QString r = c.request(QStringLiteral("DO35SERVER00") + k.sql, 20000);
    EXPECT_TRUE(r.startsWith(QStringLiteral("DO35SERVER07000000") + k.why)) << r.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(file));
  // The same words inside quotes are data, and the store still answers through ODBC.
  EXPECT_EQ(c.request(QStringLiteral("DO35SELECT00SELECT 'ATTACH x' AS R FROM xxCODE WHERE 1 = 1 LIMIT 1"), 20000),
            QStringLiteral("DO35SELECT00000000R;ATTACH x;RECORD_1") + kEtx);
}

// A printer registry naming a file outside /dev or a folder outside the root
// (a replaced Printers.ini): the printers are refused at start, with a log
// line that names the device.
TEST(PrinterDevices, RefusedAtStartWithAClearLogLine) {
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  QTemporaryDir outside;
  {
    QFile f(store.programDir() + QStringLiteral("/Printers.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(qz::toCp950(QStringLiteral("[Printer:K1]\r\nDevice=dev:/tmp/x\r\n"
                                       "[Printer:K2]\r\nDevice=serial:/dev/shm/x?baud=9600\r\n"
                                       "[Printer:K3]\r\nDevice=file:%1\r\n"
                                       "[Printer:K4]\r\nDevice=file:C:\\DO35\\PRINTOUT\\OK\r\n")
                            .arg(outside.path())));
  }
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  ASSERT_TRUE(spinUntil([&] { return store.activityLog().contains(QStringLiteral("K3")); }, 10000));
  const QString log = store.activityLog();
  EXPECT_TRUE(
      log.contains(QStringLiteral("printer \"K1\": Device dev:/tmp/x refused (not a character device under "
                                  "/dev: /tmp/x), skipped")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("printer \"K2\": Device serial:/dev/shm/x?baud=9600 refused")));
  EXPECT_TRUE(log.contains(
      QStringLiteral("printer \"K3\": Device file:%1 refused (folder outside the store root").arg(outside.path())));
  EXPECT_FALSE(log.contains(QStringLiteral("\"K4\"")));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/x")) && QFileInfo(QStringLiteral("/tmp/x")).size() > 0);
}

}  // namespace
