// The ODBC path with a real DSN: the SQLite ODBC driver over the demo store.
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "data/database.h"
#include "data/xxtables.h"
#include "support/storedb.h"
#include "util/cp950.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set under AddressSanitizer, found either by clang's feature check or by the GCC macro, so that
// the leak interface is included and the scoped disabler below is compiled in; other builds leave
// both out.
#define QZ_LSAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QZ_LSAN 1
#endif
#ifdef QZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The test runs only where this driver library exists, and the same path is written into the
// generated odbc.ini as the DSN's Driver.
const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

TEST(Odbc, StoreThroughADsn) {
  if (!QFile::exists(QString::fromLatin1(kDriver))) GTEST_SKIP() << "SQLite ODBC driver not installed (libsqliteodbc)";
#ifdef QZ_LSAN
  // The SQLite ODBC driver keeps a connection's attribute strings after the
  // driver manager has unloaded it; that is the driver's, not ours.
  __lsan::ScopedDisabler driverLeaks;
#endif
  qztest::TestStoreDb store(qztest::Backend::Sqlite);
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  // The helper's own connection is closed so that the store file is reached only through the DSN
  // configured below.
  store.ctx().storeDb.close();
  const QString dbFile = store.root() + QStringLiteral("/C/DO35/DAT/QZSQL.db");
  const QString odbcDir = store.root() + QStringLiteral("/odbc");
  QDir().mkpath(odbcDir);
  QFile ini(odbcDir + QStringLiteral("/odbc.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The bracketed section name must equal the DSN= part of the connection text below, and Database
  // points at the store's SQLite file.
  ini.write("[SQLite3 Datasource]\nDriver=" + QByteArray(kDriver) + "\nDatabase=" + dbFile.toLocal8Bit() +
            "\nTimeout=30000\n");
  ini.close();
  QFile inst(odbcDir + QStringLiteral("/odbcinst.ini"));
  ASSERT_TRUE(inst.open(QIODevice::WriteOnly));
  // An empty odbcinst.ini is written because the driver is named by its full path in odbc.ini.
  inst.close();
  // These variables point the driver manager at the two files above; they are unset at the end so
  // later tests see the environment as before.
  qputenv("ODBCINI", ini.fileName().toLocal8Bit());
  qputenv("ODBCSYSINI", odbcDir.toLocal8Bit());

  const QString text = QStringLiteral("Provider=MSDASQL;DSN=SQLite3 Datasource");
  // Provider=MSDASQL with a DSN makes the connection go through the ODBC driver; SetDBType must
  // then find SQLite behind the DSN, as the next checks assert.
  const qz::Status opened = qz::ConnectADO(store.ctx(), text, store.ctx().storeDb);
  ASSERT_TRUE(opened.ok()) << qPrintable(opened.message());
  qz::SetDBType(store.ctx());
  EXPECT_EQ(store.ctx().dialect.kind, QStringLiteral("SQLITE"));
  EXPECT_EQ(store.ctx().storeDb.driver(), qz::Database::Driver::Odbc);
  EXPECT_TRUE(store.ctx().storeDb.engineIsSqlite());
  EXPECT_EQ(store.ctx().storeDb.dataSource(), QStringLiteral("SQLite3 Datasource"));

  // The SQL Server functions come with the extension the DSN loads.
  {
    QSqlQuery q;
    const qz::Status ran = store.ctx().storeDb.query(
        q, QStringLiteral("SELECT left('收支abc', 2), len('ab  '), right('abc', 1), getDate()"));
    ASSERT_TRUE(ran) << qPrintable(ran.message());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("收支"));
    EXPECT_EQ(q.value(1).toInt(), 2);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("c"));
  }

  QString v;
  ASSERT_TRUE(qz::getParamValue(store.ctx(), QStringLiteral("StoreID"), v));
  EXPECT_EQ(v, QStringLiteral("S001"));
  EXPECT_TRUE(qz::SetParamValue(store.ctx(), QStringLiteral("OPDATE"), QStringLiteral("2024/05/01")));
  // Starts as a failed result so each draw below can replace it inside ASSERT_TRUE.
  qz::Result<qz::DocNumber> drawn = qz::Status::Error(QString());
  // Two draws on the same code and basis give 1 and then 2, and the text is the basis, a dash and
  // the number in three digits.
  ASSERT_TRUE((drawn = qz::getXXNo(store.ctx(), QStringLiteral("0101"), QStringLiteral("20240501"))));
  EXPECT_EQ(drawn->number, 1);
  ASSERT_TRUE((drawn = qz::getXXNo(store.ctx(), QStringLiteral("0101"), QStringLiteral("20240501"))));
  EXPECT_EQ(drawn->number, 2);
  EXPECT_EQ(drawn->text, QStringLiteral("20240501-002"));

  QFile data(store.root() + QStringLiteral("/c.txt"));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  // Written in CP950; the header line is not counted, so one data line is expected.
  data.write(qz::toCp950(QStringLiteral("CustNo,CustName\r\n'C1','張三'\r\n")));
  data.close();
  qint64 lines = 0, errors = 0;
  ASSERT_TRUE(
      qz::LoadText2DB(store.ctx(), data.fileName(), QStringLiteral("Cust"), store.ctx().storeDb, lines, errors));
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(store.ctx().storeDb.scalar(QStringLiteral("SELECT CustName FROM Cust WHERE CustNo = 'C1'"))->toString(),
            QStringLiteral("張三"));
  // Closed before the variables are unset, so the driver manager still has its configuration while
  // the connection ends.
  store.ctx().storeDb.close();
  qunsetenv("ODBCINI");
  qunsetenv("ODBCSYSINI");
}

}  // namespace
