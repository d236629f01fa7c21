/*
 * Turns database values into dates and dates into text. toDateTime accepts a date-time, a date or
 * a text in one of a fixed list of layouts. DBDateDisp and QuotDate both start from toDateTime, so
 * a value it cannot read gives an empty display or the SQL word NULL. DBDateDisp tries the named
 * layouts first, then the calendar setting, then a free pattern. CheckTime stands apart and
 * reshapes four digits into a clock time.
 */
#include "util/dates.h"

#include "util/globals.h"

namespace qz {

// Any other type is read through its trimmed text, so a blank value stays invalid and sets ok to
// false.
QDateTime toDateTime(const QVariant& value, bool* ok) {
  QDateTime dt;
  switch (value.typeId()) {
    case QMetaType::QDateTime:
      dt = value.toDateTime();
      break;
    case QMetaType::QDate:
      dt = QDateTime(value.toDate(), QTime(0, 0));
      break;
    default: {
      const QString s = value.toString().trimmed();
      if (s.isEmpty()) break;
      static const char* const kFormats[] = {"yyyy-MM-dd HH:mm:ss",
                                             "yyyy/MM/dd HH:mm:ss",
                                             "yyyy-MM-dd HH:mm",
                                             "yyyy/MM/dd HH:mm",
                                             "yyyy-MM-dd",
                                             "yyyy/MM/dd",
                                             "yyyyMMdd",
                                             "yyyy-MM-ddTHH:mm:ss",
                                             "yyyy-MM-dd HH:mm:ss.zzz",
                                             "yyyy/M/d",
                                             "yyyy/M/d H:mm:ss"};
      // Layouts are tried in list order and the first valid parse wins; Qt's ISO reading is the
      // last resort.
      for (const char* f : kFormats) {
        dt = QDateTime::fromString(s, QString::fromLatin1(f));
        if (dt.isValid()) break;
      }
      if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
    }
  }
  if (ok) *ok = dt.isValid();
  return dt;
}

namespace {
// A date pattern the calendar setting may hold beyond the named formats:
// yyyy, yy, mm/m, dd/d in any letter case; "/" stands for the date separator;
// everything else is copied.
QString formatDatePattern(const QDate& d, const QString& pattern, const QString& sep) {
  QString out;
  // Letters are matched in lower case, so YYYY and yyyy act alike, while copied characters come
  // from the original pattern and keep their case.
  const QString p = pattern.toLower();
  auto run = [&](qsizetype i, QChar c) {
    qsizetype n = 0;
    while (i + n < p.size() && p[i + n] == c) ++n;
    return n;
  };
  for (qsizetype i = 0; i < p.size();) {
    const QChar c = p[i];
    if (c == 'y') {
      const qsizetype n = run(i, c);
      // Three or more y give the full year; one or two give the last two digits padded, so a
      // single y still prints two digits.
      out += n >= 3 ? QString::number(d.year()) : QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'));
      i += n;
    } else if (c == 'm' || c == 'd') {
      const qsizetype n = run(i, c);
      const int v = c == 'm' ? d.month() : d.day();
      // Two or more m or d letters pad to two digits, and one letter prints the bare number.
      out += n >= 2 ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v);
      i += n;
    } else {
      out += c == '/' ? sep : QString(pattern[i]);
      ++i;
    }
  }
  return out;
}
}  // namespace

QString DBDateDisp(const GlobalSettings& g, const QVariant& value, const QString& format) {
  bool ok = false;
  const QDateTime dt = toDateTime(value, &ok);
  if (!ok) return QString();
  const QDate d = dt.date();
  const QString sep = g.dateSep;
  const QString fmt = format.isEmpty() ? g.calendar : format;
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  // The width only pads and never cuts, so the year 2011 gives "100", three digits.
  const QString roc = two(d.year() - 1911);
  const QString f = fmt.toUpper();
  if (f == QLatin1String("CCMMDD")) return roc + two(d.month()) + two(d.day());
  if (f == QLatin1String("CC/MM/DD")) return roc + sep + two(d.month()) + sep + two(d.day());
  if (f == QLatin1String("YYYY/MM/DD")) return QString::number(d.year()) + sep + two(d.month()) + sep + two(d.day());
  if (f == QLatin1String("YY/MM/DD")) return two(d.year() % 100) + sep + two(d.month()) + sep + two(d.day());
  // This layout joins with a literal slash, not the separator setting.
  if (f == QLatin1String("YYYY/MM")) return QString::number(d.year()) + QLatin1Char('/') + two(d.month());
  if (f == QLatin1String("YYMMDD")) return two(d.year() % 100) + two(d.month()) + two(d.day());
  // A caller's format outside the named layouts falls back to the calendar setting. The second
  // call passes the calendar itself, which stops further recursion, so only a calendar setting
  // outside the list reaches the free pattern.
  if (!format.isEmpty() && format != g.calendar) return DBDateDisp(g, value, g.calendar);
  return formatDatePattern(d, fmt.isEmpty() ? QStringLiteral("YYYY/MM/DD") : fmt, sep);
}

QString QuotDate(const QString& dateQuote, const QVariant& value, const QString& provider) {
  bool ok = false;
  const QDateTime dt = toDateTime(value, &ok);
  if (!ok) return QStringLiteral("NULL");
  const QString& q = dateQuote;
  // The MSDAORA provider forces the TO_DATE form whatever the quote, always with the time.
  if (provider.compare(QLatin1String("MSDAORA"), Qt::CaseInsensitive) == 0 || q == QLatin1String("TO_DATE"))
    return QStringLiteral("TO_DATE('") + dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
           QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
  // With a single quote, a time of exactly midnight is written as the date alone with dashes; any
  // other quote, such as #, wraps the slashed date-time on both sides.
  if (q == QLatin1String("'")) {
    const QTime t = dt.time();
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
    return q + dt.toString(midnight ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss")) + q;
  }
  return q + dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + q;
}

bool CheckTime(QString& value, QString* message, bool whenEmpty) {
  if (value.isEmpty()) return whenEmpty;
  // Only ASCII digits count, so full-width digits are rejected.
  bool numeric = !value.isEmpty();
  for (QChar c : value)
    if (!(c.isDigit() && c.unicode() < 128)) numeric = false;
  if (!numeric || value.size() != 4) {
    if (message) *message = QStringLiteral("請輸入四碼數字");
    return false;
  }
  // Example: "0930" passes as hour 9 and minute 30 and becomes "09:30", while "1275" fails on the
  // minute check.
  const int h = value.left(2).toInt();
  const int m = value.right(2).toInt();
  if (h < 0 || h > 23) {
    if (message) *message = QStringLiteral("小時要在0-23之間");
    return false;
  }
  if (m < 0 || m > 59) {
    if (message) *message = QStringLiteral("分鐘要在0-59之間");
    return false;
  }
  // The value is rewritten only on success; a failure leaves it as typed.
  value = value.left(2) + QLatin1Char(':') + value.right(2);
  return true;
}

}  // namespace qz
