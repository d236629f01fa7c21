/*
 * Carries out the FTP transfers for the headquarters exchange: uploading one file, fetching every
 * file that matches a pattern, and fetching program files. Each transfer call builds its account
 * and local paths on the loop thread and submits a closure to the FTP worker, where an FtpClient
 * lists and transfers; the completion runs back on the owner, where finish logs fetched files and
 * failures and then calls done. Update programs go through ProgramStage (prepare, fetch, install),
 * are started and marked in the settings only after the run, and those held back or with case-twin
 * names are kept in heldAt_ so they are skipped for kHeldRetrySeconds. Account values come from
 * the QZSendKYR settings, with the port, TLS and limits checked or defaulted.
 */
#include "hq/ftp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <memory>

#include "core/logs.h"
#include "hq/ftpworker.h"
#include "hq/signature.h"
#include "hq/programstage.h"
#include "hq/updateprogram.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "remote/filemsgs.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz::hq {

namespace {

// An empty listing reports this text; finish leaves it out of the log only when the run is ok,
// which getFiles sets for an empty listing and FtpGetFile does not.
const QString kNoFiles = QStringLiteral("沒有下載檔案..");
const QString kAccess = QStringLiteral("無法存取檔案");

// Turns a client status into the text shown to the user: a change-directory fault names the folder
// after cdText, a limit fault keeps the client's own message, and a cancel reads as an access
// failure; the final return covers any fault value outside the switch.
QString faultText(const Status& st, const QString& cdText, const QString& dir) {
  switch (ftpFault(st)) {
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
    case FtpFault::Limit:
      return st.message();
  }
  return kAccess;
}

// Lists dir on the server and keeps the plain names matching pattern (never a
// path from the server). False, with r's error filled, when the listing failed.
bool listMatching(FtpClient& client, const QString& dir, const QString& pattern, QStringList* matching, FtpResult* r,
                  QStringList* all = nullptr) {
  QStringList names;
  const Status st = client.list(dir, &names);
  // all receives the listing before filtering, and is set even when the listing failed.
  if (all) *all = names;
  if (!st.ok()) {
    r->error = faultText(st, QStringLiteral("無法CD到下載目錄:"), dir);
    r->detail = st.message();
    return false;
  }
  // A name must pass both the wildcard and the plain-name check, so a server name carrying a path
  // is dropped silently rather than failing the run.
  for (const QString& n : names)
    if (WildcardMatch(pattern, n) && PathMapper::isPlainName(n)) *matching << n;
  return true;
}

// A failed download: the limit that stopped it, or the file that could not
// be fetched (with the client's detail for the log).
void downloadFailed(const Status& st, FtpResult* r) {
  // A limit shows the client's message itself; any other failure shows the access text and keeps
  // the message in detail, which finish appends in parentheses.
  if (ftpFault(st) == FtpFault::Limit) {
    r->error = st.message();
  } else {
    r->error = kAccess;
    r->detail = st.message();
  }
}

QString joinLocal(const QString& dir, const QString& name) {
  return dir + QLatin1Char('/') + PathMapper::matchEntry(dir, name);
}

// Where a listed name goes: through the path mapper, confined to the root.
QString localTarget(const PathMapper& paths, const QString& winDir, const QString& name) {
  QString out;
  // Empty when the name is not plain or the mapper refuses the folder, for example one outside the
  // root; callers skip such names.
  return PathMapper::isPlainName(name) && paths.toLocalIn(winDir, name, &out) ? out : QString();
}

// What one FtpGetFiles run needs on the worker.
struct GetFilesJob {
  FtpAccount acc;
  QString winDir;         // the local folder as given (a Windows path)
  QString localDirLocal;  // the same on Linux; empty when outside the root
  QString dir;            // the remote folder
  QString pattern;
  bool updates = false;    // update programs ("UPD*.EXE"), through the stage
  bool blackList = false;  // "BLC*.BIN": a file already there is kept
  // Filled by appliedUpdates, so it holds both names already marked as run and names held back
  // within the retry time.
  QSet<QString> applied;   // upper-cased names not to fetch again
  // Set only for update runs; other runs leave the default plan unused.
  StagePlan plan;
  // A copy, so the worker reads its own mapper and not the one held by Ftp.
  PathMapper paths;
  std::function<void(qint64, qint64)> count;
  FtpProgress progress;
};

// One update program fetched, checked and put in place at target; false
// ends the run.
bool fetchUpdate(FtpClient& client, const ProgramStage& stage, const GetFilesJob& job, const QString& n,
                 const QString& target, const QStringList& listing, FtpResult* r) {
  // Three outcomes: Failed ends the run, Held records the name with its reason and goes on, and a
  // fetched program is installed, where an install failure is also recorded as held.
  const StageFetch f = stage.fetch(client, job.dir, n, listing);
  if (f.kind == StageFetch::Failed) {
    r->error = f.limited ? f.why : kAccess;
    if (!f.limited) r->detail = f.why;
    return false;  // the files fetched so far stay
  }
  if (f.kind == StageFetch::Held) {
    r->held.push_back({n, f.why});
    return true;
  }
  const Result<StagedProgram> in = stage.install(f.staged, n, target, true, f.timestamp);
  if (in) {
    r->installed << *in;
    r->names << n;  // only what was put in place is reported as fetched
  } else {
    r->held.push_back({n, in.message()});
  }
  return true;
}

// FtpGetFiles on the worker: every matching file not fetched before.
FtpResult getFiles(const GetFilesJob& job, const std::atomic<bool>& cancel) {
  FtpResult r;
  FtpClient client(job.acc, &cancel);
  client.setProgress(job.progress);
  client.setByteCounter(job.count);
  QStringList matching, listing;
  if (!listMatching(client, job.dir, job.pattern, &matching, &r, &listing)) return r;
  // An empty listing counts as success with the no-files text, so the caller's done sees ok.
  if (matching.isEmpty()) {
    r.ok = true;
    r.error = kNoFiles;
    return r;
  }
  // Checked only after listing, so a local folder outside the root is reported only when there is
  // something to fetch.
  if (job.localDirLocal.isEmpty()) {
    r.error = kAccess;
    return r;
  }
  const ProgramStage stage(job.plan);
  if (job.updates) {
    // The stage is prepared once before any update is fetched; a failure ends the run with nothing
    // downloaded.
    if (const Status st = stage.prepare(); !st) {
      r.error = kAccess;
      r.detail = st.message();
      return r;
    }
  }
  // Two names that differ only in case would land on one local file.
  const QSet<QString> twins = job.updates ? caseTwins(matching) : QSet<QString>();
  // Twins are checked only for update runs: with UPD1.EXE and upd1.exe both listed, neither is
  // fetched and both are reported in r.twins.
  for (const QString& n : matching) {
    // applied holds upper-cased names, so the skip ignores case.
    if (job.applied.contains(n.toUpper())) continue;
    if (twins.contains(n.toUpper())) {
      r.twins << n;
      continue;
    }
    const QString target = localTarget(job.paths, job.winDir, n);
    if (target.isEmpty()) continue;  // listMatching keeps plain names only
    // For the blacklist pattern an existing local file is never replaced.
    if (job.blackList && QFile::exists(target)) continue;
    if (job.updates) {
      if (!fetchUpdate(client, stage, job, n, target, listing, &r)) return r;
      continue;
    }
    const Status st = client.download(job.dir, n, target);
    if (!st.ok()) {
      downloadFailed(st, &r);
      return r;  // the files fetched so far stay
    }
    r.names << n;
  }
  // ok is set only after every matching name was handled; an early return leaves it false.
  r.ok = true;
  return r;
}

}  // namespace

// Each name is followed by a comma, the last one included: ["A","B"] gives "A,B,", and no names
// give an empty string.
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
  // runUpdate is a member function object, so afterUpdates calls whatever is assigned to it; this
  // default starts the staged run copy silently in the install folder.
  runUpdate = [](const QString& runCopy, const QString& workDir) {
    return startStagedProgram(runCopy, workDir, {QStringLiteral("/SILENT")});
  };
}

FtpAccount ftpAccountFrom(const SettingsStore& settings, const QString& host, const QString& user,
                          const QString& password) {
  FtpAccount a;
  // Only the host is trimmed here; ftpStoredAccount trims user and password itself before calling.
  a.host = host.trimmed();
  a.user = user;
  a.password = password;
  const QString ftp = QStringLiteral("FTP"), app = QStringLiteral("QZSendKYR");
  const long long port = ValInt(settings.get(app, ftp, QStringLiteral("FtpPort")));
  // Any port outside 1..65535 falls back to 21, so 70000 or 0 becomes 21.
  a.port = (port > 0 && port < 65536) ? int(port) : 21;
  // Passive mode is read from a different settings group than the other FTP keys.
  a.passive = IsYes(settings.get(QStringLiteral("QZ3"), app, QStringLiteral("chkPassiveMode")));
  a.tls = IsYes(settings.get(app, ftp, QStringLiteral("FtpTLS")));
  // Verification stays on unless the trimmed value is N in either case; an empty value means
  // verify.
  a.tlsVerify = settings.get(app, ftp, QStringLiteral("FtpTLSVerify")).trimmed().toUpper() != QLatin1String("N");
  applyFtpLimits(settings, &a);
  return a;
}

void applyFtpLimits(const SettingsStore& settings, FtpAccount* account) {
  const FtpAccount defaults;
  // A missing or non-numeric value gives -1, which each range check below rejects so the default
  // applies.
  auto number = [&](const char* key) -> long long {
    const QString v =
        settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QString::fromLatin1(key)).trimmed();
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    return ok ? n : -1;
  };
  // Up to a petabyte and a day: larger numbers are typing errors, not limits.
  constexpr long long kMaxMb = 1LL << 30;
  const long long maxMb = number("MaxDownloadMB"), freeMb = number("MinFreeMB"), stall = number("StallSec");
  // MaxDownloadMB=100 gives 100 << 20 = 104857600 bytes; MinFreeMB accepts 0, while maximum size
  // and stall need a positive value, the stall at most 86400 seconds.
  account->maxDownloadBytes = (maxMb > 0 && maxMb <= kMaxMb) ? qint64(maxMb) << 20 : defaults.maxDownloadBytes;
  account->minFreeBytes = (freeMb >= 0 && freeMb <= kMaxMb) ? qint64(freeMb) << 20 : defaults.minFreeBytes;
  account->stallSeconds = (stall > 0 && stall <= 86400) ? int(stall) : defaults.stallSeconds;
}

FtpAccount ftpStoredAccount(const SettingsStore& settings) {
  const QString ftp = QStringLiteral("FTP"), app = QStringLiteral("QZSendKYR");
  return ftpAccountFrom(settings, settings.get(app, ftp, QStringLiteral("FtpHostIP")).trimmed(),
                        settings.get(app, ftp, QStringLiteral("FtpUserName")).trimmed(),
                        settings.get(app, ftp, QStringLiteral("FtpPassword")).trimmed());
}

FtpAccount Ftp::account(const QString& host, const QString& user, const QString& password) const {
  return ftpAccountFrom(settings_, host, user, password);
}

FtpAccount Ftp::storedAccount() const { return ftpStoredAccount(settings_); }

FtpProgress Ftp::progressFor(const QString& name) {
  // With no progress callback set, the client gets an empty FtpProgress and reports nothing.
  if (!progress) return {};
  // Reports leave the worker at most once a second.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  FtpWorker* w = &worker_;
  return [this, w, name, timer](qint64 done, qint64 total) {
    // The timer is shared by every copy of the lambda; the first report comes only after a full
    // second, so a transfer shorter than that never reports, and the final total is not always
    // sent.
    if (timer->elapsed() < 1000 || done <= 0) return;
    timer->restart();
    // Reports cross to the owner thread; progress is checked again there because it may have been
    // cleared since the transfer began.
    w->toOwner([this, name, done, total] {
      if (progress) progress(name, done, total);
    });
  };
}

void Ftp::finish(const FtpResult& r, const QStringList& gotFiles, const FtpDone& done) {
  for (const QString& f : gotFiles) logs_.WriteLog(QStringLiteral("Got File:") + f);
  // A failure is logged with its detail in parentheses when there is one.
  if (!r.ok || (!r.error.isEmpty() && r.error != kNoFiles))
    logs_.WriteLog(r.detail.isEmpty() ? r.error : r.error + QStringLiteral(" (") + r.detail + QLatin1Char(')'));
  if (done) done(r);
}

void Ftp::FtpPutFile(const QString& localFile, const QString& remoteName, const QString& host, const QString& user,
                     const QString& password, const QString& remoteDir, FtpDone done) {
  QZ_ASSERT_LOOP_THREAD();
  const FtpAccount acc = account(host, user, password);
  // An empty mapped path, for a file outside the root, is reported as an access failure on the
  // worker, as is a file that no longer exists.
  const QString local = paths_.local(localFile);
  FtpProgress prog = progressFor(remoteName);
  worker_.submit<FtpResult>(
      [count = countBytes, acc, local, remoteName, remoteDir, prog](const std::atomic<bool>& cancel) {
        FtpResult r;
        if (local.isEmpty() || !QFile::exists(local)) {
          r.error = kAccess;
          return r;
        }
        FtpClient client(acc, &cancel);
        client.setProgress(prog);
        client.setByteCounter(count);
        const Status st = client.upload(local, remoteDir.trimmed(), remoteName);
        r.ok = st.ok();
        r.detail = st.message();
        // faultText returns an empty string when the status holds no fault, so a successful upload
        // has no error text.
        r.error = faultText(st, QStringLiteral("無法CD到上傳目錄:"), remoteDir);
        if (r.ok) r.names << remoteName;
        return r;
      },
      [this, done](FtpResult r) { finish(r, {}, done); });
}

void Ftp::FtpGetFiles(const QString& localDir, const QString& pattern, const QString& host, const QString& user,
                      const QString& password, const QString& remoteDir, FtpDone done) {
  QZ_ASSERT_LOOP_THREAD();
  GetFilesJob job;
  job.acc = account(host, user, password);
  job.winDir = localDir;
  job.localDirLocal = paths_.local(localDir);
  job.dir = remoteDir.trimmed();
  job.pattern = pattern;
  // For the remote folder FTPDIR the pattern gets a trailing *, so PC*.TXT becomes PC*.TXT*.
  if (job.dir == QLatin1String("FTPDIR")) job.pattern += QLatin1Char('*');
  // Both special patterns are recognised without regard to case.
  job.updates = pattern.toUpper() == QLatin1String("UPD*.EXE");
  job.blackList = pattern.toUpper() == QLatin1String("BLC*.BIN");
  if (job.updates) {
    // The skip set and stage plan are read on the loop before submitting, since the worker does
    // not reach settings_.
    job.applied = appliedUpdates();
    job.plan = UpdateRecords(settings_).plan(paths_);
  }
  job.paths = paths_;
  job.count = countBytes;
  job.progress = progressFor(pattern);
  worker_.submit<FtpResult>([job](const std::atomic<bool>& cancel) { return getFiles(job, cancel); },
                            [this, done, updates = job.updates, winDir = job.winDir, dir = job.dir](FtpResult r) {
                              // Update runs log the installed programs and others the fetched
                              // names; finish gets no done, so afterUpdates records and starts
                              // programs before the caller's done sees the result.
                              QStringList got;
                              if (updates) {
                                for (const StagedProgram& p : r.installed) got << winDir + QLatin1Char('\\') + p.name;
                              } else {
                                for (const QString& n : r.names) got << winDir + QLatin1Char('\\') + n;
                              }
                              finish(r, got, {});
                              if (updates) afterUpdates(r, winDir, dir);
                              if (done) done(r);
                            });
}

QSet<QString> Ftp::appliedUpdates() const {
  QSet<QString> applied;
  // A name counts as applied when its AutoEXEUpdate entry in the Kesmar settings reads yes; keys
  // are upper-cased to match the comparison in getFiles.
  for (const SettingsStore::Entry& e : settings_.entries(QStringLiteral("Kesmar")))
    if (e.section.compare(QLatin1String("AutoEXEUpdate"), Qt::CaseInsensitive) == 0 && IsYes(e.value))
      applied.insert(e.key.toUpper());
  // One held back for its signature lately is not fetched again at once
  // (the 05:00 download runs on every tick of that minute).
  const QDateTime now = clock_.now();
  // heldAt_ keys are upper-cased names; each still inside kHeldRetrySeconds joins the skip set.
  for (auto it = heldAt_.cbegin(); it != heldAt_.cend(); ++it)
    if (it.value().secsTo(now) < kHeldRetrySeconds) applied.insert(it.key());
  return applied;
}

void Ftp::afterUpdates(const FtpResult& r, const QString& winDir, const QString& remoteDir) {
  UpdateRecords records(settings_);
  const QDateTime now = clock_.now();
  for (const StagedProgram& p : r.installed) {
    // The install is recorded before the start is tried, whether or not the program then runs.
    records.recordInstalled(p);
    const QString where = winDir + QLatin1Char('\\') + p.name;
    const Status ran =
        runUpdate ? runUpdate(p.runCopy, QFileInfo(p.installed).path()) : Status::Error(QStringLiteral("沒有執行程序"));
    // The hold is cleared once installed, so a program that failed to start is neither marked nor
    // held and is fetched again on the next run.
    heldAt_.remove(p.name.toUpper());
    if (!ran) {
      logs_.WriteLog(QStringLiteral("更新程式無法執行: ") + where + QStringLiteral(" (") + ran.message() +
                     QLatin1Char(')'));
      continue;
    }
    // Marked, and its signature's time kept, only once it really started.
    settings_.set(QStringLiteral("Kesmar"), QStringLiteral("AutoEXEUpdate"), p.name, QStringLiteral("Y"));
    records.recordStamp(p.name, p.timestamp);
    logs_.WriteLog(QStringLiteral("更新程式已執行: ") + where);
  }
  // A program held back never reached the program folder: the log names it
  // as the server listed it.
  const QString from =
      remoteDir.isEmpty() ? QStringLiteral("FTP根目錄/") : QStringLiteral("FTP:") + remoteDir + QLatin1Char('/');
  // Told in the log grid too: the download itself still reports OK.
  for (const auto& h : r.held) {
    // A held program gets the current time, which appliedUpdates compares against
    // kHeldRetrySeconds.
    heldAt_.insert(h.first.toUpper(), now);
    const QString text = QStringLiteral("更新程式簽章未通過, 不執行: ") + from + h.first + QStringLiteral(" (") +
                         h.second + QLatin1Char(')');
    logs_.WriteLog(text);
    logs_.WriteFGLog(QStringLiteral("更新程式"), text);
  }
  for (const QString& n : r.twins) {
    // Case twins are held the same way, so neither name is tried again until the retry time
    // passes.
    heldAt_.insert(n.toUpper(), now);
    const QString text = QStringLiteral("更新程式名稱只有大小寫不同, 皆不下載: ") + from + n;
    logs_.WriteLog(text);
    logs_.WriteFGLog(QStringLiteral("更新程式"), text);
  }
}

void Ftp::FtpGetFile(const QString& localDir, const QString& pattern, const QString& remoteDir, FtpDone done) {
  QZ_ASSERT_LOOP_THREAD();
  // Uses the stored account and no update staging, so a matching program file is simply
  // downloaded.
  const FtpAccount acc = storedAccount();
  const QString localDirLocal = paths_.local(localDir);
  const QString programDir = paths_.programDir();
  const QString ownName = programName_.toUpper() + QStringLiteral(".EXE");
  // The kept copy is named programName_, an underscore, today's date as yyyyMMdd, and .EXE, so one
  // is kept per day.
  const QString kept =
      programName_ + QLatin1Char('_') + clock_.today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".EXE");
  const QString dir = remoteDir.trimmed();
  FtpProgress prog = progressFor(pattern);
  const PathMapper paths = paths_;
  worker_.submit<FtpResult>(
      [count = countBytes, acc, localDir, localDirLocal, dir, pattern, prog, programDir, ownName, kept,
       paths](const std::atomic<bool>& cancel) {
        FtpResult r;
        FtpClient client(acc, &cancel);
        client.setProgress(prog);
        client.setByteCounter(count);
        QStringList matching;
        if (!listMatching(client, dir, pattern, &matching, &r)) return r;
        // Unlike FtpGetFiles, an empty listing leaves ok false.
        if (matching.isEmpty()) {
          r.error = kNoFiles;
          return r;
        }
        if (localDirLocal.isEmpty()) {
          r.error = kAccess;
          return r;
        }
        for (const QString& n : matching) {
          // Names compare upper-cased, so a listed qz.exe matches a program named QZ.
          if (n.toUpper() == ownName) {
            // The running program stays beside the new one under a dated name.
            const QString current = joinLocal(programDir, n);
            if (QFile::exists(current)) {
              // A copy kept earlier the same day is removed first so the rename can take its name.
              const QString old = programDir + QLatin1Char('/') + kept;
              QFile::remove(old);
              QFile::rename(current, old);
            }
          }
          const QString target = localTarget(paths, localDir, n);
          if (target.isEmpty()) continue;
          const Status st = client.download(dir, n, target);
          if (!st.ok()) {
            downloadFailed(st, &r);
            // The first failed download ends the run; files fetched before it stay.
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
