#include "data/walcheckpointer.h"

#include <QFile>
#include <sqlite3.h>

namespace qz {

WalCheckpointer::~WalCheckpointer() { detach(); }

Status WalCheckpointer::attach(sqlite3* conn, const QString& file) {
  detach();
  if (!conn) return Status::Error(QStringLiteral("checkpointer: no connection"));
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(file).constData(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const QString why = own ? QString::fromUtf8(sqlite3_errmsg(own)) : QStringLiteral("out of memory");
    sqlite3_close_v2(own);
    return Status::IOError(QStringLiteral("checkpointer: cannot open ") + file + QStringLiteral(": ") + why);
  }
  sqlite3_busy_timeout(own, 1000);
  // A connection learns that the database keeps a log on its first read.
  sqlite3_exec(own, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  own_ = own;
  watched_ = conn;
  {
    MutexLock lock(&mu_);
    stop_ = false;
    wanted_ = false;
  }
  thread_ = std::thread([this] { run(); });
  // Replaces the automatic checkpoint (itself a commit hook) on conn.
  sqlite3_wal_hook(conn, &WalCheckpointer::onCommit, this);
  return Status::Ok();
}

void WalCheckpointer::detach() {
  if (watched_) {
    sqlite3_wal_autocheckpoint(watched_, kPages);
    watched_ = nullptr;
  }
  if (thread_.joinable()) {
    {
      MutexLock lock(&mu_);
      stop_ = true;
    }
    wake_.notifyOne();
    thread_.join();
  }
  if (own_) {
    sqlite3_close_v2(own_);
    own_ = nullptr;
  }
}

int WalCheckpointer::checkpoints() const {
  MutexLock lock(&mu_);
  return done_;
}

int WalCheckpointer::onCommit(void* self, sqlite3* conn, const char* dbName, int pages) {
  if (pages < kPages) return SQLITE_OK;
  if (pages >= kMostPages) {
    // Commits that follow each other without a pause never find the log
    // wholly copied, and only then can it start again from its beginning:
    // copy the rest here (little is left) so that the next one can.
    sqlite3_wal_checkpoint_v2(conn, dbName, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  auto* me = static_cast<WalCheckpointer*>(self);
  {
    MutexLock lock(&me->mu_);
    me->wanted_ = true;
  }
  me->wake_.notifyOne();
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  MutexLock lock(&mu_);
  while (true) {
    while (!stop_ && !wanted_) wake_.wait(&mu_);
    if (stop_) return;
    wanted_ = false;
    lock.unlock();
    int logPages = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    lock.lock();
    if (rc == SQLITE_OK && logPages >= 0) ++done_;
  }
}

}  // namespace qz
