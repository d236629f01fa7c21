#pragma once
// Store and menu database connections and the SQL dialect values.
//
// A connection text is an OLE DB style "key=value;..." string (the INI's GCNT).
// Its database kind is detected from the text alone (SetDBType); it is opened
// with QtSql: SQLite3 -> QSQLITE (file of Data Source=/Database=, a Windows
// path mapped under the store root), PostgreSQL -> QPSQL, other MSDASQL ->
// QODBC by DSN (or driver string), SQL Server providers -> QODBC through
// FreeTDS. Jet and Oracle cannot be opened on this platform.
//
// Every SQLite connection gets the SQL Server functions the service's SQL
// uses (left, right, len, getDate, now); PostgreSQL gets them from its schema
// script. Loop-only: all handles belong to the event-loop thread.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <unordered_map>

#include "data/walcheckpointer.h"
#include "util/status.h"

namespace qz {

class Logs;
class PathMapper;

// The dialect values that SQL-building code splices in.
struct Dialect {
  QString kind;             // "SQLITE", "MS_SQL", "ORACLE", "PG_SQL", "ACCESS", "SQL_DB"; empty before the first open
  QString serverNow;        // server-now expression, e.g. "getDate()"
  QString dateQuote = "'";  // SQL date quote: "'", "#" or "TO_DATE"
  QString newRowIdSql;      // query whose first column is the new row's RNo
  QString likeWildcard = "%";

  bool isPg() const { return kind == QLatin1String("PG_SQL"); }
  bool isSqlite() const { return kind == QLatin1String("SQLITE"); }
  bool isMsSql() const { return kind == QLatin1String("MS_SQL"); }
};

// The dialect row for a detection key ("SQLITE3", "SQLOLED", "MSDAORA",
// "MSDASQL", "MICROSO", "POSTGRE"; anything else is SQL_DB).
Dialect dialectForKey(const QString& key);
// The detection key of a connection text and provider name.
QString dbTypeKey(const QString& providerName, const QString& text);

// Parsed "key=value;..." text. Keys compare case-insensitively; a value may be
// wrapped in double or single quotes to carry ';'.
class ConnText {
 public:
  ConnText() = default;
  explicit ConnText(const QString& text);
  const QString& text() const { return text_; }
  // First non-empty value among the keys given ("Data Source", "Database" ...).
  QString value(const QStringList& keys) const;
  QString value(const QString& key) const { return value(QStringList{key}); }
  bool has(const QString& key) const;
  // The provider: Provider= value, or "MSDASQL.1" (the OLE DB default) when absent.
  QString provider() const;
  const QList<QPair<QString, QString>>& pairs() const { return pairs_; }

 private:
  QString text_;
  QList<QPair<QString, QString>> pairs_;
};

// The libpq options of a PostgreSQL connection (QPSQL's connect options):
// a 10 s connect time-out, TCP keepalives (idle 10 s, every 5 s, 3 probes)
// and a 15 s TCP user time-out, so a server that stops answering is found
// dead rather than holding the event loop; each is taken from the
// connection text instead when it names it with a number. With a command
// time-out (seconds, > 0) statements get statement_timeout.
QString psqlConnectOptions(const ConnText& text, int commandTimeout);

// One open connection with the values the service reads from it.
class Database {
 public:
  // How the connection was opened.
  enum class Driver { None, Sqlite, Psql, Odbc };

  // paths maps the Windows path of an SQLite file (none: Linux paths only).
  explicit Database(const PathMapper* paths = nullptr, Logs* log = nullptr);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A server connection (PostgreSQL, ODBC) that breaks is reopened by the next
  // statement: the failed statement is probed; when the connection is gone it
  // is reopened (attempts spaced by a growing back-off, the outage logged once
  // and the recovery once) and the statement runs again when nothing of it
  // can have been committed: outside a transaction, and either a read or cut
  // off before the server ran it. Inside a transaction the transaction fails
  // as a whole; a COMMIT whose answer was lost is settled on the reopened
  // connection (PostgreSQL keeps the transaction's fate), so a caller is told
  // committed only when it was, and failed only when nothing was stored.

  // Opens (replacing any open connection). createSqlite lets a missing SQLite
  // file be created (store initialisation); otherwise a missing file fails.
  // commandTimeout in seconds, 0 = no limit.
  Status open(const QString& connectionText, int commandTimeout = 0, bool createSqlite = false);
  void close();
  bool isOpen() const;
  // Whether the connection is known to be lost (a statement found it gone
  // and no reconnect has worked yet), and how often it came back.
  bool lost() const { return lost_; }
  // SQLite: log checkpoints done off this connection so far (-1: none are).
  int walCheckpoints() const { return checkpointer_ ? checkpointer_->checkpoints() : -1; }
  int reconnects() const { return reconnects_; }
  // Open, or reopened now when the connection was lost and the back-off
  // allows another attempt; the reason otherwise.
  Status ensureOpen();

  QSqlDatabase& db() { return db_; }
  Driver driver() const { return driver_; }
  // The connection text as given (may carry a password: never log it unmasked).
  const QString& connectionText() const { return text_.text(); }
  // The connection text with passwords masked, for logs and boxes.
  QString maskedText() const;
  QString providerName() const { return text_.provider(); }
  // What ADO reported as "Data Source": the file, server or DSN.
  QString dataSource() const;
  // The dialect of this connection (set by SetDBType from its text).
  const Dialect& dialect() const { return dialect_; }
  void setDialect(const Dialect& d) { dialect_ = d; }
  // True when the backing engine is SQLite (QSQLITE or an SQLite ODBC DSN).
  bool engineIsSqlite() const { return engineSqlite_; }
  bool engineIsPg() const { return driver_ == Driver::Psql; }

  // Runs a statement that returns no rows. rowsAffected gets the count (-1 unknown).
  Status exec(const QString& sql, int* rowsAffected = nullptr);
  // Runs sql on q (a query of this connection, forward-only): for callers
  // that set up the query themselves.
  Status run(QSqlQuery& q, const QString& sql);
  // Runs a batch of one or more statements (the SERVER message). rowsAffected
  // gets the rows its last statement changed, or -1 when that statement is no
  // INSERT, UPDATE or DELETE. On SQLite the statements run one after another
  // and a failing one ends the batch.
  Status execBatch(const QString& sql, int* rowsAffected = nullptr);
  // The same on a connection of the caller's (already adapted text; the
  // engine's error texts as they are). Runs on the thread that owns db.
  static Status execBatchOn(QSqlDatabase& db, Driver driver, const QString& text, int* rowsAffected);
  // Runs a query; q is positioned before the first row.
  Status query(QSqlQuery& q, const QString& sql);
  // Prepared statement with positional values.
  Status execPrepared(QSqlQuery& q, const QString& sql, const QVariantList& values);
  // A statement of this connection's cache: prepared on its first use (and
  // again after the connection was reopened), then run with values bound
  // by position. The query belongs to the cache: read its rows before the
  // next statement with the same text, and finish() it once read. Same
  // reconnect and savepoint rules as every other statement. Only SELECT,
  // INSERT, UPDATE and DELETE (what every engine prepares).
  Result<QSqlQuery*> runCached(const QString& sql, const QVariantList& values = {});
  // The first column of the first row: an invalid QVariant (still ok) when
  // the query ran and gave no row; the failure when it did not run.
  Result<QVariant> scalar(const QString& sql);
  QSqlQuery newQuery() const { return QSqlQuery(db_); }
  // A second connection to the same database under the given connection name
  // (set up as this one: SQL functions and guard on SQLite), for a long read
  // that must not hold this connection; the caller closes and removes it.
  // May be called on another thread, which then owns the new connection.
  Status openSibling(const QString& connectionName, QSqlDatabase* out) const;
  // The same from the source's connection name and driver (what a worker
  // keeps, so that it never reads this object from its thread).
  static Status openSiblingOf(const QString& sourceName, Driver driver, const QString& connectionName,
                              QSqlDatabase* out);
  // The QtSql connection name (empty when not open).
  const QString& connectionName() const { return name_; }

  // Transactions. On SQLite BEGIN IMMEDIATE takes the write lock at once, so
  // two processes never dead-lock on an upgrade from reading to writing.
  Status beginTrans();
  Status commitTrans();
  // False when the ROLLBACK itself failed; callers on a failure path go on
  // regardless, so the result may be dropped.
  bool rollbackTrans();
  // A transaction whose COMMIT does not wait for the disk, for writes that
  // may be lost to a power cut in the moments after they were made but must
  // stay all-or-nothing. SQLite: the connection runs synchronous=NORMAL from
  // here until the transaction ends (commitTrans / rollbackTrans put FULL
  // back; SQLite only takes the setting outside a transaction); in WAL mode
  // such a commit is appended to the log without a sync and reaches the disk
  // with the next synced commit or checkpoint. Other engines: a plain
  // transaction.
  Status beginTransNoSync();
  // The same on every engine: on PostgreSQL the COMMIT does not wait for the
  // server's log to reach its disk either (synchronous_commit off for this
  // transaction). For work done in many small transactions whose outcome is
  // told only after syncCommitted().
  Status beginTransNoWait();
  // Puts every transaction this connection committed so far on the disk:
  // SQLite syncs its write-ahead log and database file, PostgreSQL commits a
  // transaction that waits for the server's log (which then holds every
  // earlier commit too). Nothing to do on other engines. Outside a
  // transaction only.
  Status syncCommitted();
  bool inTransaction() const { return inTrans_; }
  // While on, every statement of a PostgreSQL transaction runs under a
  // savepoint of its own: a failing statement is undone alone and the
  // transaction goes on, as it does on SQLite (a print round relies on it).
  void setStatementSavepoints(bool on) { stmtSavepoints_ = on; }
  bool statementSavepoints() const { return stmtSavepoints_; }

  // The guard's refusal of a statement this connection must not run: on
  // SQLite through ODBC (where the authorizer cannot be reached) the text is
  // read for ATTACH, DETACH, VACUUM INTO, load_extension and the pragmas that
  // move files. Every statement method checks it; ok on other connections.
  Status checkStatement(const QString& sql) const;

  // The statement as this connection's engine accepts it: "Delete T Where"
  // (no FROM) gets its FROM on engines that require it.
  QString adapt(const QString& sql) const;

 private:
  Status openSqlite(const QString& file, bool create);
  Status openPsql();
  Status openOdbc(const QString& odbcText);
  void finishOpen();

  const PathMapper* paths_ = nullptr;
  int reconnects_ = 0;
  Logs* log_ = nullptr;  // reconnects are noted here
  QSqlDatabase db_;
  QString name_;
  ConnText text_;
  Driver driver_ = Driver::None;
  Dialect dialect_;
  bool engineSqlite_ = false;
  bool inTrans_ = false;
  bool stmtSavepoints_ = false;
  bool noSync_ = false;  // synchronous=NORMAL until the transaction ends
  // SQLite: the log's checkpoints run on a thread of their own.
  std::unique_ptr<WalCheckpointer> checkpointer_;
  void restoreSync();
  int commandTimeout_ = 0;
  // A statement's failure (SQLite texts in the form the service has always shown).
  Status fail(const QString& text) const;
  // Runs one statement through run (which executes q); handles a lost connection.
  Status runStatement(QSqlQuery& q, const QString& sql, const std::function<bool(QSqlQuery&)>& run);
  // run(q), under a savepoint of its own while statement savepoints are on.
  bool runUnderSavepoint(QSqlQuery& q, const std::function<bool(QSqlQuery&)>& run);
  // After a failure: whether the connection itself is gone (probed).
  bool connectionGone();
  // Reopens a lost server connection; attempts are spaced by the back-off.
  Status reopen(bool ignoreBackoff = false);
  void noteLost(const QString& why);
  // After a failed statement: Ok when the connection was lost outside a
  // transaction, is open again and the statement may run once more (a read,
  // or one cut off before it ran); else the failure to hand back.
  Status reconnectToRetry(const QString& sql, const QSqlError& e);
  // A COMMIT whose answer was lost with the connection: reopens (bounded
  // wait) and asks the server whether transaction txid committed.
  Status settleCommit(const QVariant& txid);
  // Prepared statements by their text, valid while the connection that
  // prepared them is; emptied when it closes or is reopened.
  std::unordered_map<QString, std::unique_ptr<QSqlQuery>> cached_;
  bool reopenable_ = false;  // a server connection that was open once
  bool lost_ = false;        // in an outage (logged once)
  qint64 nextAttemptMs_ = 0;
  int backoffMs_ = 0;
};

struct DataContext;

// Sets the store's server-now expression and date quote together (the
// headquarters TCPCNT answer does this).
void setServerNowAndQuote(DataContext& ctx, const QString& serverNow, const QString& dateQuote);

// Opens text into out (a new connection replacing what out held). Failures go
// to the error log under "ConnectADO:" & the masked text.
Status ConnectADO(DataContext& ctx, const QString& text, Database& out, int commandTimeout = 0);
// Sets the dialect values from the connection (the store connection when
// null) or from detectionText when given. Also stores them on that connection.
void SetDBType(DataContext& ctx, Database* conn = nullptr, const QString& detectionText = QString());
// Opens the store connection from [PARAM] GCNT and sets the dialect values.
// On failure tells the operator "連線失敗!" (DataContext::tellOperator) and
// returns the reason.
Status InitINIgCNT(DataContext& ctx);

// The kinds text of the TCPCNT reply: "SQL7.1" / "JET7.1" for the store, then
// "_SQL" / "_JET" for an open menu database.
QString dbKindsText(const DataContext& ctx);

// The database host: Data Source of a SQL Server provider, the host of a
// \\HOST\... Data Source, else computerName (this computer).
QString databaseHost(const QString& connectionText, const QString& computerName);

}  // namespace qz
