#pragma once
// The headquarters FTP client on libcurl: one connection (account) at a time,
// used by one worker thread. Every call blocks; nothing here touches the
// event loop, the database or the settings store, so it runs off the loop.
//
// A download is written beside its target under a temporary name and only
// renamed onto the target when the server delivered it whole, so a cut-off
// transfer never leaves a file that looks complete. An upload goes to the
// server under a temporary name (uploadPartName) and is renamed there
// (RNFR/RNTO) only after the server confirmed the transfer whole; it counts
// only when that rename succeeded.
// Names on the wire are CP950; remote directories are "/"-separated and
// relative to the account's home (an empty one is the home itself).
// Not shared: one FtpClient per worker thread.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "util/status.h"

namespace qz::hq {

struct FtpAccount {
  QString host;
  int port = 21;
  QString user;
  QString password;
  bool passive = false;     // PASV/EPSV; active mode (PORT) otherwise
  bool tls = false;         // explicit FTPS (AUTH TLS), required for control and data
  bool tlsVerify = true;    // check the server certificate against the system store
  int connectTimeout = 30;  // seconds to reach the server and be greeted
  // Limits of every transfer: a download larger than maxDownloadBytes, or one
  // that would leave less than minFreeBytes free on the disk it is written to,
  // is stopped (0: no limit); so is any transfer that moves nothing for
  // stallSeconds.
  qint64 maxDownloadBytes = qint64(512) << 20;
  qint64 minFreeBytes = qint64(256) << 20;
  int stallSeconds = 60;
};

// What went wrong, so callers can choose their own texts. A failed call's
// Status carries it as its code (ftpFault reads it back) and libcurl's
// explanation (no password ever appears in it) or the limit as its message.
// Its kind: Remote for the connection and what the server refused, IO for a
// local file and a download limit, Failed for a cancelled transfer.
// Limit: a download stopped by one of the account's limits (the message
// names it, in the service's words).
enum class FtpFault { None, Session, Login, ChangeDir, Access, Cancelled, Limit };

// A failed FTP call of the given fault, its kind as above (Access: Remote).
Status ftpFailure(FtpFault fault, QString detail);
// An Access fault with a local file (kind IO).
Status ftpLocalFailure(QString detail);
// The fault of an FTP call's outcome (None when it succeeded).
FtpFault ftpFault(const Status& st);

// Bytes done and expected (expected 0 when unknown) of the running transfer.
using FtpProgress = std::function<void(qint64 done, qint64 total)>;

class FtpClient {
 public:
  // cancel, when given, ends a running transfer as soon as it turns true.
  FtpClient(FtpAccount account, const std::atomic<bool>* cancel = nullptr);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  void setProgress(FtpProgress progress) { progress_ = std::move(progress); }
  // Told after each transfer (listing, download, upload) of the bytes it
  // sent and received, on the calling thread.
  void setByteCounter(std::function<void(qint64 sent, qint64 received)> count) { count_ = std::move(count); }

  // The names in remoteDir (files and directories as the server lists them).
  Status list(const QString& remoteDir, QStringList* names);
  // remoteDir/name into localPath (a Linux path), replacing it when whole.
  // Stopped by a limit, it leaves no partial file and the target untouched.
  Status download(const QString& remoteDir, const QString& name, const QString& localPath);
  // localPath as remoteDir/remoteName.
  Status upload(const QString& localPath, const QString& remoteDir, const QString& remoteName);

  // The URL of a remote directory or file (no credentials in it).
  QByteArray url(const QString& remoteDir, const QString& name = QString()) const;

 private:
  Status perform(FtpFault onAccess, int* curlCode = nullptr);
  void reset();
  FtpAccount account_;
  const std::atomic<bool>* cancel_;
  FtpProgress progress_;
  std::function<void(qint64, qint64)> count_;
  void* curl_ = nullptr;
  char errbuf_[256] = {};
};

// The temporary name a download is written to before its rename.
QString partialName(const QString& localPath);
// The temporary name an upload has on the server until it is whole.
QString uploadPartName(const QString& remoteName);
// The texts of a download stopped by a limit.
QString downloadTooLargeText(qint64 maxBytes);
QString diskFloorText(qint64 minFreeBytes);
QString stalledText(int seconds);

}  // namespace qz::hq
