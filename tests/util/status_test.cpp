// Status kinds and the rule that a Result holds a value or a failure.
#include <gtest/gtest.h>

#include <QList>

#include "util/status.h"

using namespace qz;

TEST(StatusTest, KindsCodesAndMessages) {
  struct Case {
    Status status;
    StatusKind kind;
    int code;
  };
  const QList<Case> cases{
      {Status::Ok(), StatusKind::Ok, 0},
      {Status::Error(QStringLiteral("e")), StatusKind::Failed, Status::kDefaultCode},
      {Status::NotFound(QStringLiteral("n")), StatusKind::NotFound, Status::kDefaultCode},
      {Status::InvalidInput(QStringLiteral("i"), 13), StatusKind::InvalidInput, 13},
      {Status::Database(QStringLiteral("d"), 0), StatusKind::Database, Status::kDefaultCode},  // 0 is no failure code
      {Status::IOError(QStringLiteral("o")), StatusKind::IO, Status::kDefaultCode},
      {Status::Remote(QStringLiteral("r"), 22), StatusKind::Remote, 22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.kind(), c.kind) << c.status.message().toStdString();
    EXPECT_EQ(c.status.ok(), c.kind == StatusKind::Ok);
    EXPECT_EQ(c.status.code(), c.code);
    EXPECT_EQ(c.status.isNotFound(), c.kind == StatusKind::NotFound);
  }
}

TEST(StatusTest, ResultIsAValueOrAFailureNeverNeither) {
  const Result<int> value(7);
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  const Result<int> missing(Status::NotFound(QStringLiteral("no row")));
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.status().isNotFound());
  EXPECT_EQ(missing.valueOr(3), 3);
  // An ok status has no value to give: the result is a failure, not an empty success.
  const Result<int> empty(Status::Ok());
  EXPECT_FALSE(empty.ok());
  EXPECT_FALSE(empty.status().ok());
  EXPECT_EQ(empty.status().kind(), StatusKind::Failed);
}
