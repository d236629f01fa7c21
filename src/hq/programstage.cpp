/*
 * Stages downloaded programs. prepare makes the stage a real 0700 folder owned by this user and
 * clears day-old leftovers; fetch downloads a file and its .minisig under a fresh random name and
 * checks it; install takes the digest, can make a run copy in its own random folder, removes
 * execute bits and renames the file into place. Every failure in fetch and install removes the
 * staged file and its signature. UpdateRecords keeps stamps and digests in the settings store
 * under upper-cased names, and plan bundles them with the stage folder and policy.
 * privateCopyIfDigest runs only a copy whose digest matches the recorded one.
 */
#include "hq/programstage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hq/ftpclient.h"
#include "hq/signature.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "util/offloop.h"

namespace qz::hq {

namespace {

// The keys stored under these sections are upper-cased program names, so every lookup and record
// here ignores case.
const QString kApp = QStringLiteral("QZSendKYR");
const QString kStamps = QStringLiteral("UpdateStamp");
const QString kInstalled = QStringLiteral("Installed");
// prepare removes entries in the stage last modified more than this (one day) ago; younger ones
// are left alone.
constexpr qint64 kLeftoverSeconds = 24 * 3600;

// Id128 gives 32 hex digits with no braces or dashes, so two fetches of the same program never
// share a stage name.
QString uniqueName(const QString& prefix) { return prefix + QUuid::createUuid().toString(QUuid::Id128); }

// A folder for one private copy, named name inside it (installers may look
// at their own name).
Result<QString> privateCopy(const QString& from, const QString& name, const QString& stageDir) {
  // Each copy gets a folder of its own, so it can keep the program's name without meeting another
  // copy of the same name.
  const QString dir = stageDir + QLatin1Char('/') + uniqueName(QStringLiteral("run-"));
  if (!QDir().mkdir(dir) || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return Status::Error(QStringLiteral("無法建立執行副本"));
  const QString copy = dir + QLatin1Char('/') + name;
  if (!QFile::copy(from, copy) ||
      !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    // Whether the copy or the permission change failed, the whole folder goes, so no half-made
    // copy is left behind.
    QDir(dir).removeRecursively();
    return Status::Error(QStringLiteral("無法建立執行副本"));
  }
  return copy;
}

}  // namespace

QString ProgramStage::dirFor(const PathMapper& paths) { return paths.root() + QStringLiteral("/updstage"); }

Status ProgramStage::prepare() const {
  const QString dir = plan_.stageDir;
  if (dir.isEmpty()) return Status::Error(QStringLiteral("沒有暫存目錄"));
  const QByteArray enc = QFile::encodeName(dir);
  // EEXIST is accepted because the stage outlives runs; the checks below decide whether an
  // existing folder may be used.
  if (::mkdir(enc.constData(), 0700) != 0 && errno != EEXIST)
    return Status::Error(QStringLiteral("無法建立暫存目錄: ") + QString::fromLocal8Bit(std::strerror(errno)));
  // lstat does not follow links, so a symlink at the stage path fails S_ISDIR and is refused
  // instead of its target being used.
  struct stat st {};
  // A link or someone else's folder is no private place.
  if (::lstat(enc.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return Status::Error(QStringLiteral("暫存目錄不是本服務的目錄"));
  // Only permission bits are compared; a folder at 0755 is tightened to 0700, and a failed chmod
  // is an error.
  if ((st.st_mode & 0777) != 0700 && ::chmod(enc.constData(), 0700) != 0)
    return Status::Error(QStringLiteral("無法設定暫存目錄權限"));
  const QDateTime now = QDateTime::currentDateTime();
  for (const QFileInfo& e :
       QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    // Age is counted from last modification: an entry changed 23 hours ago stays, one changed 25
    // hours ago goes.
    if (e.lastModified().secsTo(now) < kLeftoverSeconds) continue;
    // A symlink to a folder is removed as a link with QFile::remove, so removeRecursively never
    // walks outside the stage.
    if (e.isDir() && !e.isSymLink()) QDir(e.filePath()).removeRecursively();
    else QFile::remove(e.filePath());
  }
  return Status::Ok();
}

QString ProgramStage::newPath() const { return plan_.stageDir + QLatin1Char('/') + uniqueName(QStringLiteral("dl-")); }

// Both removals ignore failure, so discarding a file that is already gone or has no signature does
// no harm.
void ProgramStage::discard(const QString& staged) const {
  QFile::remove(staged);
  QFile::remove(signatureFileFor(staged));
}

Result<qint64> ProgramStage::check(const QString& staged, const QString& name) const {
  // With no recorded stamp for the upper-cased name, -1 is passed.
  return checkProgram(staged, name, plan_.lastStamps.value(name.toUpper(), -1), plan_.policy);
}

StageFetch ProgramStage::fetch(FtpClient& client, const QString& dir, const QString& name,
                               const QStringList& listing) const {
  StageFetch f;
  const QString staged = newPath();
  const Status st = client.download(dir, name, staged);
  if (!st.ok()) {
    discard(staged);
    f.why = st.message();
    // kind stays Failed here; limited only tells a download limit apart from other client
    // failures.
    f.limited = ftpFault(st) == FtpFault::Limit;
    return f;
  }
  // Its result is not looked at; check runs whether or not a signature arrived.
  fetchSignature(client, dir, name, listing, staged);
  const Result<qint64> ok = check(staged, name);
  if (!ok) {
    discard(staged);
    // Held means the download worked but the check refused it; why carries the check's message.
    f.kind = StageFetch::Held;
    f.why = ok.message();
    return f;
  }
  f.kind = StageFetch::Checked;
  f.staged = staged;
  f.timestamp = *ok;
  return f;
}

Result<StagedProgram> ProgramStage::install(const QString& staged, const QString& name, const QString& target, bool run,
                                            qint64 timestamp) const {
  StagedProgram p;
  p.name = name;
  p.installed = target;
  p.timestamp = timestamp;
  // The digest is taken from the checked staged bytes before the rename; empty means the file
  // could not be read.
  p.digest = fileDigest(staged);
  if (p.digest.isEmpty()) {
    discard(staged);
    return Status::Error(QStringLiteral("無法讀取檔案"));
  }
  if (run) {
    // The run copy is made before the rename, from the same staged file the digest was taken from.
    Result<QString> copy = privateCopy(staged, name, plan_.stageDir);
    if (!copy) {
      discard(staged);
      return copy.status();
    }
    p.runCopy = *copy;
  }
  QFile::remove(signatureFileFor(staged));
  // Not executable in place: what runs is the private copy, so the file a
  // terminal can reach (RENAME, then EXECFL) never runs again later.
  QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  // One rename on the same filesystem: the program folder never holds a
  // half-written or unchecked file under the program's name.
  if (target.isEmpty() ||
      std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
    // errno is read at once, before discard and removeRecursively can change it.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    discard(staged);
    // The run copy's whole folder goes too, so no copy outlives a failed install.
    if (!p.runCopy.isEmpty()) QDir(QFileInfo(p.runCopy).path()).removeRecursively();
    return Status::Error(QStringLiteral("無法移入程式目錄: ") + why);
  }
  // This runs after the rename and overwrites the installed file, while the digest and run copy
  // already hold the checked bytes.
  if (!plan_.swapHook.isEmpty()) {
    // Test hook: someone rewrites the installed file between check and run.
    QFile hook(plan_.swapHook), f(target);
    if (hook.open(QIODevice::ReadOnly) && f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(hook.readAll());
  }
  return p;
}

// Example: ["a.exe", "A.EXE", "b.exe"] gives {"A.EXE"}; a name seen three times is still reported
// once.
QSet<QString> caseTwins(const QStringList& names) {
  QSet<QString> seen, twins;
  for (const QString& n : names) {
    const QString up = n.toUpper();
    if (seen.contains(up)) twins.insert(up);
    seen.insert(up);
  }
  return twins;
}

Result<QString> privateCopyIfDigest(const QString& path, const QString& expectedDigest, const QString& stageDir) {
  // An empty digest means nothing was recorded as installed under that name.
  if (expectedDigest.isEmpty()) return Status::Error(QStringLiteral("不是本服務驗證後安裝的程式"));
  // Only the stage folder is filled in, since prepare and privateCopy read nothing else; prepare
  // also clears day-old leftovers.
  const ProgramStage stage(StagePlan{stageDir, {}, {}, {}});
  if (const Status st = stage.prepare(); !st) return st;
  Result<QString> copy = privateCopy(path, QFileInfo(path).fileName(), stageDir);
  if (!copy) return copy;
  // The copy is what runs, so the copy is what is compared.
  if (fileDigest(*copy) != expectedDigest) {
    QDir(QFileInfo(*copy).path()).removeRecursively();
    return Status::Error(QStringLiteral("內容與本服務安裝的不符"));
  }
  return copy;
}

bool fetchSignature(FtpClient& client, const QString& dir, const QString& name, const QStringList& listing,
                    const QString& target) {
  const QString local = signatureFileFor(target);
  QFile::remove(local);  // an old one never speaks for a new file
  // The wanted name is matched without case, so "SETUP.EXE.MINISIG" in the listing serves
  // "setup.exe"; the first match that isPlainName accepts decides the result.
  const QString wanted = signatureFileFor(name);
  for (const QString& n : listing)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0 && PathMapper::isPlainName(n))
      return client.download(dir, n, local).ok();
  return false;
}

QHash<QString, qint64> UpdateRecords::lastStamps() const {
  QHash<QString, qint64> out;
  // Sections are compared without case and values trimmed; a value that is not an integer is
  // dropped.
  for (const SettingsStore::Entry& e : settings_.entries(kApp))
    if (e.section.compare(kStamps, Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const qint64 v = e.value.trimmed().toLongLong(&ok);
      if (ok) out.insert(e.key.toUpper(), v);
    }
  return out;
}

void UpdateRecords::recordStamp(const QString& name, qint64 timestamp) {
  QZ_ASSERT_LOOP_THREAD();
  // A negative timestamp (-1, none known) is not written, so the earlier stamp stays.
  if (timestamp >= 0) settings_.set(kApp, kStamps, name.toUpper(), QString::number(timestamp));
}

void UpdateRecords::recordInstalled(const StagedProgram& p) {
  QZ_ASSERT_LOOP_THREAD();
  settings_.set(kApp, kInstalled, p.name.toUpper(), p.digest);
}

QString UpdateRecords::installedDigest(const QString& name) const {
  // Empty when none is recorded, which privateCopyIfDigest refuses.
  return settings_.get(kApp, kInstalled, name.toUpper()).trimmed();
}

void UpdateRecords::forgetInstalled(const QString& name) {
  QZ_ASSERT_LOOP_THREAD();
  settings_.remove(kApp, kInstalled, name.toUpper());
}

StagePlan UpdateRecords::plan(const PathMapper& paths) const {
  QZ_ASSERT_LOOP_THREAD();
  StagePlan p;
  p.stageDir = ProgramStage::dirFor(paths);
  p.policy = UpdatePolicy::read(settings_);
  p.lastStamps = lastStamps();
  // Read each time a plan is made; when unset it is empty and install writes nothing over the
  // file.
  p.swapHook = qEnvironmentVariable("QZ_TEST_UPDATE_SWAP");
  return p;
}

Status startStagedProgram(const QString& runCopy, const QString& workDir, const QStringList& args) {
  QZ_ASSERT_LOOP_THREAD();
  if (runCopy.isEmpty() || !QFileInfo(runCopy).isFile()) return Status::Error(QStringLiteral("找不到檔案"));
  // startDetached does not wait, so the program's exit status and output are never seen here.
  if (!QProcess::startDetached(runCopy, args, workDir)) return Status::Error(QStringLiteral("無法執行"));
  return Status::Ok();
}

}  // namespace qz::hq
