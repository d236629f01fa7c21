#pragma once
// Text helpers shared by every subsystem: SQL quoting, byte-width padding for
// receipt printers, hex dumps, the family's password obfuscation and the
// "leading number" rule used for every number read from text.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

// 'value' with spaces trimmed at both ends, every ' doubled, enclosed in quotes:
// O'Neil -> 'O''Neil'. TAB, CR and LF are kept.
QString QuotStr(const QString& value);
// One leading and one trailing quote mark (' or ") removed; "''" gives empty.
QString Unquote(const QString& value);

// Right-align (PadLeftB) or left-align (PadRightB) in a field of width CP950 bytes;
// longer text is cut at width bytes (a double-byte character may be cut in half).
QString PadLeftB(const QString& text, int width);
QString PadRightB(const QString& text, int width);
// text in pieces of at most `chars` characters for fixed-width lines; a
// number (digits with "," and ".", and an "x" or "-" just before them) is
// never split: it starts the next piece, or, when it begins a piece, stays
// whole in it even when longer. Nothing is left out.
QStringList SplitKeepingNumbers(const QString& text, int chars);
QByteArray PadLeftBytes(const QString& text, int width);
QByteArray PadRightBytes(const QString& text, int width);

// Upper-case hex of the UTF-16LE bytes: "A" -> "4100".
QString HexOut(const QString& text);
// "." + up to perLine bytes as "XX " per line, lines joined by CR LF.
QString HexDumpA(const QByteArray& bytes, int perLine = 10);
QByteArray EncodeToBytes(const QString& text);

// Character-wise XOR of the CP950 codes of text with the repeated key.
QString Encrypt(const QString& text, const QString& key);
// The built-in family password key (a store may set its own, GlobalSettings::passwordKey).
inline const QString kDefaultPasswordKey = QStringLiteral("QZ3PWD");
// Encrypt with the family password key then HexOut.
QString EncryptHex(const QString& text, const QString& key = kDefaultPasswordKey);

// The numeric prefix of a text, as a number; empty or non-numeric gives 0.
// Leading spaces are skipped, a sign and one decimal point are accepted.
double Val(const QString& text);
// Val cut to an integer (towards zero), saturated at the limits of long long.
long long ValInt(const QString& text);

// A number field of a message that is stored in a column: the leading-number
// rule of Val (so "12abc" reads 12 and an empty text 0), but refused when the
// text spells a number the rule would store as something else (an exponent
// such as "1e300", "NaN", "inf", digits too many for a double) or the value
// lies outside [lo, hi]. The failure's message says why, naming the field.
Result<double> checkedNumber(const QString& field, const QString& text, double lo, double hi);
// The same for an integer column; the value is cut towards zero first.
Result<long long> checkedInteger(const QString& field, const QString& text, long long lo, long long hi);
// Ranges of the store's column types.
inline constexpr long long kIntMin = -2147483648LL, kIntMax = 2147483647LL;  // INTEGER
inline constexpr double kAmountMax = 9999999999.99;                          // NUMERIC(12,2)
inline constexpr double kQtyMax = 999999999.999;                             // NUMERIC(12,3)

// Switch-like settings: trimmed, upper-cased, equal to "Y".
bool IsYes(const QString& value);

// text with every control character but TAB (C0, DEL) as a blank: what a
// terminal sends for names and remarks goes onto slips, where ESC, GS, DLE or
// a line break would be a printer command or a forged line.
QString PrintableText(const QString& text);

// What a refusal or a log line shows of an outside value: at most max
// characters, a longer text cut there and ended with "…", so a huge value
// never reaches a reply or a log whole.
inline constexpr int kEchoChars = 60;
QString clipped(const QString& text, int max = kEchoChars);

// Amount formatted with a VB-style pattern such as "#,##0" or "#,##0.00".
QString FormatAmount(double value, const QString& pattern);

}  // namespace qz
