#include "util/text.h"

#include <cmath>
#include <limits>

#include "util/cp950.h"

namespace qz {

QString QuotStr(const QString& value) {
  // Spaces only: a TAB, CR or LF at either end is part of the value.
  qsizetype from = 0, to = value.size();
  while (from < to && value.at(from) == QLatin1Char(' ')) ++from;
  while (to > from && value.at(to - 1) == QLatin1Char(' ')) --to;
  QString v = value.mid(from, to - from);
  v.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString Unquote(const QString& value) {
  // A text of one character is returned as it is, so a lone quote mark is not stripped.
  if (value.size() < 2) return value;
  if (value == QLatin1String("''")) return QString();
  QString v = value;
  // Each end is stripped on its own, so 'abc" loses both marks and 'abc loses only the first.
  if (v.startsWith('\'') || v.startsWith('"')) v.remove(0, 1);
  if (v.endsWith('\'') || v.endsWith('"')) v.chop(1);
  return v;
}

QByteArray PadLeftBytes(const QString& text, int width) {
  // A width of zero or less gives an empty array instead of a fill of negative size.
  if (width <= 0) return {};
  QByteArray b = toCp950(text);
  if (b.size() > width) b.truncate(width);
  return QByteArray(width - b.size(), ' ') + b;
}

QByteArray PadRightBytes(const QString& text, int width) {
  if (width <= 0) return {};
  QByteArray b = toCp950(text);
  if (b.size() > width) b.truncate(width);
  return b + QByteArray(width - b.size(), ' ');
}

// The QString forms decode the padded CP950 bytes back, so the width is still counted in bytes: a
// double-byte character takes two columns.
QString PadLeftB(const QString& text, int width) { return fromCp950(PadLeftBytes(text, width)); }
QString PadRightB(const QString& text, int width) { return fromCp950(PadRightBytes(text, width)); }

// Example: for "Total 1,234" with chars 8, the first cut falls between "," and "2". The scan walks
// back to the start of "1,234", so the pieces are "Total " and "1,234".
QStringList SplitKeepingNumbers(const QString& text, int chars) {
  auto numeric = [](QChar c) { return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.'); };
  auto lead = [](QChar c) { return c == QLatin1Char('x') || c == QLatin1Char('-'); };
  QStringList out;
  const qsizetype n = text.size();
  for (qsizetype at = 0; at < n;) {
    // std::max keeps each piece at least one character long, so the loop advances even when chars
    // is zero or negative.
    qsizetype end = std::min(n, at + std::max(1, chars));
    // The cut lands inside a number when both neighbours are numeric, or when an "x" or "-" is
    // followed by a digit, as in "-5".
    if (end < n && numeric(text[end]) && (numeric(text[end - 1]) || (lead(text[end - 1]) && text[end].isDigit()))) {
      qsizetype start = end;
      while (start > at && numeric(text[start - 1])) --start;
      // A leading "x" or "-" moves to the next piece together with its digits.
      if (start > at && lead(text[start - 1])) --start;
      // If the number began this piece, it is extended to its end and stays whole, even past
      // chars.
      if (start > at) {
        end = start;
      } else {
        while (end < n && numeric(text[end])) ++end;
      }
    }
    out << text.mid(at, end - at);
    at = end;
  }
  return out;
}

QString HexOut(const QString& text) {
  QString out;
  out.reserve(text.size() * 4);
  for (QChar c : text) {
    ushort u = c.unicode();
    // The low byte comes before the high byte, which gives UTF-16LE order; the whole string is
    // upper-cased at the end.
    out += QStringLiteral("%1%2").arg(u & 0xFF, 2, 16, QLatin1Char('0')).arg(u >> 8, 2, 16, QLatin1Char('0'));
  }
  return out.toUpper();
}

QString HexDumpA(const QByteArray& bytes, int perLine) {
  if (perLine <= 0) perLine = 10;
  QString out;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i % perLine == 0) {
      // CR LF goes only between lines. For example, three bytes 01 AB 10 with perLine 2 give ".01
      // AB \r\n.10 ".
      if (i > 0) out += QLatin1String("\r\n");
      out += QLatin1Char('.');
    }
    out += QStringLiteral("%1 ").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

QByteArray EncodeToBytes(const QString& text) { return text.toUtf8(); }

namespace {
// A character's code in the ANSI code page: one byte, or lead * 256 + trail.
uint ansiCode(QChar c) {
  // ASCII characters are their own code and skip the CP950 conversion.
  if (c.unicode() < 0x80) return c.unicode();
  const QByteArray b = toCp950(QString(c));
  if (b.size() == 1) return static_cast<unsigned char>(b[0]);
  if (b.size() == 2)
    return (static_cast<uint>(static_cast<unsigned char>(b[0])) << 8) | static_cast<unsigned char>(b[1]);
  return '?';
}
// The character with an ANSI code; codes that name no character give '?'.
QChar fromAnsiCode(uint code) {
  // Codes below 0x100 become the character with that value; they are not decoded as CP950.
  if (code < 0x100) return QChar(static_cast<ushort>(code));
  QByteArray b;
  b.append(static_cast<char>(code >> 8));
  b.append(static_cast<char>(code & 0xFF));
  const QString s = fromCp950(b);
  return (s.size() == 1 && s[0] != QChar(0xFFFD)) ? s[0] : QChar('?');
}
}  // namespace

// Works per character, as the family's other programs do: a double-byte
// character keeps its lead byte and only its trail byte is combined.
QString Encrypt(const QString& text, const QString& key) {
  // An empty key returns the text unchanged, which also keeps the modulo below from dividing by
  // zero.
  if (key.isEmpty()) return text;
  QString out;
  out.reserve(text.size());
  // The key repeats. With a three-character key, text index 4 is combined with key index 1.
  for (qsizetype i = 0; i < text.size(); ++i) out += fromAnsiCode(ansiCode(text[i]) ^ ansiCode(key[i % key.size()]));
  return out;
}

QString EncryptHex(const QString& text, const QString& key) { return HexOut(Encrypt(text, key)); }

double Val(const QString& text) {
  qsizetype i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  qsizetype start = i;
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, dot = false;
  while (i < n) {
    QChar c = text[i];
    // Only ASCII digits count. A second "." ends the scan, so "  -3.5.1kg" reads -3.5.
    if (c.isDigit() && c.unicode() < 128) {
      digits = true;
      ++i;
    } else if (c == '.' && !dot) {
      dot = true;
      ++i;
    } else break;
  }
  // A text with no digits, such as "-" or ".", reads 0.
  if (!digits) return 0;
  bool ok = false;
  double v = text.mid(start, i - start).toDouble(&ok);
  return ok ? v : 0;
}

long long ValInt(const QString& text) {
  const double v = std::trunc(Val(text));
  // A cast of a value outside long long is undefined behaviour.
  if (!(v == v)) return 0;
  // The literal rounds to 2^63 as a double, so >= catches every value that would overflow the
  // cast.
  if (v >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

Result<double> checkedNumber(const QString& field, const QString& text, double lo, double hi) {
  const auto refuse = [&](const QString& why) {
    return Status::Error(QStringLiteral("欄位") + field + QStringLiteral("數值錯誤(") + why + QStringLiteral("):") +
                         text.left(40));
  };
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  const qsizetype start = i;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
  // The no-digits rule would read "nan" or "-inf" as 0, so these are refused before the scan.
  const QStringView rest = QStringView(text).mid(i);
  if (rest.startsWith(QLatin1String("nan"), Qt::CaseInsensitive) ||
      rest.startsWith(QLatin1String("inf"), Qt::CaseInsensitive))
    return refuse(QStringLiteral("不是有限數值"));
  bool digits = false, dot = false;
  while (i < n) {
    const QChar c = text[i];
    if (c.unicode() >= '0' && c.unicode() <= '9') {
      digits = true;
      ++i;
    } else if (c == QLatin1Char('.') && !dot) {
      dot = true;
      ++i;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;  // ordinary text reads 0
  // An exponent would be cut off by the leading-number rule: "1e300" is no 1.
  if (i + 1 < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    const QChar next = text[i + 1];
    // An "e" counts as an exponent only when a digit, or a sign and then a digit, follows it.
    // "12e" and "12ex" read 12.
    if (next.isDigit() ||
        ((next == QLatin1Char('+') || next == QLatin1Char('-')) && i + 2 < n && text[i + 2].isDigit()))
      return refuse(QStringLiteral("不接受指數"));
  }
  bool ok = false;
  const double v = text.mid(start, i - start).toDouble(&ok);
  // A digit string too long for a double converts to a non-finite value and is refused here.
  if (!ok || !std::isfinite(v)) return refuse(QStringLiteral("不是有限數值"));
  if (v < lo || v > hi) return refuse(QStringLiteral("超出範圍"));
  return v;
}

Result<long long> checkedInteger(const QString& field, const QString& text, long long lo, long long hi) {
  // The range is widened by one so that truncation decides. With hi 10, "10.7" passes and gives
  // 10. With lo 0, "-0.5" passes and gives 0. "11.2" is refused here.
  const Result<double> v = checkedNumber(field, text, static_cast<double>(lo) - 1.0, static_cast<double>(hi) + 1.0);
  if (!v) return v.status();
  const double t = std::trunc(*v);
  if (t < static_cast<double>(lo) || t > static_cast<double>(hi))
    return Status::Error(QStringLiteral("欄位") + field + QStringLiteral("數值錯誤(超出範圍):") + text.left(40));
  return static_cast<long long>(t);
}

bool IsYes(const QString& value) { return value.trimmed().toUpper() == QLatin1String("Y"); }

QString FormatAmount(double value, const QString& pattern) {
  int decimals = 0;
  qsizetype dot = pattern.indexOf('.');
  if (dot >= 0) {
    // Each "0" or "#" after the dot adds one decimal, so "#,##0.00" gives 2.
    for (qsizetype i = dot + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i) ++decimals;
  }
  bool grouping = pattern.contains(',');
  // The absolute value is rounded to that many decimals; -1234.567 becomes 1234.57.
  double r = std::round(std::fabs(value) * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  QString num = QString::number(r, 'f', decimals);
  QString intPart = num, frac;
  qsizetype p = num.indexOf('.');
  if (p >= 0) {
    intPart = num.left(p);
    frac = num.mid(p);
  }
  if (grouping) {
    // Commas go in every three digits from the right, so "1234567" becomes "1,234,567".
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, ',');
  }
  QString s = intPart + frac;
  // The minus sign is added only when the rounded value is nonzero, so -0.004 with "0.00" gives
  // "0.00".
  if (value < 0 && r != 0) s.prepend('-');
  return s;
}

QString PrintableText(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if ((c.unicode() < 0x20 && c.unicode() != '\t') || c.unicode() == 0x7F) c = QLatin1Char(' ');
  return out;
}

QString clipped(const QString& text, int max) {
  if (text.size() <= max) return text;
  // A negative max is treated as 0, which leaves only the ellipsis.
  int cut = qMax(0, max);
  // Never between the two halves of a surrogate pair.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut) + QChar(0x2026);
}

}  // namespace qz
