#include "hq/hq.h"

#include <QObject>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/starthooks.h"
#include "data/startvalues.h"
#include "hq/clock.h"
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
            [] { return startValues().dbHost; }) {
    ftp.progress = [&service](const QString& name, qint64 done, qint64 total) {
      QString text = name + QStringLiteral(": ") + QString::number(done);
      if (total > 0) text += QLatin1Char('/') + QString::number(total);
      service.ui().status(text + QStringLiteral(" bytes"));
    };
  }
  hq::SystemClock clock;
  hq::FtpWorker worker;
  hq::Ftp ftp;
  hq::FtpMessages messages;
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
}

}  // namespace qz
