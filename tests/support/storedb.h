#pragma once
// A test store database on SQLite or on the test PostgreSQL server, with the
// schema and demo data of --init, opened as the store and menu databases of a
// store context of its own (ctx()) with the dialect values set. The context's
// path mapper points at a temporary root and its logs at files under it.
// Link qz_data to use it.
//
//   class MyTest : public ::testing::TestWithParam<qztest::Backend> {};
//   TEST_P(MyTest, X) { qztest::TestStoreDb db(GetParam()); ASSERT_TRUE(db.ok()) << db.error(); ... }
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, qztest::allBackends(), qztest::backendName);
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "data/datacontext.h"
#include "testsupport.h"  // ensureApp()

namespace qztest {

enum class Backend { Sqlite, Postgres };
::testing::internal::ParamGenerator<Backend> allBackends();
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

class TestStoreDb {
 public:
  // Opens in ctx when given (it must outlive this), else in a context of its own.
  explicit TestStoreDb(Backend backend, qz::DataContext* ctx = nullptr);
  ~TestStoreDb();
  TestStoreDb(const TestStoreDb&) = delete;
  TestStoreDb& operator=(const TestStoreDb&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  Backend backend() const { return backend_; }
  // The GCNT text including the password (for a second connection or process).
  QString connectionText() const { return gcnt_; }
  QString root() const { return dir_.path(); }
  // The store context the database is open in.
  qz::DataContext& ctx() { return *ctx_; }
  // Activity log and error log contents (UTF-8 decoded from CP950).
  QString activityLog() const;
  QString errorLog() const;

 private:
  Backend backend_;
  QTemporaryDir dir_;
  bool ok_ = false;
  QString error_, gcnt_, pgDb_;
  std::unique_ptr<qz::DataContext> owned_;
  qz::DataContext* ctx_;
};

}  // namespace qztest
