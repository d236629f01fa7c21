#include "hq/hq.h"

#include <QObject>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/starthooks.h"
#include "data/startvalues.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "hq/clock.h"
#include "hq/exchange.h"
#include "hq/menuloaders.h"
#include "remote/datafile.h"
#include "hq/ftp.h"
#include "hq/ftpmsgs.h"
#include "hq/ftpworker.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"

namespace qz {

namespace {

// Everything the exchange keeps for the run, owned by the service.
class Headquarters : public QObject {
 public:
  explicit Headquarters(Service& service)
      : QObject(&service),
        worker(this),
        ftp(worker, settingsStore(), pathMapper(), logs(), clock, Service::programName()),
        messages(
            ftp, settingsStore(), pathMapper(), logs(), [&service] { return service.settings.apid; },
            [] { return startValues().dbHost; }),
        loaders(
            storeDb(), logs(),
            [](const QString& prog, const QString& action, const QString& text) { WriteAPLog(prog, action, text); },
            Service::programName(), QString()),
        exchange(ftp, storeDb(), logs(), pathMapper(), clock, loaders, environment(service), Service::programName(),
                 this) {
    exchange.values = [this, &service] {
      const StartValues& sv = startValues();
      hq::ExchangeValues v;
      v.uploadDir = service.settings.uploadDir;
      v.poDir = settingsStore().get(QStringLiteral("QZ3"), QStringLiteral("KYR0601"), QStringLiteral("textSendDir"));
      v.ftpHost = sv.ftpHost;
      v.ftpUser = sv.ftpUser;
      v.ftpPassword = sv.ftpPassword;
      v.sendDir = sv.ftpSendDir;
      v.getDir = sv.ftpGetDir;
      v.storeId = sv.storeId;
      v.vipPointRate = sv.vipPointRate;
      loaders.setCustApp(sv.custApp);
      return v;
    };
    ftp.progress = [&service](const QString& name, qint64 done, qint64 total) {
      QString text = name + QStringLiteral(": ") + QString::number(done);
      if (total > 0) text += QLatin1Char('/') + QString::number(total);
      service.ui().status(text + QStringLiteral(" bytes"));
    };
  }
  static hq::ExchangeEnv environment(Service& service) {
    hq::ExchangeEnv env;
    env.param = [](const QString& id) {
      QString v;
      getParamValue(id, v);
      return v;
    };
    env.setParam = [](const QString& id, const QString& value) { return SetParamValue(id, value); };
    env.appLog = [](const QString& prog, const QString& action, const QString& text) { WriteAPLog(prog, action, text); };
    env.loadStoreMenu = [](const QString& path) { return LoadStoreMenu(path); };
    env.loadText = [](const QString& path, const QString& table, qint64& lines, qint64& errors) {
      return LoadText2DB(path, table, storeDb(), lines, errors);
    };
    env.status = [&service](const QString& text) { service.ui().status(text); };
    env.setBusinessDate = [](const QString& date) {
      startValues().opDate = date;
      startValues().opDateText = QString(date).remove(QLatin1Char('/'));
    };
    return env;
  }
  hq::SystemClock clock;
  hq::FtpWorker worker;
  hq::Ftp ftp;
  hq::FtpMessages messages;
  hq::MenuLoaders loaders;
  hq::Exchange exchange;
};

}  // namespace

void registerHqSubsystem(Service& service) {
  auto* h = new Headquarters(service);
  Dispatcher& d = service.dispatcher();
  d.registerHandler(QStringLiteral("FTPGET"),
                    [h](Session& s, const Request& r, QString& err) { return h->messages.MsgFTPGet(s, r, err); });
  d.registerHandler(QStringLiteral("FTPPUT"),
                    [h](Session& s, const Request& r, QString& err) { return h->messages.MsgFTPPut(s, r, err); });
  StartHooks& hooks = startHooks();
  hooks.ftpDownload = [h](const QString& remoteDir, const QString& pattern, const QString& localDir,
                          std::function<void(bool, const QStringList&, const QString&)> done) {
    const StartValues& v = startValues();
    h->ftp.FtpGetFiles(localDir, pattern, v.ftpHost, v.ftpUser, v.ftpPassword, remoteDir,
                       [done](const hq::FtpResult& r) { done(r.ok, r.names, r.error); });
  };
  hooks.downLoadData = [h](const QString& type, const QString& dir, const QString& workDir,
                           std::function<void(int)> done) { h->exchange.DownLoadData(type, dir, workDir, done); };
  hooks.downloadList = [h] { return h->exchange.downloadList(); };
  hooks.addDownloadRow = [h](const QString& type, const QString& dir) { h->exchange.addDownloadRow(type, dir); };
  hooks.upLoadData = [h, &service](std::function<void()> done) {
    h->exchange.ListDirDDfiles(service.settings.uploadDir);
    h->exchange.UpLoadData(done);
  };
}

}  // namespace qz
