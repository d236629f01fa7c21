#pragma once
// The data exchange with headquarters: the upload list (ListDirDDfiles,
// ListDirPOfiles), the upload run UpLoadData (day files up, PC and TC files
// down and loaded, member promotions), the master-data download DownLoadData
// and its helpers, the download list DownLoad.txt and the get list.
// Loop-only. Transfers run on the FTP worker; pauses are timers; routines
// that take a while report through a done callback on the loop.
//
// A file is moved to LOG only after the server took it whole; a failed or
// cut-off upload leaves it where it was for the next run. A table reloaded
// from a download is emptied and filled in one transaction: a row the
// database refuses is skipped (on every engine), a load that does not commit
// leaves the previous rows, and only a committed load's file becomes the copy
// in LOG that the next download is compared with.
#include <QObject>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "hq/menuloaders.h"

namespace qz {
class Database;
class Logs;
class PathMapper;
}  // namespace qz

namespace qz::hq {

class Clock;
class Ftp;

struct UploadRow {
  QString name;
  QString status;
  QString dir;  // a Windows directory of its own (purchase-order files), else empty
};

// The values an exchange reads when it starts (FTP account and folders).
struct ExchangeValues {
  QString uploadDir;  // Windows path (txtDir)
  QString poDir;      // purchase-order folder (textSendDir)
  QString ftpHost, ftpUser, ftpPassword, sendDir, getDir;
  QString storeId;
  double vipPointRate = 0;
};

// The store's services the exchange uses.
struct ExchangeEnv {
  std::function<QString(const QString& id)> param;  // xxPARAM value, empty when missing
  std::function<bool(const QString& id, const QString& value)> setParam;
  MenuLoaders::AppLog appLog;
  std::function<bool(const QString& localPath)> loadStoreMenu;
  std::function<bool(const QString& localPath, const QString& table, qint64& lines, qint64& errors)> loadText;
  std::function<void(const QString& text)> status;  // status line
  std::function<void(const QString& date)> setBusinessDate;
};

// The rows of a download list file (DownLoad.txt, CP950): after the header
// line, one row per non-empty line, cells split at "," (at least two).
QList<QStringList> parseDownloadList(const QByteArray& bytes);

// The local file a download of type goes to: type & ".TXT" in the Windows
// folder dirWin, through the path mapper. Refused (empty) when type & ".TXT"
// is no plain file name (a path, a drive, "..", a character Windows refuses
// in a name) or the folder lies outside the root.
QString downloadTarget(const PathMapper& paths, const QString& dirWin, const QString& type);

class Exchange : public QObject {
  Q_OBJECT
 public:
  Exchange(Ftp& ftp, Database& db, Logs& logs, const PathMapper& paths, const Clock& clock, MenuLoaders& loaders,
           ExchangeEnv env, QString programName, QObject* parent = nullptr);

  std::function<ExchangeValues()> values;
  // A listed file is uploaded only when unchanged for this long and held
  // open for writing by no process (a day file still being written waits).
  static constexpr qint64 kSettleSeconds = 120;
  // Pauses of the Part's waits are multiplied by this (tests shorten them).
  double pauseFactor = 1.0;

  // The upload list (fgUpLoad).
  QList<UploadRow> uploadList;
  void ListDirDDfiles(const QString& dirWin);
  void ListDirPOfiles(const QString& dirWin);

  // Uploads the listed files and fetches and loads PC and TC files.
  void UpLoadData(std::function<void()> done);
  bool uploading() const { return uploading_; }
  // The last exchange run that ended: when, and its first failure (empty
  // when every transfer of it went through). Invalid time: none yet.
  struct RunOutcome {
    QDateTime endedAt;
    QString failure;
  };
  const RunOutcome& lastRun() const { return lastRun_; }
  // Called when a run ends (after lastRun() is set).
  std::function<void(const RunOutcome&)> runEnded;

  // 1 done (also when skipped), 0 empty type, -1 download failed, -2 file
  // missing after the download, -3 downloaded file empty.
  void DownLoadData(const QString& type, const QString& remoteDir, const QString& workDirWin,
                    std::function<void(int)> done);

  bool CanUpdateData(const QString& localPath, QString* fileDate);
  bool TKData_IsOld(const QString& localPath, QString* date);
  bool LoadCustUpdate(const QString& localPath, qint64* lines, qint64* added, qint64* errors);
  void UpdateItemPromo();
  bool ImportPromoData(const QString& localPath, qint64* lines, bool anyStore);

  // The download list (fgDownLoad) kept in DownLoad.txt of the program directory.
  QList<QStringList> downloadList() const;
  bool addDownloadRow(const QString& type, const QString& dir);
  // Removes row (0-based, after the header): the file is deleted, and written
  // again only when rows remain.
  bool removeDownloadRow(int row);
  // The get list (fgGetList).
  QStringList getList;

 private:
  struct UploadRun;
  void uploadRow(const std::shared_ptr<UploadRun>& run, int row);
  void fetchHeadquartersFiles(const std::shared_ptr<UploadRun>& run);
  void loadMenuFiles(const std::shared_ptr<UploadRun>& run);
  void loadPriceFiles(const std::shared_ptr<UploadRun>& run, QStringList pcs);
  bool writeDownloadList(const QList<QStringList>& rows);
  QString downloadListPath() const;
  void after(double seconds, std::function<void()> fn);
  void show(const QString& category, const QString& text);
  QString local(const QString& win) const;
  // Empties the table named type and loads the file into it in one
  // transaction; true when it committed (told in the log grid either way).
  bool replaceTable(const QString& type, const QString& title, const QString& file, const QString& localFile);
  int finishDownload(const QString& type, const QString& title, const QString& file, const QString& localFile,
                     const QString& logDir, const ExchangeValues& v);

  Ftp& ftp_;
  Database& db_;
  Logs& logs_;
  const PathMapper& paths_;
  const Clock& clock_;
  MenuLoaders& loaders_;
  ExchangeEnv env_;
  QString programName_;
  bool uploading_ = false;
  RunOutcome lastRun_;
};

}  // namespace qz::hq
