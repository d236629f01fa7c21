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
  if (!updNextDay.isEmpty())
    logs_.WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("Dunmora_UPD自動下載:") + updNextDay);
  const UpdateServer server = UpdateServer::read(settings_);
  const StagePlan plan = UpdateRecords(settings_).plan(paths_);
  const PathMapper paths = paths_;
  const QString programDirWin = paths_.programDirWin();
  const QString stamp = clock_.now().toString(QStringLiteral("yyMMddhhmmss"));
  QSet<QString> applied;
  for (const SettingsStore::Entry& e : settings_.entries(QStringLiteral("Kesmar")))
    if (e.section.compare(QLatin1String("AutoEXEUpdate"), Qt::CaseInsensitive) == 0 && IsYes(e.value))
      applied.insert(e.key.toUpper());

  worker_.submit<Job>(
      [server, plan, paths, programDirWin, stamp, applied, custApp, updNextDay,
       backup = backupBeforeInstall](const std::atomic<bool>& cancel) mutable {
        Job j;
        // A list of program files stays pending until each is in place: one
        // held back or not fetched is tried again at the next start.
        if (const QString u = updNextDay.trimmed();
            !u.isEmpty() && !u.startsWith(QLatin1String("UPD"), Qt::CaseInsensitive))
          for (const QString& part : u.split(QLatin1Char('/')))
            if (PathMapper::isPlainName(part.trimmed())) j.left << part.trimmed();
        auto log = [&j](const QString& t) { j.events.push_back({Event::Log, QString(), t, {}}); };
        auto failWith = [&](const QString& t) {
          j.message = t;
          log(t);
        };
        // The databases are copied once, before the first program goes in place.
        bool backedUp = false;
        auto backupFirst = [&] {
          if (backedUp || !backup) return;
          backedUp = true;
          for (const QString& line : backup()) log(line);
        };
        FtpClient client(server.account, &cancel);
        QStringList listing;
        QString cwd = server.dir;
        FtpStatus st = client.list(cwd, &listing);
        if (st.fault == FtpFault::ChangeDir) {
          // The run goes on in the server's starting directory.
          failWith(QStringLiteral("無法CD到下載目錄:") + cwd);
          cwd.clear();
          st = client.list(cwd, &listing);
        }
        if (!st.ok()) {
          failWith(st.fault == FtpFault::Session ? QStringLiteral("無法開啟連線") : QStringLiteral("無法登入FTP"));
          return j;
        }
        const ProgramStage stage(plan);
        if (const Status ready = stage.prepare(); !ready) {
          failWith(kAccess);
          j.events.push_back({Event::Error, QString(), ready.message(), {}});
          return j;
        }
        QStringList plain;
        for (const QString& n : listing)
          if (PathMapper::isPlainName(n)) plain << n;
        const QSet<QString> twins = caseTwins(plain);
        // The server's own spelling of a name (UpdNextDay arrives upper-cased).
        auto remoteName = [&plain](const QString& name) {
          if (!PathMapper::isPlainName(name)) return QString();
          for (const QString& n : plain)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
          return name;
        };
        // Two names that differ only in case: neither is fetched, both are told.
        auto twinned = [&](const QString& name) {
          if (!twins.contains(name.toUpper())) return false;
          for (const QString& n : plain)
            if (n.compare(name, Qt::CaseInsensitive) == 0) j.events.push_back({Event::Twin, n, QString(), {}});
          return true;
        };
        // In the program folder, through the path mapper.
        auto target = [&](const QString& name) {
          QString out;
          return paths.toLocalIn(programDirWin, name, &out) ? out : QString();
        };
        // Fetches, checks and puts in place an installer; false ends the run.
        auto installer = [&](const QString& name) {
          if (twinned(name)) return true;
          const QString to = name.isEmpty() ? QString() : target(name);
          const StageFetch f = to.isEmpty() ? StageFetch() : stage.fetch(client, cwd, name, plain);
          if (f.kind == StageFetch::Failed) {
            failWith(f.limited ? f.why : kAccess);
            return false;
          }
          if (f.kind == StageFetch::Held) {
            j.events.push_back({Event::Held, name, f.why, {}});
            return true;
          }
          backupFirst();
          const Result<StagedProgram> in = stage.install(f.staged, name, to, true, f.timestamp);
          if (!in) {
            j.events.push_back({Event::Held, name, in.message(), {}});
            return true;
          }
          j.files += name + QLatin1Char(',');
          j.events.push_back({Event::Installed, name, QString(), *in});
          applied.insert(name.toUpper());
          return true;
        };

        const QString upd = updNextDay.trimmed();
        if (!upd.isEmpty()) {
          if (upd.startsWith(QLatin1String("UPD"), Qt::CaseInsensitive)) {
            if (!installer(remoteName(upd))) return j;
          } else {
            for (const QString& part : upd.split(QLatin1Char('/'))) {
              if (part.trimmed().isEmpty()) continue;
              const QString name = remoteName(part.trimmed());
              if (name.isEmpty()) continue;  // never a path
              if (twinned(name)) continue;
              const QString installed = name.isEmpty() ? QString() : target(name);
              const StageFetch f = installed.isEmpty() ? StageFetch() : stage.fetch(client, cwd, name, plain);
              if (f.kind == StageFetch::Failed) {
                failWith(f.limited ? f.why : kAccess);
                continue;
              }
              if (f.kind == StageFetch::Held) {
                j.events.push_back({Event::Held, name, f.why, {}});
                continue;
              }
              backupFirst();
              const QString installedName = QFileInfo(installed).fileName();
              const int dot = installedName.lastIndexOf(QLatin1Char('.'));
              const QString old = QFileInfo(installed).path() + QLatin1Char('/') +
                                  (dot > 0 ? installedName.left(dot) : installedName) + QLatin1Char('_') + stamp +
                                  QStringLiteral(".exe");
              if (!QFileInfo(installed).isFile() || !QFile::rename(installed, old)) {
                stage.discard(f.staged);
                j.events.push_back({Event::Error, name, QStringLiteral("無法更名:") + installedName, {}});
                return j;
              }
              const Result<StagedProgram> in = stage.install(f.staged, name, installed, false, f.timestamp);
              if (!in) {
                QFile::rename(old, installed);  // the installed program stays in place
                j.events.push_back({Event::Error, name, QStringLiteral("無法更新:") + installedName, {}});
                return j;
              }
              QFile::setPermissions(installed, QFile::permissions(old));
              // The kept old version is a copy to go back to by hand, not a
              // program a terminal could start again (RENAME, EXECFL).
              QFile::setPermissions(old, QFile::permissions(old) &
                                             ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser));
              j.files += name + QLatin1Char(',');
              j.events.push_back({Event::Installed, name, QString(), *in});
              applied.insert(name.toUpper());
              j.left.removeOne(part.trimmed());
            }
          }
        }

        if (custApp.isEmpty()) {
          j.ok = true;
          return j;
        }
        const QString pattern = QStringLiteral("UPD") + custApp + QStringLiteral("*.exe");
        QStringList matching;
        for (const QString& n : plain)
          if (WildcardMatch(pattern, n)) matching << n;
        if (matching.isEmpty()) {
          j.message = QStringLiteral("沒有下載檔案..");
          j.ok = true;
          return j;
        }
        for (const QString& n : matching) {
          if (applied.contains(n.toUpper())) continue;
          if (twins.contains(n.toUpper())) {
            j.events.push_back({Event::Twin, n, QString(), {}});
            continue;
          }
          if (!installer(n)) return j;
        }
        j.ok = true;
        return j;
      },
      [this, done](Job j) {
        UpdateRecords records(settings_);
        QSet<QString> twinsTold;  // a name can be met both in UpdNextDay and in the listing
        for (const Event& e : j.events) {
          switch (e.kind) {
            case Event::Log:
              logs_.WriteLog(e.text);
              break;
            case Event::Installed: {
              records.recordInstalled(e.program);
              if (!e.program.runCopy.isEmpty()) {
                const Status ran = runInstaller ? runInstaller(e.program.runCopy, QFileInfo(e.program.installed).path())
                                                : Status::Error(QStringLiteral("沒有執行程序"));
                if (!ran) {
                  const QString text = QStringLiteral("更新程式無法執行: ") + e.name + QStringLiteral(" (") +
                                       ran.message() + QLatin1Char(')');
                  logs_.WriteLog(text);
                  logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), text);
                  break;  // not marked: it did not run
                }
              }
              records.recordStamp(e.name, e.program.timestamp);
              settings_.set(QStringLiteral("Kesmar"), QStringLiteral("AutoEXEUpdate"), e.name, QStringLiteral("Y"));
              logs_.WriteLog(QStringLiteral("自動更新:") + e.name);
              logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), QStringLiteral("自動更新:") + e.name);
              break;
            }
            case Event::Held: {
              const QString text = QStringLiteral("更新程式簽章未通過, 不執行: ") + e.name + QStringLiteral(" (") +
                                   e.text + QLatin1Char(')');
              logs_.WriteLog(text);
              logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), text);
              break;
            }
            case Event::Twin: {
              if (twinsTold.contains(e.name)) break;
              twinsTold.insert(e.name);
              const QString text = QStringLiteral("更新程式名稱只有大小寫不同, 皆不下載: ") + e.name;
              logs_.WriteLog(text);
              logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), text);
              break;
            }
            case Event::Error:
              logs_.WriteErrLog(QStringLiteral("Dunmora_UPD"), 5, e.text);
              break;
          }
        }
        Outcome o;
        o.ok = j.ok;
        o.fileList = j.files;
        o.message = j.message;
        o.updNextDayLeft = j.left.join(QLatin1Char('/'));
        if (done) done(o);
      });
}

}  // namespace qz::hq
