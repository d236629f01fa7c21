/*
 * Handles the FTPGET and FTPPUT terminal messages. Each handler splits the body into
 * comma-separated parameters and fills in the host, account and folders from the request or from
 * the QZSendKYR/FTP settings. It then checks the local folder and file and passes the transfer to
 * Ftp. The session is held before the transfer starts, and the callback answers through answer(),
 * which sends and resumes only if the session still exists and keeps the generation captured
 * earlier. Validation failures return an error Status at once, before any connection is opened.
 * Transfer failures are answered later with code 22 for a get and 23 for a put.
 */
#include "hq/ftpmsgs.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include "core/dispatcher.h"
#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "hq/ftp.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "util/offloop.h"
#include "util/paths.h"

namespace qz::hq {

namespace {

const QString kForeignHost =
    QStringLiteral("FTP主機不是總部主機, 須由終端提供該主機的使用者與密碼(總部帳號只送往總部主機)");

// Drops the six-letter command word, trims, and splits on commas, keeping empty fields. For
// example, "FTPGET ,,a.txt" gives three parameters: "", "" and "a.txt".
QStringList params(const Request& r) { return r.body.mid(6).trimmed().split(QLatin1Char(',')); }

// Sends the late answer when the entry still serves the connection that asked.
void answer(Session& s, quint64 generation, const QString& text) {
  // A different generation means the session entry now serves another connection, so neither the
  // text nor the resume is applied.
  if (s.generation() != generation) return;
  s.send(text);
  // Releases the hold taken before the transfer, so the connection's queued messages go on.
  s.resume();
}

}  // namespace

FtpMessages::FtpMessages(Ftp& ftp, SettingsStore& settings, const PathMapper& paths, Logs& logs,
                         std::function<QString()> apid, std::function<QString()> dbHost)
    : ftp_(ftp), settings_(settings), paths_(paths), logs_(logs), apid_(std::move(apid)), dbHost_(std::move(dbHost)) {}

QString FtpMessages::stored(const QString& key) const {
  return settings_.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), key).trimmed();
}

bool FtpMessages::isHeadquarters(const QString& host) const {
  const QString hq = stored(QStringLiteral("FtpHostIP"));
  // The given host is trimmed and compared without regard to case. An empty stored FtpHostIP
  // matches no host, so with no headquarters set every host counts as foreign.
  return !hq.isEmpty() && host.trimmed().compare(hq, Qt::CaseInsensitive) == 0;
}

QString FtpMessages::maskPassword(const QString& password) {
  // Any non-empty password becomes the same four asterisks, which also hides its length. An empty
  // password stays empty.
  return password.isEmpty() ? QString() : QStringLiteral("****");
}

Status FtpMessages::MsgFTPGet(Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  const QStringList p = params(r);
  if (p.size() < 3) { return Status::Error(QStringLiteral("參數至要有三個")); }
  // The name (wildcards allowed) is a file of the local folder, never a path:
  // the folder is the second parameter, and only there does the root apply.
  if (!PathMapper::isPlainName(p[2]) || p[2].contains(QLatin1Char(':'))) {
    logs_.WriteLog(QStringLiteral("FTPGET 下載檔名不可含路徑:") + p[2]);
    return Status::Error(QStringLiteral("下載檔名不可含路徑:") + p[2]);
  }
  // The parameters by position are: 0 remote folder, 1 local folder, 2 file name, 3 host, 4 user,
  // 5 password. A password field that is present but empty still counts as given.
  const QString password = p.size() >= 6 ? p[5] : stored(QStringLiteral("FtpPassword"));
  const QString user = p.size() >= 5 ? p[4] : stored(QStringLiteral("FtpUserName"));
  QString host;
  if (p.size() >= 4) {
    host = p[3].trimmed().toUpper();
    // A host of "host" in any case is upper-cased to HOST and means the asking terminal's own
    // address.
    if (host == QLatin1String("HOST")) host = s.peerAddress();
  } else {
    host = stored(QStringLiteral("FtpHostIP"));
  }
  if (host.isEmpty()) { return Status::Error(QStringLiteral("分店未設定FTP的IP，請在分店執行分店資料傳送作業")); }
  // The stored account is the headquarters' own: it goes to no other host.
  if (p.size() < 6 && !isHeadquarters(host)) return Status::Error(kForeignHost);
  QString remoteDir = p[0];
  // An empty remote folder becomes FTPDIR only when the stored GetDir starts with "FTPDIR/".
  // Otherwise it stays empty.
  if (remoteDir.isEmpty() && stored(QStringLiteral("GetDir")).startsWith(QLatin1String("FTPDIR/"))) {
    remoteDir = QStringLiteral("FTPDIR");
    logs_.WriteLog(QStringLiteral("GetDir:") + remoteDir);
  }
  QString localDir = p[1];
  if (localDir.isEmpty()) {
    // With no local folder given, the first that exists of three is used: the DO35\DAT share on
    // the database host, then C:\DO35\DAT, then the program folder. Each is tested in its mapped
    // local form.
    const QString share = QStringLiteral("\\\\") + (dbHost_ ? dbHost_() : QString()) + QStringLiteral("\\DO35\\DAT");
    const QString dat = QStringLiteral("C:\\DO35\\DAT");
    if (DirExists(paths_.local(share))) localDir = share;
    else if (DirExists(paths_.local(dat))) localDir = dat;
    else localDir = paths_.programDirWin();
  } else {
    const QString local = paths_.local(localDir);
    // A folder that maps to no local path, or that cannot be created, refuses the request before
    // any transfer.
    if (local.isEmpty() || (!DirExists(local) && !QDir().mkpath(local))) {
      return Status::Error(QStringLiteral("無法建立下載的目錄"));
    }
  }
  const QString fileName = p[2];
  const QString localFileWin = AddTrailingChar(localDir, QLatin1Char('\\')) + fileName;
  const QString localFile = paths_.local(localFileWin);
  // An old copy is removed first, so that the existence check after a successful transfer cannot
  // be met by a stale file.
  if (FileExists(localFile) && !QFile::remove(localFile)) {
    return Status::Error(QStringLiteral("無法刪除原有的檔案"));
  }
  const quint64 gen = s.generation();
  // The QPointer detects a deleted session, and the generation detects an entry reused by another
  // connection.
  QPointer<Session> sp(&s);
  const QString apid = apid_ ? apid_() : r.sysId;
  s.hold();
  ftp_.FtpGetFiles(
      localDir, fileName, host, user, password, remoteDir,
      [this, sp, gen, r, apid, fileName, host, user, password, remoteDir, localDir,
       localFileWin](const FtpResult& res) {
        // The session is gone, so there is no one to answer and nothing to resume.
        if (!sp) return;
        QString text;
        if (!res.ok) {
          text = res.error + QLatin1Char(',') + fileName + QLatin1Char(',') + host + QLatin1Char(',') + user +
                 QLatin1Char(',') + maskPassword(password) + QStringLiteral(", GetDir=") + remoteDir;
        } else if (!FileExists(paths_.local(localFileWin))) {
          text = QStringLiteral("下載失敗");
        }
        if (!text.isEmpty()) {
          answer(*sp, gen, Dispatcher::reply(r, QStringLiteral("22"), text));
          return;
        }
        QString names = res.nameList();
        // Drops the last character of the name list before the list follows the local folder and a
        // backslash in the answer.
        names.chop(1);
        answer(*sp, gen,
               buildReply(apid, QStringLiteral("FTPGET"), QStringLiteral("00"), localDir + QLatin1Char('\\') + names));
      });
  return Status::Ok();
}

Status FtpMessages::MsgFTPPut(Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  const QStringList p = params(r);
  if (p.size() < 3) { return Status::Error(QStringLiteral("參數至要有三個")); }
  // pick(i) returns the fallback when parameter i is missing or blank. "REG" in any case gives the
  // stored headquarters value; anything else is returned untrimmed. For example, p[4]="reg" gives
  // the stored FtpUserName, while p[4]="" gives termUser.
  auto pick = [&](int i, const QString& storedKey, const QString& fallback) {
    if (p.size() <= i) return fallback;
    const QString v = p[i].trimmed();
    if (v.compare(QLatin1String("REG"), Qt::CaseInsensitive) == 0) return stored(storedKey);
    return v.isEmpty() ? fallback : p[i];
  };
  const QString termUser = settings_.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"),
                                         QStringLiteral("TermFtpUser"), QStringLiteral("depot"));
  const QString termPassword = settings_.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"),
                                             QStringLiteral("TermFtpPassword"), QStringLiteral("depot"));
  const QString password = pick(5, QStringLiteral("FtpPassword"), termPassword);
  const QString user = pick(4, QStringLiteral("FtpUserName"), termUser);
  // With no host given, the upload goes to the asking terminal's address.
  const QString host = pick(3, QStringLiteral("FtpHostIP"), s.peerAddress()).trimmed();
  auto isReg = [&](int i) {
    return p.size() > i && p[i].trimmed().compare(QLatin1String("REG"), Qt::CaseInsensitive) == 0;
  };
  // The stored account is used only when user or password says REG, so only then must the host be
  // headquarters.
  if ((isReg(4) || isReg(5)) && !isHeadquarters(host)) return Status::Error(kForeignHost);
  // Unlike FTPGET, the local folder comes first and the remote folder second.
  QString remoteDir = p[1];
  if (remoteDir.isEmpty() && stored(QStringLiteral("SendDir")).startsWith(QLatin1String("FTPDIR/")))
    remoteDir = QStringLiteral("FTPDIR");
  const QString localDir = p[0];
  const QString fileName = p[2];
  // Both the folder and the file must exist before the session is held, so these refusals answer
  // at once.
  if (!DirExists(paths_.local(localDir))) { return Status::Error(localDir + QStringLiteral("不存在")); }
  const QString localFileWin = AddTrailingChar(localDir, QLatin1Char('\\')) + fileName;
  if (!FileExists(paths_.local(localFileWin))) { return Status::Error(fileName + QStringLiteral("不存在")); }
  const quint64 gen = s.generation();
  QPointer<Session> sp(&s);
  const QString apid = apid_ ? apid_() : r.sysId;
  s.hold();
  ftp_.FtpPutFile(localFileWin, fileName, host, user, password, remoteDir,
                  [sp, gen, r, apid, fileName](const FtpResult& res) {
                    // The session is gone, so there is no one to answer.
                    if (!sp) return;
                    answer(*sp, gen,
                           res.ok ? buildReply(apid, QStringLiteral("FTPPUT"), QStringLiteral("00"), fileName)
                                  : Dispatcher::reply(r, QStringLiteral("23"), res.error));
                  });
  return Status::Ok();
}

}  // namespace qz::hq
