// Database query and user messages over the wire, on SQLite and on a real
// PostgreSQL server: SELECT layouts and streaming, LTABLE, LFIELD, SCHEMA,
// LSTIDX, SERVER, CHKUSR, GETUSR, UPDDAT and LSINFO's database items.
//
// The menu database of every store here holds exactly three tables
// (ID_User, MENUA, MENUB), so LTABLE on it counts 000003.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include "support/pgserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"
#include "util/text.h"

using namespace qztest;

namespace {

// Runs the service's database messages against a live service process, once on SQLite and once on
// a shared PostgreSQL server, through one parameterized fixture. SetUp builds a temporary store
// and seeds the three-table menu database, points PARAM GCNTMENU at it, then starts the service
// and logs a client in; TearDown stops the service before any PostgreSQL database is dropped.
// Every request is framed as "DO35" + six-letter type + two-digit version + body. Every answer is
// "DO35" + type + two-digit code + a six-character count field, then the body and a closing ETX,
// and the tests compare that whole text. Expected table and column names go through n() so one
// expectation fits both engines.
const QString kEtx = QStringLiteral("\x03");
// Selects the engine for one instance of the parameterized fixture.
enum class Backend { Sqlite, Postgres };

// Gives each instance its name suffix, so runs appear as .../SQLite and .../PostgreSQL.
QString nameOf(Backend b) { return b == Backend::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"); }

// Each test gets a fresh store, menu database, service process and logged-in client. Nothing
// carries over between tests or between the two engines.
class DbMsgs : public ::testing::TestWithParam<Backend> {
 protected:
  // The order matters. XDG_CONFIG_DIRS is put into this process's environment before
  // ServiceProcess starts. GCNTMENU is written before the service starts. The client connects only
  // after waitListening succeeds.
  void SetUp() override {
    pg_ = GetParam() == Backend::Postgres;
    xdg_.reset(new QTemporaryDir());
    // The autostart subdirectory exists up front; LsinfoDatabaseItems drops a .desktop entry into
    // it.
    QDir().mkpath(xdg_->path() + QStringLiteral("/autostart"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg_->path()));
    QStringList initArgs;
    if (pg_) {
      PgServer* pg = PgServer::shared();
      // GTEST_FAIL returns from SetUp, so a PostgreSQL server that could not start fails every
      // PostgreSQL instance instead of skipping it.
      if (!pg->ok()) GTEST_FAIL() << pg->error().toStdString();
      storeDb_ = pg->createDatabase(QStringLiteral("qzstore"));
      menuDb_ = pg->createDatabase(QStringLiteral("qzmenu"));
      // An empty database name from createDatabase is taken as failure.
      ASSERT_FALSE(storeDb_.isEmpty());
      ASSERT_FALSE(menuDb_.isEmpty());
      // On PostgreSQL the store is initialised on its own fresh database, whose URL is passed as
      // --db. SQLite runs TempStore with no arguments.
      initArgs << QStringLiteral("--db") << pg->url(storeDb_);
      // The store's connection text carries no password: headless, it comes from the environment.
      qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
    }
    // store_->ok() covers the init step; its output is shown when init fails.
    store_.reset(new TempStore(initArgs));
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    // The three-table menu database.
    const QString ts = pg_ ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    // The users are inserted as 0002 then 0001, so answers that list 0001 first show sorting by
    // UserID, not insertion order. UserPWD holds EncryptHex of each PIN. The doubled quote in
    // O''Neil is SQL escaping for a single quote.
    const QStringList menu = {
        QStringLiteral("CREATE TABLE ID_User (RNo %1, GrpID VARCHAR(20), UserID VARCHAR(20) NOT NULL, "
                       "UserName VARCHAR(40), UserPWD VARCHAR(100), FileDate %2)")
            .arg(pg_ ? QStringLiteral("SERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), ts),
        QStringLiteral("CREATE UNIQUE INDEX ID_User_UserID ON ID_User (UserID)"),
        QStringLiteral("CREATE TABLE MENUA (A INTEGER, B VARCHAR(10))"),
        QStringLiteral("CREATE TABLE MENUB (C VARCHAR(10))"),
        QStringLiteral("INSERT INTO ID_User (GrpID, UserID, UserName, UserPWD) VALUES ('02', '0002', 'O''Neil', '%1')")
            .arg(qz::EncryptHex(QStringLiteral("5678"))),
        QStringLiteral("INSERT INTO ID_User (GrpID, UserID, UserName, UserPWD) VALUES ('01', '0001', '店長', '%1')")
            .arg(qz::EncryptHex(QStringLiteral("1234"))),
    };
    // On PostgreSQL, PgServer runs the statements on the menu database and GCNTMENU receives its
    // connection text.
    if (pg_) {
      PgServer* pg = PgServer::shared();
      for (const QString& sql : menu) {
        QString err;
        ASSERT_TRUE(pg->exec(menuDb_, sql, &err)) << err.toStdString();
      }
      store_->setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), pg->connectionText(menuDb_));
    } else {
      {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("menu"));
        // The file sits under the store root at C/DO35/DAT, the same place the Windows-style path
        // in the GCNTMENU text below names.
        db.setDatabaseName(store_->root() + QStringLiteral("/C/DO35/DAT/THREE.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& sql : menu) ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        db.close();
      }
      QSqlDatabase::removeDatabase(QStringLiteral("menu"));
      store_->setIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"),
                     QStringLiteral("Provider=MSDASQL;Driver=SQLite3 ODBC Driver;Database=C:\\DO35\\DAT\\THREE.db"));
    }
    // The service starts only after both databases and GCNTMENU exist. It gets up to 60 s to
    // listen.
    svc_.reset(new ServiceProcess(*store_));
    ASSERT_TRUE(svc_->waitListening(60000)) << svc_->output().toStdString();
    ASSERT_TRUE(c_.connect(svc_->port()));
    ASSERT_TRUE(c_.login());
  }
  // The service goes first so its sessions close. PostgreSQL refuses DROP DATABASE while other
  // sessions are connected to it.
  void TearDown() override {
    svc_.reset();
    if (pg_ && PgServer::shared()->ok()) {
      PgServer::shared()->dropDatabase(storeDb_);
      PgServer::shared()->dropDatabase(menuDb_);
    }
  }

  // The body is appended with no separator. For example, req("SELECT", "01", "SELECT 1") sends
  // "DO35SELECT01SELECT 1". The answer comes back as text, empty if none arrives within timeoutMs.
  QString req(const QString& type, const QString& version, const QString& body, int timeoutMs = 10000) {
    return c_.request(QStringLiteral("DO35") + type + version + body, timeoutMs);
  }
  // A SERVER statement that must succeed.
  void server(const QString& sql, const QString& version = QStringLiteral("00")) {
    const QString r = req(QStringLiteral("SERVER"), version, sql);
    ASSERT_TRUE(r.startsWith(QStringLiteral("DO35SERVER00"))) << sql.toStdString() << " -> " << r.toStdString();
  }
  // Names as the backend spells them: PostgreSQL keeps unquoted names in lower case.
  QString n(const QString& name) const { return pg_ ? name.toLower() : name; }
  QString ts() const { return pg_ ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME"); }
  // Reads the service's log from the program directory, decoded from CP950. It returns an empty
  // string when the file cannot be opened.
  QString log() const {
    QFile f(store_->programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
    return f.open(QIODevice::ReadOnly) ? qz::fromCp950(f.readAll()) : QString();
  }

  // Set from the test parameter in SetUp; every engine-specific branch reads it.
  bool pg_ = false;
  // Used only on PostgreSQL, so TearDown knows which databases to drop.
  QString storeDb_, menuDb_;
  // Held for the fixture's lifetime so the XDG directory outlives the service that reads it.
  std::unique_ptr<QTemporaryDir> xdg_;
  std::unique_ptr<TempStore> store_;
  std::unique_ptr<ServiceProcess> svc_;
  Client c_;
};

// A SELECT answer is built from three parts. After the 18-character head comes a tab-separated
// column line, then ';' before each row, then ";RECORD_n" and ETX. Version 01 adds a DBType line,
// version 00 omits it, and version 10 quotes every value.
TEST_P(DbMsgs, SelectLayoutsByVersion) {
  server(QStringLiteral("CREATE TABLE QT (ID INTEGER, NAME VARCHAR(20), AMT DECIMAL(10,2), D %1, N VARCHAR(10))")
             .arg(ts()));
  // Row 1 carries a quote, a time of day and a NULL. Row 2 carries CJK text, a whole number and a
  // midnight time.
  server(QStringLiteral("INSERT INTO QT VALUES (1, 'O''Neil', 12.5, '2024-01-31 08:05:09', NULL)"));
  server(QStringLiteral("INSERT INTO QT VALUES (2, '茶', 180, '2024-01-31 00:00:00', 'x')"));
  const QString sql = QStringLiteral("SELECT ID, NAME, AMT, D, N FROM QT ORDER BY ID");
  const QString head = QStringLiteral("DO35SELECT00000000ID\tNAME\tAMT\tD\tN;");
  // Dates come back with slashes, and a midnight value drops its time (2024/01/31). DECIMAL values
  // lose trailing zeros (12.5, 180). NULL becomes an empty field.
  const QString rows = QStringLiteral("1\tO'Neil\t12.5\t2024/01/31 08:05:09\t;2\t茶\t180\t2024/01/31\tx;RECORD_2");
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("01"), sql),
            head + QStringLiteral("DBType_N\tC\tN\tD\tC;") + rows + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), sql), head + rows + kEtx);
  // In version 10 each value is wrapped in single quotes with inner quotes doubled, so O'Neil
  // becomes 'O''Neil' and NULL becomes ''.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("10"), sql),
            head +
                QStringLiteral(
                    "'1'\t'O''Neil'\t'12.5'\t'2024/01/31 08:05:09'\t'';'2'\t'茶'\t'180'\t'2024/01/31'\t'x';RECORD_2") +
                kEtx);
  // Empty result: the header and the terminator only.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("01"), QStringLiteral("SELECT * FROM QT WHERE ID = 99")),
            QStringLiteral("DO35SELECT00000000") + kEtx);
  // Version x4 reads the menu database.
  EXPECT_EQ(
      req(QStringLiteral("SELECT"), QStringLiteral("04"), QStringLiteral("select UserID from ID_User order by UserID")),
      QStringLiteral("DO35SELECT00000000UserID;DBType_C;0001;0002;RECORD_2") + kEtx);
}

// A refused SELECT answers code 06 with a message in the body. The type is echoed exactly as sent,
// so a lower-case "select" answers "DO35select06".
TEST_P(DbMsgs, SelectRefusals) {
  // A statement with no FROM is refused outright, before it reaches the engine.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("select 1")),
            QStringLiteral("DO35SELECT06000000不正確的SQL 查詢指令") + kEtx);
  EXPECT_TRUE(req(QStringLiteral("select"), QStringLiteral("00"), QStringLiteral("SELECT * FROM NO_SUCH_TABLE"))
                  .startsWith(QStringLiteral("DO35select06000000")));
  // The connection goes on working.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"),
                QStringLiteral("SELECT Code FROM xxCODE WHERE CodeType = 'PayType' AND Code = '1'")),
            QStringLiteral("DO35SELECT00000000Code;1;RECORD_1") + kEtx);
}

// Listing answers carry their own type spelling (LTable, LField), not the request's.
TEST_P(DbMsgs, TablesFieldsSchemaAndIndexes) {
  EXPECT_EQ(req(QStringLiteral("LTABLE"), QStringLiteral("04"), QString()),
            QStringLiteral("DO35LTable00000003") + n(QStringLiteral("ID_User;MENUA;MENUB")) + kEtx);
  const QString store = req(QStringLiteral("LTABLE"), QStringLiteral("00"), QString());
  // The body runs from character 18 up to the ETX, with names separated by ';'. For "A;B;C" the
  // count field at 12..17 must read 000003.
  const QStringList tables = store.mid(18).chopped(1).split(QLatin1Char(';'));
  EXPECT_EQ(store.mid(12, 6), QStringLiteral("%1").arg(tables.size(), 6, 10, QLatin1Char('0')));
  EXPECT_TRUE(tables.contains(n(QStringLiteral("ORDERH")))) << store.toStdString();

  // Each field name is followed by a space and names are joined by commas: "A ,B ".
  EXPECT_EQ(req(QStringLiteral("LFIELD"), QStringLiteral("04"), QStringLiteral("MENUA")),
            QStringLiteral("DO35LField00000000") + n(QStringLiteral("A ,B ")) + kEtx);
  // A table name carrying ';' and another statement is refused with code 09. The next LTABLE still
  // counts 000003, so MENUB was not dropped.
  EXPECT_EQ(req(QStringLiteral("LFIELD"), QStringLiteral("04"), QStringLiteral("MENUA; DROP TABLE MENUB")).left(12),
            QStringLiteral("DO35LFIELD09"));
  EXPECT_EQ(req(QStringLiteral("LTABLE"), QStringLiteral("04"), QString()).mid(12, 6), QStringLiteral("000003"));

  // The SCHEMA body is a six-character prefix followed by an optional table name. Five characters
  // are too short and answer code 13.
  EXPECT_EQ(req(QStringLiteral("SCHEMA"), QStringLiteral("04"), QStringLiteral("12345")),
            QStringLiteral("DO35SCHEMA13000000指令格式錯誤") + kEtx);
  const QString t = n(QStringLiteral("ID_User"));
  // A lower-case filter matches ID_User on SQLite as well. The types map as INTEGER → Long 4,
  // VARCHAR(n) → Text n, and the date column → Date 8. There is no ';' after the last field.
  EXPECT_EQ(req(QStringLiteral("SCHEMA"), QStringLiteral("04"), QStringLiteral("000000id_user")),
            QStringLiteral("DO35SCHEMA00000000TableName\tField Name\tType\tSize") + QLatin1Char(';') + t +
                QStringLiteral("\t%1\tLong\t4;").arg(n(QStringLiteral("RNo"))) + t +
                QStringLiteral("\t%1\tText\t20;").arg(n(QStringLiteral("GrpID"))) + t +
                QStringLiteral("\t%1\tText\t20;").arg(n(QStringLiteral("UserID"))) + t +
                QStringLiteral("\t%1\tText\t40;").arg(n(QStringLiteral("UserName"))) + t +
                QStringLiteral("\t%1\tText\t100;").arg(n(QStringLiteral("UserPWD"))) + t +
                QStringLiteral("\t%1\tDate\t8").arg(n(QStringLiteral("FileDate"))) + kEtx);
  // Without a filter every table is listed.
  EXPECT_EQ(req(QStringLiteral("SCHEMA"), QStringLiteral("04"), QStringLiteral("000000")).count(QLatin1Char(';')),
            6 + 2 + 1);

  // The LSTIDX prefix is nine characters, so eight answer code 19. The answer's heading is
  // labelled SCHEMA.
  EXPECT_EQ(req(QStringLiteral("LSTIDX"), QStringLiteral("04"), QStringLiteral("12345678")),
            QStringLiteral("DO35LSTIDX19000000指令格式錯誤") + kEtx);
  // After the nine-character prefix the name is " ID_USER", with a leading space and upper case,
  // and it still matches ID_User.
  const QString idx = req(QStringLiteral("LSTIDX"), QStringLiteral("04"), QStringLiteral("000000000 ID_USER"));
  const QString heading = QStringLiteral("DO35SCHEMA00000000TableName\tIndex No\tIndex Name\tField");
  // PostgreSQL also lists the primary-key index and numbers it 1. SQLite has no separate index for
  // an INTEGER PRIMARY KEY column, so only the unique index appears.
  if (pg_)
    EXPECT_EQ(idx,
              heading + QStringLiteral(";id_user\t1\tid_user_pkey\trno;id_user\t2\tid_user_userid\tuserid") + kEtx);
  else EXPECT_EQ(idx, heading + QStringLiteral(";ID_User\t1\tID_User_UserID\tUserID") + kEtx);
  // A table without indexes answers the heading alone.
  EXPECT_EQ(req(QStringLiteral("LSTIDX"), QStringLiteral("04"), QStringLiteral("000000000MENUA")), heading + kEtx);
}

// The SERVER count field holds the rows changed by the statement, padded to six characters.
TEST_P(DbMsgs, ServerAffectedRows) {
  server(QStringLiteral("CREATE TABLE SRV (A INTEGER)"));
  server(QStringLiteral("INSERT INTO SRV VALUES (1)"));
  // The table goes from {1} to {1,2}, and the next insert makes it {1,2,3}. The update then
  // touches three rows, giving 000003.
  server(QStringLiteral("INSERT INTO SRV SELECT A + 1 FROM SRV"));
  server(QStringLiteral("INSERT INTO SRV VALUES (3)"));
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"), QStringLiteral("UPDATE SRV SET A = A * 10")),
            QStringLiteral("DO35SERVER00000003") + kEtx);
  // Version 04 runs on the menu database, where MENUB is empty, so the count is zero.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("04"), QStringLiteral("DELETE FROM MENUB")),
            QStringLiteral("DO35SERVER00000000") + kEtx);
  // A failing SERVER statement answers code 07.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"), QStringLiteral("UPDATE NOPE SET A = 1")).left(12),
            QStringLiteral("DO35SERVER07"));
  // A statement that changes no rows answers -1, not the count before it.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"), QStringLiteral("CREATE TABLE SRV2 (A INTEGER)")),
            QStringLiteral("DO35SERVER00-00001") + kEtx);
  // Batches run whole; the answer is the count of the last statement.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"),
                QStringLiteral("INSERT INTO SRV2 VALUES (1); INSERT INTO SRV2 VALUES (2);\r\n"
                               "UPDATE SRV2 SET A = A + 10 WHERE A > 0 -- both\r\n")),
            QStringLiteral("DO35SERVER00000002") + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT A FROM SRV2 ORDER BY A")),
            QStringLiteral("DO35SELECT00000000A;11;12;RECORD_2") + kEtx);
  // The ';' inside the quoted DEFAULT does not split the batch. The answer is the CREATE's -1, and
  // the DELETE has already run, leaving only 12.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"),
                QStringLiteral("DELETE FROM SRV2 WHERE A = 11; CREATE TABLE SRV3 (T VARCHAR(10) DEFAULT ';');")),
            QStringLiteral("DO35SERVER00-00001") + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT COUNT(*) AS N FROM SRV2")),
            QStringLiteral("DO35SELECT00000000N;1;RECORD_1") + kEtx);
}

// The SQL Server subset terminals use, answered the same on both engines.
TEST_P(DbMsgs, SqlServerDialectSubset) {
  // D is plain VARCHAR holding both slash and dash forms, so the date functions must parse text in
  // either form.
  server(QStringLiteral("CREATE TABLE DLT (ID INTEGER, NAME VARCHAR(20), D VARCHAR(20))"));
  server(QStringLiteral("INSERT INTO DLT VALUES (1, NULL, '2024/05/01')"));
  server(QStringLiteral("INSERT INTO DLT VALUES (2, 'abcabc', '2024-05-31 10:20:30')"));
  server(QStringLiteral("INSERT INTO DLT VALUES (3, 'x', '2024/12/31')"));
  const struct {
    const char* sql;
    const char* answer;
  } cases[] = {
      {"SELECT TOP 2 ID FROM DLT ORDER BY ID DESC", "ID;3;2;RECORD_2"},
      {"select distinct top (1) ID from DLT where ID in (select top 2 ID from DLT order by ID) order by ID",
       "ID;1;RECORD_1"},
      {"SELECT ISNULL(NAME, 'none') AS R FROM DLT WHERE ID = 1", "R;none;RECORD_1"},
      {"SELECT CHARINDEX('c', NAME) AS R, charindex('c', NAME, 4) AS S, CHARINDEX('z', NAME) AS T FROM DLT WHERE ID = "
       "2",
       "R\tS\tT;3\t6\t0;RECORD_1"},
      {"SELECT CONVERT(varchar(10), DATEADD(day, 1, D), 111) AS R FROM DLT WHERE ID = 2", "R;2024/06/01;RECORD_1"},
      {"SELECT CONVERT(varchar(10), DATEADD(mm, -1, D), 111) AS R FROM DLT WHERE ID = 1", "R;2024/04/01;RECORD_1"},
      {"SELECT CONVERT(char(8), D, 112) AS R, CONVERT(varchar, D, 108) AS S FROM DLT WHERE ID = 2",
       "R\tS;20240531\t10:20:30;RECORD_1"},
      {"SELECT CONVERT(varchar(19), DATEADD(hour, 14, D), 120) AS R FROM DLT WHERE ID = 2",
       "R;2024-06-01 00:20:30;RECORD_1"},
      {"SELECT CONVERT(varchar(10), D, 23) AS R FROM DLT WHERE ID = 1", "R;2024-05-01;RECORD_1"},
      {"SELECT DATEDIFF(day, D, '2024/06/02') AS R, DATEDIFF(month, '2024/05/01', D) AS S FROM DLT WHERE ID = 2",
       "R\tS;2\t0;RECORD_1"},
      {"SELECT DATEDIFF(month, '2024/05/20', D) AS R, DATEDIFF(year, '2023/12/31', D) AS S FROM DLT WHERE ID = 3",
       "R\tS;7\t1;RECORD_1"},
      {"SELECT DATEDIFF(hour, '2024-05-31 09:59:59', D) AS R, DATEDIFF(minute, D, '2024-05-31 10:21:00') AS S "
       "FROM DLT WHERE ID = 2",
       "R\tS;1\t1;RECORD_1"},
      {"SELECT CONVERT(int, ID) * 2 AS R FROM DLT WHERE ID = 3", "R;6;RECORD_1"},
      // Text in quotes is never touched.
      {"SELECT 'ISNULL(a, b) TOP 1' AS R FROM DLT WHERE ID = 1", "R;ISNULL(a, b) TOP 1;RECORD_1"},
  };
  // The SQL is reported with each failing case.
  for (const auto& c : cases)
    EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QString::fromUtf8(c.sql)),
              QStringLiteral("DO35SELECT00000000") + QString::fromUtf8(c.answer) + kEtx)
        << c.sql;
  // Only row 1 qualifies: 2024/05/01 to 2024/05/02 is 1 day. Its NULL NAME becomes 'n', so the
  // count is 000001.
  EXPECT_EQ(req(QStringLiteral("SERVER"), QStringLiteral("00"),
                QStringLiteral("UPDATE DLT SET NAME = ISNULL(NAME, 'n') WHERE DATEDIFF(day, D, '2024/05/02') = 1")),
            QStringLiteral("DO35SERVER00000001") + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT NAME FROM DLT WHERE ID = 1")),
            QStringLiteral("DO35SELECT00000000NAME;n;RECORD_1") + kEtx);
}

// A card check answers code 33 with a message for both a missing code and an unknown code. The
// missing-code case is also written to the service log.
TEST_P(DbMsgs, CheckAndListUsers) {
  EXPECT_EQ(req(QStringLiteral("CHKUSR"), QStringLiteral("00"), QString()),
            QStringLiteral("DO35CHKUSR33000000員工卡查詢錯誤, 未輸入密碼") + kEtx);
  EXPECT_TRUE(log().contains(QStringLiteral("員工卡查詢錯誤, 未輸入密碼")));
  // Surrounding spaces are trimmed. The code matches user 0001's decrypted PIN, and that UserID
  // follows the 18-character head.
  EXPECT_EQ(req(QStringLiteral("CHKUSR"), QStringLiteral("00"), QStringLiteral(" 1234 ")),
            QStringLiteral("DO35CHKUSR000000000001") + kEtx);
  EXPECT_EQ(req(QStringLiteral("CHKUSR"), QStringLiteral("00"), QStringLiteral("9999")),
            QStringLiteral("DO35CHKUSR33000000員工卡查詢錯誤, 未建檔") + kEtx);
  // A card code cannot change the statement.
  EXPECT_EQ(req(QStringLiteral("CHKUSR"), QStringLiteral("00"), QStringLiteral("x' OR '1'='1")).left(12),
            QStringLiteral("DO35CHKUSR33"));

  // TEXTQ lists GrpID under the heading "grpid", quotes every value with inner quotes doubled, and
  // shows the decrypted PIN. The type is echoed as "GetUsr".
  EXPECT_EQ(req(QStringLiteral("GETUSR"), QStringLiteral("00"), QStringLiteral("TEXTQ")),
            QStringLiteral("DO35GetUsr00000000grpid\tUserID\tUserName\tUserPWD;'01'\t'0001'\t'店長'\t'1234';"
                           "'02'\t'0002'\t'O''Neil'\t'5678';RECORD_2") +
                kEtx);
  // TEXT drops GrpID and quoting but still shows decrypted PINs.
  EXPECT_EQ(req(QStringLiteral("GETUSR"), QStringLiteral("00"), QStringLiteral("TEXT")),
            QStringLiteral("DO35GetUsr00000000UserID\tUserName\tUserPWD;0001\t店長\t1234;0002\tO'Neil\t5678;RECORD_2") +
                kEtx);
  // LIST shows UserPWD as stored, that is, the EncryptHex text.
  EXPECT_EQ(req(QStringLiteral("GETUSR"), QStringLiteral("00"), QStringLiteral("LIST")),
            QStringLiteral("DO35GetUsr00000000UserID\tUserName\tUserPWD;0001\t店長\t") +
                qz::EncryptHex(QStringLiteral("1234")) + QStringLiteral(";0002\tO'Neil\t") +
                qz::EncryptHex(QStringLiteral("5678")) + QStringLiteral(";RECORD_2") + kEtx);
  // Clears the menu's users through version 04. Its answer is not checked; the empty GETUSR below
  // shows the effect.
  req(QStringLiteral("SERVER"), QStringLiteral("04"), QStringLiteral("DELETE FROM ID_User"));
  // With no users, the answer is the head and ETX only.
  EXPECT_EQ(req(QStringLiteral("GETUSR"), QStringLiteral("00"), QStringLiteral("TEXTQ")),
            QStringLiteral("DO35GetUsr00000000") + kEtx);
}

// UPDDAT loads block by block; a failing line stops the load with code 25 and
// keeps the file, the lines before it stay loaded (on PostgreSQL too, where a
// refused statement would otherwise abort what came before it).
TEST_P(DbMsgs, UpdDatLoadsBlocksUpToAFailingLine) {
  // The 'old' rows show that loading a block empties its table first: they are gone from every
  // result below.
  server(QStringLiteral("CREATE TABLE UPDA (A INTEGER, B VARCHAR(10))"));
  server(QStringLiteral("CREATE TABLE UPDB (C VARCHAR(10))"));
  server(QStringLiteral("INSERT INTO UPDA VALUES (9, 'old')"));
  server(QStringLiteral("INSERT INTO UPDB VALUES ('old')"));
  const QString dat = store_->root() + QStringLiteral("/C/DO35/DAT/");
  // toCp950 writes the file in the encoding the service reads. The ASSERT returns only from the
  // lambda.
  auto write = [&](const QString& name, const QString& text) {
    QFile f(dat + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(qz::toCp950(text));
  };
  const QString sel = QStringLiteral("SELECT * FROM UPDA ORDER BY A");
  // The second block fails on its second row.
  write(QStringLiteral("BAD.TXT"),
        QStringLiteral("TABLECSV,UPDA\r\nA,B\r\n1,#甲#\r\nTABLECSV,UPDB\r\nC\r\n#x#\r\n#y#,2\r\n"));
  EXPECT_EQ(
      req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\BAD.TXT")).left(12),
      QStringLiteral("DO35UPDDAT25"));
  // A failed load keeps the file.
  EXPECT_TRUE(QFile::exists(dat + QStringLiteral("BAD.TXT")));
  // Block 1 replaced UPDA's contents and block 2 loaded #x# before the failing line. Neither was
  // rolled back.
  EXPECT_EQ(
      req(QStringLiteral("SELECT"), QStringLiteral("00"), sel),
      QStringLiteral("DO35SELECT00000000") + n(QStringLiteral("A\tB")) + QStringLiteral(";1\t甲;RECORD_1") + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT C FROM UPDB")),
            QStringLiteral("DO35SELECT00000000C;x;RECORD_1") + kEtx);
  // Values that are not plain literals are refused, not run.
  write(QStringLiteral("EVIL.TXT"), QStringLiteral("TABLECSV,UPDA\r\nA,B\r\n1,(SELECT 1)\r\n"));
  EXPECT_EQ(
      req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\EVIL.TXT")).left(12),
      QStringLiteral("DO35UPDDAT25"));
  // UPDA is empty afterwards: the block emptied the table before its row was refused.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), sel), QStringLiteral("DO35SELECT00000000") + kEtx);

  if (pg_) {
    // The server refuses a row half-way: the row before it stays, and the
    // connection stays (the refusal is no lost connection).
    write(QStringLiteral("LONG.TXT"), QStringLiteral("TABLECSV,UPDB\r\nC\r\n#z#\r\n#far too long for ten#\r\n"));
    EXPECT_EQ(
        req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\LONG.TXT")).left(12),
        QStringLiteral("DO35UPDDAT25"));
    EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT C FROM UPDB")),
              QStringLiteral("DO35SELECT00000000C;z;RECORD_1") + kEtx);
    // Checks the activity log for the text the service writes on a lost database connection; it
    // must not be there.
    EXPECT_FALSE(store_->activityLog().contains(QStringLiteral("資料庫連線中斷")));
  }
  // Row "2," has an empty B, which comes back as an empty field.
  write(QStringLiteral("UPD.TXT"),
        QStringLiteral("TABLECSV,UPDA\r\nA,B\r\n1,#甲#\r\n2,\r\nTABLECSV,UPDB\r\nC\r\n#x#\r\n"));
  // The lower-case path still finds UPD.TXT. Success answers code 00 with a message.
  EXPECT_EQ(req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000c:\\do35\\dat\\upd.txt")),
            QStringLiteral("DO35UPDDAT00000000成功更新資料庫") + kEtx);
  // A successful load deletes its file.
  EXPECT_FALSE(QFile::exists(dat + QStringLiteral("UPD.TXT")));
  EXPECT_EQ(
      req(QStringLiteral("SELECT"), QStringLiteral("00"), sel),
      QStringLiteral("DO35SELECT00000000") + n(QStringLiteral("A\tB")) + QStringLiteral(";1\t甲;2\t;RECORD_2") + kEtx);
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT C FROM UPDB")),
            QStringLiteral("DO35SELECT00000000C;x;RECORD_1") + kEtx);
  // Run again, the same path answers code 25 with a not-found message.
  EXPECT_EQ(req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\UPD.TXT")),
            QStringLiteral("DO35UPDDAT25000000檔案不存在") + kEtx);
}

// A refused data file is answered with what was wrong and on which line;
// what it shows of the file is at most 60 characters (the error log too).
TEST_P(DbMsgs, UpdDatRefusalsNameTheLineAndClipTheValue) {
  // These refusals come from reading the file, so one engine covers them.
  if (pg_) GTEST_SKIP() << "read before any statement runs: the same on every engine";
  server(QStringLiteral("CREATE TABLE UPDA (A INTEGER, B VARCHAR(10))"));
  // A value over a megabyte long, used to check that neither the answer nor the error log carries
  // it whole.
  const QString huge = QStringLiteral("(SELECT ") + QString(1024 * 1024, QLatin1Char('9')) + QLatin1Char(')');
  const struct {
    QString file;
    QString text;
  } cases[] = {
      {QStringLiteral("TABLECSV,UP DA\r\n"), QStringLiteral("資料表名稱錯誤(第1行):UP DA")},
      {QStringLiteral("TABLECSV,UPDA\r\nA,B;x\r\n"), QStringLiteral("欄位名稱錯誤(第2行):B;x")},
      {QStringLiteral("TABLECSV,UPDA\r\nA,B\r\n1,#a#\r\n2,") + huge + QStringLiteral("\r\n"),
       QStringLiteral("資料值格式錯誤(第4行):") + huge.left(60) + QStringLiteral("…")},
      {QStringLiteral("1,2\r\n"), QStringLiteral("TABLECSV之前不可有資料行(第1行)")},
  };
  for (const auto& c : cases) {
    QFile f(store_->root() + QStringLiteral("/C/DO35/DAT/R.TXT"));
    // One file is reused for every case, opened with Truncate so no case reads the previous case's
    // text.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(qz::toCp950(c.file));
    f.close();
    EXPECT_EQ(req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\R.TXT")),
              QStringLiteral("DO35UPDDAT25000000") + c.text + kEtx);
  }
  QFile err(store_->programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
  ASSERT_TRUE(err.open(QIODevice::ReadOnly));
  const QString errLog = qz::fromCp950(err.readAll());
  // The error log gets the same clipped text. Its size staying under 10000 characters shows the
  // megabyte value was not logged.
  EXPECT_TRUE(errLog.contains(huge.left(60) + QStringLiteral("…"))) << errLog.toStdString();
  EXPECT_LT(errLog.size(), 10000);
}

// A line the database refuses is answered with its line number and the first
// line of the database's message (at most 60 characters); the error log has
// the whole message with the line.
TEST_P(DbMsgs, UpdDatDatabaseRefusalsNameTheLine) {
  server(QStringLiteral("CREATE TABLE UPDN (A INTEGER NOT NULL, B VARCHAR(10), C NUMERIC(5,2))"));
  const struct {
    const char* what;
    QString file;
    int line;
    // Marks a case that only PostgreSQL refuses.
    bool pgOnly;  // SQLite stores the value as it comes
  } cases[] = {
      {"NOT NULL", QStringLiteral("TABLECSV,UPDN\r\nA,B\r\n1,#a#\r\n,#b#\r\n"), 4, false},
      {"no such table", QStringLiteral("TABLECSV,UPDNONE\r\nA\r\n1\r\n"), 1, false},
      {"no such column", QStringLiteral("TABLECSV,UPDN\r\nA,Z\r\n1,2\r\n"), 3, false},
      {"numeric overflow", QStringLiteral("TABLECSV,UPDN\r\nA,C\r\n1,1.5\r\n2,123456\r\n"), 4, true},
  };
  const QString prefix = QStringLiteral("DO35UPDDAT25000000");
  for (const auto& c : cases) {
    // Placed before the skip so every case's messages carry its name.
    SCOPED_TRACE(c.what);
    if (c.pgOnly && !pg_) continue;
    QFile f(store_->root() + QStringLiteral("/C/DO35/DAT/R.TXT"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(qz::toCp950(c.file));
    f.close();
    const QString reply =
        req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\R.TXT"));
    const QString head = prefix + QStringLiteral("資料庫拒絕此行(第%1行): ").arg(c.line);
    ASSERT_TRUE(reply.startsWith(head) && reply.endsWith(kEtx)) << reply.toStdString();
    // The engine's text runs from the end of the head to the ETX. It must be non-empty and a
    // single line, and at most 61 characters (60 plus "…").
    const QString engine = reply.mid(head.size()).chopped(1);
    EXPECT_FALSE(engine.isEmpty());
    EXPECT_FALSE(engine.contains(QLatin1Char('\n')));
    EXPECT_LE(engine.size(), 61);
    QFile err(store_->programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    const QString errLog = qz::fromCp950(err.readAll());
    QString shown = engine;
    // The log holds the whole message, so the ellipsis is removed and only the clipped prefix has
    // to match.
    if (shown.endsWith(QStringLiteral("…"))) shown.chop(1);
    EXPECT_TRUE(errLog.contains(QStringLiteral("第%1行: ").arg(c.line) + shown)) << errLog.toStdString();
  }
  if (pg_) {
    // The whole message: PostgreSQL's detail line names the failing row.
    QFile err(store_->programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(qz::fromCp950(err.readAll()).contains(QStringLiteral("Failing row contains")));
  }
}

// A large UPDDAT loads in slices between other terminals' messages: another
// terminal's ECHOSV is answered while it loads, the loading terminal's own
// next message waits for the UPDDAT answer, and that answer comes once every
// row is stored.
TEST_P(DbMsgs, UpdDatLoadsLargeFileBetweenOtherTerminals) {
  // Enough rows that the load takes long enough for another terminal to be served in between.
  const int kRows = 30000;
  server(QStringLiteral("CREATE TABLE UPDBIG (N INTEGER, T VARCHAR(40))"));
  {
    QFile f(store_->root() + QStringLiteral("/C/DO35/DAT/BIG.TXT"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text = "TABLECSV,UPDBIG\r\nN,T\r\n";
    // Row i has N = i and T = "row i", so the final query can check every row's pairing and the
    // sum.
    for (int i = 1; i <= kRows; ++i) text += QByteArray::number(i) + ",#row " + QByteArray::number(i) + "#\r\n";
    f.write(text);
  }
  Client other;
  ASSERT_TRUE(other.connect(svc_->port()));
  ASSERT_TRUE(other.login());

  // Both messages go out without waiting, so the ECHOSV sits behind the UPDDAT on the same
  // connection.
  c_.send(QStringLiteral("DO35UPDDAT00000000C:\\DO35\\DAT\\BIG.TXT"));
  c_.send(QStringLiteral("DO35ECHOSV00"));
  // The other terminal's echo answers with the client address, 127.0.0.1.
  EXPECT_EQ(other.request(QStringLiteral("DO35ECHOSV00"), 30000), QStringLiteral("DO35ECHOSV00000000127.0.0.1") + kEtx);
  // Answered while the load still runs: the loading terminal has no answer yet.
  EXPECT_EQ(c_.readReply(1), QString());
  // Up to 300 s are allowed for the load's own answer, and it must come before this terminal's
  // ECHOSV answer.
  EXPECT_EQ(c_.readReply(300000), QStringLiteral("DO35UPDDAT00000000成功更新資料庫") + kEtx);
  EXPECT_EQ(c_.readReply(10000), QStringLiteral("DO35ECHOSV00000000127.0.0.1") + kEtx);
  // Every row must have T = 'row ' || N. The sum 1+…+30000 is 30000·30001/2 = 450015000.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"),
                QStringLiteral("SELECT COUNT(*) AS C, SUM(N) AS S FROM UPDBIG WHERE T = 'row ' || N")),
            QStringLiteral("DO35SELECT00000000C\tS") +
                QStringLiteral(";%1\t%2;RECORD_1").arg(kRows).arg(qint64(kRows) * (kRows + 1) / 2) + kEtx);
}

// Dates of a data file are stored as the engine keeps dates, so they compare
// as dates (SQLite: 'YYYY-MM-DD', never 'YYYY/MM/DD').
TEST_P(DbMsgs, UpdDatDatesCompareAsDates) {
  // The column's type is the engine's date type, from ts().
  server(QStringLiteral("CREATE TABLE UPDD (ID INTEGER, D %1, T VARCHAR(20))").arg(ts()));
  QFile f(store_->root() + QStringLiteral("/C/DO35/DAT/DATES.TXT"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The file is plain ASCII, so it is written without CP950 conversion.
  f.write("TABLECSV,UPDD\r\nID,D,T\r\n1,#2024/05/01#,#2024/05/01#\r\n2,#2024/05/01 18:30:00#,#a/b#\r\n");
  f.close();
  EXPECT_EQ(req(QStringLiteral("UPDDAT"), QStringLiteral("00"), QStringLiteral("000000C:\\DO35\\DAT\\DATES.TXT")),
            QStringLiteral("DO35UPDDAT00000000成功更新資料庫") + kEtx);
  // The comparison is done as text against 'YYYY-MM-DD'. Row 2's 18:30 still falls before
  // '2024-05-02', so both rows match.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"),
                QStringLiteral("SELECT ID FROM UPDD WHERE D < '2024-05-02' AND D >= '2024-05-01' ORDER BY ID")),
            QStringLiteral("DO35SELECT00000000ID;1;2;RECORD_2") + kEtx);
  // A text column keeps its value as written, slash included.
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"), QStringLiteral("SELECT T FROM UPDD WHERE ID = 2")),
            QStringLiteral("DO35SELECT00000000T;a/b;RECORD_1") + kEtx);
}

// A long answer streams while other terminals are served; a terminal's own
// later message waits for the end of its answer.
TEST_P(DbMsgs, LongSelectStreamsWithoutBlockingOthers) {
  const int kRows = 50000;
  // 50000 rows of 200 characters each make an answer of about 10 MB.
  server(QStringLiteral("CREATE TABLE BIG (N INTEGER, T VARCHAR(250))"));
  if (pg_)
    server(QStringLiteral("INSERT INTO BIG SELECT g, repeat('x', 200) FROM generate_series(1, %1) g").arg(kRows));
  else
    server(
        QStringLiteral("INSERT INTO BIG WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                       "SELECT x, printf('%.200c', 'x') FROM c")
            .arg(kRows));
  // This terminal queues the SELECT and an ECHOSV, then does not read.
  c_.send(QStringLiteral("DO35SELECT00SELECT N, T FROM BIG ORDER BY N"));
  c_.send(QStringLiteral("DO35ECHOSV00"));
  QThread::msleep(300);  // the answer is under way and this terminal reads nothing yet

  Client other;
  ASSERT_TRUE(other.connect(svc_->port()));
  ASSERT_TRUE(other.login());
  QElapsedTimer t;
  t.start();
  // The other terminal must be answered within 10 s even though the long answer to c_ is still
  // unsent.
  EXPECT_EQ(other.request(QStringLiteral("DO35ECHOSV00"), 10000), QStringLiteral("DO35ECHOSV00000000127.0.0.1") + kEtx);
  EXPECT_LT(t.elapsed(), 10000);

  const QByteArray all = c_.readReplyRaw(120000);
  // The raw bytes end at the first ETX. They are decoded only after they are all read.
  ASSERT_TRUE(all.endsWith('\x03'));
  const QString text = qz::fromCp950(all);
  EXPECT_TRUE(text.startsWith(QStringLiteral("DO35SELECT00000000N\tT;1\t")));
  EXPECT_TRUE(text.endsWith(QStringLiteral(";RECORD_%1").arg(kRows) + kEtx));
  // There is one ';' after the column line, one between each pair of rows and one before RECORD,
  // so 1 + 49999 + 1 = 50001. T holds no ';'.
  EXPECT_EQ(text.count(QLatin1Char(';')), kRows + 1);
  // The queued ECHOSV answer arrives only after the SELECT answer has ended.
  EXPECT_EQ(c_.readReply(10000), QStringLiteral("DO35ECHOSV00000000127.0.0.1") + kEtx);
}

// Terminal SQL on SQLite cannot reach files beside the store: ATTACH, VACUUM
// INTO, DETACH and load_extension are refused with a clear error, through
// SERVER and through SELECT; a plain VACUUM still runs.
TEST_P(DbMsgs, SqlCannotReachOtherFiles) {
  // These checks are specific to SQLite.
  if (pg_) GTEST_SKIP() << "an SQLite guard";
  QTemporaryDir out;
  const QString o = out.path();
  // Each case names a statement that could read or write files outside the store, and the reason
  // text its refusal must begin with.
  const struct {
    const char* type;
    QString sql;
    const char* why;
  } cases[] = {
      {"SERVER", QStringLiteral("ATTACH DATABASE '%1/a.db' AS a").arg(o), "refused: ATTACH and VACUUM INTO"},
      {"SERVER", QStringLiteral("VACUUM INTO '%1/b.db'").arg(o), "refused: ATTACH and VACUUM INTO"},
      {"SERVER", QStringLiteral("ATTACH ':memory:' AS m"), "refused: ATTACH and VACUUM INTO"},
      {"SERVER", QStringLiteral("DETACH DATABASE temp"), "refused: DETACH"},
      {"SERVER", QStringLiteral("SELECT load_extension('%1/x.so') FROM xxPARAM").arg(o), "refused: load_extension"},
      {"SERVER", QStringLiteral("PRAGMA temp_store_directory = '%1'").arg(o), "refused: PRAGMA"},
      {"SELECT", QStringLiteral("ATTACH '%1/from.db' AS f").arg(o), "refused: ATTACH and VACUUM INTO"},
      {"SELECT", QStringLiteral("VACUUM INTO '%1/from.db'").arg(o), "refused: ATTACH and VACUUM INTO"},
      {"SELECT", QStringLiteral("SELECT load_extension('%1/x.so') FROM xxPARAM").arg(o), "refused: load_extension"},
  };
  for (const auto& c : cases) {
    const QString type = QString::fromLatin1(c.type);
    // A refusal answers code 07 under SERVER and 06 under SELECT, with count field 000000 and then
    // the reason. Versions 00 and 01 are both tried.
    const QString code = type == QLatin1String("SERVER") ? QStringLiteral("07") : QStringLiteral("06");
    for (const char* version : {"00", "01"}) {
      const QString r = req(type, QString::fromLatin1(version), c.sql);
      EXPECT_TRUE(
          r.startsWith(QStringLiteral("DO35") + type + code + QStringLiteral("000000") + QString::fromLatin1(c.why)))
          << c.sql.toStdString() << " -> " << r.toStdString();
    }
  }
  // No file, including a hidden one, appeared in the target directory.
  EXPECT_EQ(QDir(o).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  // A plain VACUUM still succeeds, and the store answers afterwards.
  server(QStringLiteral("VACUUM"));
  EXPECT_EQ(req(QStringLiteral("SELECT"), QStringLiteral("00"),
                QStringLiteral("SELECT Code FROM xxCODE WHERE CodeType = 'PayType' AND Code = '1'")),
            QStringLiteral("DO35SELECT00000000Code;1;RECORD_1") + kEtx);
}

TEST_P(DbMsgs, LsinfoDatabaseItems) {
  // An empty autostart entry is placed under the XDG directory before the request.
  QFile lnk(xdg_->path() + QStringLiteral("/autostart/送廚印表服務程式.desktop"));
  ASSERT_TRUE(lnk.open(QIODevice::WriteOnly));
  lnk.close();
  // Emptying KPORT makes the department item report that it is not set.
  server(QStringLiteral("DELETE FROM KPORT"));
  server(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('DailyClearAll', 'y')"));
  server(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('LoginCard', 'Y')"));
  c_.send(QStringLiteral("DO35LSINFO00"));
  QString r = c_.readReply(10000);
  ASSERT_TRUE(r.startsWith(QStringLiteral("DO35LSINFO00000000"))) << r.toStdString();
  // Items are ';'-separated from character 18. chopped(2) drops the ETX and the character before
  // it.
  QStringList items = r.mid(18).chopped(2).split(QLatin1Char(';'));
  EXPECT_TRUE(items.contains(QStringLiteral("部門代碼(KPTYPE)\t未設定!!"))) << r.toStdString();
  EXPECT_TRUE(items.contains(QStringLiteral("付款別-1\t現金")));
  EXPECT_TRUE(items.contains(QStringLiteral("非折扣類\t未設定!!")));
  EXPECT_TRUE(items.contains(QStringLiteral("店代號(StoreID)\tS001")));
  // Parameter items are indented two spaces. BakPath is listed with an empty value.
  EXPECT_TRUE(items.contains(QStringLiteral("  BakPath\t")));
  EXPECT_TRUE(items.contains(QStringLiteral("  LoginCard\tY")));
  // With DailyClearAll set to 'y' it is absent. BatchKey is not listed at all.
  EXPECT_FALSE(r.contains(QStringLiteral("DailyClearAll")));
  EXPECT_FALSE(r.contains(QStringLiteral("  BatchKey")));
  // LoginCard is listed after the system-parameter heading item.
  EXPECT_GT(items.indexOf(QStringLiteral("  LoginCard\tY")), items.indexOf(QStringLiteral("系統參數檢查")));

  server(QStringLiteral("UPDATE xxPARAM SET ParamValue = 'N' WHERE ParamID = 'DailyClearAll'"));
  server(QStringLiteral(
      "INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem) VALUES ('PK', 'K', '廚房', 'Y', 'N')"));
  c_.send(QStringLiteral("DO35LSINFO00"));
  r = c_.readReply(10000);
  items = r.mid(18).chopped(2).split(QLatin1Char(';'));
  // Set to 'N', DailyClearAll is listed.
  EXPECT_TRUE(items.contains(QStringLiteral("  DailyClearAll\tN"))) << r.toStdString();
  // A KPORT row shows as KPort[KPortType], then a tab, then KPortName[PrintList/PrintItem]. Once a
  // row exists, the unset-department item is gone.
  EXPECT_TRUE(items.contains(QStringLiteral("PK[K]\t廚房[Y/N]")));
  EXPECT_FALSE(r.contains(QStringLiteral("部門代碼(KPTYPE)")));
}

// Every test runs once per engine, named by nameOf.
INSTANTIATE_TEST_SUITE_P(Backends, DbMsgs, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& i) { return nameOf(i.param).toStdString(); });

}  // namespace
