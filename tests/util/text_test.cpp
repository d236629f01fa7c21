#include <gtest/gtest.h>

#include <limits>

#include "support/testsupport.h"

#include "util/cp950.h"
#include "util/dbvalue.h"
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

// Every double-byte code: user-defined codes map linearly onto U+E000-U+F848
// (157 codes a row) and back; every other code iconv decodes comes back as
// the same bytes, except the few iconv decodes to a character that has
// another code of its own.
TEST(Cp950, Big5TableRoundTrip) {
  struct Block {
    int firstLead, lastLead;
    char16_t base;
  };
  const Block blocks[] = {{0xFA, 0xFE, 0xE000}, {0x8E, 0xA0, 0xE311}, {0x81, 0x8D, 0xEEB8}};
  auto userDefined = [&](int lead, int cell) -> char16_t {
    for (const Block& b : blocks)
      if (lead >= b.firstLead && lead <= b.lastLead) return char16_t(b.base + (lead - b.firstLead) * 157 + cell);
    return 0;
  };
  int exact = 0, eudc = 0, undefined = 0;
  QStringList oneWay;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int cell = 0; cell < 157; ++cell) {
      const int trail = cell < 63 ? 0x40 + cell : 0xA1 + cell - 63;
      const QByteArray bytes{1, char(lead)};
      const QByteArray code = bytes + char(trail);
      const QString text = fromCp950(code);
      if (const char16_t u = userDefined(lead, cell)) {
        ASSERT_EQ(text.size(), 1) << code.toHex().toStdString();
        ASSERT_EQ(text.at(0).unicode(), u) << code.toHex().toStdString();
        ASSERT_EQ(toCp950(text), code) << code.toHex().toStdString();
        ++eudc;
      } else if (text.at(0) != QChar(0xFFFD)) {
        ASSERT_EQ(text.size(), 1) << code.toHex().toStdString();
        if (toCp950(text) == code) ++exact;
        else oneWay << QString::fromLatin1(code.toHex());
      } else {
        ++undefined;
      }
    }
  }
  EXPECT_EQ(eudc, 37 * 157);
  EXPECT_GE(exact, 13742);
  // Duplicates of other codes: two forms of a symbol, box-drawing pieces.
  EXPECT_EQ(oneWay.join(' '), QStringLiteral("a2cc a2ce f9e9 f9ea f9eb f9f9 f9fa f9fb f9fc f9fd"));
  EXPECT_EQ(undefined, 62);  // A3C0-A3FE but the euro sign (A3E1)
  // The private-use area both ways, including its last code (C8FE).
  const struct {
    char16_t u;
    const char* hex;
  } pua[] = {{0xE000, "fa40"}, {0xE310, "fefe"}, {0xE311, "8e40"}, {0xEEB7, "a0fe"}, {0xEEB8, "8140"},
             {0xF6B0, "8dfe"}, {0xF6B1, "c6a1"}, {0xF848, "c8fe"}, {0xF849, "3f"}};
  for (const auto& c : pua) EXPECT_EQ(toCp950(QString(QChar(c.u))).toHex(), QByteArray(c.hex)) << c.hex;
  // In running text, next to a trail byte 5C and ASCII.
  const QByteArray mixed("A\xfa\x5c\xc0\x5c\x81\xa1Z", 8);
  EXPECT_EQ(fromCp950(mixed), QStringLiteral("A\uE01C餐\uEEF7Z"));
  EXPECT_EQ(toCp950(fromCp950(mixed)), mixed);
  // A user-defined lead byte followed by a byte that is no trail byte stays broken.
  EXPECT_EQ(fromCp950(QByteArray("\xfa\x30", 2)), QStringLiteral("\uFFFD0"));
}

TEST(DbValue, NumbersAsPlainDecimalText) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {100000, "100000"},
      {100500, "100500"},
      {-500, "-500"},
      {0, "0"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.3"},
      {100000.5, "100000.5"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456789.125, "123456789.125"},
      {-0.000012, "-0.000012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.v), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(dbText(QVariant(c.v)), QString::fromLatin1(c.text)) << c.text;
    EXPECT_DOUBLE_EQ(Val(dbText(QVariant(c.v))), c.v) << c.text;
  }
  EXPECT_EQ(dbText(QVariant()), QString());
  EXPECT_EQ(dbText(QVariant(QMetaType(QMetaType::Double))), QString());
  EXPECT_EQ(dbText(QVariant(qlonglong(100000))), QStringLiteral("100000"));
  EXPECT_EQ(dbText(QVariant(QStringLiteral("100500.00"))), QStringLiteral("100500.00"));
  EXPECT_EQ(dbNumber(QVariant(100000.0)), 100000);
  EXPECT_EQ(dbNumber(QVariant(QStringLiteral("100500.00"))), 100500);
  EXPECT_EQ(dbNumber(QVariant()), 0);
}

TEST(Text, QuotStrAndUnquote) {
  const struct {
    const char* in;
    const char* out;
  } quoted[] = {
      {"O'Neil", "'O''Neil'"},  {"  a b ", "'a b'"},    {"餐", "'餐'"}, {"a\t", "'a\t'"},
      {"\r\na\n", "'\r\na\n'"}, {" \ta\t ", "'\ta\t'"}, {"   ", "''"},  {"' ", "''''"},
  };
  for (const auto& c : quoted) EXPECT_EQ(QuotStr(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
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

// Fixed-width pieces never split a number and leave nothing out.
TEST(Text, SplitKeepingNumbersMovesNumbersWhole) {
  const struct {
    const char* text;
    int chars;
    QStringList pieces;
  } cases[] = {
      {"炒飯炒飯 x12", 7, {"炒飯炒飯 ", "x12"}},
      {"炒飯 1,000元", 5, {"炒飯 ", "1,000", "元"}},
      {"123456789", 4, {"123456789"}},  // a number alone stays whole
      {"炒飯炒飯炒飯", 4, {"炒飯炒飯", "炒飯"}},
      {"牛肉麵-2份", 4, {"牛肉麵", "-2份"}},
      {"", 4, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitKeepingNumbers(QString::fromUtf8(c.text), c.chars), c.pieces) << c.text;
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
  EXPECT_EQ(EncryptHex(QStringLiteral("1")), HexOut(Encrypt(QStringLiteral("1"), kDefaultPasswordKey)));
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

// A number field bound for a column: the leading-number rule for ordinary
// text, but a text the rule would store as another value, or a value outside
// the column, is refused with the reason.
TEST(Text, CheckedNumbersRefuseWhatWouldBeStoredAsSomethingElse) {
  const struct {
    const char* in;
    bool ok;
    double v;
    const char* why;
  } cases[] = {
      {"", true, 0, ""},
      {"abc", true, 0, ""},
      {"12abc", true, 12, ""},
      {"  -3.5x", true, -3.5, ""},
      {"99.5", true, 99.5, ""},
      {"1e", true, 1, ""},  // an "e" with no digits is text after the number
      {"2147483647", true, 2147483647.0, ""},
      {"1e300", false, 0, "不接受指數"},
      {"1E+5", false, 0, "不接受指數"},
      {"5e-1", false, 0, "不接受指數"},
      {"NaN", false, 0, "不是有限數值"},
      {"-inf", false, 0, "不是有限數值"},
      {" Infinity", false, 0, "不是有限數值"},
      {"99999999999999999999", false, 0, "超出範圍"},
      {"2147483648", false, 0, "超出範圍"},
      {"-2147483649", false, 0, "超出範圍"},
  };
  for (const auto& c : cases) {
    const Result<double> r = checkedNumber(QStringLiteral("F"), QString::fromUtf8(c.in), kIntMin, kIntMax);
    EXPECT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(*r, c.v) << c.in;
    } else {
      EXPECT_TRUE(r.message().startsWith(QStringLiteral("欄位F數值錯誤(") + QString::fromUtf8(c.why))) << c.in;
    }
  }
  // A digit string too long for a double is no number at all.
  EXPECT_FALSE(checkedNumber(QStringLiteral("F"), QString(400, QLatin1Char('9')), -1e308, 1e308).ok());
  EXPECT_EQ(*checkedInteger(QStringLiteral("F"), QStringLiteral("-7.9"), kIntMin, kIntMax), -7);
  EXPECT_EQ(*checkedInteger(QStringLiteral("F"), QStringLiteral("2147483647.5"), kIntMin, kIntMax), 2147483647);
  // ValInt saturates instead of an out-of-range cast.
  EXPECT_EQ(ValInt(QStringLiteral("99999999999999999999")), std::numeric_limits<long long>::max());
  EXPECT_EQ(ValInt(QStringLiteral("-99999999999999999999")), std::numeric_limits<long long>::min());
}

TEST(Text, FormatAmount) {
  EXPECT_EQ(FormatAmount(1234567, QStringLiteral("#,##0")), QStringLiteral("1,234,567"));
  EXPECT_EQ(FormatAmount(-1234.5, QStringLiteral("#,##0.00")), QStringLiteral("-1,234.50"));
  EXPECT_EQ(FormatAmount(0.4, QStringLiteral("#,##0")), QStringLiteral("0"));
  EXPECT_EQ(FormatAmount(999, QStringLiteral("0")), QStringLiteral("999"));
}

TEST(Text, ClippedShowsAtMostTheFirstCharacters) {
  const QString sixty(60, QLatin1Char('x'));
  EXPECT_EQ(clipped(QStringLiteral("abc")), QStringLiteral("abc"));
  EXPECT_EQ(clipped(sixty), sixty);
  EXPECT_EQ(clipped(sixty + QStringLiteral("yz")), sixty + QStringLiteral("…"));
  EXPECT_EQ(clipped(QString(4 * 1024 * 1024, QLatin1Char('v'))).size(), 61);
  // A character outside the basic plane is never cut in half.
  EXPECT_EQ(clipped(QStringLiteral("ab😀c"), 3), QStringLiteral("ab…"));
  EXPECT_EQ(clipped(QStringLiteral("餐飲業"), 2), QStringLiteral("餐飲…"));
  // The cut mark is a Big5 character.
  EXPECT_EQ(toCp950(QStringLiteral("…")), QByteArray("\xa1\x4b"));
}
