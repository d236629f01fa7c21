#pragma once
// The SELECT reply layout, streamed: a header, the column names line, an
// optional type line, one line per row (lines separated by ";"), then
// ";RECORD_<n>" and the terminator; a query without rows answers the header
// and the terminator only. Rows are read from a forward-only query and written
// as the terminal's socket drains, so a long answer holds only a chunk of rows
// in memory and other terminals are served in between.
//
// Every answer is read on a connection of its own, opened beside the chosen
// one for the length of the answer: a PostgreSQL connection can carry only one
// streamed result, and an SQLite read snapshot held on the shared connection
// while a terminal reads slowly would make the service's writes fail as soon
// as another program commits to the store.
// Loop-only (reads the database as the session's socket drains).
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "util/status.h"

namespace qz {

class Logs;

class Database;
class Session;

// Column kinds of the type line: 'D' date and time, 'C' character, 'N' other.
using ColumnKinds = QList<char>;

struct RowStreamSpec {
  QString header;         // system id & type word & "00" & "000000"
  QStringList names;      // names line; empty: the query's column names
  bool typeLine = false;  // send "DBType_" & kinds
  // Text of the current row; empty function: the values formatted by
  // formatValue, joined by TAB (quoted with QuotStr when quote is set).
  std::function<QString(const QSqlQuery& q, const ColumnKinds& kinds)> row;
  bool quote = false;
  QString errLabel;     // error-log label of a failure
  Logs* log = nullptr;  // where a failure is written (none: not logged)
  // The failure reply sent when the answer breaks off half-way.
  std::function<QString(const QString& err)> failReply;
  // Rows read per step (tests use a small number to interleave).
  int chunkRows = 512;
  // An answer without rows still sends the names line and "RECORD_0".
  bool countWhenEmpty = false;
  // Called with each row's text as it goes out (a debug trace of the answer).
  std::function<void(const QString& row)> rowSink;
  // Called with the number of rows once the whole answer has gone out.
  std::function<void(qint64 rows)> onComplete;
};

class SqlRuns;

// A terminal's own statement, answered the same way but read on a worker of
// runs (a connection and thread of its own, under deadlineMs of work): the
// statement and every piece of the answer are read off the loop, and the
// terminal's later messages wait until the answer is complete. Every failure,
// also one before anything was sent, is answered with spec.failReply and
// written under spec.errLabel; past the deadline its text is "查詢逾時".
// Ok once started; a refusal before starting (the connection's guard) is
// returned for the caller to answer.
Status startTerminalRowStream(Session& s, Database& db, SqlRuns& runs, const QString& sql, RowStreamSpec spec,
                              int deadlineMs);

// Runs sql on db and answers s. The failure when the statement fails before
// anything was sent; ok once the answer is complete or streaming.
Status startRowStream(Session& s, Database& db, const QString& sql, RowStreamSpec spec);
// The same with values bound to the statement's "?" by position.
Status startRowStream(Session& s, Database& db, const QString& sql, const QVariantList& values, RowStreamSpec spec);

// The value text of the SELECT layout: Null empty; dates "yyyy/MM/dd" or
// "yyyy/MM/dd HH:mm:ss" (times of day "HH:mm:ss"); booleans True/False;
// everything else its plain text.
QString formatValue(const QVariant& v, char kind);

// A floating-point value as text: at most 15 significant digits, no
// exponent for ordinary amounts ("12.5", "180").
QString formatDouble(double d);

// The kind of a declared column type ("DATETIME", "VARCHAR(20)" ...), empty
// for an expression column.
char kindOfDeclaredType(const QString& declared);
// The kind of a driver value type.
char kindOfMetaType(int typeId);

// PostgreSQL folds unquoted names to lower case; the spelling the statement
// used is restored when the name appears in its select list.
QString restoreNameCase(const QString& name, const QString& sql);

}  // namespace qz
