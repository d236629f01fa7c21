#pragma once
// Moves SQLite's write-ahead-log checkpoints off the connection that commits.
// attach() turns the connection's automatic checkpoint off and watches its
// commits; once the log holds kPages pages, a thread of the checkpointer's
// own, on a connection of its own, copies the log into the database
// (a passive checkpoint: it never waits for a writer or a reader, and what
// it cannot copy yet is copied the next time). A commit then never writes
// and syncs the database file itself, which could hold the event loop for
// tens of milliseconds. Durability is unchanged: a commit is on the disk
// once its log record is. Thread-safe; destroying it stops the thread.
#include <QString>
#include <thread>

#include "util/mutex.h"
#include "util/status.h"

struct sqlite3;

namespace qz {

class WalCheckpointer {
 public:
  static constexpr int kPages = 1000;  // SQLite's own automatic threshold
  // A log this long is copied by the committing connection itself (see
  // onCommit); it keeps the log's file near 16 MB of 4 KB pages (more only
  // while the checkpointer's own copy is running and holds it back).
  static constexpr int kMostPages = 4 * kPages;

  WalCheckpointer() = default;
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Watches conn (a connection to file, in WAL mode or not: a database
  // without a log never asks for a checkpoint). Call once, before conn
  // commits anything; conn must outlive this object or be detached first.
  Status attach(sqlite3* conn, const QString& file);
  // Gives the connection its automatic checkpoint back and stops the thread.
  void detach();
  // Checkpoints completed so far (for tests and figures).
  int checkpoints() const QZ_EXCLUDES(mu_);

 private:
  static int onCommit(void* self, sqlite3* conn, const char* dbName, int pages);
  void run() QZ_EXCLUDES(mu_);

  sqlite3* watched_ = nullptr;
  sqlite3* own_ = nullptr;
  std::thread thread_;
  mutable Mutex mu_;
  CondVar wake_;
  bool wanted_ QZ_GUARDED_BY(mu_) = false;
  bool stop_ QZ_GUARDED_BY(mu_) = false;
  int done_ QZ_GUARDED_BY(mu_) = 0;
};

}  // namespace qz
