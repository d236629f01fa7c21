#pragma once
// A test store database on SQLite or on the test PostgreSQL server, with the
// schema and demo data of --init, opened as qz::storeDb() and qz::menuDb()
// with the dialect values set. qz::pathMapper() points at a temporary root and
// the logs at files under it. Link qz_data to use it.
//
//   class MyTest : public ::testing::TestWithParam<qztest::Backend> {};
//   TEST_P(MyTest, X) { qztest::TestStoreDb db(GetParam()); ASSERT_TRUE(db.ok()) << db.error(); ... }
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, qztest::allBackends(), qztest::backendName);
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testsupport.h"  // ensureApp()

namespace qztest {

enum class Backend { Sqlite, Postgres };
::testing::internal::ParamGenerator<Backend> allBackends();
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

class TestStoreDb {
 public:
  explicit TestStoreDb(Backend backend);
  ~TestStoreDb();
  TestStoreDb(const TestStoreDb&) = delete;
  TestStoreDb& operator=(const TestStoreDb&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  Backend backend() const { return backend_; }
  // The GCNT text including the password (for a second connection or process).
  QString connectionText() const { return gcnt_; }
  QString root() const { return dir_.path(); }
  // Activity log and error log contents (UTF-8 decoded from CP950).
  QString activityLog() const;
  QString errorLog() const;

 private:
  Backend backend_;
  QTemporaryDir dir_;
  bool ok_ = false;
  QString error_, gcnt_, pgDb_;
};

}  // namespace qztest
