#include <gtest/gtest.h>

#include "util/cp950.h"
#include "util/text.h"

using namespace qz;

TEST(Cp950, RoundTripsTrailByte5C) {
  const QString s = QStringLiteral("許功蓋餐");
  const QByteArray b = toCp950(s);
  EXPECT_EQ(b, QByteArray::fromHex("b35ca55cbb5cc05c"));
  EXPECT_EQ(fromCp950(b), s);
}

TEST(Text, QuotStrDoublesQuotes) { EXPECT_EQ(QuotStr(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'")); }
