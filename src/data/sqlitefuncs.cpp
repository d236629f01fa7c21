/*
 * Provides SQL Server-style string and clock functions to SQLite connections as scalar functions.
 * Each callback reads its arguments as UTF-8 through argText and works on QString, counting
 * characters in Unicode code points. It returns its result through resultText as a UTF-8 buffer
 * that SQLite copies. registerSqliteFunctions walks one table of name, arity and determinism, and
 * stops at the first SQLite error code.
 */
#include "data/sqlitefuncs.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QString>

namespace qz {

namespace {

QString argText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  const int n = sqlite3_value_bytes(v);
  return QString::fromUtf8(reinterpret_cast<const char*>(t), n);
}

void resultText(sqlite3_context* ctx, const QString& s) {
  const QByteArray b = s.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because b is destroyed as soon as
  // this function returns.
  sqlite3_result_text(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// Character counts are in Unicode code points, as SQL Server counts nchar.
QString leftChars(const QString& s, qsizetype n) {
  if (n <= 0) return QString();
  const auto ucs = s.toUcs4();
  // A count at or past the length returns the string unchanged: leftChars("abc", 5) is "abc".
  if (n >= ucs.size()) return s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), n);
}

QString rightChars(const QString& s, qsizetype n) {
  if (n <= 0) return QString();
  const auto ucs = s.toUcs4();
  if (n >= ucs.size()) return s;
  // The copy starts n code points before the end. For "abcde" and n = 2 it starts at offset 3 and
  // yields "de".
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()) + (ucs.size() - n), n);
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL string or a NULL count yields NULL, not an empty string.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  resultText(ctx, leftChars(argText(argv[0]), sqlite3_value_int64(argv[1])));
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  resultText(ctx, rightChars(argText(argv[0]), sqlite3_value_int64(argv[1])));
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  QString s = argText(argv[0]);
  qsizetype end = s.size();
  while (end > 0 && s.at(end - 1) == QLatin1Char(' ')) --end;
  s.truncate(end);
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(s.toUcs4().size()));
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**) {
  resultText(ctx, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

}  // namespace

int registerSqliteFunctions(sqlite3* db) {
  struct Fn {
    const char* name;
    int args;
    bool deterministic;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  static const Fn kFns[] = {
      {"left", 2, true, fnLeft},    {"right", 2, true, fnRight}, {"len", 1, true, fnLen},
      {"getdate", 0, false, fnNow}, {"now", 0, false, fnNow},
  };
  for (const Fn& f : kFns) {
    // Only the two clock functions are registered without SQLITE_DETERMINISTIC, because their
    // value changes between calls. The string functions may therefore appear where SQLite demands
    // deterministic functions, such as index expressions.
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace qz
