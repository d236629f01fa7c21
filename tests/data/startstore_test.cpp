// The start sequence's compaction of the store, on SQLite and PostgreSQL:
// the engine's own compaction runs and reports success.
#include <gtest/gtest.h>

#include <memory>

#include "data/datacontext.h"
#include "data/startstore.h"
#include "support/storedb.h"

using qztest::Backend;
using qztest::TestStoreDb;

namespace {

class StartStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
  }
  std::unique_ptr<TestStoreDb> store_;
};

TEST_P(StartStore, CompactionAsTheEngineDoesIt) { EXPECT_TRUE(qz::startstore::compactStore(store_->ctx())); }

INSTANTIATE_TEST_SUITE_P(Db, StartStore, qztest::allBackends(), qztest::backendName);

}  // namespace
