#pragma once
// Menu distribution to terminals and headquarters:
//   DDMENU  writes the store's menu and master tables into one table data
//           file (CP950, CR LF) in a directory the requester names;
//   DLMENU  answers the categories and items as TAB-separated lines, read
//           from the database and sent as the terminal's socket drains, so a
//           menu of any size holds only a chunk of rows in memory.
// Loop-only: it uses the store connection and the terminal's session.
#include <QString>
#include <functional>

#include "util/status.h"

class QSqlQuery;

namespace qz {
class Database;
class Logs;
class PathMapper;
class Session;
struct Request;
}  // namespace qz

namespace qz::hq {

// What the handlers read from the running service at each message.
struct MenuDistValues {
  QString apid = QStringLiteral("DO35");  // system id of the replies
  QString loadKPType;                     // "A, B": only items of these kitchen-print types
  bool debug = false;                     // trace DLMENU lines to KYRTCP.LOG
};

class MenuDistribution {
 public:
  using Values = std::function<MenuDistValues()>;
  // The value of a store parameter (xxPARAM), empty when not set.
  using Param = std::function<QString(const QString& id)>;
  MenuDistribution(Database& db, Logs& logs, const PathMapper& paths, Values values, Param param);

  // DDMENU: "dir,perStoreFlag[,mode]" after six characters; failure code 24.
  // The file name (DDMENU or DDMENU_<StoreID>) must be a plain name, and
  // neither the folder nor the file may be one refuseTarget names.
  Status MsgDDMENU(Session& s, const Request& r);
  // Why a terminal may not write the local path (a protected file or
  // folder); empty when it may. Unset: every path under the root may be written.
  std::function<QString(const QString& local)> refuseTarget;
  // DLMENU: the category and item list; failure code 28.
  Status MsgDownLoadMenu(Session& s, const Request& r);

  // Writes the DDMENU file at localPath (a Linux path); mode "F" adds the
  // table, kitchen-port, parameter and report-time tables first. False when
  // full mode finds no table areas or anything fails; a failed file is removed.
  // refusal names the table, row and column of a value the file cannot hold.
  bool GenDDMenu(const QString& localPath, const QString& mode, QString* refusal = nullptr);
  // Writes the column names and the rows of q (forward-only, before or on its
  // first row) to localPath, appended or as a new file. False for a query
  // without rows or when writing failed (logged); also false for a value
  // holding "," or a line break (the format has no escape for them), with
  // refusal naming table, row and column.
  bool SaveRST2CSV(QSqlQuery& q, const QString& localPath, bool append, const QString& table = QString(),
                   QString* refusal = nullptr);

 private:
  Database& db_;
  Logs& logs_;
  const PathMapper& paths_;
  Values values_;
  Param param_;
};

}  // namespace qz::hq
