#include "hq/softwareupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "core/logs.h"
#include "hq/clock.h"
#include "hq/ftp.h"
#include "hq/ftpworker.h"
#include "hq/programstage.h"
#include "hq/signature.h"
#include "hq/updateprogram.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "remote/filemsgs.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz::hq {

namespace {

const QString kAccess = QStringLiteral("無法存取檔案");

// What the worker did, replayed in order on the loop.
struct Event {
  enum Kind { Log, Installed, Held, Twin, Error } kind;
  QString name;  // file name
  QString text;
  StagedProgram program;  // Installed
};

struct Job {
  bool ok = false;
  QStringList left;  // UpdNextDay list names not put in place
  QString files;
  QString message;
  QList<Event> events;
};

// What the worker needs of the loop's state, copied before it starts.
struct RunInput {
  UpdateServer server;
  StagePlan plan;
  PathMapper paths;
  QString programDirWin;
  QString stamp;          // the suffix of a replaced program's kept copy
  QSet<QString> applied;  // upper-cased names already run or put in place
  QString custApp;
  QString updNextDay;
  std::function<QStringList()> backup;
};

// One update on the FTP worker: one connection, the stage, and the events
// the loop replays afterwards.
class UpdateRun {
 public:
  UpdateRun(RunInput in, const std::atomic<bool>& cancel)
      : in_(std::move(in)), client_(in_.server.account, &cancel), stage_(in_.plan) {}

  Job run() {
    noteListedFiles();
    if (!openListing() || !prepareStage()) return j_;
    collectNames();
    if (!applyUpdNextDay()) return j_;
    runCustomerInstallers();
    return j_;
  }

 private:
  void log(const QString& t) { j_.events.push_back({Event::Log, QString(), t, {}}); }
  void failWith(const QString& t) {
    j_.message = t;
    log(t);
  }
  // The databases are copied once, before the first program goes in place.
  void backupFirst() {
    if (backedUp_ || !in_.backup) return;
    backedUp_ = true;
    for (const QString& line : in_.backup()) log(line);
  }
  void installed(const QString& name, const StagedProgram& program) {
    j_.files += name + QLatin1Char(',');
    j_.events.push_back({Event::Installed, name, QString(), program});
    in_.applied.insert(name.toUpper());
  }

  // A list of program files stays pending until each is in place: one held
  // back or not fetched is tried again at the next start.
  void noteListedFiles() {
    if (const QString u = in_.updNextDay.trimmed();
        !u.isEmpty() && !u.startsWith(QLatin1String("UPD"), Qt::CaseInsensitive))
      for (const QString& part : u.split(QLatin1Char('/')))
        if (PathMapper::isPlainName(part.trimmed())) j_.left << part.trimmed();
  }

  // Logs in and lists the update directory; false ends the run.
  bool openListing() {
    cwd_ = in_.server.dir;
    Status st = client_.list(cwd_, &listing_);
    if (ftpFault(st) == FtpFault::ChangeDir) {
      // The run goes on in the server's starting directory.
      failWith(QStringLiteral("無法CD到下載目錄:") + cwd_);
      cwd_.clear();
      st = client_.list(cwd_, &listing_);
    }
    if (!st.ok()) {
      failWith(ftpFault(st) == FtpFault::Session ? QStringLiteral("無法開啟連線") : QStringLiteral("無法登入FTP"));
      return false;
    }
    return true;
  }

  bool prepareStage() {
    if (const Status ready = stage_.prepare(); !ready) {
      failWith(kAccess);
      j_.events.push_back({Event::Error, QString(), ready.message(), {}});
      return false;
    }
    return true;
  }

  void collectNames() {
    for (const QString& n : listing_)
      if (PathMapper::isPlainName(n)) plain_ << n;
    twins_ = caseTwins(plain_);
  }

  // The server's own spelling of a name (UpdNextDay arrives upper-cased).
  QString remoteName(const QString& name) const {
    if (!PathMapper::isPlainName(name)) return QString();
    for (const QString& n : plain_)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
    return name;
  }

  // Two names that differ only in case: neither is fetched, both are told.
  bool twinned(const QString& name) {
    if (!twins_.contains(name.toUpper())) return false;
    for (const QString& n : plain_)
      if (n.compare(name, Qt::CaseInsensitive) == 0) j_.events.push_back({Event::Twin, n, QString(), {}});
    return true;
  }

  // In the program folder, through the path mapper.
  QString target(const QString& name) const {
    QString out;
    return in_.paths.toLocalIn(in_.programDirWin, name, &out) ? out : QString();
  }

  // Fetches and checks name for target; an empty target fetches nothing.
  StageFetch fetch(const QString& name, const QString& to) {
    return to.isEmpty() ? StageFetch() : stage_.fetch(client_, cwd_, name, plain_);
  }

  // Fetches, checks and puts in place an installer; false ends the run.
  bool installer(const QString& name) {
    if (twinned(name)) return true;
    const QString to = name.isEmpty() ? QString() : target(name);
    const StageFetch f = fetch(name, to);
    if (f.kind == StageFetch::Failed) {
      failWith(f.limited ? f.why : kAccess);
      return false;
    }
    if (f.kind == StageFetch::Held) {
      j_.events.push_back({Event::Held, name, f.why, {}});
      return true;
    }
    backupFirst();
    const Result<StagedProgram> in = stage_.install(f.staged, name, to, true, f.timestamp);
    if (!in) {
      j_.events.push_back({Event::Held, name, in.message(), {}});
      return true;
    }
    installed(name, *in);
    return true;
  }

  // UpdNextDay: one installer, or a "/"-separated list of program files.
  // False ends the run.
  bool applyUpdNextDay() {
    const QString upd = in_.updNextDay.trimmed();
    if (upd.isEmpty()) return true;
    if (upd.startsWith(QLatin1String("UPD"), Qt::CaseInsensitive)) return installer(remoteName(upd));
    for (const QString& part : upd.split(QLatin1Char('/')))
      if (!replaceProgramFile(part.trimmed())) return false;
    return true;
  }

  // One listed program file in place of the installed one, the old one kept
  // beside it; false ends the run.
  bool replaceProgramFile(const QString& part) {
    if (part.isEmpty()) return true;
    const QString name = remoteName(part);
    if (name.isEmpty()) return true;  // never a path
    if (twinned(name)) return true;
    const QString current = target(name);
    const StageFetch f = fetch(name, current);
    if (f.kind == StageFetch::Failed) {
      failWith(f.limited ? f.why : kAccess);
      return true;
    }
    if (f.kind == StageFetch::Held) {
      j_.events.push_back({Event::Held, name, f.why, {}});
      return true;
    }
    backupFirst();
    const QString currentName = QFileInfo(current).fileName();
    const int dot = currentName.lastIndexOf(QLatin1Char('.'));
    const QString old = QFileInfo(current).path() + QLatin1Char('/') + (dot > 0 ? currentName.left(dot) : currentName) +
                        QLatin1Char('_') + in_.stamp + QStringLiteral(".exe");
    if (!QFileInfo(current).isFile() || !QFile::rename(current, old)) {
      stage_.discard(f.staged);
      j_.events.push_back({Event::Error, name, QStringLiteral("無法更名:") + currentName, {}});
      return false;
    }
    const Result<StagedProgram> in = stage_.install(f.staged, name, current, false, f.timestamp);
    if (!in) {
      QFile::rename(old, current);  // the installed program stays in place
      j_.events.push_back({Event::Error, name, QStringLiteral("無法更新:") + currentName, {}});
      return false;
    }
    QFile::setPermissions(current, QFile::permissions(old));
    // The kept old version is a copy to go back to by hand, not a
    // program a terminal could start again (RENAME, EXECFL).
    QFile::setPermissions(
        old, QFile::permissions(old) & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser));
    installed(name, *in);
    j_.left.removeOne(part);
    return true;
  }

  // Every "UPD<customer code>*.exe" not run before.
  void runCustomerInstallers() {
    if (in_.custApp.isEmpty()) {
      j_.ok = true;
      return;
    }
    const QString pattern = QStringLiteral("UPD") + in_.custApp + QStringLiteral("*.exe");
    QStringList matching;
    for (const QString& n : plain_)
      if (WildcardMatch(pattern, n)) matching << n;
    if (matching.isEmpty()) {
      j_.message = QStringLiteral("沒有下載檔案..");
      j_.ok = true;
      return;
    }
    for (const QString& n : matching) {
      if (in_.applied.contains(n.toUpper())) continue;
      if (twins_.contains(n.toUpper())) {
        j_.events.push_back({Event::Twin, n, QString(), {}});
        continue;
      }
      if (!installer(n)) return;
    }
    j_.ok = true;
  }

  RunInput in_;
  FtpClient client_;
  const ProgramStage stage_;
  Job j_;
  bool backedUp_ = false;
  QString cwd_;
  QStringList listing_;
  QStringList plain_;
  QSet<QString> twins_;
};

// The worker's events told on the loop: logs, marks and installer runs.
class EventReplay {
 public:
  using Runner = std::function<Status(const QString& runCopy, const QString& workDir)>;
  EventReplay(SettingsStore& settings, Logs& logs, const Runner& runInstaller)
      : settings_(settings), logs_(logs), runInstaller_(runInstaller), records_(settings) {}

  void replay(const Event& e) {
    switch (e.kind) {
      case Event::Log:
        logs_.WriteLog(e.text);
        break;
      case Event::Installed:
        installed(e);
        break;
      case Event::Held:
        tell(QStringLiteral("更新程式簽章未通過, 不執行: ") + e.name + QStringLiteral(" (") + e.text +
             QLatin1Char(')'));
        break;
      case Event::Twin:
        // A name can be met both in UpdNextDay and in the listing.
        if (twinsTold_.contains(e.name)) break;
        twinsTold_.insert(e.name);
        tell(QStringLiteral("更新程式名稱只有大小寫不同, 皆不下載: ") + e.name);
        break;
      case Event::Error:
        logs_.WriteErrLog(QStringLiteral("Dunmora_UPD"), 5, e.text);
        break;
    }
  }

 private:
  void tell(const QString& text) {
    logs_.WriteLog(text);
    logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), text);
  }

  void installed(const Event& e) {
    records_.recordInstalled(e.program);
    if (!e.program.runCopy.isEmpty()) {
      const Status ran = runInstaller_ ? runInstaller_(e.program.runCopy, QFileInfo(e.program.installed).path())
                                       : Status::Error(QStringLiteral("沒有執行程序"));
      if (!ran) {
        tell(QStringLiteral("更新程式無法執行: ") + e.name + QStringLiteral(" (") + ran.message() + QLatin1Char(')'));
        return;  // not marked: it did not run
      }
    }
    records_.recordStamp(e.name, e.program.timestamp);
    settings_.set(QStringLiteral("Kesmar"), QStringLiteral("AutoEXEUpdate"), e.name, QStringLiteral("Y"));
    logs_.WriteLog(QStringLiteral("自動更新:") + e.name);
    logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), QStringLiteral("自動更新:") + e.name);
  }

  SettingsStore& settings_;
  Logs& logs_;
  const Runner& runInstaller_;
  UpdateRecords records_;
  QSet<QString> twinsTold_;
};

}  // namespace

UpdateServer UpdateServer::read(const SettingsStore& settings) {
  const QString app = QStringLiteral("QZSendKYR"), sec = QStringLiteral("UPDATE");
  auto get = [&](const char* key, const char* def) {
    const QString v = settings.get(app, sec, QString::fromLatin1(key)).trimmed();
    return v.isEmpty() ? QString::fromLatin1(def) : v;
  };
  UpdateServer s;
  s.account.host = get("Host", "");
  const long long port = ValInt(get("Port", "21"));
  s.account.port = (port > 0 && port < 65536) ? int(port) : 21;
  s.account.user = get("User", "depot");
  s.account.password = get("Password", "depot");
  s.account.passive = IsYes(get("Passive", "N"));
  applyFtpLimits(settings, &s.account);
  s.dir = get("Dir", "update");
  return s;
}

SoftwareUpdate::SoftwareUpdate(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs,
                               const Clock& clock)
    : worker_(worker), settings_(settings), paths_(paths), logs_(logs), clock_(clock) {
  runInstaller = [](const QString& runCopy, const QString& workDir) {
    return startStagedProgram(runCopy, workDir, {QStringLiteral("/SILENT")});
  };
}

void SoftwareUpdate::Dunmora_UPD(const QString& custApp, const QString& updNextDay,
                                 std::function<void(const Outcome&)> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (!updNextDay.isEmpty())
    logs_.WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("Dunmora_UPD自動下載:") + updNextDay);
  RunInput in;
  in.server = UpdateServer::read(settings_);
  in.plan = UpdateRecords(settings_).plan(paths_);
  in.paths = paths_;
  in.programDirWin = paths_.programDirWin();
  in.stamp = clock_.now().toString(QStringLiteral("yyMMddhhmmss"));
  for (const SettingsStore::Entry& e : settings_.entries(QStringLiteral("Kesmar")))
    if (e.section.compare(QLatin1String("AutoEXEUpdate"), Qt::CaseInsensitive) == 0 && IsYes(e.value))
      in.applied.insert(e.key.toUpper());
  in.custApp = custApp;
  in.updNextDay = updNextDay;
  in.backup = backupBeforeInstall;

  worker_.submit<Job>([in](const std::atomic<bool>& cancel) mutable { return UpdateRun(std::move(in), cancel).run(); },
                      [this, done](const Job& j) {
                        EventReplay replay(settings_, logs_, runInstaller);
                        for (const Event& e : j.events) replay.replay(e);
                        Outcome o;
                        o.ok = j.ok;
                        o.fileList = j.files;
                        o.message = j.message;
                        o.updNextDayLeft = j.left.join(QLatin1Char('/'));
                        if (done) done(o);
                      });
}

}  // namespace qz::hq
