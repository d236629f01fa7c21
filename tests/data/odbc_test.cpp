// The ODBC path with a real DSN: the SQLite ODBC driver over the demo store.
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "data/database.h"
#include "data/xxtables.h"
#include "support/storedb.h"
#include "util/cp950.h"

namespace {

const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

TEST(Odbc, StoreThroughADsn) {
  if (!QFile::exists(QString::fromLatin1(kDriver))) GTEST_SKIP() << "SQLite ODBC driver not installed (libsqliteodbc)";
  qztest::TestStoreDb store(qztest::Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::storeDb().close();
  const QString dbFile = store.root() + QStringLiteral("/C/DO35/DAT/QZSQL.db");
  const QString odbcDir = store.root() + QStringLiteral("/odbc");
  QDir().mkpath(odbcDir);
  QFile ini(odbcDir + QStringLiteral("/odbc.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[SQLite3 Datasource]\nDriver=" + QByteArray(kDriver) + "\nDatabase=" + dbFile.toLocal8Bit() +
            "\nTimeout=30000\n");
  ini.close();
  QFile inst(odbcDir + QStringLiteral("/odbcinst.ini"));
  ASSERT_TRUE(inst.open(QIODevice::WriteOnly));
  inst.close();
  qputenv("ODBCINI", ini.fileName().toLocal8Bit());
  qputenv("ODBCSYSINI", odbcDir.toLocal8Bit());

  const QString text = QStringLiteral("Provider=MSDASQL;DSN=SQLite3 Datasource");
  QString err;
  ASSERT_TRUE(qz::ConnectADO(text, qz::storeDb(), 0, &err)) << qPrintable(err);
  qz::SetDBType();
  EXPECT_EQ(qz::dialect().kind, QStringLiteral("SQLITE"));
  EXPECT_EQ(qz::storeDb().driver(), qz::Database::Driver::Odbc);
  EXPECT_TRUE(qz::storeDb().engineIsSqlite());
  EXPECT_EQ(qz::storeDb().dataSource(), QStringLiteral("SQLite3 Datasource"));

  // The SQL Server functions come with the extension the DSN loads.
  {
    QSqlQuery q;
    QString err2;
    ASSERT_TRUE(qz::storeDb().query(
        q, QStringLiteral("SELECT left('收支abc', 2), len('ab  '), right('abc', 1), getDate()"), &err2))
        << qPrintable(err2);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("收支"));
    EXPECT_EQ(q.value(1).toInt(), 2);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("c"));
  }

  QString v;
  ASSERT_TRUE(qz::getParamValue(QStringLiteral("StoreID"), v));
  EXPECT_EQ(v, QStringLiteral("S001"));
  EXPECT_TRUE(qz::SetParamValue(QStringLiteral("OPDATE"), QStringLiteral("2024/05/01")));
  qint64 n = 0;
  QString t;
  ASSERT_TRUE(qz::getXXNo(QStringLiteral("0101"), QStringLiteral("20240501"), n, t));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(qz::getXXNo(QStringLiteral("0101"), QStringLiteral("20240501"), n, t));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t, QStringLiteral("20240501-002"));

  QFile data(store.root() + QStringLiteral("/c.txt"));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.write(qz::toCp950(QStringLiteral("CustNo,CustName\r\n'C1','張三'\r\n")));
  data.close();
  qint64 lines = 0, errors = 0;
  ASSERT_TRUE(qz::LoadText2DB(data.fileName(), QStringLiteral("Cust"), qz::storeDb(), lines, errors));
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(qz::storeDb().scalar(QStringLiteral("SELECT CustName FROM Cust WHERE CustNo = 'C1'")).toString(),
            QStringLiteral("張三"));
  qz::storeDb().close();
  qunsetenv("ODBCINI");
  qunsetenv("ODBCSYSINI");
}

}  // namespace
