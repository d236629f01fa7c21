// The table data file loader that downloads use (LoadStoreMenu), in-process on
// SQLite and PostgreSQL: FILEDATE lines skipped, blocks replaced, and a file
// that fails half-way leaves every table as it was.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "data/database.h"
#include "data/xxtables.h"
#include "remote/datafile.h"
#include "support/storedb.h"
#include "util/cp950.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

// Each backend gets a fresh store in which LDA and LDB hold one "old" row each, so a failed load
// can be checked against those rows.
class Loader : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    ASSERT_TRUE(store_->ctx().storeDb.exec(QStringLiteral("CREATE TABLE LDA (A INTEGER, B VARCHAR(10))")));
    ASSERT_TRUE(store_->ctx().storeDb.exec(QStringLiteral("CREATE TABLE LDB (C VARCHAR(10))")));
    ASSERT_TRUE(store_->ctx().storeDb.exec(QStringLiteral("INSERT INTO LDA VALUES (9, 'old')")));
    ASSERT_TRUE(store_->ctx().storeDb.exec(QStringLiteral("INSERT INTO LDB VALUES ('old')")));
  }
  // The text is written as CP950 to menu.txt in the store root, replacing any earlier content; the
  // open result is not checked.
  QString file(const QString& text) {
    const QString path = store_->root() + QStringLiteral("/menu.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(qz::toCp950(text));
    return path;
  }
  // The first two columns of each row become "a/b", joined by commas, or "<error>" if the query
  // fails; single-column tables are read by selecting the column twice.
  QString rows(const QString& sql) {
    QSqlQuery q;
    QStringList out;
    if (!store_->ctx().storeDb.query(q, sql)) return QStringLiteral("<error>");
    while (q.next()) out << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
    return out.join(QLatin1Char(','));
  }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(Loader, LoadsBlocksAndSkipsFileDate) {
  const QString path =
      file(QStringLiteral("FILEDATE 20240131\r\nTABLECSV,LDA\r\nA,B\r\n1,#甲#\r\nFILEDATE x\r\n2,\r\n"
                          "TABLECSV,LDB\r\nC\r\n#x#\r\n"));
  EXPECT_TRUE(qz::LoadStoreMenu(store_->ctx(), path));
  EXPECT_EQ(rows(QStringLiteral("SELECT A, B FROM LDA ORDER BY A")), QStringLiteral("1/甲,2/"));
  EXPECT_EQ(rows(QStringLiteral("SELECT C, C FROM LDB")), QStringLiteral("x/x"));
  EXPECT_TRUE(QFile::exists(path));  // the loader keeps its file
  EXPECT_EQ(store_->ctx()
                .storeDb.scalar(QStringLiteral("SELECT count(*) FROM xxAPLOG WHERE ActionID = 'StoreMenu'"))
                ->toInt(),
            1);
}

TEST_P(Loader, FailureHalfWayLeavesTablesAsTheyWere) {
  const QString path = file(QStringLiteral("TABLECSV,LDA\r\nA,B\r\n1,#new#\r\nTABLECSV,LDB\r\nC\r\n#y#\r\n#z#,3\r\n"));
  EXPECT_FALSE(qz::LoadStoreMenu(store_->ctx(), path));
  EXPECT_EQ(rows(QStringLiteral("SELECT A, B FROM LDA")), QStringLiteral("9/old"));
  EXPECT_EQ(rows(QStringLiteral("SELECT C, C FROM LDB")), QStringLiteral("old/old"));
  EXPECT_TRUE(store_->errorLog().contains(QStringLiteral("LoadStoreMenu:資料行數:7")))
      << qPrintable(store_->errorLog());
  EXPECT_FALSE(qz::LoadStoreMenu(store_->ctx(), store_->root() + QStringLiteral("/missing.txt")));
}

// Date-like text is rewritten to the stored date form only in date columns;
// a text column keeps it as written (both the data file and the download loader).
TEST_P(Loader, DatesRewrittenOnlyInDateColumns) {
  qz::Database& db = store_->ctx().storeDb;
  ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE LDD (D DATE, T VARCHAR(20))")));
  const QString path = file(QStringLiteral("TABLECSV,LDD\r\nD,T\r\n#2026/12/13#,#2026/12/13#\r\n"));
  ASSERT_TRUE(qz::LoadStoreMenu(store_->ctx(), path));
  // Only on SQLite is the date column read back as text in 'yyyy-MM-dd' form.
  const bool sqlite = GetParam() == Backend::Sqlite;
  auto check = [&] {
    EXPECT_EQ(rows(QStringLiteral("SELECT T, T FROM LDD")), QStringLiteral("2026/12/13/2026/12/13"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM LDD WHERE D = '2026-12-13'"))->toInt(), 1);
    if (sqlite) { EXPECT_EQ(rows(QStringLiteral("SELECT D, D FROM LDD")), QStringLiteral("2026-12-13/2026-12-13")); }
  };
  check();
  const QString text = store_->root() + QStringLiteral("/LDD.TXT");
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // This file quotes with single quotes instead of #...#.
  f.write("D,T\r\n'2026/12/13','2026/12/13'\r\n");
  f.close();
  ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM LDD")));
  qint64 lines = 0, errors = 0;
  ASSERT_TRUE(qz::LoadText2DB(store_->ctx(), text, QStringLiteral("LDD"), db, lines, errors));
  EXPECT_EQ(errors, 0);
  check();
}

INSTANTIATE_TEST_SUITE_P(Db, Loader, qztest::allBackends(), qztest::backendName);

}  // namespace
