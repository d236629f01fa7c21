#include "hq/softwareupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "core/logs.h"
#include "hq/clock.h"
#include "hq/ftp.h"
#include "hq/ftpworker.h"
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
  enum Kind { Log, Run, Used, Held, Error } kind;
  QString name;  // file name (Used, Held) or the local path (Run)
  QString text;
};

struct Job {
  bool ok = false;
  QString files;
  QString message;
  QList<Event> events;
};

QString inDir(const QString& dir, const QString& name) {
  return dir + QLatin1Char('/') + PathMapper::matchEntry(dir, name);
}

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
  s.dir = get("Dir", "update");
  return s;
}

QString SoftwareUpdate::stagingDir(const QString& programDir) { return programDir + QStringLiteral("/UpdDownload"); }

SoftwareUpdate::SoftwareUpdate(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs,
                               const Clock& clock)
    : worker_(worker), settings_(settings), paths_(paths), logs_(logs), clock_(clock) {
  runInstaller = [this](const QString& path) {
    const Status st = startProgram(path);
    if (!st) logs_.WriteLog(QStringLiteral("更新程式無法執行: ") + path + QStringLiteral(" (") + st.message() + QLatin1Char(')'));
  };
}

void SoftwareUpdate::Dunmora_UPD(const QString& custApp, const QString& updNextDay,
                                 std::function<void(const Outcome&)> done) {
  if (!updNextDay.isEmpty())
    logs_.WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("Dunmora_UPD自動下載:") + updNextDay);
  const UpdateServer server = UpdateServer::read(settings_);
  const UpdatePolicy policy = UpdatePolicy::read(settings_);
  const QString programDir = paths_.programDir();
  const QString stamp = clock_.now().toString(QStringLiteral("yyMMddhhmmss"));
  QSet<QString> applied;
  for (const SettingsStore::Entry& e : settings_.entries(QStringLiteral("Kesmar")))
    if (e.section.compare(QLatin1String("AutoEXEUpdate"), Qt::CaseInsensitive) == 0 && IsYes(e.value))
      applied.insert(e.key.toUpper());

  worker_.submit<Job>(
      [server, policy, programDir, stamp, applied, custApp, updNextDay](const std::atomic<bool>& cancel) mutable {
        Job j;
        auto log = [&j](const QString& t) { j.events.push_back({Event::Log, QString(), t}); };
        auto failWith = [&](const QString& t) {
          j.message = t;
          log(t);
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
        // The server's own spelling of a name (UpdNextDay arrives upper-cased).
        auto remoteName = [&listing](const QString& name) {
          if (!PathMapper::isPlainName(name)) return QString();
          for (const QString& n : listing)
            if (n.compare(name, Qt::CaseInsensitive) == 0 && PathMapper::isPlainName(n)) return n;
          return name;
        };
        // Downloads name to target with its signature and checks it.
        auto fetch = [&](const QString& name, const QString& target, Status* check) {
          if (name.isEmpty() || !client.download(cwd, name, target).ok()) return false;
          fetchSignature(client, cwd, name, listing, target);
          *check = checkProgram(target, policy);
          if (!*check) j.events.push_back({Event::Held, name, check->message()});
          return true;
        };
        auto installer = [&](const QString& name, const QString& target) {
          j.files += name + QLatin1Char(',');
          j.events.push_back({Event::Run, target, QString()});
          j.events.push_back({Event::Used, name, QString()});
          applied.insert(name.toUpper());
        };

        const QString upd = updNextDay.trimmed();
        if (!upd.isEmpty()) {
          if (upd.startsWith(QLatin1String("UPD"), Qt::CaseInsensitive)) {
            const QString name = remoteName(upd);
            const QString target = name.isEmpty() ? QString() : inDir(programDir, name);
            Status check;
            if (!fetch(name, target, &check)) {
              failWith(kAccess);
              return j;
            }
            if (check) installer(name, target);
          } else {
            const QString stage = SoftwareUpdate::stagingDir(programDir);
            QDir().mkpath(stage);
            for (const QString& part : upd.split(QLatin1Char('/'))) {
              const QString name = remoteName(part.trimmed());
              if (part.trimmed().isEmpty()) continue;
              // Downloaded beside, never over, the installed file.
              const QString staged = name.isEmpty() ? QString() : stage + QLatin1Char('/') + name;
              Status check;
              if (!fetch(name, staged, &check)) {
                failWith(kAccess);
                continue;
              }
              if (!check) continue;
              j.files += name + QLatin1Char(',');
              const QString installedName = PathMapper::matchEntry(programDir, name);
              const QString installed = programDir + QLatin1Char('/') + installedName;
              const int dot = installedName.lastIndexOf(QLatin1Char('.'));
              const QString old = programDir + QLatin1Char('/') + (dot > 0 ? installedName.left(dot) : installedName) +
                                  QLatin1Char('_') + stamp + QStringLiteral(".exe");
              if (!QFileInfo(installed).isFile() || !QFile::rename(installed, old)) {
                j.events.push_back({Event::Error, name, QStringLiteral("無法更名:") + installedName});
                return j;
              }
              if (!QFile::rename(staged, installed)) {
                QFile::rename(old, installed);  // the installed program stays in place
                j.events.push_back({Event::Error, name, QStringLiteral("無法更新:") + installedName});
                return j;
              }
              QFile::setPermissions(installed, QFile::permissions(old));
              QFile::remove(signatureFileFor(staged));
              j.events.push_back({Event::Used, name, QString()});
              applied.insert(name.toUpper());
            }
          }
        }

        if (custApp.isEmpty()) {
          j.ok = true;
          return j;
        }
        const QString pattern = QStringLiteral("UPD") + custApp + QStringLiteral("*.exe");
        QStringList matching;
        for (const QString& n : listing)
          if (WildcardMatch(pattern, n) && PathMapper::isPlainName(n)) matching << n;
        if (matching.isEmpty()) {
          j.message = QStringLiteral("沒有下載檔案..");
          j.ok = true;
          return j;
        }
        for (const QString& n : matching) {
          if (applied.contains(n.toUpper())) continue;
          const QString target = inDir(programDir, n);
          Status check;
          if (!fetch(n, target, &check)) {
            failWith(kAccess);
            return j;
          }
          if (check) installer(n, target);
        }
        j.ok = true;
        return j;
      },
      [this, done](Job j) {
        for (const Event& e : j.events) {
          switch (e.kind) {
            case Event::Log:
              logs_.WriteLog(e.text);
              break;
            case Event::Run:
              if (runInstaller) runInstaller(e.name);
              break;
            case Event::Used:
              settings_.set(QStringLiteral("Kesmar"), QStringLiteral("AutoEXEUpdate"), e.name, QStringLiteral("Y"));
              logs_.WriteLog(QStringLiteral("自動更新:") + e.name);
              logs_.WriteFGLog(QStringLiteral("Dunmora_UPD"), QStringLiteral("自動更新:") + e.name);
              break;
            case Event::Held: {
              const QString text = QStringLiteral("更新程式簽章未通過, 不執行: ") + e.name + QStringLiteral(" (") + e.text +
                                   QLatin1Char(')');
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
        if (done) done(o);
      });
}

}  // namespace qz::hq
