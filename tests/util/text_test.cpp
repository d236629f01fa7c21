#include <gtest/gtest.h>

#include "support/testsupport.h"

#include "util/cp950.h"
#include "util/text.h"

using namespace qz;

TEST(Cp950, RoundTripsTrailByte5C) {
  const QString s = QStringLiteral("許功蓋餐");
  const QByteArray b = toCp950(s);
  EXPECT_EQ(b, QByteArray::fromHex("b35ca55cbb5cc05c"));
  EXPECT_EQ(fromCp950(b), s);
  EXPECT_EQ(cp950Width(s), 8);
}

TEST(Cp950, UnmappableAndBrokenInput) {
  EXPECT_EQ(toCp950(QStringLiteral("a😀b")), QByteArray("a?b"));
  // A lone lead byte at the end decodes to a replacement character, not to nothing.
  EXPECT_EQ(fromCp950(QByteArray("A\xb3", 2)), QStringLiteral("A\uFFFD"));
}

TEST(Text, QuotStrAndUnquote) {
  EXPECT_EQ(QuotStr(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
  EXPECT_EQ(QuotStr(QStringLiteral("  a b ")), QStringLiteral("'a b'"));
  EXPECT_EQ(QuotStr(QStringLiteral("餐")), QStringLiteral("'餐'"));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"'", "'"}, {"''", ""}, {"'abc'", "abc"}, {"\"abc\"", "abc"}, {"'abc", "abc"}, {"abc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unquote(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Text, BytePaddingCountsBig5Bytes) {
  EXPECT_EQ(PadLeftB(QStringLiteral("餐飲"), 6), QStringLiteral("  餐飲"));
  EXPECT_EQ(PadRightB(QStringLiteral("餐飲"), 6), QStringLiteral("餐飲  "));
  EXPECT_EQ(PadLeftB(QStringLiteral("ab"), 1), QStringLiteral("a"));
  EXPECT_EQ(PadLeftBytes(QStringLiteral("許功"), 5), QByteArray::fromHex("20b35ca55c"));
  // Cut through a double-byte character: the width still holds in bytes.
  EXPECT_EQ(PadRightBytes(QStringLiteral("許功"), 3), QByteArray::fromHex("b35ca5"));
  EXPECT_EQ(cp950Width(PadRightB(QStringLiteral("許功"), 3)), 3);
  EXPECT_EQ(PadLeftB(QStringLiteral("x"), 0), QString());
}

TEST(Text, HexHelpers) {
  EXPECT_EQ(HexOut(QStringLiteral("A")), QStringLiteral("4100"));
  EXPECT_EQ(HexOut(QStringLiteral("餐")), QStringLiteral("1099"));  // U+991A
  EXPECT_EQ(HexDumpA(QByteArray::fromHex("000102"), 2), QStringLiteral(".00 01 \r\n.02 "));
  EXPECT_EQ(HexDumpA(QByteArray(12, '\xab')), QStringLiteral(".AB AB AB AB AB AB AB AB AB AB \r\n.AB AB "));
  EXPECT_EQ(HexDumpA(QByteArray()), QString());
  EXPECT_EQ(EncodeToBytes(QStringLiteral("餐")), QByteArray("\xe9\xa4\x90"));
  EXPECT_TRUE(EncodeToBytes(QString()).isEmpty());
}

TEST(Text, EncryptIsItsOwnInverseAndWorksPerCharacter) {
  const QString key = QStringLiteral("ABCDEF");
  const QString plain = QStringLiteral("12345678");
  const QString enc = Encrypt(plain, key);
  EXPECT_EQ(enc.size(), plain.size());
  EXPECT_EQ(enc[0], QChar('1' ^ 'A'));
  EXPECT_EQ(enc[6], QChar('7' ^ 'A'));  // the key repeats
  EXPECT_EQ(Encrypt(enc, key), plain);
  // A double-byte character stays one character (only its trail byte changes).
  EXPECT_EQ(Encrypt(QStringLiteral("許"), QStringLiteral("\x01")).size(), 1);
  EXPECT_EQ(EncryptHex(QStringLiteral("1")), HexOut(Encrypt(QStringLiteral("1"), passwordKey())));
}

TEST(Text, ValReadsTheNumericPrefix) {
  const struct {
    const char* in;
    double v;
  } cases[] = {
      {"", 0}, {"abc", 0}, {"12abc", 12}, {"  -3.5x", -3.5}, {"+7", 7}, {"1.2.3", 1.2}, {"-", 0}, {"3600", 3600},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.in)), c.v) << c.in;
  EXPECT_EQ(ValInt(QStringLiteral("599.9")), 599);
  EXPECT_TRUE(IsYes(QStringLiteral(" y ")));
  EXPECT_FALSE(IsYes(QStringLiteral("yes")));
}

TEST(Text, FormatAmount) {
  EXPECT_EQ(FormatAmount(1234567, QStringLiteral("#,##0")), QStringLiteral("1,234,567"));
  EXPECT_EQ(FormatAmount(-1234.5, QStringLiteral("#,##0.00")), QStringLiteral("-1,234.50"));
  EXPECT_EQ(FormatAmount(0.4, QStringLiteral("#,##0")), QStringLiteral("0"));
  EXPECT_EQ(FormatAmount(999, QStringLiteral("0")), QStringLiteral("999"));
}
