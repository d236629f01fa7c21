/*
 * Runs a terminal's statements on a detached thread per SqlWorker, each with its own sibling
 * connection and a time budget. The loop posts jobs into a mutex-guarded queue. main opens the
 * connection, runs the jobs in order and adds up their time. Once finish was called and the queue
 * is empty, it closes and removes the connection. On SQLite the progress handler stops statements
 * past the budget or holding the write lock too long; on PostgreSQL, statement_timeout and
 * pg_cancel_backend do this. SqlRuns holds weak references, so it can interrupt the live workers
 * together.
 */
#include "data/sqlworker.h"

#include <sqlite3.h>

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <thread>

#include "data/sqliteguard.h"
#include "util/offloop.h"

namespace qz {

namespace {

// Numbers the workers' connection names, which QSqlDatabase needs to be distinct. The first worker
// gets qz_termsql_1.
QAtomicInt g_workerSeq;

qint64 nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// SQLite calls this every few thousand steps of a statement: a non-zero
// answer ends the statement with SQLITE_INTERRUPT.
int sqlWorkerProgress(void* p) {
  auto* w = static_cast<SqlWorker*>(p);
  if (w->cancel_.load()) return 1;
  const qint64 now = nowMs();
  const qint64 start = w->jobStartMs_.load();
  // The budget is shared by all jobs of one worker, because usedMs_ holds the time of the earlier
  // ones. With a 30000 ms deadline and 25000 ms already used, the current job ends after just over
  // 5000 ms. A start of 0 means no job is running.
  if (start > 0 && w->usedMs_ + (now - start) > w->deadlineMs_) {
    w->timedOut_.store(true);
    return 1;
  }
  // The store's write lock is one for every connection, the loop's included:
  // a terminal's statement keeps it only briefly.
  sqlite3* handle = nullptr;
  {
    // sqlite_ is read under m_ because interrupt() and main's teardown touch it from other
    // threads.
    MutexLock lock(&w->m_);
    handle = w->sqlite_;
  }
  // The first progress call inside a write transaction stamps writeSinceMs_. A call more than
  // kSqliteWriteHoldMs (1000 ms) later ends the statement as a time-out. Leaving the write state
  // resets the stamp.
  if (handle && sqlite3_txn_state(handle, nullptr) == SQLITE_TXN_WRITE) {
    if (w->writeSinceMs_ == 0) w->writeSinceMs_ = now;
    else if (now - w->writeSinceMs_ > kSqliteWriteHoldMs) {
      w->timedOut_.store(true);
      return 1;
    }
  } else {
    w->writeSinceMs_ = 0;
  }
  return 0;
}

QString SqlConn::errorText(const QString& engineText) const {
  // The time-out is checked before the interruption, so a statement that ran out of time is
  // reported as a time-out even while the service is stopping.
  if (worker && worker->timedOut()) return queryTimeoutText();
  if (worker && worker->interrupted()) return QStringLiteral("服務停止, 查詢中斷");
  // PostgreSQL's statement_timeout (SQLSTATE 57014).
  if (engineText.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive)) return queryTimeoutText();
  return driver == Database::Driver::Sqlite ? sqliteErrorText(engineText) : engineText;
}

// A deadline of zero or less falls back to kDefaultQueryTimeoutSeconds, that is 30000 ms.
SqlWorker::SqlWorker(Database& source, int deadlineMs)
    : source_(&source),
      sourceName_(source.connectionName()),
      driver_(source.driver()),
      engineSqlite_(source.engineIsSqlite()),
      name_(QStringLiteral("qz_termsql_%1").arg(g_workerSeq.fetchAndAddRelaxed(1) + 1)),
      deadlineMs_(deadlineMs > 0 ? deadlineMs : kDefaultQueryTimeoutSeconds * 1000) {}

SqlWorker::~SqlWorker() = default;

// The thread's lambda holds a shared_ptr to the worker, so the worker outlives SqlRuns dropping it
// until main returns.
void SqlWorker::start(std::shared_ptr<SqlWorker> self) {
  // Detached: the thread keeps its worker alive; a statement that cannot be
  // interrupted (some ODBC engines) must not hold up the service's end.
  std::thread([self = std::move(self)] { self->main(); }).detach();
}

void SqlWorker::post(Job job) {
  {
    MutexLock lock(&m_);
    jobs_.push_back(std::move(job));
  }
  cv_.notifyOne();
}

void SqlWorker::finish() {
  {
    MutexLock lock(&m_);
    finishing_ = true;
  }
  cv_.notifyOne();
}

void SqlWorker::interrupt() {
  cancel_.store(true);
  // The lock is held across the call, so main cannot clear and close the handle between the null
  // check and sqlite3_interrupt.
  MutexLock lock(&m_);
  if (sqlite_) sqlite3_interrupt(sqlite_);
}

void SqlWorker::openConnection(SqlConn& conn) {
  conn.worker = this;
  // Once interrupted, no connection is opened at all. Jobs then find opened() failing.
  opened_ = cancel_.load() ? Status::Error(QStringLiteral("服務停止, 查詢中斷"))
                           : Database::openSiblingOf(sourceName_, driver_, name_, &conn.db);
  if (!opened_) return;
  conn.driver = driver_;
  conn.engineSqlite = engineSqlite_;
  if (conn.driver == Database::Driver::Sqlite) {
    const QVariant h = conn.db.driver()->handle();
    // Qt's SQLite driver hands its handle as a QVariant of type sqlite3*. The type-name check
    // keeps the cast from touching any other driver's handle. SQLite calls the progress handler
    // every 2000 virtual-machine steps.
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
      sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
      sqlite3_progress_handler(handle, 2000, sqlWorkerProgress, this);
      MutexLock lock(&m_);
      sqlite_ = handle;
    }
  } else if (conn.db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
    QSqlQuery q(conn.db);
    // statement_timeout takes milliseconds, the same unit as deadlineMs_.
    q.exec(QStringLiteral("SET statement_timeout = %1").arg(deadlineMs_));
    // The backend pid is kept so the loop can end this connection's statement through
    // pg_cancel_backend.
    if (q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next()) pgPid_.store(q.value(0).toInt());
  }
}

void SqlWorker::main() {
  setBackgroundPriority();
  {
    SqlConn conn;
    openConnection(conn);
    for (;;) {
      Job job;
      {
        MutexLock lock(&m_);
        while (!finishing_ && jobs_.empty()) cv_.wait(&m_);
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      jobStartMs_.store(nowMs());
      job(conn);
      usedMs_ += nowMs() - jobStartMs_.load();
      jobStartMs_.store(0);
    }
    {
      MutexLock lock(&m_);
      sqlite_ = nullptr;
    }
    if (conn.db.isValid()) conn.db.close();
    // The last QSqlDatabase copy is released before removeDatabase, which expects no live
    // connection objects under that name.
    conn.db = QSqlDatabase();
  }
  QSqlDatabase::removeDatabase(name_);
  // ended_ is set only after the connection is removed, so running() and interruptAll's wait count
  // the teardown as still running.
  ended_.store(true);
}

SqlRuns::~SqlRuns() { interruptAll(); }

std::shared_ptr<SqlWorker> SqlRuns::start(Database& source, int deadlineMs) {
  QZ_ASSERT_LOOP_THREAD();
  std::shared_ptr<SqlWorker> w(new SqlWorker(source, deadlineMs));
  // Expired entries are pruned at each start so the list does not grow without bound.
  workers_.removeIf([](const std::weak_ptr<SqlWorker>& x) { return x.expired(); });
  workers_.append(w);
  w->start(w);
  return w;
}

int SqlRuns::running() const {
  int n = 0;
  for (const auto& x : workers_)
    if (const auto w = x.lock(); w && !w->ended_.load()) ++n;
  return n;
}

void SqlRuns::interruptAll() {
  QList<std::shared_ptr<SqlWorker>> live;
  for (const auto& x : workers_)
    if (auto w = x.lock(); w && !w->ended_.load()) live << w;
  workers_.clear();
  for (const auto& w : live) {
    // interrupt comes before finish. Any jobs still queued then run, but on SQLite their
    // statements end at the first progress call, since cancel_ stays set.
    w->interrupt();
    w->finish();
    // A PostgreSQL statement is ended by its server.
    if (const int pid = w->pgPid_.load(); pid > 0 && w->source_->isOpen() && w->source_->engineIsPg())
      w->source_->exec(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(pid)).ignore();
  }
  // Bounded: an engine that cannot be interrupted is left to the process's end.
  const qint64 until = nowMs() + 3000;
  for (const auto& w : live)
    while (!w->ended_.load() && nowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Status pingConnection(SqlConn& conn) {
  return Database::execBatchOn(conn.db, conn.driver, QStringLiteral("SELECT 1"), nullptr);
}

}  // namespace qz
