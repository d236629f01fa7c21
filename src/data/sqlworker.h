#pragma once
// Where a terminal's own SQL (SELECT, SERVER) runs: on a connection of its
// own, opened beside the store or menu connection, and on a thread of its
// own, so that no statement holds the event loop; and under a deadline.
//   SQLite: a progress handler ends the statement once the worker has spent
//   the deadline in it, or has held the write lock for kSqliteWriteHoldMs;
//   interrupt() ends it at once (sqlite3_interrupt).
//   PostgreSQL: statement_timeout on the connection; interrupt() asks the
//   server to cancel it (pg_cancel_backend through the loop's connection).
//   Other ODBC engines: the caller stops waiting at the deadline and the
//   statement is left to end on its own thread.
// SqlWorker: post(), finish() and interrupt() from the loop; jobs run on the
// worker thread and touch only the worker's connection. SqlRuns: loop-only.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "data/database.h"
#include "util/mutex.h"
#include "util/status.h"

struct sqlite3;

namespace qz {

// The text a terminal gets when its statement ran out of time.
inline QString queryTimeoutText() { return QStringLiteral("查詢逾時"); }

// Default deadline of a terminal's statement, in seconds.
constexpr int kDefaultQueryTimeoutSeconds = 30;
// How long a terminal's statement may hold an SQLite store's write lock
// (which the event loop's own connection waits for), in milliseconds; past
// it the statement ends as at its deadline ("查詢逾時").
constexpr qint64 kSqliteWriteHoldMs = 1000;

class SqlWorker;

// The worker's connection, as a job sees it.
struct SqlConn {
  QSqlDatabase db;
  Database::Driver driver = Database::Driver::None;
  bool engineSqlite = false;
  SqlWorker* worker = nullptr;
  // The error text of a failed statement: "查詢逾時" when the deadline ended
  // it, a stop notice when the service is stopping, else the engine's text
  // (with the SQLite guard's reason in place of "not authorized").
  QString errorText(const QString& engineText) const;
};

class SqlWorker {
 public:
  using Job = std::function<void(SqlConn& conn)>;
  ~SqlWorker();
  SqlWorker(const SqlWorker&) = delete;
  SqlWorker& operator=(const SqlWorker&) = delete;

  // Runs job on the worker thread, after the jobs posted before it.
  void post(Job job) QZ_EXCLUDES(m_);
  // Ends the thread once the posted jobs have run; the connection is closed there.
  void finish() QZ_EXCLUDES(m_);
  // Ends a running statement now; later statements fail at once. Any thread.
  void interrupt() QZ_EXCLUDES(m_);
  bool interrupted() const { return cancel_.load(); }
  // True once the statement's time is used up.
  bool timedOut() const { return timedOut_.load(); }
  // Whether the connection opened (the reason otherwise); valid inside a job.
  const Status& opened() const { return opened_; }
  int deadlineMs() const { return deadlineMs_; }

 private:
  friend class SqlRuns;
  friend int sqlWorkerProgress(void*);
  SqlWorker(Database& source, int deadlineMs);
  void start(std::shared_ptr<SqlWorker> self);
  void main() QZ_EXCLUDES(m_);
  void openConnection(SqlConn& conn) QZ_EXCLUDES(m_);
  // The loop's connection the worker's is a sibling of (loop-only use), and
  // what the worker needs of it, read on the loop.
  Database* source_;
  QString sourceName_;
  Database::Driver driver_;
  bool engineSqlite_;
  QString name_;
  int deadlineMs_;
  Status opened_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> pgPid_{0};
  // Milliseconds spent in statements so far, and when the current job started.
  qint64 usedMs_ = 0;
  std::atomic<qint64> jobStartMs_{0};
  Mutex m_;
  CondVar cv_;
  std::deque<Job> jobs_ QZ_GUARDED_BY(m_);
  bool finishing_ QZ_GUARDED_BY(m_) = false;
  sqlite3* sqlite_ QZ_GUARDED_BY(m_) = nullptr;  // for interrupt()
  qint64 writeSinceMs_ = 0;                      // since when the statement holds the write lock (worker thread only)
};

// The running workers of a store: started here, and interrupted together when
// the service stops (at the latest when the context goes away).
class SqlRuns {
 public:
  SqlRuns() = default;
  ~SqlRuns();
  SqlRuns(const SqlRuns&) = delete;
  SqlRuns& operator=(const SqlRuns&) = delete;
  // A worker with a connection beside source and the given deadline.
  std::shared_ptr<SqlWorker> start(Database& source, int deadlineMs);
  // Interrupts every running statement and waits (bounded) for the workers
  // that can be stopped to end.
  void interruptAll();
  int running() const;

 private:
  QList<std::weak_ptr<SqlWorker>> workers_;
};

// Asks the worker's connection whether the server answers (SELECT 1); the
// engine's error text when it does not. Runs on the worker's thread.
Status pingConnection(SqlConn& conn);

}  // namespace qz
