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
#include <QString>

namespace qz {

enum class SqlTarget { Sqlite, Postgres };

QString translateMsSql(const QString& sql, SqlTarget target);

}  // namespace qz
