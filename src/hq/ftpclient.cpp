#include "hq/ftpclient.h"

#include <curl/curl.h>

#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

#include <mutex>

#include "util/cp950.h"

namespace qz::hq {

namespace {

std::once_flag curlInit;

CURL* handle(void* p) { return static_cast<CURL*>(p); }

struct Sink {
  QByteArray* text = nullptr;  // listing
  QFile* file = nullptr;       // download
  qint64 written = 0;
  bool failed = false;
  // Download limits: bytes at most, free bytes to leave in folder (0: none).
  qint64 maxBytes = 0;
  qint64 minFree = 0;
  QByteArray folder;
  qint64 nextFreeCheck = 0;  // written count at which the free space is read again
  QString limit;             // the limit that stopped the transfer
};

// The free space is read again after every this many bytes written.
constexpr qint64 kFreeCheckStep = qint64(1) << 20;

qint64 freeBytes(const QByteArray& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.constData(), &vfs) != 0) return -1;
  return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// Whether len more bytes stay within the download's limits; sets the limit's
// text when not. Servers need not announce a size, so it is counted here.
bool withinLimits(Sink* sink, qint64 len) {
  if (sink->maxBytes > 0 && sink->written + len > sink->maxBytes) {
    sink->limit = downloadTooLargeText(sink->maxBytes);
    return false;
  }
  if (sink->minFree > 0 && sink->written + len >= sink->nextFreeCheck) {
    sink->nextFreeCheck = sink->written + len + kFreeCheckStep;
    // Room for this write and the next step's worth before the next look.
    const qint64 avail = freeBytes(sink->folder);
    if (avail >= 0 && avail - len - kFreeCheckStep < sink->minFree) {
      sink->limit = diskFloorText(sink->minFree);
      return false;
    }
  }
  return true;
}

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (sink->text) {
    sink->text->append(data, qsizetype(len));
  } else if (sink->file) {
    if (!withinLimits(sink, qint64(len))) return 0;  // ends the transfer with a write error
    if (sink->file->write(data, qint64(len)) != qint64(len)) {
      sink->failed = true;
      return 0;  // ends the transfer with a write error
    }
  }
  sink->written += qint64(len);
  return len;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
  auto* file = static_cast<QFile*>(user);
  const qint64 got = file->read(buffer, qint64(size * n));
  return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

struct ProgressCtx {
  const std::atomic<bool>* cancel = nullptr;
  const FtpProgress* progress = nullptr;
  bool upload = false;
};

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* ctx = static_cast<ProgressCtx*>(user);
  if (ctx->cancel && ctx->cancel->load()) return 1;
  if (ctx->progress && *ctx->progress) {
    if (ctx->upload) (*ctx->progress)(qint64(ulnow), qint64(ultotal));
    else (*ctx->progress)(qint64(dlnow), qint64(dltotal));
  }
  return 0;
}

QByteArray encodePath(const QString& path) {
  QByteArray out;
  const QStringList parts = path.split(QLatin1Char('/'));
  for (int i = 0; i < parts.size(); ++i) {
    if (i == 0 && parts[i].isEmpty() && parts.size() > 1) {
      out += "%2F";  // an absolute directory: CWD from the server's root
      continue;
    }
    if (parts[i].isEmpty()) continue;
    if (!out.isEmpty() && !out.endsWith("%2F")) out += '/';
    out += toCp950(parts[i]).toPercentEncoding();
  }
  return out;
}

}  // namespace

QString partialName(const QString& localPath) { return localPath + QStringLiteral(".part"); }

QString downloadTooLargeText(qint64 maxBytes) {
  return QStringLiteral("下載檔案超過大小上限%1MB(MaxDownloadMB), 已停止下載").arg(maxBytes >> 20);
}

QString diskFloorText(qint64 minFreeBytes) {
  return QStringLiteral("磁碟剩餘空間將低於%1MB(MinFreeMB), 已停止下載").arg(minFreeBytes >> 20);
}

QString stalledText(int seconds) { return QStringLiteral("下載%1秒沒有收到資料(StallSec), 已停止下載").arg(seconds); }

FtpClient::FtpClient(FtpAccount account, const std::atomic<bool>* cancel)
    : account_(std::move(account)), cancel_(cancel) {
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

FtpClient::~FtpClient() {
  if (curl_) curl_easy_cleanup(handle(curl_));
}

QByteArray FtpClient::url(const QString& remoteDir, const QString& name) const {
  QByteArray u = "ftp://" + account_.host.trimmed().toUtf8() + ':' + QByteArray::number(account_.port) + '/';
  QString dir = remoteDir.trimmed();
  dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QByteArray d = encodePath(dir);
  if (!d.isEmpty()) u += d + '/';
  if (!name.isEmpty()) {
    // A single name: CP950 bytes, every byte outside the unreserved set escaped.
    u += toCp950(name).toPercentEncoding();
  }
  return u;
}

void FtpClient::reset() {
  CURL* c = handle(curl_);
  curl_easy_reset(c);  // keeps the open control connection for the next call
  errbuf_[0] = 0;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct, whatever the environment says
  curl_easy_setopt(c, CURLOPT_USERAGENT, "QZRAzizAzu");
  const QByteArray user = account_.user.toUtf8(), pass = account_.password.toUtf8();
  curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(account_.connectTimeout > 0 ? account_.connectTimeout : 30));
  // A transfer that moves nothing for stallSeconds is dead (a peer that
  // vanished without closing, or one that holds the service on purpose); the
  // next exchange tries again. So is a server that leaves a command unanswered.
  const long stall = account_.stallSeconds > 0 ? account_.stallSeconds : 60;
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, stall);
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  if (account_.passive) {
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // the address of the control connection
  }
  if (account_.tls) {
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, account_.tlsVerify ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, account_.tlsVerify ? 2L : 0L);
  }
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

// The code a failed call carries: the fault, above the codes the service
// logs itself.
constexpr int kFtpFaultCodeBase = 12000;

Status ftpFailure(FtpFault fault, QString detail) {
  const int code = kFtpFaultCodeBase + int(fault);
  switch (fault) {
    case FtpFault::None:
      return Status::Ok();
    case FtpFault::Cancelled:
      return Status::Error(std::move(detail), code);
    case FtpFault::Limit:
      return Status::IOError(std::move(detail), code);
    default:
      return Status::Remote(std::move(detail), code);
  }
}

Status ftpLocalFailure(QString detail) {
  return Status::IOError(std::move(detail), kFtpFaultCodeBase + int(FtpFault::Access));
}

FtpFault ftpFault(const Status& st) {
  if (st.ok()) return FtpFault::None;
  const int fault = st.code() - kFtpFaultCodeBase;
  return fault > int(FtpFault::None) && fault <= int(FtpFault::Limit) ? FtpFault(fault) : FtpFault::Access;
}

Status FtpClient::perform(FtpFault onAccess, int* curlCode) {
  CURL* c = handle(curl_);
  const CURLcode rc = curl_easy_perform(c);
  if (curlCode) *curlCode = int(rc);
  if (count_) {
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
    if (up > 0 || down > 0) count_(qint64(up), qint64(down));
  }
  if (rc == CURLE_OK) return Status::Ok();
  // The error buffer may still hold a note from an earlier step that did not fail.
  QString detail = QString::fromUtf8(curl_easy_strerror(rc));
  if (errbuf_[0]) detail += QStringLiteral(": ") + QString::fromUtf8(errbuf_).trimmed();
  FtpFault fault = onAccess;
  switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK:
      fault = (cancel_ && cancel_->load()) ? FtpFault::Cancelled : onAccess;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      fault = FtpFault::Login;
      break;
    case CURLE_REMOTE_ACCESS_DENIED:  // CWD refused
      fault = FtpFault::ChangeDir;
      break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: {
      // Before the session signed on (no entry directory known yet) the
      // server was never reached or never answered: a failed login.
      char* entry = nullptr;
      curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry);
      fault = entry ? onAccess : FtpFault::Login;
      break;
    }
    default:
      break;
  }
  return ftpFailure(fault, detail);
}

Status FtpClient::list(const QString& remoteDir, QStringList* names) {
  if (!curl_) return ftpFailure(FtpFault::Session, QStringLiteral("curl_easy_init"));
  reset();
  CURL* c = handle(curl_);
  const QByteArray u = url(remoteDir);
  QByteArray text;
  Sink sink;
  sink.text = &text;
  ProgressCtx pc{cancel_, nullptr, false};
  curl_easy_setopt(c, CURLOPT_URL, u.constData());
  curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &pc);
  Status st = perform(FtpFault::Access);
  if (!st.ok()) return st;
  names->clear();
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    QString n = fromCp950(line);
    const int slash = n.lastIndexOf(QLatin1Char('/'));  // some servers list "dir/name"
    if (slash >= 0) n = n.mid(slash + 1);
    if (!n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..")) names->append(n);
  }
  return st;
}

Status FtpClient::download(const QString& remoteDir, const QString& name, const QString& localPath) {
  if (!curl_) return ftpFailure(FtpFault::Session, QStringLiteral("curl_easy_init"));
  const QString part = partialName(localPath);
  // Always a new file of the service's own, never one already there: a file
  // left under the partial name (or placed there, executable or a link) is
  // removed, and the new one is created exclusively with plain permissions.
  QFile::remove(part);
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther))
    return ftpLocalFailure(QStringLiteral("cannot write ") + part);
  const QByteArray folder = QFile::encodeName(QFileInfo(part).absolutePath());
  if (account_.minFreeBytes > 0) {
    // Already under the floor: nothing is fetched.
    const qint64 avail = freeBytes(folder);
    if (avail >= 0 && avail < account_.minFreeBytes) {
      file.close();
      QFile::remove(part);
      return ftpFailure(FtpFault::Limit, diskFloorText(account_.minFreeBytes));
    }
  }
  reset();
  CURL* c = handle(curl_);
  const QByteArray u = url(remoteDir, name);
  Sink sink;
  sink.file = &file;
  sink.maxBytes = qMax<qint64>(0, account_.maxDownloadBytes);
  sink.minFree = qMax<qint64>(0, account_.minFreeBytes);
  sink.folder = folder;
  ProgressCtx pc{cancel_, &progress_, false};
  curl_easy_setopt(c, CURLOPT_URL, u.constData());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &pc);
  // A size the server announces is refused before anything is written.
  if (sink.maxBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.maxBytes));
  int rc = CURLE_OK;
  Status st = perform(FtpFault::Access, &rc);
  if (!sink.limit.isEmpty()) {
    st = ftpFailure(FtpFault::Limit, sink.limit);
  } else if (rc == CURLE_FILESIZE_EXCEEDED) {
    st = ftpFailure(FtpFault::Limit, downloadTooLargeText(sink.maxBytes));
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    // The server had answered, then nothing came for the stall time (one that
    // never greeted stays a failed login).
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    if (reply > 0)
      st = ftpFailure(FtpFault::Limit, stalledText(int(account_.stallSeconds > 0 ? account_.stallSeconds : 60)));
  }
  if (st.ok()) {
    // libcurl already fails a transfer shorter than the size the server
    // announced; this also catches a local write that came up short.
    curl_off_t expected = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (sink.failed || (expected >= 0 && expected != sink.written))
      st = ftpLocalFailure(QStringLiteral("incomplete transfer (%1 of %2 bytes)").arg(sink.written).arg(expected));
  }
  if (st.ok() && !file.flush()) st = ftpLocalFailure(file.errorString());
  file.close();
  if (st.ok()) {
    QFile::remove(localPath);
    if (!QFile::rename(part, localPath)) st = ftpLocalFailure(QStringLiteral("cannot rename to ") + localPath);
  }
  if (!st.ok()) QFile::remove(part);
  return st;
}

QString uploadPartName(const QString& remoteName) { return QStringLiteral("~") + remoteName + QStringLiteral(".part"); }

Status FtpClient::upload(const QString& localPath, const QString& remoteDir, const QString& remoteName) {
  if (!curl_) return ftpFailure(FtpFault::Session, QStringLiteral("curl_easy_init"));
  // The name also goes into FTP commands of its own (RNFR/RNTO).
  if (remoteName.isEmpty() || remoteName.contains(QLatin1Char('\r')) || remoteName.contains(QLatin1Char('\n')) ||
      remoteName.contains(QLatin1Char('/')))
    return Status::InvalidInput(QStringLiteral("not a file name: ") + remoteName,
                                kFtpFaultCodeBase + int(FtpFault::Access));
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly)) return ftpLocalFailure(QStringLiteral("cannot read ") + localPath);
  const qint64 size = file.size();
  reset();
  CURL* c = handle(curl_);
  // Sent under a temporary name and renamed on the server once whole, so a
  // cut-off upload never leaves a short file under the real name. The old
  // file is deleted first where the server would refuse to rename over it
  // (a failed delete is ignored).
  const QString part = uploadPartName(remoteName);
  const QByteArray u = url(remoteDir, part);
  const QByteArray dele = "*DELE " + toCp950(remoteName), rnfr = "RNFR " + toCp950(part),
                   rnto = "RNTO " + toCp950(remoteName);
  curl_slist* post = nullptr;
  post = curl_slist_append(post, dele.constData());
  post = curl_slist_append(post, rnfr.constData());
  post = curl_slist_append(post, rnto.constData());
  struct ListGuard {
    curl_slist* l;
    ~ListGuard() { curl_slist_free_all(l); }
  } guard{post};
  curl_easy_setopt(c, CURLOPT_POSTQUOTE, post);
  ProgressCtx pc{cancel_, &progress_, true};
  curl_easy_setopt(c, CURLOPT_URL, u.constData());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &onRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &file);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &pc);
  Status st = perform(FtpFault::Access);
  if (st.ok()) {
    curl_off_t sent = -1;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent != size)
      st = ftpFailure(FtpFault::Access, QStringLiteral("incomplete transfer (%1 of %2 bytes)").arg(sent).arg(size));
  }
  return st;
}

}  // namespace qz::hq
