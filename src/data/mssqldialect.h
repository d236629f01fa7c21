#pragma once
// Terminals written for SQL Server send its dialect in SELECT and SERVER.
// This turns the supported subset into SQLite or PostgreSQL SQL:
//   ISNULL(a, b)                    COALESCE(a, b)
//   CHARINDEX(s, t [, start])       position of s in t (1-based, 0 when absent)
//   DATEADD(part, n, d)             d moved by n parts (year, quarter, month, week, day, hour, minute, second)
//   DATEDIFF(part, a, b)            boundaries of part crossed from a to b
//   CONVERT(type, x [, style])      CAST, or a date as text in style 23, 101, 102, 108, 111, 112, 120, 121
//   SELECT [DISTINCT] TOP n ...     ... LIMIT n
// left, right, len and getDate are functions of the store database itself.
// Text inside quotes, quoted names and comments is never changed.
// The translation reads the text once and grows it linearly: a call that
// uses an argument more than once gets a bound copy (a sub-select) when that
// argument already holds rewritten calls. A statement longer than 64 KB or
// nested deeper than 64 parentheses is refused.
// Thread-safe (pure).
#include <QString>

#include "util/status.h"

namespace qz {

enum class SqlTarget { Sqlite, Postgres };

constexpr int kMaxSqlBytes = 64 * 1024;
constexpr int kMaxSqlNesting = 64;

Result<QString> translateMsSql(const QString& sql, SqlTarget target);

// A terminal's statement within kMaxSqlBytes (as UTF-8), or the refusal.
Status checkTerminalSqlSize(const QString& sql);

}  // namespace qz
