// The real service on a fresh store: the start sequence runs, logs its steps
// and listens; a store database that does not open ends the program.
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "support/pgserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"

namespace {

// A file that does not open gives an empty string, so the contains checks that follow fail and
// print what was read.
QString readCp950(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? qz::fromCp950(f.readAll()) : QString();
}

// Returns the OPDATE and UpdNextDay rows as id=value, ordered by id so OPDATE comes first; a
// failed query leaves the list empty.
QStringList params(QSqlDatabase db) {
  QStringList out;
  QSqlQuery q(db);
  q.exec(QStringLiteral(
      "SELECT ParamID, ParamValue FROM xxPARAM WHERE ParamID IN ('OPDATE', 'UpdNextDay') ORDER BY ParamID"));
  while (q.next()) out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
  return out;
}

TEST(Startup, FreshSqliteStoreRunsTheWholeSequenceAndListens) {
  qztest::TempStore store;
  ASSERT_TRUE(store.ok()) << qPrintable(store.initOutput());
  EXPECT_TRUE(store.ini(QStringLiteral("PARAM"), QStringLiteral("GCNT")).contains(QStringLiteral("SQLite3")));
  qztest::ServiceProcess svc(store);
  // Waits up to 60 seconds for the service to listen and prints its output if it never does.
  ASSERT_TRUE(svc.waitListening(60000)) << qPrintable(svc.output());
  qztest::Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  EXPECT_TRUE(c.login());
  // A zero exit code from terminate is required, so the service must shut down cleanly after the
  // login.
  EXPECT_EQ(svc.terminate(), 0);

  const QString log = readCp950(store.programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
  qsizetype at = 0;
  // Each marker is searched from the position of the one before, so the log must hold them in this
  // order; a missing marker leaves the position unchanged, and later steps are still checked.
  for (const char* m : {"01.", "02.", "11.", "12.", "13.", "14.", "15.", "21.", "22.A", "23.1", "24.0", "25.0", "26.0",
                        "27.0", "28.0", "30.0"}) {
    const qsizetype i = log.indexOf(QStringLiteral("cmdStart_Click ") + QString::fromLatin1(m), at);
    EXPECT_GE(i, 0) << "step " << m << " not logged in order:\n" << qPrintable(log);
    if (i >= 0) at = i;
  }
  EXPECT_TRUE(svc.output().contains(QStringLiteral("未設定FTP主機的IP"))) << qPrintable(svc.output());
  {
    // A named connection keeps the default connection untouched; the braces end the handle's life
    // before removeDatabase, which Qt requires.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("startup_check"));
    db.setDatabaseName(store.root() + QStringLiteral("/C/DO35/DAT/QZSQL.db"));
    ASSERT_TRUE(db.open());
    const QStringList p = params(db);
    ASSERT_EQ(p.size(), 2) << qPrintable(p.join(','));
    // The start sequence must have written today's date into OPDATE and left UpdNextDay empty.
    EXPECT_TRUE(
        p[0].startsWith(QStringLiteral("OPDATE=") + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))));
    EXPECT_EQ(p[1], QStringLiteral("UpdNextDay="));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("startup_check"));
  const QString settings = QString::fromUtf8([&] {
    QFile f(store.root() + QStringLiteral("/settings/") +
            QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? "root" : qgetenv("USER")) + QStringLiteral(".ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }());
  EXPECT_TRUE(settings.contains(QStringLiteral("POSID=WS01"))) << qPrintable(settings);
}

TEST(Startup, StoreDatabaseThatDoesNotOpenEndsTheProgram) {
  qztest::TempStore store;
  ASSERT_TRUE(store.ok()) << qPrintable(store.initOutput());
  // Points the store at a database file that does not exist; the password marker is used to check
  // that it is never written anywhere.
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"),
               QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Database=C:\\DO35\\DAT\\GONE.db;Password=Hidden7"));
  qztest::ServiceProcess svc(store);
  // The service must end on its own with exit code 1 instead of reaching the listening state.
  ASSERT_TRUE(svc.process().waitForFinished(60000));
  EXPECT_EQ(svc.process().exitCode(), 1);
  const QString log = readCp950(store.programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
  EXPECT_TRUE(log.contains(QStringLiteral("連線失敗!"))) << qPrintable(log);
  const QString err = readCp950(store.programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
  EXPECT_TRUE(err.contains(QStringLiteral("cmdStart_Click_02."))) << qPrintable(err);
  // The password from the connection text may appear in neither the log, the error file nor the
  // process output.
  EXPECT_FALSE(log.contains(QStringLiteral("Hidden7")) || err.contains(QStringLiteral("Hidden7")) ||
               svc.output().contains(QStringLiteral("Hidden7")));
}

TEST(Startup, PostgresStoreFromInitStartsWithThePasswordFromTheEnvironment) {
  qztest::PgServer* pg = qztest::PgServer::shared();
  ASSERT_TRUE(pg->ok()) << qPrintable(pg->error());
  // The process id makes the database name unique to this run; the database is dropped at the end.
  const QString dbName = QStringLiteral("qzinit_%1").arg(QCoreApplication::applicationPid());
  qztest::TempStore store({QStringLiteral("--db"), pg->url(dbName)});
  ASSERT_TRUE(store.ok()) << qPrintable(store.initOutput());
  const QString gcnt = store.ini(QStringLiteral("PARAM"), QStringLiteral("GCNT"));
  // Init keeps the password out of the INI, so the service can open the store only through
  // QZ_DB_PASSWORD, which is set next.
  EXPECT_FALSE(gcnt.contains(pg->password())) << "password written to the INI";
  qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
  {
    // The scope ends the service process before the variable is unset.
    qztest::ServiceProcess svc(store);
    EXPECT_TRUE(svc.waitListening(60000)) << qPrintable(svc.output());
    svc.terminate();
  }
  qunsetenv("QZ_DB_PASSWORD");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg_check"));
    db.setHostName(pg->host());
    db.setPort(pg->port());
    db.setUserName(pg->user());
    db.setPassword(pg->password());
    db.setDatabaseName(dbName);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(params(db).size(), 2);
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("pg_check"));
  pg->dropDatabase(dbName);
}

}  // namespace
