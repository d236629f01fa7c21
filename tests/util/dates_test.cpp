/*
 * Checks the date helpers on fixed inputs. DBDateDisp formats a date by a named format or by the
 * calendar setting. QuotDate writes a date as SQL text according to the quote style. CheckTime
 * validates four-digit times and turns them into HH:MM.
 */
#include <gtest/gtest.h>

#include "support/testsupport.h"

#include "util/dates.h"
#include "util/globals.h"

using namespace qz;

TEST(Dates, DBDateDispFormats) {
  GlobalSettings g;
  g.dateSep = QStringLiteral("/");
  g.calendar = QStringLiteral("YYYY/MM/DD");
  // One fixed moment, 2024-01-31 13:45:07, is used for every format case.
  const QDateTime d(QDate(2024, 1, 31), QTime(13, 45, 7));
  // The CC forms give the year minus 1911, so 2024 becomes 113. An empty or unknown format falls
  // back to the calendar setting.
  const struct {
    const char* fmt;
    const char* out;
  } cases[] = {
      {"CCMMDD", "1130131"},  {"CC/MM/DD", "113/01/31"}, {"YYYY/MM/DD", "2024/01/31"}, {"YY/MM/DD", "24/01/31"},
      {"YYYY/MM", "2024/01"}, {"YYMMDD", "240131"},      {"", "2024/01/31"},           {"whatever", "2024/01/31"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DBDateDisp(g, d, QString::fromLatin1(c.fmt)), QString::fromLatin1(c.out)) << c.fmt;
  // 1999 gives "88" under CCMMDD; 1999 - 1911 = 88.
  EXPECT_EQ(DBDateDisp(g, QDate(1999, 5, 1), QStringLiteral("CCMMDD")), QStringLiteral("880501"));
  EXPECT_EQ(DBDateDisp(g, QStringLiteral("2024-01-31"), QStringLiteral("YYMMDD")), QStringLiteral("240131"));
  // Text that is no date, and an empty variant, both give an empty string.
  EXPECT_EQ(DBDateDisp(g, QStringLiteral("not a date")), QString());
  EXPECT_EQ(DBDateDisp(g, QVariant()), QString());

  // The separator setting replaces "/" in CC/MM/DD but not in YYYY/MM.
  g.dateSep = QStringLiteral("-");
  EXPECT_EQ(DBDateDisp(g, d, QStringLiteral("CC/MM/DD")), QStringLiteral("113-01-31"));
  EXPECT_EQ(DBDateDisp(g, d, QStringLiteral("YYYY/MM")), QStringLiteral("2024/01"));  // always "/"
  // A calendar setting that is none of the named formats is used as a pattern.
  g.calendar = QStringLiteral("DD.MM.YYYY");
  // With no format, the calendar pattern DD.MM.YYYY is applied directly.
  EXPECT_EQ(DBDateDisp(g, d), QStringLiteral("31.01.2024"));
  EXPECT_EQ(DBDateDisp(g, d, QStringLiteral("other")), QStringLiteral("31.01.2024"));
}

TEST(Dates, QuotDateByQuoteStyle) {
  QString q;
  const QDateTime midnight(QDate(2024, 1, 31), QTime(0, 0));
  const QDateTime t(QDate(2024, 1, 31), QTime(8, 5, 9));
  q = QStringLiteral("'");
  // With the "'" style, midnight is written as a date only and any other time with hh:mm:ss.
  EXPECT_EQ(QuotDate(q, midnight), QStringLiteral("'2024-01-31'"));
  EXPECT_EQ(QuotDate(q, t), QStringLiteral("'2024-01-31 08:05:09'"));
  // A value that is no date becomes the SQL keyword NULL.
  EXPECT_EQ(QuotDate(q, QStringLiteral("x")), QStringLiteral("NULL"));
  // The MSDAORA argument gives the TO_DATE form even when the quote style is "'".
  EXPECT_EQ(QuotDate(q, t, QStringLiteral("MSDAORA")),
            QStringLiteral("TO_DATE('2024/01/31 08:05:09','YYYY/MM/DD HH24:MI:SS')"));
  q = QStringLiteral("#");
  // The "#" style always writes the time, midnight included.
  EXPECT_EQ(QuotDate(q, midnight), QStringLiteral("#2024/01/31 00:00:00#"));
  q = QStringLiteral("TO_DATE");
  EXPECT_EQ(QuotDate(q, t), QStringLiteral("TO_DATE('2024/01/31 08:05:09','YYYY/MM/DD HH24:MI:SS')"));
}

TEST(Dates, CheckTime) {
  const struct {
    const char* in;
    bool ok;
    const char* out;
    const char* msg;
  } cases[] = {
      {"0830", true, "08:30", ""},
      {"2359", true, "23:59", ""},
      {"830", false, "830", "請輸入四碼數字"},
      {"08:30", false, "08:30", "請輸入四碼數字"},
      {"ab12", false, "ab12", "請輸入四碼數字"},
      {"2400", false, "2400", "小時要在0-23之間"},
      {"0860", false, "0860", "分鐘要在0-59之間"},
  };
  // On success the value is rewritten as HH:MM and the message is left empty. On failure the value
  // is left as it was and the message is set.
  for (const auto& c : cases) {
    QString v = QString::fromUtf8(c.in), msg;
    EXPECT_EQ(CheckTime(v, &msg, false), c.ok) << c.in;
    EXPECT_EQ(v, QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(msg, QString::fromUtf8(c.msg)) << c.in;
  }
  // An empty value is accepted only when the third argument is true, and it stays empty either
  // way.
  QString empty;
  EXPECT_TRUE(CheckTime(empty, nullptr, true));
  EXPECT_FALSE(CheckTime(empty, nullptr, false));
  EXPECT_TRUE(empty.isEmpty());
}
