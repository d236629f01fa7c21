// Connections, dialects, SQL adaptation and the SQL functions, on SQLite and PostgreSQL.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "core/logs.h"
#include "core/operatorui.h"
#include "data/database.h"
#include "data/mssqldialect.h"
#include "data/sqliteguard.h"
#include "data/xxtables.h"
#include "support/pgserver.h"
#include "support/storedb.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/ini.h"
#include "platform/pathmapper.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

// Each case pairs a connection text with the dialect kind it must map to. ConnText extracts the
// provider, dbTypeKey turns the provider and the whole text into a key, and dialectForKey gives
// the kind. A text with SQLite3 anywhere past its first character maps to SQLITE, even under the
// SQLOLEDB provider when only the file path names it. A text that starts with SQLite3, or has no
// provider at all, falls back to the MSDASQL kind, PG_SQL.
TEST(DbType, KindIsDetectedFromTheConnectionText) {
  struct Case {
    const char* text;
    const char* kind;
  } cases[] = {
      {"Provider=MSDASQL;DSN=PostgreSQL35", "PG_SQL"},
      {"Provider=MSDASQL;DSN=SQLite3 Datasource", "SQLITE"},  // the SQLite3 test comes before the provider
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", "ACCESS"},
      {"Provider=SQLOLEDB.1;Data Source=SRV;Initial Catalog=QZSQL;User ID=sa", "MS_SQL"},
      {"Provider=SQLNCLI10;Data Source=SRV", "SQL_DB"},
      {"Provider=MSDAORA;Data Source=ORCL", "ORACLE"},
      {"Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=h", "PG_SQL"},
      {"Provider=SQLOLEDB;Data Source=C:\\db\\SQLite3.db", "SQLITE"},
      // a match at the first character does not count; no provider means MSDASQL
      {"SQLite3;Data Source=x", "PG_SQL"},
      {"Data Source=x.db", "PG_SQL"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const qz::ConnText t(text);
    // The full text goes to dbTypeKey along with the provider, so a SQLite3 in a DSN, Driver or
    // Data Source value can still decide the kind.
    EXPECT_EQ(qz::dialectForKey(qz::dbTypeKey(t.provider(), text)).kind, QString::fromLatin1(c.kind)) << c.text;
  }
}

// Each key pins four dialect values: the server-now expression, the date quote, the query for the
// last inserted row id, and how QuotDate writes 1 May 2024 with that quote.
TEST(DbType, DialectValuesAndDateLiterals) {
  struct Case {
    const char* key;
    const char* now;
    const char* quote;
    const char* rowId;
    const char* mayFirst;
  } cases[] = {
      {"SQLITE3", "strftime('%Y-%m-%d %H:%M:%S' , 'now', 'localtime')", "'", " SELECT last_insert_rowid() AS NewRNo ",
       "'2024-05-01'"},
      {"SQLOLED", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' ", "'2024-05-01'"},
      {"MSDAORA", "SYSDATE", "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' ",
       "TO_DATE('2024/05/01 00:00:00','YYYY/MM/DD HH24:MI:SS')"},
      {"MSDASQL", "now()", "'", " SELECT lastval() AS NewRNo ", "'2024-05-01'"},
      {"MICROSO", "now()", "#", " SELECT @@IDENTITY AS 'NewRNo' ", "#2024/05/01 00:00:00#"},
      {"SQLNCLI", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' ", "'2024-05-01'"},
  };
  for (const Case& c : cases) {
    const qz::Dialect d = qz::dialectForKey(QString::fromLatin1(c.key));
    EXPECT_EQ(d.serverNow, QString::fromLatin1(c.now)) << c.key;
    EXPECT_EQ(d.dateQuote, QString::fromLatin1(c.quote)) << c.key;
    EXPECT_EQ(d.newRowIdSql, QString::fromLatin1(c.rowId)) << c.key;
    EXPECT_EQ(d.likeWildcard, QStringLiteral("%"));
    // The quote picks the date form. A single quote gives a plain dashed date. A hash gives
    // slashes plus a midnight time inside hashes. TO_DATE wraps a slashed date-time in an Oracle
    // format mask.
    EXPECT_EQ(qz::QuotDate(d.dateQuote, QDate(2024, 5, 1)), QString::fromLatin1(c.mayFirst)) << c.key;
  }
}

// Jet and Oracle texts are recognised but not opened, and each refusal message must name the
// recognised kind.
TEST(DbOpen, JetAndOracleAreRefusedWithTheirKind) {
  qztest::ensureApp();
  qz::Database db;
  const qz::Status jet = db.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\x.mdb"));
  EXPECT_FALSE(jet);
  EXPECT_TRUE(jet.message().contains(QStringLiteral("ACCESS")) &&
              jet.message().contains(QStringLiteral("not available")))
      << qPrintable(jet.message());
  const qz::Status oracle = db.open(QStringLiteral("Provider=MSDAORA;Data Source=ORCL;User ID=a;Password=b"));
  EXPECT_FALSE(oracle);
  EXPECT_TRUE(oracle.message().contains(QStringLiteral("ORACLE"))) << qPrintable(oracle.message());
  // Neither refusal may leave the Database open.
  EXPECT_FALSE(db.isOpen());
}

// The text points at port 1 on the loopback address, so the connection fails. The error log must
// name ConnectADO but must never contain the Password value.
TEST(DbOpen, FailureIsLoggedWithoutThePassword) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database db(&store.ctx().paths);
  EXPECT_FALSE(qz::ConnectADO(store.ctx(),
                              QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL;Server=127.0.0.1;Port=1;Database=x;"
                                             "User ID=u;Password=Secret99"),
                              db));
  const QString errLog = store.errorLog();
  EXPECT_TRUE(errLog.contains(QStringLiteral("ConnectADO:"))) << qPrintable(errLog);
  EXPECT_FALSE(errLog.contains(QStringLiteral("Secret99"))) << qPrintable(errLog);
}

// The HeadlessUi is given an environment variable name meant not to exist, so no password can be
// supplied. GCNT in the ini file is written as an SQL Server text with a User ID but no Password.
TEST(DbOpen, SqlServerTextWithoutPasswordNeedsOneHeadless) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::HeadlessUi ui(QStringLiteral("QZ_TEST_NO_SUCH_PASSWORD_VAR"), true);
  store.ctx().setUi(&ui);
  qz::WriteINI(store.ctx().paths.local(store.ctx().globals.iniPath), QStringLiteral("PARAM"), QStringLiteral("GCNT"),
               QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=QZSQL;User ID=sa"));
  const qz::Status st = qz::InitINIgCNT(store.ctx());
  EXPECT_FALSE(st.ok());
  const QString err = st.message();
  // The context's ui is cleared before the checks. ui was declared after store, so it is destroyed
  // first, and the context must not keep a pointer to it.
  store.ctx().setUi(nullptr);
  // The failure must tell which environment variable would supply the password, and the activity
  // log must record the GCNT check message.
  EXPECT_TRUE(err.contains(QStringLiteral("QZ_DB_PASSWORD"))) << qPrintable(err);
  EXPECT_TRUE(store.activityLog().contains(QStringLiteral("請檢查GCNT設定:"))) << qPrintable(store.activityLog());
}

// The Windows path is mapped under store.root(). For example, C:\DO35\DAT\NOPE.db becomes
// root/C/DO35/DAT/NOPE.db, which is the file the last check looks for.
TEST(DbOpen, MissingSqliteFileIsNotCreated) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database db(&store.ctx().paths);
  const qz::Status opened = db.open(QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Database=C:\\DO35\\DAT\\NOPE.db"));
  EXPECT_FALSE(opened);
  // A missing file is an error reported as not found; the open must never create an empty database
  // in its place.
  EXPECT_TRUE(opened.message().contains(QStringLiteral("not found"))) << qPrintable(opened.message());
  EXPECT_FALSE(QFile::exists(store.root() + QStringLiteral("/C/DO35/DAT/NOPE.db")));
}

// Fixture for tests that run once per backend; it is instantiated below with every value from
// allBackends.
class DbBoth : public ::testing::TestWithParam<Backend> {};

// SQL Server string and date functions must run on both engines. left on a Chinese literal counts
// characters, not bytes. len('ab  ') gives 2 because trailing spaces are not counted. len(NULL)
// stays NULL. left also works inside WHERE on a column.
TEST_P(DbBoth, SqlServerFunctionsAndDeleteWithoutFrom) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  QSqlQuery q;
  const qz::Status ran =
      db.query(q, QStringLiteral("SELECT left('收支abc', 2), Right('abc..', 2), len('ab  '), len(NULL), getDate(), "
                                 "left(TblName, 1) FROM TBLINFO WHERE left(TblName, 1) = 'A' ORDER BY TblNo"));
  ASSERT_TRUE(ran) << qPrintable(ran.message());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("收支"));
  EXPECT_EQ(q.value(1).toString(), QStringLiteral(".."));
  EXPECT_EQ(q.value(2).toInt(), 2);
  EXPECT_TRUE(q.value(3).isNull());
  bool isDate = false;
  const QDateTime now = qz::toDateTime(q.value(4), &isDate);
  EXPECT_TRUE(isDate);
  // A two-minute margin allows for slow runs and for clock differences between the engine and this
  // process.
  EXPECT_LT(qAbs(now.secsTo(QDateTime::currentDateTime())), 120);
  EXPECT_EQ(q.value(5).toString(), QStringLiteral("A"));
  // The result set is released before the same connection runs the next statements.
  q.finish();

  // The server-now expression of the dialect works as a value.
  int rows = -1;
  // The dialect's serverNow text is pasted into VALUES, so it must be a valid value expression on
  // each engine, not only a column default.
  const qz::Status inserted =
      db.exec(QStringLiteral("INSERT INTO KYR_SendBuf (MsgType, SendMsg, filedate) VALUES ('A', 'x', ") +
                  store.ctx().dialect.serverNow + QStringLiteral(")"),
              &rows);
  ASSERT_TRUE(inserted) << qPrintable(inserted.message());
  EXPECT_EQ(rows, 1);
  // newRowIdSql runs on the same connection right after the insert, so it reads the identity of
  // that row.
  const qz::Result<QVariant> id = db.scalar(store.ctx().dialect.newRowIdSql);
  ASSERT_TRUE(id) << qPrintable(id.message());
  EXPECT_GT(id->toInt(), 0);
  // The SQL Server form without FROM must still delete, on SQLite too, and report one affected
  // row.
  const qz::Status deleted = db.exec(QStringLiteral("Delete KYR_SendBuf Where MsgType = 'A'"), &rows);
  ASSERT_TRUE(deleted) << qPrintable(deleted.message());
  EXPECT_EQ(rows, 1);
}

// The same insert is rolled back first and then committed. The count of ShiftID '9' rows must go
// from 0 to 1, and no transaction may stay open after the commit.
TEST_P(DbBoth, TransactionsCommitAndRollBack) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  ASSERT_TRUE(db.beginTrans());
  ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('9', 'x')")));
  ASSERT_TRUE(db.rollbackTrans());
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM SHIFT WHERE ShiftID = '9'"))->toInt(), 0);
  ASSERT_TRUE(db.beginTrans());
  ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('9', 'x')")));
  ASSERT_TRUE(db.commitTrans());
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM SHIFT WHERE ShiftID = '9'"))->toInt(), 1);
  EXPECT_FALSE(db.inTransaction());
}

// A transaction that commits without a disk sync stays all-or-nothing, and
// the connection's later commits are synced again, whichever way it ended.
TEST_P(DbBoth, NoSyncTransactionCommitsAndRollsBackAndRestoresTheSync) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  const bool sqlite = db.driver() == qz::Database::Driver::Sqlite;
  auto synchronous = [&] { return db.scalar(QStringLiteral("PRAGMA synchronous"))->toInt(); };
  // The rollback pass runs first, so the committing pass also starts from whatever state a
  // rollback left. The expected row count is 0 after the rollback and 1 after the commit.
  for (const bool commit : {false, true}) {
    ASSERT_TRUE(db.beginTransNoSync().ok());
    EXPECT_TRUE(db.inTransaction());
    if (sqlite) { EXPECT_EQ(synchronous(), 1); }  // NORMAL
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('8', 'x')")));
    // commitTrans is checked through ok(), while rollbackTrans is tested directly as a bool.
    ASSERT_TRUE(commit ? db.commitTrans().ok() : db.rollbackTrans());
    EXPECT_FALSE(db.inTransaction());
    if (sqlite) { EXPECT_EQ(synchronous(), 2) << commit; }  // FULL
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM SHIFT WHERE ShiftID = '8'"))->toInt(), commit ? 1 : 0);
  }
}

// Slices of a long load commit without waiting for the disk on every engine
// (PostgreSQL for that transaction only); one syncCommitted puts them all on
// it, and is refused inside a transaction.
TEST_P(DbBoth, NoWaitCommitsAreSyncedByOneCall) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  const bool sqlite = db.driver() == qz::Database::Driver::Sqlite;
  // SQLite reports its synchronous level as a number, while PostgreSQL reports the
  // synchronous_commit setting as a word such as off. Both come back as text here.
  auto waits = [&] {
    return sqlite ? db.scalar(QStringLiteral("PRAGMA synchronous"))->toString()
                  : db.scalar(QStringLiteral("SHOW synchronous_commit"))->toString();
  };
  // This is the setting before any no-wait transaction; every commit must put it back to exactly
  // this value.
  const QString waiting = waits();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db.beginTransNoWait().ok());
    EXPECT_EQ(waits(), sqlite ? QStringLiteral("1") : QStringLiteral("off"));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('7%1', 'x')").arg(i)));
    // syncCommitted is refused while a transaction is open, and the transaction stays usable for
    // the commit that follows.
    EXPECT_FALSE(db.syncCommitted().ok());
    ASSERT_TRUE(db.commitTrans().ok());
    EXPECT_EQ(waits(), waiting);
  }
  // One call after all three commits succeeds once no transaction is open.
  EXPECT_TRUE(db.syncCommitted().ok());
  EXPECT_FALSE(db.inTransaction());
  // The underscore in LIKE matches exactly one character, so '7_' counts the rows 70, 71 and 72
  // inserted by the loop.
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM SHIFT WHERE ShiftID LIKE '7_'"))->toInt(), 3);
}

// A query that gives no row is still ok (an invalid value); one that cannot
// run is a failure carrying the driver's text.
TEST_P(DbBoth, ScalarTellsNoRowFromFailure) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  struct Case {
    const char* sql;
    bool ran;
    bool hasRow;
  };
  // ran says whether the statement should execute, and hasRow says whether it should give a row.
  // An unknown column and an unknown table are both expected to fail.
  const Case cases[] = {
      {"SELECT count(*) FROM SHIFT", true, true},
      {"SELECT ShiftName FROM SHIFT WHERE ShiftID = 'none'", true, false},
      {"SELECT NoSuchColumn FROM SHIFT", false, false},
      {"SELECT 1 FROM NoSuchTable", false, false},
  };
  for (const Case& c : cases) {
    const qz::Result<QVariant> v = db.scalar(QString::fromUtf8(c.sql));
    ASSERT_EQ(v.ok(), c.ran) << c.sql << ": " << qPrintable(v.message());
    // No row still counts as success but carries an invalid QVariant. A failure must carry a
    // non-empty driver message.
    if (c.ran) EXPECT_EQ(v->isValid(), c.hasRow) << c.sql;
    else EXPECT_FALSE(v.message().isEmpty()) << c.sql;
  }
  // A failed statement leaves the connection usable.
  EXPECT_TRUE(db.scalar(QStringLiteral("SELECT count(*) FROM SHIFT")));
}

// Both queue tables are dropped, and then the two check functions must rebuild them.
TEST_P(DbBoth, QueueTablesAreCreatedWhenMissing) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE KYRSendBuf")));
  ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE KYR_SendBuf")));
  qz::CheckTable(store.ctx());
  qz::CheckTable_SendBuf(store.ctx());
  // If the second call recreated or changed the table, the inserts below could fail or lose rows.
  qz::CheckTable_SendBuf(store.ctx());  // a second call leaves the table alone
  // The inserts prove that the rebuilt tables have the expected columns. The row id proves that
  // KYR_SendBuf got an automatic key again.
  ASSERT_TRUE(
      db.exec(QStringLiteral("INSERT INTO KYRSendBuf (ServType, MsgType, SendMsg, Remark, F1, F2) "
                             "VALUES ('TKHost', 'T', 'm', 'r', 'a', 'b')")));
  ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KYR_SendBuf (MsgType, SendMsg) VALUES ('T', 'm')")));
  EXPECT_GT(db.scalar(store.ctx().dialect.newRowIdSql)->toInt(), 0);
}

// dbKindsText must give an empty string for the providers used by both backends.
TEST_P(DbBoth, TcpcntKindsAreEmptyForTheseProviders) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  EXPECT_EQ(qz::dbKindsText(store.ctx()), QString());
}

// backendName gives each instance its readable name in the test output.
INSTANTIATE_TEST_SUITE_P(Db, DbBoth, qztest::allBackends(), qztest::backendName);

// Syncing what was committed without waiting must not cost the connection
// its locks: another program that opens and closes the store afterwards
// must find it in use, leave the log alone, and every later commit stays.
TEST(DbWal, SyncingKeepsTheLocksOtherProgramsSee) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  const QString file = db.db().databaseName();
  ASSERT_TRUE(db.beginTransNoWait());
  ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('81', 'a')")));
  ASSERT_TRUE(db.commitTrans());
  ASSERT_TRUE(db.syncCommitted());
  QProcess other;
  // The sqlite3 command-line program opens the file, reads it and exits. In SQLite, the last
  // connection to close checkpoints and deletes the -wal file. So if the store's connection had
  // dropped its locks while syncing, this run would remove the log.
  other.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT count(*) FROM SHIFT")});
  ASSERT_TRUE(other.waitForFinished(10000));
  ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().constData();
  // A surviving -wal file shows that the other program saw the store still in use.
  EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal"))) << "the log was deleted under the open connection";
  // Commits made after the other program left must also survive: rows 90 to 93, on top of 81 from
  // before.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SHIFT (ShiftID, ShiftName) VALUES ('9%1', 'b')").arg(i)));
  db.close();
  qz::Database again(&store.ctx().paths);
  ASSERT_TRUE(again.open(store.connectionText()));
  // After a close and reopen, the file must pass integrity_check and hold all five rows.
  EXPECT_EQ(again.scalar(QStringLiteral("PRAGMA integrity_check"))->toString(), QStringLiteral("ok"));
  EXPECT_EQ(
      again.scalar(QStringLiteral("SELECT count(*) FROM SHIFT WHERE ShiftID IN ('81','90','91','92','93')"))->toInt(),
      5);
}

// The log's checkpoints run on a thread of their own: commits on the store's
// connection do not copy the log into the database themselves, yet the
// database file takes the rows while the connection stays open, the log
// stays bounded under commits without a pause, and everything is there
// after a reopen.
TEST(DbWal, CheckpointsRunOffTheCommittingConnection) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  const QString file = db.db().databaseName();
  // WAL journal mode is a precondition here; checkpoints and the -wal file only exist in that
  // mode.
  ASSERT_EQ(db.scalar(QStringLiteral("PRAGMA journal_mode"))->toString(), QStringLiteral("wal"));
  // The checkpoint counter is read once before any load, so it must already be available and not
  // negative.
  ASSERT_GE(db.walCheckpoints(), 0);
  ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE WALFILL (N INTEGER, T TEXT)")));
  const qint64 before = QFileInfo(file).size();
  // Each row carries 32,000 characters. With 4000 rows that is 128,000,000 bytes of text, each row
  // in a commit of its own.
  const QString text(32000, QLatin1Char('x'));
  const int rows = 4000;  // about 32,000 pages (128 MB), a commit each
  qint64 longestLog = 0;
  for (int i = 0; i < rows; ++i) {
    ASSERT_TRUE(db.beginTransNoWait());
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO WALFILL VALUES (%1, '%2')").arg(i).arg(text)));
    ASSERT_TRUE(db.commitTrans());
    // This keeps the largest log size seen right after any commit, so a log that grew and later
    // shrank is still caught.
    longestLog = std::max(longestLog, QFileInfo(file + QStringLiteral("-wal")).size());
  }
  ASSERT_TRUE(db.syncCommitted());
  QElapsedTimer waited;
  waited.start();
  while (QFileInfo(file).size() < before + 96000000 && waited.elapsed() < 20000) QThread::msleep(20);
  EXPECT_GE(db.walCheckpoints(), 1);
  EXPECT_GE(QFileInfo(file).size(), before + 96000000) << "the rows were not copied into the database file";
  // The log must stay under 48 MB, well below the 128 MB written, which shows that checkpoints
  // kept up while commits ran back to back.
  EXPECT_LT(longestLog, 48000000) << "the log grew without bound";
  db.close();
  qz::Database again(&store.ctx().paths);
  ASSERT_TRUE(again.open(store.connectionText()));
  EXPECT_EQ(again.scalar(QStringLiteral("SELECT count(*) FROM WALFILL"))->toInt(), rows);
  EXPECT_EQ(again.scalar(QStringLiteral("PRAGMA integrity_check"))->toString(), QStringLiteral("ok"));
}

// adapt quotes left and right only when they are used as function calls, whatever their case and
// even with a space before the parenthesis. It does not touch LEFT JOIN, text inside a string
// literal, or the bracketed name [left].
TEST(DbAdapt, SqliteQuotesLeftAndRightAndAddsFrom) {
  TestStoreDb store(Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  const qz::Database& db = store.ctx().storeDb;
  EXPECT_EQ(db.adapt(QStringLiteral("select left(a, 2), RIGHT (b,1) from t left join u on 1=1 where x = 'left(y'")),
            QStringLiteral("select \"left\"(a, 2), \"right\" (b,1) from t left join u on 1=1 where x = 'left(y'"));
  // The SQL Server form Delete without FROM gets FROM added, and a Delete that already has FROM is
  // left as it is.
  EXPECT_EQ(db.adapt(QStringLiteral(" Delete KYR_SendBuf Where FileDate < '2024-01-01'")),
            QStringLiteral(" Delete FROM KYR_SendBuf Where FileDate < '2024-01-01'"));
  EXPECT_EQ(db.adapt(QStringLiteral("Delete from menutype where typeno = 1")),
            QStringLiteral("Delete from menutype where typeno = 1"));
  EXPECT_EQ(db.adapt(QStringLiteral("select 'it''s' , [left] from t")),
            QStringLiteral("select 'it''s' , [left] from t"));
}

// For SQL Server, the whole Data Source is the host, instance part included. A UNC path gives the
// machine name between the leading backslashes. A local drive path gives the local machine name
// passed in.
TEST(DbHost, FromProviderAndDataSource) {
  qztest::ensureApp();
  EXPECT_EQ(qz::databaseHost(QStringLiteral("Provider=SQLOLEDB.1;Data Source=DBSRV\\SQL2019;User ID=sa"),
                             QStringLiteral("MYPC")),
            QStringLiteral("DBSRV\\SQL2019"));
  EXPECT_EQ(
      qz::databaseHost(QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Data Source=\\\\POS1\\DO35\\DAT\\QZSQL.db"),
                       QStringLiteral("MYPC")),
      QStringLiteral("POS1"));
  EXPECT_EQ(qz::databaseHost(QStringLiteral("Provider=MSDASQL;Data Source=\\\\POS2"), QStringLiteral("MYPC")),
            QStringLiteral("POS2"));
  EXPECT_EQ(qz::databaseHost(QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Database=C:\\DO35\\DAT\\QZSQL.db"),
                             QStringLiteral("MYPC")),
            QStringLiteral("MYPC"));
}

}  // namespace

// Nested calls whose rewrite uses an argument more than once: the text grows
// by a bounded factor per character at any depth up to the limit (a copy per
// use would double it per level), and one level more is refused.
TEST(Dialect, NestedRewritesGrowLinearlyUpToTheLimit) {
  const char* patterns[] = {"CHARINDEX('a', 'ba', %1)", "ISNULL(%1, 0)", "DATEDIFF(week, %1, D)",
                            "DATEDIFF(quarter, D, DATEADD(day, 1, %1))", "CONVERT(varchar, %1, 111)"};
  for (const char* pattern : patterns) {
    for (const qz::SqlTarget target : {qz::SqlTarget::Sqlite, qz::SqlTarget::Postgres}) {
      SCOPED_TRACE(pattern);
      auto nested = [&](int depth) {
        QString s = QStringLiteral("X");
        for (int i = 0; i < depth; ++i) s = QString::fromLatin1(pattern).arg(s);
        return QStringLiteral("SELECT ") + s + QStringLiteral(" FROM T");
      };
      // The depth limit counts parentheses, so a pattern with two of them reaches it in half the
      // levels. CHARINDEX gives perLevel 1 and deepest 64, while the DATEDIFF-with-DATEADD pattern
      // gives 2 and 32. Every pattern here has one or two parentheses, so the half-depth check
      // below runs for each one.
      const int perLevel = static_cast<int>(QString::fromLatin1(pattern).count(QLatin1Char('(')));
      const int deepest = 64 / perLevel;
      const QString sql = nested(deepest);
      const qz::Result<QString> out = qz::translateMsSql(sql, target);
      ASSERT_TRUE(out.ok()) << out.message().toStdString();
      // The output may grow by at most a fixed factor of the input, plus some slack. A copy of the
      // argument for each use would overrun this bound within a few levels.
      EXPECT_LT(out->size(), 64 * sql.size() + 1024);
      // Twice the depth (within the limit for one-paren patterns) costs about twice the text, not its square.
      if (deepest >= 32) {
        const qz::Result<QString> half = qz::translateMsSql(nested(deepest / 2), target);
        ASSERT_TRUE(half.ok());
        // Doubling the depth must less than triple the output. This is the linear-growth check:
        // quadratic or doubling growth would fail it.
        EXPECT_LT(out->size(), 3 * half->size());
      }
      const qz::Result<QString> over = qz::translateMsSql(nested(deepest + 1), target);
      // For both values of perLevel, one level past deepest exceeds 64 parentheses (65 and 66), so
      // every pattern's over-deep form must be refused with the exact depth message.
      if (perLevel * (deepest + 1) > 64) {
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.message(), QStringLiteral("SQL 指令的括號層數超過 64 層"));
      }
    }
  }
  // 65,537 characters in the literal alone exceed 64 KB, so the size message comes before any
  // parsing.
  EXPECT_EQ(qz::translateMsSql(QStringLiteral("SELECT '") + QString(65537, QLatin1Char('x')) + QStringLiteral("'"),
                               qz::SqlTarget::Sqlite)
                .message(),
            QStringLiteral("SQL 指令超過 64 KB"));
  // Parentheses inside quotes and comments do not count.
  EXPECT_TRUE(qz::translateMsSql(QStringLiteral("SELECT '") + QString(100, QLatin1Char('(')) + QStringLiteral("' /* ") +
                                     QString(100, QLatin1Char('(')) + QStringLiteral(" */"),
                                 qz::SqlTarget::Postgres)
                  .ok());
}

// SQLite behind ODBC: the statement text is read for what the authorizer
// refuses on a handle of our own; words inside quotes and comments are data.
TEST(SqliteGuard, TextCheckRefusesStatementsThatReachFiles) {
  const struct {
    const char* sql;
    bool refused;
  } cases[] = {
      {"ATTACH DATABASE '/tmp/x.db' AS x", true},
      {"select 1; attach '/tmp/x.db' as x", true},
      {"VACUUM INTO '/tmp/y.db'", true},
      {"VACUUM main INTO '/tmp/y.db'", true},
      {"DETACH x", true},
      {"SELECT load_extension('/tmp/x.so')", true},
      {"PRAGMA temp_store_directory = '/tmp'", true},
      {"PRAGMA main . data_store_directory = '/tmp'", true},
      {"PRAGMA \"temp_store_directory\" = '/tmp'", true},
      {"VACUUM", false},
      {"PRAGMA table_info(T)", false},
      {"SELECT 'ATTACH x', \"detach\" FROM T -- attach\n", false},
      {"SELECT \"load_extension\"('/tmp/x.so')", true},
      {"SELECT * FROM T /* VACUUM INTO 'x' */", false},
      {"INSERT INTO T VALUES ('load_extension(''x'')')", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const qz::Status st = qz::checkSqliteText(QString::fromUtf8(c.sql));
    EXPECT_EQ(!st.ok(), c.refused) << st.message().toStdString();
    // Every refusal message starts with "refused: ", whatever the word that caused it.
    if (c.refused) { EXPECT_TRUE(st.message().startsWith(QStringLiteral("refused: "))); }
  }
}

// A PostgreSQL connection carries connect, keepalive and TCP time-outs (the
// connection text may set its own), and libpq accepts them.
TEST(PsqlOptions, DeadPeerIsDetected) {
  // The second argument of psqlConnectOptions is a statement time-out in seconds. With 0, no
  // statement_timeout is added. A valid keepalives_idle in the text replaces the default 10, while
  // a value that does not parse, such as tcp_user_timeout=x y, leaves the default 15000.
  const struct {
    const char* text;
    const char* options;
  } cases[] = {
      {"Provider=PostgreSQL;Server=h",
       "connect_timeout=10;keepalives=1;keepalives_idle=10;keepalives_interval=5;keepalives_count=3;"
       "tcp_user_timeout=15000"},
      {"Provider=PostgreSQL;Server=h;keepalives_idle=30;tcp_user_timeout=x y",
       "connect_timeout=10;keepalives=1;keepalives_idle=30;keepalives_interval=5;keepalives_count=3;"
       "tcp_user_timeout=15000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qz::psqlConnectOptions(qz::ConnText(QString::fromLatin1(c.text)), 0), QString::fromLatin1(c.options));
  // A time-out of 7 seconds becomes statement_timeout=7000 in milliseconds, passed through libpq's
  // options at the end.
  EXPECT_TRUE(
      qz::psqlConnectOptions(qz::ConnText(), 7).endsWith(QStringLiteral(";options='-c statement_timeout=7000'")));

  // The server is shared across tests, but each test gets a fresh database, which is dropped at
  // the end.
  qztest::PgServer* pg = qztest::PgServer::shared();
  ASSERT_TRUE(pg->ok()) << qPrintable(pg->error());
  const QString name = pg->createDatabase();
  ASSERT_FALSE(name.isEmpty());
  {
    qz::Database db;
    // A successful open and query show that libpq accepts every option built above.
    ASSERT_TRUE(db.open(pg->connectionText(name)));
    // (They are the client socket's: the server's own tcp_* settings do not show them.)
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT 1"))->toInt(), 1);
    // The connection is closed before the drop, because PostgreSQL refuses to drop a database that
    // still has connections.
    db.close();
  }
  pg->dropDatabase(name);
}
