/*
 * Converts database values to text and numbers with one decimal rendering. numberText writes
 * doubles without an exponent, and dbText sends double and float values through it. dbNumber reads
 * numeric types directly and takes every other type through dbText and Val.
 */
#include "util/dbvalue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "util/text.h"

namespace qz {

QString numberText(double v) {
  if (!std::isfinite(v)) return QStringLiteral("0");
  if (v == 0) return QStringLiteral("0");
  // Whole values below 1e15 print through long long; larger or fractional ones take the digit path
  // below.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return QString::number(static_cast<long long>(v));
  char buf[64];
  // The shortest round-trip scientific form is tried first. If it needs more than 15 mantissa
  // digits, it is redone with 14 after the point: 0.30000000000000004 becomes
  // 3.00000000000000e-01, and zero stripping then leaves digits "3" with exponent -1.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  auto mantissaDigits = [](const std::string& s) {
    int n = 0;
    for (char c : s) {
      if (c == 'e') break;
      if (c >= '0' && c <= '9') ++n;
    }
    return n;
  };
  if (mantissaDigits(sci) > 15) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    sci.assign(buf, r.ptr);
  }
  const bool negative = sci[0] == '-';
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exponent = std::atoi(sci.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") return QStringLiteral("0");
  const int len = static_cast<int>(digits.size());
  std::string out;
  // The point is placed by the exponent. For digits 125: exponent 4 gives 12500, exponent 1 gives
  // 12.5, and exponent -2 gives 0.0125.
  if (exponent >= len - 1) {
    out = digits + std::string(static_cast<size_t>(exponent - (len - 1)), '0');
  } else if (exponent >= 0) {
    out = digits.substr(0, static_cast<size_t>(exponent + 1)) + '.' + digits.substr(static_cast<size_t>(exponent + 1));
  } else {
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  if (negative) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString dbText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::Double:
      return numberText(v.toDouble());
    // Without the round through text, 0.1f widened to double would print as 0.100000001490116.
    case QMetaType::Float:
      // A single-precision value carries about 7 digits; more would be noise.
      return numberText(QString::number(v.toFloat(), 'g', 7).toDouble());
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
      // Byte arrays are read as UTF-8, not code page 950.
      return QString::fromUtf8(v.toByteArray());
    default:
      return v.toString();
  }
}

double dbNumber(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return v.toDouble();
    default:
      return Val(dbText(v));
  }
}

}  // namespace qz
