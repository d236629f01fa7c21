#pragma once
// Table data files: blocks of rows, each block starting with a "TABLECSV" line
// naming the table and a line of column names, then one line of SQL literals
// per row. Loading a block empties its table first.
//
// The download loader (loadDataFile) loads a whole file inside one
// transaction, so a file that fails half-way leaves every table as it was.
// UPDDAT loads on the event loop in slices of lines, each slice one commit,
// so other terminals are answered while a large file loads; a failing line
// stops the load, and the lines before it stay loaded. Its reply goes out
// once the whole file is committed.
//
// Names and values go into the statements only after a check: names must be
// plain names and values single SQL literals ('text', numbers, NULL);
// anything else fails the load. A line the database refuses fails it with
// "資料庫拒絕此行(第n行): " and the first line of the database's message,
// clipped; the whole message is kept in DataFilePlace::engine.
// Loop-only (the store database).
#include <QQueue>
#include <QString>
#include <functional>
#include <memory>

#include "util/status.h"

namespace qz {

struct DataContext;

class Service;
class Session;
struct Request;

// Where a load stopped.
struct DataFilePlace {
  int line = 0;    // the line being processed
  QString sql;     // the statement that failed (empty when none ran)
  QString engine;  // the database's whole message when it refused the line
};

// Loads a CP950 data file (a local path) into the store database. skipFileDate
// skips "FILEDATE" lines (the download loader's files carry one). On failure,
// place (when given) tells where the load stopped.
Status loadDataFile(DataContext& ctx, const QString& localPath, bool skipFileDate, DataFilePlace* place = nullptr);

// The loader used after downloads: false on any failure (logged with the line
// number, warning box), the file is kept; "StoreMenu" written to the
// application log on success.
bool LoadStoreMenu(DataContext& ctx, const QString& localPath);

// Loads data files on the event loop one at a time, in the order asked, each
// in slices: at most kSliceLines lines or about kSliceMs per slice, each
// one commit that does not wait for the disk, all of them synced before done
// is told; on PostgreSQL every statement runs under a savepoint of its own,
// so a failing line leaves the slice's earlier lines to commit. done gets the
// outcome; nothing is called once this object is gone. Loop-only.
class DataFileLoads {
 public:
  static constexpr int kSliceLines = 200;
  static constexpr qint64 kSliceMs = 2;
  using Done = std::function<void(const Status& result, const DataFilePlace& place)>;
  void start(DataContext& ctx, const QString& localPath, Done done);

 private:
  struct Job;
  void next();
  void slice();
  QQueue<std::shared_ptr<Job>> waiting_;
  std::shared_ptr<Job> running_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// UPDDAT: loads the named server file through loads, answers once it is
// committed, then deletes it. The connection's later messages wait for the
// answer.
Status MsgUPDDAT(DataContext& ctx, DataFileLoads& loads, Service& sv, Session& s, const Request& r);

}  // namespace qz
