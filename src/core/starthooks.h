#pragma once
// The start-sequence points that later subsystems fill: printing windows,
// FTP downloads, the advance-order download, data download/upload and the
// software update. Each hook is asynchronous where its work blocks: it is
// called on the event-loop thread and must call done exactly once, later or at
// once, on that thread. An empty hook is logged as skipped. One set lives in
// the store context (StoreContext::startHooks), filled by the wiring. Loop-only.
#include <QString>
#include <QStringList>
#include <functional>

#include "util/status.h"

namespace qz {

struct StartHooks {
  // "22.B": load the kitchen-slip printing window. False with err fails the step.
  std::function<Status()> loadKitchenPrintWindow;
  // "30.3": load the order-slip printing window (a failure is ignored).
  std::function<void()> loadOrderPrintWindow;

  // "23.1"-"23.5": connect the headquarters request link to host:3504, wait for
  // its answer, DownloadPO(date "YYYY/MM/DD", ship-terminal code, store id), close.
  std::function<void(const QString& host, const QString& date, const QString& shipTerm, const QString& storeId,
                     std::function<void()> done)>
      downloadAdvanceOrders;

  // "25.x", "27.x": FTP download of the files matching pattern (e.g. "UPD*.EXE")
  // from remoteDir ("" = the FTP root) into localDir (a Windows path).
  std::function<void(const QString& remoteDir, const QString& pattern, const QString& localDir,
                     std::function<void(bool ok, const QStringList& names, const QString& err)> done)>
      ftpDownload;

  // "28.1": DownLoadData(type, directory[, working directory]); done gets its result
  // (1 loaded, 0 nothing to do, -1 failed).
  std::function<void(const QString& type, const QString& dir, const QString& workDir,
                     std::function<void(int result)> done)>
      downLoadData;
  // The download list (fgDownLoad) rows after the header: type, directory.
  std::function<QList<QStringList>()> downloadList;
  // "26.1": adds a row to the download list.
  std::function<void(const QString& type, const QString& dir)> addDownloadRow;
  // Removes a row (0 = the first after the header); the list file is deleted
  // and written again only when rows remain.
  std::function<bool(int row)> removeDownloadRow;

  // "29.1": ListDirDDfiles + UpLoadData.
  std::function<void(std::function<void()> done)> upLoadData;

  // "30.1": Dunmora_UPD(customer code, UpdNextDay); done(true) when files were
  // updated, with what of UpdNextDay is left for the next start.
  std::function<void(const QString& custApp, const QString& updNextDay,
                     std::function<void(bool updated, const QString& left)> done)>
      softwareUpdate;

  // Called on the loop before a software update puts a program in place or
  // runs an installer: a job (any thread) that copies the store's databases
  // and returns the lines for the activity log; null or an empty job when
  // there is nothing to copy. A failed copy is logged and the update goes on:
  // the update may be the very fix the store waits for, and the daily copies
  // remain.
  std::function<std::function<QStringList()>()> updateBackup;

  // The pause before the n-th retry of a failed Cust.txt download is n times this.
  int custRetryBaseMs = 60000;
};

}  // namespace qz
