#include "hq/ftp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <memory>

#include "core/logs.h"
#include "hq/ftpworker.h"
#include "hq/signature.h"
#include "hq/updateprogram.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "remote/filemsgs.h"
#include "util/text.h"

namespace qz::hq {

namespace {

const QString kNoFiles = QStringLiteral("沒有下載檔案..");
const QString kAccess = QStringLiteral("無法存取檔案");

QString faultText(const FtpStatus& st, const QString& cdText, const QString& dir) {
  switch (st.fault) {
    case FtpFault::None:
      return QString();
    case FtpFault::Session:
      return QStringLiteral("無法開啟連線");
    case FtpFault::Login:
      return QStringLiteral("無法登入FTP");
    case FtpFault::ChangeDir:
      return cdText + dir;
    case FtpFault::Access:
    case FtpFault::Cancelled:
      return kAccess;
  }
  return kAccess;
}

// Lists dir on the server and keeps the plain names matching pattern (never a
// path from the server). False, with r's error filled, when the listing failed.
bool listMatching(FtpClient& client, const QString& dir, const QString& pattern, QStringList* matching, FtpResult* r,
                  QStringList* all = nullptr) {
  QStringList names;
  const FtpStatus st = client.list(dir, &names);
  if (all) *all = names;
  if (!st.ok()) {
    r->error = faultText(st, QStringLiteral("無法CD到下載目錄:"), dir);
    r->detail = st.detail;
    return false;
  }
  for (const QString& n : names)
    if (WildcardMatch(pattern, n) && PathMapper::isPlainName(n)) *matching << n;
  return true;
}

QString joinLocal(const QString& dir, const QString& name) {
  return dir + QLatin1Char('/') + PathMapper::matchEntry(dir, name);
}

}  // namespace

bool fetchSignature(FtpClient& client, const QString& dir, const QString& name, const QStringList& listing,
                    const QString& target) {
  const QString local = signatureFileFor(target);
  QFile::remove(local);  // an old one never speaks for a new file
  const QString wanted = signatureFileFor(name);
  for (const QString& n : listing)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0 && PathMapper::isPlainName(n))
      return client.download(dir, n, local).ok();
  return false;
}

QString FtpResult::nameList() const {
  QString s;
  for (const QString& n : names) s += n + QLatin1Char(',');
  return s;
}

Ftp::Ftp(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs, const Clock& clock,
         QString programName)
    : worker_(worker),
      settings_(settings),
      paths_(paths),
      logs_(logs),
      clock_(clock),
      programName_(std::move(programName)) {
  runUpdate = [this](const QString& path) {
    const Status st = startProgram(path);
    if (!st) logs_.WriteLog(QStringLiteral("更新程式無法執行: ") + path + QStringLiteral(" (") + st.message() + QLatin1Char(')'));
  };
}

FtpAccount Ftp::account(const QString& host, const QString& user, const QString& password) const {
  FtpAccount a;
  a.host = host.trimmed();
  a.user = user;
  a.password = password;
  const QString ftp = QStringLiteral("FTP"), app = QStringLiteral("QZSendKYR");
  const long long port = ValInt(settings_.get(app, ftp, QStringLiteral("FtpPort")));
  a.port = (port > 0 && port < 65536) ? int(port) : 21;
  a.passive = IsYes(settings_.get(QStringLiteral("QZ3"), app, QStringLiteral("chkPassiveMode")));
  a.tls = IsYes(settings_.get(app, ftp, QStringLiteral("FtpTLS")));
  a.tlsVerify = settings_.get(app, ftp, QStringLiteral("FtpTLSVerify")).trimmed().toUpper() != QLatin1String("N");
  return a;
}

FtpAccount Ftp::storedAccount() const {
  const QString ftp = QStringLiteral("FTP"), app = QStringLiteral("QZSendKYR");
  return account(settings_.get(app, ftp, QStringLiteral("FtpHostIP")).trimmed(),
                 settings_.get(app, ftp, QStringLiteral("FtpUserName")).trimmed(),
                 settings_.get(app, ftp, QStringLiteral("FtpPassword")).trimmed());
}

FtpProgress Ftp::progressFor(const QString& name) {
  if (!progress) return {};
  // Reports leave the worker at most once a second.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  FtpWorker* w = &worker_;
  return [this, w, name, timer](qint64 done, qint64 total) {
    if (timer->elapsed() < 1000 || done <= 0) return;
    timer->restart();
    w->toOwner([this, name, done, total] {
      if (progress) progress(name, done, total);
    });
  };
}

void Ftp::finish(const FtpResult& r, const QStringList& gotFiles, const FtpDone& done) {
  for (const QString& f : gotFiles) logs_.WriteLog(QStringLiteral("Got File:") + f);
  if (!r.ok || (!r.error.isEmpty() && r.error != kNoFiles))
    logs_.WriteLog(r.detail.isEmpty() ? r.error : r.error + QStringLiteral(" (") + r.detail + QLatin1Char(')'));
  if (done) done(r);
}

void Ftp::FtpPutFile(const QString& localFile, const QString& remoteName, const QString& host, const QString& user,
                     const QString& password, const QString& remoteDir, FtpDone done) {
  const FtpAccount acc = account(host, user, password);
  const QString local = paths_.local(localFile);
  FtpProgress prog = progressFor(remoteName);
  worker_.submit<FtpResult>(
      [acc, local, remoteName, remoteDir, prog](const std::atomic<bool>& cancel) {
        FtpResult r;
        if (local.isEmpty() || !QFile::exists(local)) {
          r.error = kAccess;
          return r;
        }
        FtpClient client(acc, &cancel);
        client.setProgress(prog);
        const FtpStatus st = client.upload(local, remoteDir.trimmed(), remoteName);
        r.ok = st.ok();
        r.detail = st.detail;
        r.error = faultText(st, QStringLiteral("無法CD到上傳目錄:"), remoteDir);
        if (r.ok) r.names << remoteName;
        return r;
      },
      [this, done](FtpResult r) { finish(r, {}, done); });
}

void Ftp::FtpGetFiles(const QString& localDir, const QString& pattern, const QString& host, const QString& user,
                      const QString& password, const QString& remoteDir, FtpDone done) {
  const FtpAccount acc = account(host, user, password);
  const QString localDirLocal = paths_.local(localDir);
  const QString dir = remoteDir.trimmed();
  QString pat = pattern;
  if (dir == QLatin1String("FTPDIR")) pat += QLatin1Char('*');
  const bool updates = pattern.toUpper() == QLatin1String("UPD*.EXE");
  const bool blackList = pattern.toUpper() == QLatin1String("BLC*.BIN");
  QSet<QString> applied;
  if (updates) {
    for (const SettingsStore::Entry& e : settings_.entries(QStringLiteral("Kesmar")))
      if (e.section.compare(QLatin1String("AutoEXEUpdate"), Qt::CaseInsensitive) == 0 && IsYes(e.value))
        applied.insert(e.key.toUpper());
    // One held back for its signature lately is not fetched again at once
    // (the 05:00 download runs on every tick of that minute).
    const QDateTime now = clock_.now();
    for (auto it = heldAt_.cbegin(); it != heldAt_.cend(); ++it)
      if (it.value().secsTo(now) < kHeldRetrySeconds) applied.insert(it.key());
  }
  FtpProgress prog = progressFor(pattern);
  const QString winDir = localDir;
  const UpdatePolicy policy = UpdatePolicy::read(settings_);
  worker_.submit<FtpResult>(
      [acc, localDirLocal, dir, pat, blackList, updates, applied, policy, prog](const std::atomic<bool>& cancel) {
        FtpResult r;
        FtpClient client(acc, &cancel);
        client.setProgress(prog);
        QStringList matching, listing;
        if (!listMatching(client, dir, pat, &matching, &r, &listing)) return r;
        if (matching.isEmpty()) {
          r.ok = true;
          r.error = kNoFiles;
          return r;
        }
        if (localDirLocal.isEmpty()) {
          r.error = kAccess;
          return r;
        }
        for (const QString& n : matching) {
          if (applied.contains(n.toUpper())) continue;
          const QString target = joinLocal(localDirLocal, n);
          if (blackList && QFile::exists(target)) continue;
          const FtpStatus st = client.download(dir, n, target);
          if (!st.ok()) {
            r.error = kAccess;
            r.detail = st.detail;
            return r;  // the files fetched so far stay
          }
          r.names << n;
          if (updates) {
            fetchSignature(client, dir, n, listing, target);
            const Status ok = checkProgram(target, policy);
            if (ok) r.checked << n;
            else r.held.push_back({n, ok.message()});
          }
        }
        r.ok = true;
        return r;
      },
      [this, done, updates, winDir](FtpResult r) {
        QStringList got;
        for (const QString& n : r.names) got << winDir + QLatin1Char('\\') + n;
        finish(r, got, {});
        if (updates) {
          for (int i = 0; i < r.names.size(); ++i) {
            if (!r.checked.contains(r.names[i])) continue;
            settings_.set(QStringLiteral("Kesmar"), QStringLiteral("AutoEXEUpdate"), r.names[i], QStringLiteral("Y"));
            if (runUpdate) runUpdate(paths_.local(got[i]));
          }
          for (const QString& n : r.checked) heldAt_.remove(n.toUpper());
          for (const auto& h : r.held) heldAt_.insert(h.first.toUpper(), clock_.now());
          for (const auto& h : r.held)
            logs_.WriteLog(QStringLiteral("更新程式簽章未通過, 不執行: ") + winDir + QLatin1Char('\\') + h.first +
                           QStringLiteral(" (") + h.second + QLatin1Char(')'));
        }
        if (done) done(r);
      });
}

void Ftp::FtpGetFile(const QString& localDir, const QString& pattern, const QString& remoteDir, FtpDone done) {
  const FtpAccount acc = storedAccount();
  const QString localDirLocal = paths_.local(localDir);
  const QString programDir = paths_.programDir();
  const QString ownName = programName_.toUpper() + QStringLiteral(".EXE");
  const QString kept =
      programName_ + QLatin1Char('_') + clock_.today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".EXE");
  const QString dir = remoteDir.trimmed();
  FtpProgress prog = progressFor(pattern);
  worker_.submit<FtpResult>(
      [acc, localDirLocal, dir, pattern, prog, programDir, ownName, kept](const std::atomic<bool>& cancel) {
        FtpResult r;
        FtpClient client(acc, &cancel);
        client.setProgress(prog);
        QStringList matching;
        if (!listMatching(client, dir, pattern, &matching, &r)) return r;
        if (matching.isEmpty()) {
          r.error = kNoFiles;
          return r;
        }
        if (localDirLocal.isEmpty()) {
          r.error = kAccess;
          return r;
        }
        for (const QString& n : matching) {
          if (n.toUpper() == ownName) {
            // The running program stays beside the new one under a dated name.
            const QString current = joinLocal(programDir, n);
            if (QFile::exists(current)) {
              const QString old = programDir + QLatin1Char('/') + kept;
              QFile::remove(old);
              QFile::rename(current, old);
            }
          }
          const FtpStatus st = client.download(dir, n, joinLocal(localDirLocal, n));
          if (!st.ok()) {
            r.error = kAccess;
            r.detail = st.detail;
            return r;
          }
          r.names << n;
        }
        r.ok = true;
        return r;
      },
      [this, done](FtpResult r) { finish(r, {}, done); });
}

}  // namespace qz::hq
