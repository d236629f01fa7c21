/*
 * Connects the service's state to the metrics and health listener. registerMonitoring declares the
 * message, posting-latency and FTP byte metrics, counts each reply through the dispatcher's
 * replied callback, and tracks the printers the spool reports failing. It then adds one collector
 * that samples the listener, the databases, the printers, the last exchange and the backup age
 * each time the metrics are rendered, and starts the listener when MetricsPort is set.
 * checkMetricsConfig validates the port and address and is shared with --check. HealthProbe
 * answers health requests by pinging the store database on a worker of its own, within a time
 * limit.
 */
#include "app/monitoring.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/storecontext.h"
#include "core/listener.h"
#include "core/logs.h"
#include "core/metrics.h"
#include "core/metricsserver.h"
#include "core/service.h"
#include "data/sqlworker.h"
#include "platform/print/printerstatus.h"
#include "platform/print/spool.h"
#include "util/offloop.h"

namespace qz {
namespace {

const QString kMessages = QStringLiteral("qz_messages_total");
const QString kPosting = QStringLiteral("qz_posting_seconds");
const QString kFtpBytes = QStringLiteral("qz_ftp_bytes_total");
// How long the database may take to answer the health check.
constexpr int kHealthDbMs = 3000;

// The posting messages whose time to reply is the posting latency.
bool isPosting(const QString& type) {
  // Only these three types feed the latency histogram, and only with reply code "00" (see replied
  // below).
  return type == QLatin1String("ORDERB") || type == QLatin1String("ORDERP") || type == QLatin1String("RTNODR");
}

QString stateLabel(PrinterState s) {
  switch (s) {
    case PrinterState::Unknown:
      return QStringLiteral("unknown");
    case PrinterState::Ready:
      return QStringLiteral("online");
    case PrinterState::NearEnd:
      return QStringLiteral("near_end");
    case PrinterState::PaperEnd:
      return QStringLiteral("paper_end");
    case PrinterState::CoverOpen:
      return QStringLiteral("cover_open");
    case PrinterState::Error:
      return QStringLiteral("error");
    case PrinterState::NoAnswer:
      return QStringLiteral("no_status");
    case PrinterState::Unreachable:
      return QStringLiteral("offline");
  }
  // Reached only by a value outside the enum's cases.
  return QStringLiteral("unknown");
}

// The health check: the terminals' port listens and the store database
// answers, asked on a worker connection of its own (a server that hangs
// holds only that worker; the answer is 503 after kHealthDbMs). Requests that
// come while a check runs share its outcome, and no new worker starts while
// an earlier one is still stuck.
class HealthProbe {
 public:
  HealthProbe(StoreContext& ctx, Service& service) : ctx_(ctx), service_(service) {}

  void check(const MetricsServer::HealthReply& reply) {
    // While the service is not running, or its port is not listening, the answer is given at once
    // and the database is not asked.
    if (service_.state() != Service::State::Running || !service_.listener().listening()) {
      reply(Status::Error(QStringLiteral("terminals' port %1 is not listening").arg(service_.settings.portNo)));
      return;
    }
    waiting_->append(reply);
    // Every request made during one check shares its result: three requests during one check start
    // one worker, and all three get the same status.
    if (waiting_->size() > 1) return;  // a check is running
    // A use count above one means an earlier job still holds its copy of running_, even if its
    // timer has already answered. The new requests fail at once, so a hung server never collects
    // more than one worker.
    if (running_.use_count() > 1) {
      finish(waiting_, Status::Error(QStringLiteral("database does not answer: an earlier check still waits")));
      return;
    }
    std::shared_ptr<SqlWorker> worker = ctx_.sqlRuns.start(ctx_.storeDb, kHealthDbMs);
    auto waiting = waiting_;
    // Shared between the worker's reply and the timer: whichever comes first answers, and the
    // other finds done set and returns.
    auto done = std::make_shared<bool>(false);
    // The job's captured copy keeps the use count at two until the job's function is destroyed.
    auto running = running_;  // held by the worker's job while it runs
    worker->post([waiting, done, running](SqlConn& conn) {
      (void)running;
      Status st = conn.worker->opened();
      // The ping is sent only if the connection opened; either failure becomes the reply's reason.
      if (st) st = pingConnection(conn);
      const QString why = st ? QString() : QStringLiteral("database does not answer: ") + st.message();
      // Answered through the loop, so finish and the replies run on the same thread as the timer.
      detail::postToLoop([waiting, done, why] {
        if (*done) return;
        *done = true;
        finish(waiting, why.isEmpty() ? Status::Ok() : Status::Error(why));
      });
    });
    // No further jobs are posted to this worker.
    worker->finish();
    // Fires after 3500 ms (3000 + 500), leaving the worker's own limit time to report first;
    // otherwise the worker is interrupted and the answer reads "no answer within 3 s".
    QTimer::singleShot(kHealthDbMs + 500, &service_, [worker, waiting, done] {
      if (*done) return;
      *done = true;
      worker->interrupt();
      finish(waiting,
             Status::Error(QStringLiteral("database does not answer: no answer within %1 s").arg(kHealthDbMs / 1000)));
    });
  }

 private:
  static void finish(const std::shared_ptr<QList<MetricsServer::HealthReply>>& waiting, const Status& st) {
    // Copied and cleared before the replies are called, so a reply that starts a new check() finds
    // an empty list and starts afresh instead of joining a list that is being walked.
    const QList<MetricsServer::HealthReply> replies = *waiting;
    waiting->clear();
    for (const auto& r : replies) r(st);
  }

  StoreContext& ctx_;
  Service& service_;
  // Held through a shared_ptr so the worker's and the timer's functions keep the list alive as
  // long as they need it.
  std::shared_ptr<QList<MetricsServer::HealthReply>> waiting_ = std::make_shared<QList<MetricsServer::HealthReply>>();
  // Its use count above one while a worker's job (or its wait) still runs.
  std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

// The newest copy in DIR/BACKUP, or an invalid time.
QDateTime newestBackup(const StoreContext& ctx) {
  // Newest first by modification time, not by name; only files matching QZSQL-*.db.gz count.
  const QFileInfoList files = QDir(ctx.paths.root() + QStringLiteral("/BACKUP"))
                                  .entryInfoList({QStringLiteral("QZSQL-*.db.gz")}, QDir::Files, QDir::Time);
  return files.isEmpty() ? QDateTime() : files.first().lastModified();
}

}  // namespace

QString lastExchangeText(const StoreContext& ctx) {
  const Metrics::Outcome o = ctx.metrics.outcome(QStringLiteral("exchange"));
  // Empty until an exchange has been recorded; otherwise gives the time as "yyyy-MM-dd HH:mm:ss",
  // then "ok" or "failed: " with the reason.
  if (!o.at.isValid()) return QString();
  return QStringLiteral("last exchange %1 %2")
      .arg(o.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
           o.failure.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed: ") + o.failure);
}

MetricsConfig checkMetricsConfig(const QString& portText0, const QString& addressText0, const QString& terminalPort) {
  MetricsConfig c;
  const QString portText = portText0.trimmed();
  bool portOk = false;
  const uint port = portText.toUInt(&portOk);
  // An empty port or "0" means metrics are off: on stays false and there is no error.
  if (portText.isEmpty() || (portOk && port == 0)) return c;
  // "-1" or "abc" fail toUInt, and "70000" is out of range; both are errors.
  if (!portOk || port > 65535) {
    c.error = QStringLiteral("[PARAM] MetricsPort \"%1\" is not a port number").arg(portText);
    return c;
  }
  // Compared as numbers after trimming, so MetricsPort "9100" and PORTNO " 9100 " clash.
  if (port == terminalPort.trimmed().toUInt()) {
    c.error = QStringLiteral("[PARAM] MetricsPort %1 is the terminals' port (PORTNO %2)")
                  .arg(port)
                  .arg(terminalPort.trimmed());
    return c;
  }
  c.address = addressText0.trimmed();
  // With no address given, the listener binds to loopback only.
  if (c.address.isEmpty()) c.address = QStringLiteral("127.0.0.1");
  const QHostAddress address(c.address);
  if (address.isNull()) {
    c.error = QStringLiteral("[PARAM] MetricsAddress \"%1\" is not an address").arg(c.address);
    return c;
  }
  if (address != QHostAddress(QHostAddress::AnyIPv4) && address != QHostAddress(QHostAddress::Any) &&
      address != QHostAddress(QHostAddress::AnyIPv6) && !address.isLoopback() &&
      !QNetworkInterface::allAddresses().contains(address)) {
    c.error = QStringLiteral("[PARAM] MetricsAddress %1 is no address of this host").arg(c.address);
    return c;
  }
  // on and port are set only here, after every check has passed.
  c.on = true;
  c.port = quint16(port);
  return c;
}

namespace {

void collectListener(MetricsText& out, const QPointer<Service>& sv) {
  out.family(QStringLiteral("qz_terminals_connected"), QStringLiteral("gauge"),
             QStringLiteral("Terminals connected now."));
  // The QPointer is null once the Service is gone, and then both gauges read 0.
  out.sample(QStringLiteral("qz_terminals_connected"), {}, sv ? sv->listener().connectionCount() : 0);
  out.family(QStringLiteral("qz_listening"), QStringLiteral("gauge"),
             QStringLiteral("1 while the terminals' port listens."));
  out.sample(QStringLiteral("qz_listening"), {}, sv && sv->listener().listening() ? 1 : 0);
}

void collectDatabases(MetricsText& out, StoreContext* cx) {
  out.family(QStringLiteral("qz_database_reconnects_total"), QStringLiteral("counter"),
             QStringLiteral("Times a lost database connection was opened again."));
  // One sample for each of the two databases, told apart by the database label.
  out.sample(QStringLiteral("qz_database_reconnects_total"), {{QStringLiteral("database"), QStringLiteral("store")}},
             cx->storeDb.reconnects());
  out.sample(QStringLiteral("qz_database_reconnects_total"), {{QStringLiteral("database"), QStringLiteral("menu")}},
             cx->menuDb.reconnects());
  out.family(QStringLiteral("qz_database_lost"), QStringLiteral("gauge"),
             QStringLiteral("1 while the service knows the database connection to be lost."));
  out.sample(QStringLiteral("qz_database_lost"), {{QStringLiteral("database"), QStringLiteral("store")}},
             cx->storeDb.lost() ? 1 : 0);
  out.sample(QStringLiteral("qz_database_lost"), {{QStringLiteral("database"), QStringLiteral("menu")}},
             cx->menuDb.lost() ? 1 : 0);
}

// The spool's waiting jobs and each printer's state (offline: reported
// failing by the spool and not yet recovered).
void collectPrinters(MetricsText& out, StoreContext* cx, const QSet<QString>& offline, qint64 nowMs) {
  Spool& spool = cx->print.spool();
  QStringList printers = cx->print.registry().printerNames();
  // Adds spool queues missing from the registry, so jobs waiting for an unknown printer still
  // show.
  for (const QString& q : Spool::queues(spool.dir()))
    if (!printers.contains(q)) printers << q;
  const QHash<QString, PrinterState> states = spool.printerStatus().states();
  out.family(QStringLiteral("qz_spool_jobs"), QStringLiteral("gauge"),
             QStringLiteral("Print jobs waiting in the spool, per printer."));
  QList<std::pair<QString, double>> ages;
  for (const QString& q : printers) {
    qint64 oldest = 0;
    const int n = Spool::queueDepth(spool.dir(), q, &oldest);
    out.sample(QStringLiteral("qz_spool_jobs"), {{QStringLiteral("printer"), q}}, n);
    // queueDepth reports the oldest job's time in milliseconds: a job queued 90 s ago gives 90.0,
    // a clock running behind is clamped to 0, and an empty queue gives 0.
    ages.append(std::make_pair(q, oldest > 0 ? std::max<qint64>(0, nowMs - oldest) / 1000.0 : 0.0));
  }
  out.family(QStringLiteral("qz_spool_oldest_job_age_seconds"), QStringLiteral("gauge"),
             QStringLiteral("Age of the oldest waiting print job, per printer (0 when none waits)."));
  for (const auto& [q, age] : ages)
    out.sample(QStringLiteral("qz_spool_oldest_job_age_seconds"), {{QStringLiteral("printer"), q}}, age);
  out.family(QStringLiteral("qz_printer_state"), QStringLiteral("gauge"),
             QStringLiteral("1 for each printer's current state: online, offline, near_end, paper_end, "
                            "cover_open, error, no_status or unknown."));
  for (const QString& q : printers) {
    // A printer the spool reported failing shows as offline, whatever its status says; a printer
    // with no status shows as unknown. Each printer gets one sample, valued 1 and labelled with
    // its state.
    const QString state =
        offline.contains(q) ? QStringLiteral("offline") : stateLabel(states.value(q, PrinterState::Unknown));
    out.sample(QStringLiteral("qz_printer_state"), {{QStringLiteral("printer"), q}, {QStringLiteral("state"), state}},
               1);
  }
}

void collectExchangeAndBackup(MetricsText& out, StoreContext* cx, qint64 nowMs) {
  const Metrics::Outcome ex = cx->metrics.outcome(QStringLiteral("exchange"));
  out.family(QStringLiteral("qz_last_exchange_timestamp_seconds"), QStringLiteral("gauge"),
             QStringLiteral("When the last exchange with headquarters ended (Unix time; 0: none since start)."));
  out.sample(QStringLiteral("qz_last_exchange_timestamp_seconds"), {},
             ex.at.isValid() ? ex.at.toMSecsSinceEpoch() / 1000.0 : 0);
  out.family(QStringLiteral("qz_last_exchange_success"), QStringLiteral("gauge"),
             QStringLiteral("1 when every transfer of the last exchange went through."));
  // 1 only when an exchange was recorded and it has no failure.
  out.sample(QStringLiteral("qz_last_exchange_success"), {}, ex.at.isValid() && ex.failure.isEmpty() ? 1 : 0);

  const QDateTime backup = newestBackup(*cx);
  out.family(QStringLiteral("qz_backup_age_seconds"), QStringLiteral("gauge"),
             QStringLiteral("Age of the newest store backup (-1: none)."));
  out.sample(QStringLiteral("qz_backup_age_seconds"), {},
             backup.isValid() ? std::max<qint64>(0, nowMs - backup.toMSecsSinceEpoch()) / 1000.0 : -1);
}

// The health and metrics listener, when a port is set.
void startMetricsListener(StoreContext& ctx, Service& service) {
  const MetricsConfig cfg = checkMetricsConfig(
      service.readIni(QStringLiteral("PARAM"), QStringLiteral("MetricsPort")),
      service.readIni(QStringLiteral("PARAM"), QStringLiteral("MetricsAddress")), service.settings.portNo);
  // A bad setting is logged, and the service runs on without metrics.
  if (!cfg.error.isEmpty()) {
    ctx.logs.WriteErrLog(QStringLiteral("Metrics"), 5,
                         cfg.error + QStringLiteral("; the metrics listener is not started"));
    return;
  }
  if (!cfg.on) return;
  const QHostAddress address(cfg.address);
  const quint16 port = cfg.port;
  // Held by the health callback, so the probe lives as long as the server keeps that callback.
  auto probe = std::make_shared<HealthProbe>(ctx, service);
  auto* server = new MetricsServer([probe](MetricsServer::HealthReply reply) { probe->check(reply); },
                                   [mp = &ctx.metrics] { return mp->render(); }, &service);
  if (const Status st = server->listen(address, static_cast<quint16>(port)); !st) {
    ctx.logs.WriteErrLog(QStringLiteral("Metrics"), 5, st.message());
    return;
  }
  // Logs the port the server reports, not the setting.
  ctx.logs.WriteLog(QStringLiteral("metrics listener on %1:%2").arg(address.toString()).arg(server->port()));
}

}  // namespace

void registerMonitoring(StoreContext& ctx, Service& service) {
  // Must run on the loop thread, the same one that runs the timers and the spool signals connected
  // here.
  QZ_ASSERT_LOOP_THREAD();
  Metrics& m = ctx.metrics;
  m.declareCounter(kMessages, QStringLiteral("Terminal messages answered, by message type and reply code."));
  // The buckets run from 5 ms to 10 s.
  m.declareHistogram(kPosting, QStringLiteral("Seconds from a posting (ORDERB, ORDERP, RTNODR) to its reply."),
                     {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10});
  m.declareCounter(kFtpBytes, QStringLiteral("Bytes moved with the headquarters FTP server, by direction."));
  Metrics* mp = &m;
  // Assigning replaces any replied callback set before. Every reply is counted by its type and
  // code.
  service.dispatcher().replied = [mp](const QString& type, const QString& code, double seconds) {
    mp->add(kMessages, {{QStringLiteral("type"), type}, {QStringLiteral("code"), code}});
    if (isPosting(type) && code == QLatin1String("00")) mp->observe(kPosting, seconds);
  };

  // Printers the spool reported failing (offline) until they recover.
  auto offline = std::make_shared<QSet<QString>>();
  // The spool signals are connected only when printing is ready; the collector checks the same
  // condition before it samples printers.
  if (ctx.print.ready()) {
    QObject::connect(&ctx.print.spool(), &Spool::printerFailing, &service,
                     [offline](const QString& q, const QString&) { offline->insert(q); });
    QObject::connect(&ctx.print.spool(), &Spool::printerRecovered, &service,
                     [offline](const QString& q) { offline->remove(q); });
  }

  StoreContext* cx = &ctx;
  QPointer<Service> sv(&service);
  // Runs at each render; nowMs is taken once, so all ages in one render are measured from the same
  // moment.
  m.addCollector([cx, sv, offline](MetricsText& out) {
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    collectListener(out, sv);
    collectDatabases(out, cx);
    if (cx->print.ready()) collectPrinters(out, cx, *offline, nowMs);
    collectExchangeAndBackup(out, cx, nowMs);
  });
  startMetricsListener(ctx, service);
}

}  // namespace qz
