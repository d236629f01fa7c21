#pragma once
// The headquarters transfer routines FtpPutFile, FtpGetFiles and FtpGetFile:
// the service's texts and rules around the FTP client, with every transfer
// run on the FTP worker and the outcome delivered on the event-loop thread.
// Loop-only: call and receive on the event-loop thread.
//
// Settings read (settings store): QZSendKYR/FTP/FtpHostIP, FtpUserName,
// FtpPassword, FtpPort (missing, 0 or not a number: 21), FtpTLS ("Y": FTPS,
// explicit TLS), FtpTLSVerify ("N": accept any certificate), MaxDownloadMB
// (512), MinFreeMB (256), StallSec (60);
// QZ3/QZSendKYR/chkPassiveMode ("Y": passive); Kesmar/AutoEXEUpdate/<name>
// ("Y": the update file was already fetched).
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "hq/clock.h"
#include "hq/ftpclient.h"
#include "hq/programstage.h"

namespace qz {
class Logs;
class PathMapper;
class SettingsStore;
}  // namespace qz

namespace qz::hq {

class FtpWorker;

struct FtpResult {
  bool ok = false;
  QStringList names;  // the files transferred, in order
  QString error;      // the service's failure text (also set on success: "沒有下載檔案..")
  QString detail;     // what the client reported, for the activity log
  // Update programs ("UPD*.EXE") checked and put in place, those held back
  // with the reason, and names left alone because the listing also has
  // them in another case.
  QList<StagedProgram> installed;
  QList<QPair<QString, QString>> held;
  QStringList twins;
  // The names as the routines report them: each followed by ",".
  QString nameList() const;
};
using FtpDone = std::function<void(const FtpResult&)>;

// An account for host/user/password with the stored port, passive mode and
// TLS settings; and the stored account itself (host, user, password too).
FtpAccount ftpAccountFrom(const SettingsStore& settings, const QString& host, const QString& user,
                          const QString& password);
FtpAccount ftpStoredAccount(const SettingsStore& settings);
// The download limits of [QZSendKYR\FTP] (MaxDownloadMB, MinFreeMB,
// StallSec; missing or not a positive number: the defaults of FtpAccount;
// MinFreeMB 0 turns the floor off) set on account; every FTP account of the
// service gets them.
void applyFtpLimits(const SettingsStore& settings, FtpAccount* account);

class Ftp {
 public:
  Ftp(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs, const Clock& clock,
      QString programName);

  // The stored account (host, user, password of the settings store).
  FtpAccount storedAccount() const;
  // An account for host/user/password with the stored port, mode and TLS.
  FtpAccount account(const QString& host, const QString& user, const QString& password) const;

  // Uploads the local file (a Windows path) as remoteDir/remoteName.
  void FtpPutFile(const QString& localFile, const QString& remoteName, const QString& host, const QString& user,
                  const QString& password, const QString& remoteDir, FtpDone done);
  // Downloads every file of remoteDir matching pattern into localDir (a
  // Windows path). No match is success with the text "沒有下載檔案..".
  void FtpGetFiles(const QString& localDir, const QString& pattern, const QString& host, const QString& user,
                   const QString& password, const QString& remoteDir, FtpDone done);
  // The same with the stored account; no match is a failure.
  void FtpGetFile(const QString& localDir, const QString& pattern, const QString& remoteDir, FtpDone done);

  // The one place a downloaded update program ("UPD*.EXE") is started, once
  // it passed its check and was put in place (hq/programstage.h): runCopy is
  // the private copy of the checked bytes, workDir the folder it was put in.
  // By default startStagedProgram with "/SILENT". A program is marked
  // applied only when this reports it started; one held back is not put in
  // place, is logged, and is fetched (and checked) again next time, but not
  // within ten minutes of being held.
  std::function<Status(const QString& runCopy, const QString& workDir)> runUpdate;
  // Bytes done of a long transfer (at most once a second per transfer).
  std::function<void(const QString& name, qint64 done, qint64 total)> progress;
  // Bytes sent and received by each transfer; called on the FTP worker (thread-safe).
  std::function<void(qint64 sent, qint64 received)> countBytes;

 private:
  FtpProgress progressFor(const QString& name);
  void finish(const FtpResult& r, const QStringList& gotFiles, const FtpDone& done);
  // Runs, marks and logs what a download of update programs brought.
  void afterUpdates(const FtpResult& r, const QString& winDir, const QString& remoteDir);
  // Upper-cased names of update programs already run, or held back lately.
  QSet<QString> appliedUpdates() const;
  FtpWorker& worker_;
  SettingsStore& settings_;
  const PathMapper& paths_;
  Logs& logs_;
  const Clock& clock_;
  QString programName_;
  // Update programs held back for their signature, and when (upper-cased names).
  QHash<QString, QDateTime> heldAt_;
  static constexpr qint64 kHeldRetrySeconds = 600;
};

}  // namespace qz::hq
