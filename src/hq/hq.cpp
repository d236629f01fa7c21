/*
 * Joins the headquarters exchange to the service. One Headquarters object, parented to the
 * service, holds the clock, FTP worker, FTP routines, message handlers, menu loaders, exchange,
 * timer cycle, software update and menu distribution. They are built in declaration order, so each
 * member can take references to those before it. registerHqSubsystem registers the terminal
 * handlers, hands the one-second tick to the cycle, and fills the start-sequence hooks with calls
 * into these members. Most settings are read through lambdas at each use instead of being copied
 * once.
 */
#include "hq/hq.h"

#include <QDate>
#include <QFileInfo>
#include <QObject>
#include <memory>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/datacontext.h"
#include "core/starthooks.h"
#include "data/startvalues.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "hq/clock.h"
#include "hq/exchange.h"
#include "hq/menudist.h"
#include "hq/menuloaders.h"
#include "hq/timerecho.h"
#include "platform/restart.h"
#include "util/globals.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/text.h"
#include "remote/datafile.h"
#include "remote/protectedfiles.h"
#include "hq/ftp.h"
#include "hq/ftpmsgs.h"
#include "hq/ftpworker.h"
#include "hq/link.h"
#include "orders/podownload.h"
#include "hq/softwareupdate.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"

namespace qz {

namespace {

// Waits for headquarters: the link's first answer, and each query's answer.
constexpr int kHqAnswerWaitMs = 5000;

// The headquarters account and folders as the settings store holds them now
// (an edit is used by the next tick or exchange).
QString ftpSetting(const DataContext& ctx, const char* key) {
  // The key is given in Latin-1, and the value is trimmed.
  return ctx.settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QString::fromLatin1(key)).trimmed();
}
constexpr int kHqTimeOutMs = 20000;

// The protected file (a Windows path) an FTPGET body would download onto;
// empty when none. The body is "x,localDir,name[,...]" (name may hold
// wildcards); an empty localDir means one of the default folders, so each is
// checked.
QString ftpGetProtectedTarget(DataContext& ctx, const QString& body) {
  // The same split FTPGET uses: the command word is dropped, then the body is split on commas.
  const QStringList p = body.mid(6).trimmed().split(QLatin1Char(','));
  if (p.size() < 3) return QString();
  const QString name = p[2];
  QStringList dirs;
  // All three default folders are checked, not only the one FTPGET would pick, so a protected file
  // in any of them refuses the request.
  if (p[1].isEmpty())
    dirs << QStringLiteral("\\\\") + ctx.startValues.dbHost + QStringLiteral("\\DO35\\DAT")
         << QStringLiteral("C:\\DO35\\DAT") << ctx.paths.programDirWin();
  else dirs << p[1];
  for (const QString& dir : std::as_const(dirs)) {
    const QString local = ctx.paths.local(dir);
    // A folder with no local mapping cannot be written, so it is skipped.
    if (local.isEmpty()) continue;
    if (const QString hit = protectedMatch(ctx, local, name); !hit.isEmpty())
      return dir.endsWith(QLatin1Char('\\')) ? dir + QFileInfo(hit).fileName()
                                             : dir + QLatin1Char('\\') + QFileInfo(hit).fileName();
  }
  return QString();
}

// Everything the exchange keeps for the run, owned by the service.
class Headquarters : public QObject {
 public:
  // The service is the QObject parent, so Qt deletes this object with the service. The lambdas
  // hold references to the service and ctx, and ctx outlives the service.
  Headquarters(Service& service, DataContext& ctx)
      : QObject(&service),
        ctx_(ctx),
        worker(this),
        ftp(worker, ctx.settings, ctx.paths, ctx.logs, clock, Service::programName()),
        messages(
            ftp, ctx.settings, ctx.paths, ctx.logs, [&service] { return service.settings.apid; },
            [&ctx] { return ctx.startValues.dbHost; }),
        loaders(
            ctx.storeDb, ctx.logs,
            [&ctx](const QString& prog, const QString& action, const QString& text) {
              WriteAPLog(ctx, prog, action, text);
            },
            Service::programName(), QString()),
        exchange(ftp, ctx.storeDb, ctx.logs, ctx.paths, clock, loaders, environment(service, ctx),
                 Service::programName(), this),
        cycle(clock, ctx.logs, ctx.storeDb, ctx.paths, ftp, exchange, cycleHooks(service, ctx), this),
        update(worker, ctx.settings, ctx.paths, ctx.logs, clock),
        menus(
            ctx.storeDb, ctx.logs, ctx.paths,
            [&service] {
              hq::MenuDistValues v;
              v.apid = service.settings.apid;
              v.loadKPType = service.settings.loadKPType;
              v.debug = service.settings.debug;
              return v;
            },
            [&ctx](const QString& id) {
              QString v;
              getParamValue(ctx, id, v);
              return v;
            }) {
    // The value functions are set after construction, so the cycle and the exchange read settings
    // afresh at each tick or run.
    cycle.values = [&service, &ctx] { return cycleValuesNow(service, ctx); };
    exchange.values = [this, &service, &ctx] { return exchangeValuesNow(service, ctx); };
    reportTo(service, ctx.metrics);
  }
  // What a tick of the cycle works with, read afresh each time.
  static hq::CycleValues cycleValuesNow(Service& service, DataContext& ctx) {
    const StartValues& sv = ctx.startValues;
    const ServiceSettings& st = service.settings;
    hq::CycleValues v;
    // Reads a PARAM key and uses the default when it is blank. For example, a missing RMTPort
    // gives "1777".
    auto ini = [&service](const char* key, const char* def) {
      const QString x = service.readIni(QStringLiteral("PARAM"), QString::fromLatin1(key)).trimmed();
      return x.isEmpty() ? QString::fromLatin1(def) : x;
    };
    v.sendDataTime = st.sendDataTime;
    v.echoCycle = st.echoCycle;
    v.shutDownTime = st.shutDownTime;
    v.dateSep = ctx.globals.dateSep;
    v.noUpdDownload = st.chkNoUpdDownload;
    v.rmtKey = ini("RMTKEY", "");
    v.rmtPort = ini("RMTPort", "1777");
    v.hostPort = ini("HOSTPORTNO", "3504");
    v.ftpTimeY = ini("FTPTimeY", "");
    v.monitorHost = ini("MonitorHost", "");
    v.custApp = sv.custApp;
    v.storeId = sv.storeId;
    v.octopusPayCode = sv.octopusPayCode;
    v.tkHost = sv.tkHost;
    v.tkPort = sv.tkPort;
    v.orioleHost = sv.orioleHost;
    v.oriolePort = sv.oriolePort;
    v.checkInHost = st.checkInHost;
    v.checkInPort = int(ValInt(st.checkInPort));
    // The account is read afresh from the settings store on every tick.
    auto ftp = [&ctx](const char* key) { return ftpSetting(ctx, key); };
    v.ftpHost = ftp("FtpHostIP");
    v.ftpUser = ftp("FtpUserName");
    v.ftpPassword = ftp("FtpPassword");
    v.sendDir = ftp("SendDir");
    v.getDir = ftp("GetDir");
    v.uploadDir = st.uploadDir;
    v.startBusy = sv.busyDownloading;
    return v;
  }
  // What an exchange run works with; the loaders follow the customer code.
  hq::ExchangeValues exchangeValuesNow(Service& service, DataContext& ctx) {
    const StartValues& sv = ctx.startValues;
    hq::ExchangeValues v;
    v.uploadDir = service.settings.uploadDir;
    v.poDir = ctx.settings.get(QStringLiteral("QZ3"), QStringLiteral("KYR0601"), QStringLiteral("textSendDir"));
    auto ftp = [&ctx](const char* key) { return ftpSetting(ctx, key); };
    v.ftpHost = ftp("FtpHostIP");
    v.ftpUser = ftp("FtpUserName");
    v.ftpPassword = ftp("FtpPassword");
    v.sendDir = ftp("SendDir");
    v.getDir = ftp("GetDir");
    v.storeId = sv.storeId;
    v.vipPointRate = sv.vipPointRate;
    // This is why this function is a member: each run also updates the loaders' customer code.
    loaders.setCustApp(sv.custApp);
    return v;
  }
  // Transfer bytes and run outcomes to the metrics, progress to the window.
  void reportTo(Service& service, Metrics& metricsRef) {
    // A pointer is stored because ctx.metrics, like ctx, outlives the service.
    Metrics* metrics = &metricsRef;
    ftp.countBytes = [metrics](qint64 sent, qint64 received) {
      // Zero counts are skipped. Each direction adds to the same counter under its own label.
      if (sent > 0)
        metrics->add(QStringLiteral("qz_ftp_bytes_total"), {{QStringLiteral("direction"), QStringLiteral("sent")}},
                     double(sent));
      if (received > 0)
        metrics->add(QStringLiteral("qz_ftp_bytes_total"), {{QStringLiteral("direction"), QStringLiteral("received")}},
                     double(received));
    };
    exchange.runEnded = [metrics](const hq::Exchange::RunOutcome& o) {
      metrics->setOutcome(QStringLiteral("exchange"), Metrics::Outcome{o.endedAt, o.failure});
    };
    ftp.progress = [&service](const QString& name, qint64 done, qint64 total) {
      QString text = name + QStringLiteral(": ") + QString::number(done);
      // With a known total the status reads "A.DAT: 512/2048 bytes"; with zero or less it reads
      // "A.DAT: 512 bytes".
      if (total > 0) text += QLatin1Char('/') + QString::number(total);
      service.ui().status(text + QStringLiteral(" bytes"));
    };
  }
  static hq::ExchangeEnv environment(Service& service, DataContext& ctx) {
    hq::ExchangeEnv env;
    env.param = [&ctx](const QString& id) {
      QString v;
      getParamValue(ctx, id, v);
      return v;
    };
    env.setParam = [&ctx](const QString& id, const QString& value) { return SetParamValue(ctx, id, value); };
    env.appLog = [&ctx](const QString& prog, const QString& action, const QString& text) {
      WriteAPLog(ctx, prog, action, text);
    };
    env.loadStoreMenu = [&ctx](const QString& path) { return LoadStoreMenu(ctx, path); };
    env.loadText = [&ctx](const QString& path, const QString& table, qint64& lines, qint64& errors) {
      return LoadText2DB(ctx, path, table, ctx.storeDb, lines, errors);
    };
    env.status = [&service](const QString& text) { service.ui().status(text); };
    env.setBusinessDate = [&ctx](const QString& date) {
      ctx.startValues.opDate = date;
      // Keeps the date as given, yyyy/MM/dd, plus a copy without slashes, yyyyMMdd.
      ctx.startValues.opDateText = QString(date).remove(QLatin1Char('/'));
    };
    return env;
  }
  static hq::CycleHooks cycleHooks(Service& service, DataContext& ctx) {
    hq::CycleHooks hooks;
    hooks.param = [&ctx](const QString& id) {
      QString v;
      getParamValue(ctx, id, v);
      return v;
    };
    hooks.appLog = [&ctx](const QString& prog, const QString& action, const QString& text) {
      WriteAPLog(ctx, prog, action, text);
    };
    hooks.shutdown = [&service, &ctx] {
      // Switched on only in the settings store, which no terminal message
      // writes; what runs is fixed (systemctl poweroff).
      const QString cat = QStringLiteral("自動關機");
      auto both = [&ctx, cat](const QString& text) {
        ctx.logs.WriteFGLog(cat, text);
        ctx.logs.WriteLog(text);
      };
      // Any value IsYes rejects, including an empty one, only logs that shutdown is off; the
      // service keeps running.
      if (!IsYes(
              ctx.settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("SHUTDOWN"), QStringLiteral("PowerOff")))) {
        both(QStringLiteral("自動關機未啟用([QZSendKYR\\SHUTDOWN] PowerOff=Y), 服務繼續執行"));
        return;
      }
      const QString command = shutdownProgram() + QStringLiteral(" poweroff");
      both(QStringLiteral("自動關機: ") + command);
      // The callback receives the command's exit code. A non-zero code only logs, while zero ends
      // the program unless it has already ended.
      ShutdownWindowsAsync(&service, [&service, both, command](long code) {
        if (code != 0) {
          both(QStringLiteral("自動關機失敗: ") + command + QStringLiteral(" 結束碼 ") + QString::number(code) +
               QStringLiteral(", 服務繼續執行"));
          return;
        }
        both(QStringLiteral("自動關機成功: ") + command);
        // "自動關機" itself was logged when the time came.
        if (service.state() != Service::State::Ended) service.endProgram(true, QStringLiteral("程式結束"), 0);
      });
    };
    hooks.restart = [&service, &ctx] {
      // Writes the restart entry with the program's .exe path and a 60-second wait, then schedules
      // a helper with the same delay.
      ctx.settings.set(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("ProgName"),
                       ctx.paths.programDirWin() + QLatin1Char('\\') + Service::programName() + QStringLiteral(".exe"));
      ctx.settings.set(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("WaitSeconds"),
                       QStringLiteral("60"));
      // If the helper cannot be scheduled, the error is only logged and the program still ends.
      if (const Status helper = scheduleRestart(60, ctx.paths.root(), ctx.paths.programDir()); !helper)
        ctx.logs.WriteErrLog(QStringLiteral("fmDIRIre_TimerEcho_Timer"), 5, helper.message());
      // Exits with kRestartExitStatus when the service manager restarts the program, otherwise
      // with 0.
      service.endProgram(true, QStringLiteral("程式結束(05:30)"), restartByServiceManager() ? kRestartExitStatus : 0);
    };
    return hooks;
  }
  DataContext& ctx_;
  hq::SystemClock clock;
  hq::FtpWorker worker;
  hq::Ftp ftp;
  hq::FtpMessages messages;
  hq::MenuLoaders loaders;
  hq::Exchange exchange;
  hq::TimerEcho cycle;
  hq::SoftwareUpdate update;
  hq::MenuDistribution menus;
};

// The headquarters messages of the terminals.
void registerHqMessages(Dispatcher& d, Headquarters* h, DataContext& ctx) {
  d.registerHandler(QStringLiteral("FTPGET"), [h, &ctx](Session& s, const Request& r) {
    // A download that would land on a protected file is logged and refused before MsgFTPGet runs.
    if (const QString hit = ftpGetProtectedTarget(ctx, r.body); !hit.isEmpty()) {
      ctx.logs.WriteLog(QStringLiteral("FTPGET ") + protectedRefusal(hit));
      return Status::Error(protectedRefusal(hit));
    }
    return h->messages.MsgFTPGet(s, r);
  });
  d.registerHandler(QStringLiteral("FTPPUT"), [h, &ctx](Session& s, const Request& r) {
    // The live database is read only through SQLite (a copy: --backup).
    const QStringList p = r.body.mid(6).trimmed().split(QLatin1Char(','));
    if (p.size() >= 3) {
      const QString win = AddTrailingChar(p[0], QLatin1Char('\\')) + p[2];
      // The mapped local path of folder plus name is compared with the open database files.
      if (isOpenDatabaseFile(ctx, ctx.paths.local(win))) {
        const QString why = QStringLiteral("資料庫檔案使用中, 不可上傳:") + win;
        ctx.logs.WriteLog(QStringLiteral("FTPPUT ") + why);
        return Status::Error(why);
      }
    }
    return h->messages.MsgFTPPut(s, r);
  });
  // Set before the menu handlers are registered, so DDMENU and DLMENU see the protected-file check
  // from their first message.
  h->menus.refuseTarget = [&ctx](const QString& local) { return protectedReason(ctx, local); };
  d.registerHandler(QStringLiteral("DDMENU"), [h](Session& s, const Request& r) { return h->menus.MsgDDMENU(s, r); });
  d.registerHandler(QStringLiteral("DLMENU"),
                    [h](Session& s, const Request& r) { return h->menus.MsgDownLoadMenu(s, r); });
}

// 23.x: the headquarters request link to the FTP host, then DownloadPO on it.
void downloadAdvanceOrders(Headquarters* h, Service& service, DataContext& ctx, const QString& host,
                           const QString& date, const QString& shipTerm, const QString& storeId,
                           std::function<void()> done) {
  QString password =
      ctx.settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("HQLINK"), QStringLiteral("Password")).trimmed();
  // An empty HQLINK password setting falls back to a built-in value.
  if (password.isEmpty()) password = QStringLiteral("4729");
  const long long port = ValInt(service.readIni(QStringLiteral("PARAM"), QStringLiteral("HOSTPORTNO")));
  // The date quote of SQL sent to headquarters follows its database kind.
  auto quote = std::make_shared<QString>(QStringLiteral("'"));
  // Parented to h, and deleted through deleteLater once DownloadPO finishes.
  auto* link = new hq::HeadquartersLink(
      ctx.logs, [quote](const QString&, const QString& q) { *quote = q; }, password, h);
  // A port that is missing, unparsable or outside 1..65535 becomes 3504. For example, 70000 gives
  // 3504.
  link->connectTo(host, quint16(port > 0 && port < 65536 ? port : 3504), kHqAnswerWaitMs,
                  [&ctx, link, quote, date, shipTerm, storeId, done](bool) {
                    PoDownloadEnv env;
                    env.store = &ctx.storeDb;
                    env.logs = &ctx.logs;
                    env.appLog = [&ctx](const QString& action, const QString& text) {
                      WriteAPLog(ctx, Service::programName(), action, text);
                    };
                    env.select = [link](const QString& sql, std::function<void(const HqRows&)> got) {
                      // Each query goes through the link with the "KYR " prefix, code "00" and a
                      // 20-second timeout. The link's rows are copied into HqRows.
                      link->SelectData(QStringLiteral("KYR "), sql, false, QStringLiteral("00"), kHqTimeOutMs,
                                       [got](const hq::HeadquartersLink::Rows& r) {
                                         HqRows x;
                                         x.answered = r.answered;
                                         x.ok = r.ok;
                                         x.rows = r.rows;
                                         got(x);
                                       });
                    };
                    env.hqDateQuote = *quote;
                    env.serverNow = ctx.dialect.serverNow;
                    env.dateQuote = ctx.dialect.dateQuote;
                    // The date must be yyyy/MM/dd; any other form yields an invalid QDate.
                    DownloadPO(env, QDate::fromString(date, QStringLiteral("yyyy/MM/dd")), shipTerm, storeId,
                               [link, done] {
                                 link->close();
                                 link->deleteLater();
                                 done();
                               });
                  });
}

}  // namespace

void registerHqSubsystem(Service& service, DataContext& ctx, StartHooks& hooks) {
  auto* h = new Headquarters(service, ctx);
  Dispatcher& d = service.dispatcher();
  registerHqMessages(d, h, ctx);
  // The service's one-second timer drives the cycle; a tick still running
  // makes the next timer event a no-op, so ticks never overlap.
  service.onEchoTick = [h] { h->cycle.TimerEcho_Timer(); };
  hooks.ftpDownload = [h, &ctx](const QString& remoteDir, const QString& pattern, const QString& localDir,
                                std::function<void(bool, const QStringList&, const QString&)> done) {
    const StartValues& v = ctx.startValues;
    // Uses the account held in the start values, not the settings store, and passes through the
    // names and error of the result.
    h->ftp.FtpGetFiles(localDir, pattern, v.ftpHost, v.ftpUser, v.ftpPassword, remoteDir,
                       [done](const hq::FtpResult& r) { done(r.ok, r.names, r.error); });
  };
  hooks.downLoadData = [h](const QString& type, const QString& dir, const QString& workDir,
                           std::function<void(int)> done) { h->exchange.DownLoadData(type, dir, workDir, done); };
  hooks.downloadList = [h] { return h->exchange.downloadList(); };
  hooks.addDownloadRow = [h](const QString& type, const QString& dir) { h->exchange.addDownloadRow(type, dir); };
  hooks.removeDownloadRow = [h](int row) { return h->exchange.removeDownloadRow(row); };
  // 23.x: the headquarters request link to the FTP host, then DownloadPO on it.
  hooks.downloadAdvanceOrders = [h, &service, &ctx](const QString& host, const QString& date, const QString& shipTerm,
                                                    const QString& storeId, std::function<void()> done) {
    downloadAdvanceOrders(h, service, ctx, host, date, shipTerm, storeId, std::move(done));
  };
  // A pointer is captured because hooks outlives the service, and updateBackup is read at each
  // update, not at registration.
  StartHooks* hk = &hooks;
  hooks.softwareUpdate = [h, hk](const QString& custApp, const QString& updNextDay,
                                 std::function<void(bool, const QString&)> done) {
    h->update.backupBeforeInstall = hk->updateBackup ? hk->updateBackup() : nullptr;
    h->update.Dunmora_UPD(custApp, updNextDay, [done](const hq::SoftwareUpdate::Outcome& o) {
      // Success means at least one file was installed; the remaining next-day flag is passed
      // through.
      done(!o.fileList.isEmpty(), o.updNextDayLeft);
    });
  };
  hooks.upLoadData = [h, &service](std::function<void()> done) {
    // Lists the upload folder's files before UpLoadData, which sends them.
    h->exchange.ListDirDDfiles(service.settings.uploadDir);
    h->exchange.UpLoadData(done);
  };
}

}  // namespace qz
