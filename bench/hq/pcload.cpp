// pcload: what loading a headquarters price-change file costs the terminals.
//
//   pcload [--lines 3000] [--pg]
//
// A store (SQLite, or the test PostgreSQL server with --pg) run in-process
// with the service and its exchange, a pyftpdlib server on loopback holding
// today's PC file. One terminal sends ECHOSV back to back (2 ms apart): first
// with nothing else running (idle), then while the exchange fetches and loads
// the file. Reported: ECHOSV p50 / p99 / max of each phase, the load's wall
// time, and how long the same file holds the loop when loaded in one go.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/startsteps.h"
#include "app/storecontext.h"
#include "core/coremsgs.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "core/starthooks.h"
#include "data/xxtables.h"
#include "hq/hq.h"
#include "hq/menuloaders.h"
#include "platform/settingsstore.h"
#include "support/ftpserver.h"
#include "support/storedb.h"
#include "support/testsupport.h"
#include "util/cp950.h"
#include "util/ini.h"

namespace {

// One ECHOSV round trip and the moment it was sent, so samples can be sorted into phases after the
// run.
struct Sample {
  qint64 sentMs;  // since the bench started
  double ms;      // round trip
};

// Sorts its own copy. Quantile index is floor(size * q), clamped: with 100 samples p50 is index
// 50, p99 index 99, and max is the last.
void report(const char* phase, std::vector<double> v) {
  if (v.empty()) {
    printf("%-8s no samples\n", phase);
    return;
  }
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(double(v.size()) * q))]; };
  printf("%-8s n=%-6zu ECHOSV p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", phase, v.size(), at(0.5), at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Unbuffered stdout, so each result line shows at once.
  setvbuf(stdout, nullptr, _IONBF, 0);
  int lines = 3000;
  bool pg = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--lines") && i + 1 < args.size()) lines = args[++i].toInt();
    if (args[i] == QLatin1String("--pg")) pg = true;
  }

  qztest::FtpServer ftp;
  if (!ftp.ok()) {
    fprintf(stderr, "ftp server did not start\n");
    return 1;
  }
  qz::StoreContext ctx;
  qztest::TestStoreDb store(pg ? qztest::Backend::Postgres : qztest::Backend::Sqlite, &ctx);
  if (!store.ok()) {
    fprintf(stderr, "store: %s\n", qPrintable(store.error()));
    return 1;
  }
  // The store's connection text is written to the INI's PARAM/GCNT entry, after both ctx database
  // connections are closed.
  const QString gcnt = store.connectionText();
  ctx.storeDb.close();
  ctx.menuDb.close();
  qz::WriteINI(ctx.paths.local(ctx.globals.iniPath), "PARAM", "GCNT", gcnt);

  // A header plus lines rows, CRLF-ended. Item numbers start at 11 (k + 10) and the price is k, so
  // row 1 is item 11 at price 1.
  QString text = QStringLiteral(
      "TypeNo,ItemNo,ItemName,ItemType,Price1,Price2,Price3,KPtype,OpenCode,ItemCode,Remark,CtrlFlag,AvailTime\r\n");
  for (int k = 1; k <= lines; ++k)
    text += QStringLiteral("1,%1,'品項%1','P',%2,0,0,'K1','','','','',''\r\n").arg(k + 10).arg(k);
  // The name carries today's date as yyyyMMdd, the file the exchange is to fetch.
  const QString pcName =
      QStringLiteral("PC") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".TXT");
  // Uploaded CP950-encoded into hq, the folder GetDir names below; in is the SendDir.
  ftp.put(QStringLiteral("hq/") + pcName, qz::toCp950(text));
  QDir().mkpath(ftp.root() + QStringLiteral("/in"));

  QDir().mkpath(store.root() + QStringLiteral("/C/DO35/DAT"));  // the upload folder (the SQLite store makes it)
  qz::SettingsStore& st = ctx.settings;
  st.set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  st.set("QZSendKYR", "FTP", "FtpUserName", ftp.user());
  st.set("QZSendKYR", "FTP", "FtpPassword", ftp.password());
  st.set("QZSendKYR", "FTP", "FtpPort", QString::number(ftp.port()));
  st.set("QZSendKYR", "FTP", "GetDir", "hq");
  st.set("QZSendKYR", "FTP", "SendDir", "in");
  st.set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");

  qz::HeadlessUi ui{QStringLiteral("QZ_DB_PASSWORD"), true};
  ctx.setUi(&ui);
  qz::Service service(ctx);
  if (!service.InitForm()) {
    fprintf(stderr, "InitForm failed\n");
    return 1;
  }
  // 600 during start-up and the idle phase; lowered to 1 when the load phase begins, then
  // restored.
  service.settings.sendDataTime = QStringLiteral("600");
  service.settings.portNo = QString::number(qztest::freePort());
  service.settings.chkDaily = false;
  service.settings.uploadDir = "C:\\DO35\\DAT";
  // Hooks are reset before the subsystems register theirs, and again after the service stops.
  ctx.startHooks = qz::StartHooks();
  qz::registerCoreHandlers(service);
  qz::registerDataSubsystem(ctx, service);
  qz::registerHqSubsystem(service, ctx, ctx.startHooks);
  // Start finishes later: wait up to 120 s while the state is Starting, then require Running.
  service.cmdStart_Click();
  if (!qztest::spinUntil([&] { return service.state() != qz::Service::State::Starting; }, 120000) ||
      service.state() != qz::Service::State::Running) {
    fprintf(stderr, "service did not start\n");
    return 1;
  }

  fprintf(stderr, "service running on port %s\n", qPrintable(service.settings.portNo));
  // The terminal, on a thread of its own with blocking reads.
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> stop{false}, ready{false};
  std::mutex mu;
  std::vector<Sample> samples;
  const quint16 port = quint16(service.settings.portNo.toInt());
  std::thread terminal([&] {
    qztest::Client c;
    const bool connected = c.connect(port);
    const QString answer = connected ? c.request(QStringLiteral("DO35TCPCNT004729")) : QString();
    // A failed login still sets ready, so main does not wait the full 10 s; no samples are taken.
    if (answer.mid(10, 2) != QLatin1String("00")) {
      fprintf(stderr, "terminal could not log in (port %u, %s): %s\n", unsigned(port),
              connected ? "connected" : "no connection", qPrintable(answer));
      ready = true;
      return;
    }
    ready = true;
    while (!stop) {
      const qint64 sent = clock.elapsed();
      QElapsedTimer t;
      t.start();
      const QString r = c.request(QStringLiteral("DO35ECHOSV00"), 30000);
      const double ms = double(t.nsecsElapsed()) / 1e6;
      // A round trip that got no reply within 30 s is not recorded, and the loop goes on.
      if (!r.isEmpty()) {
        std::lock_guard<std::mutex> lock(mu);
        samples.push_back({sent, ms});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  qztest::spinUntil([&] { return ready.load(); }, 10000);
  // A predicate that never holds makes this wait the full 2000 ms, which is the idle phase.
  qztest::spinUntil([] { return false; }, 2000);  // idle phase
  const qint64 idleEnd = clock.elapsed();

  // Only log rows added from here on are searched, so messages from start-up cannot match.
  const qsizetype from = ctx.logs.gridRows().size();
  auto seen = [&](const QString& prefix) {
    const QList<qz::GridRow> rows = ctx.logs.gridRows();
    for (qsizetype i = from; i < rows.size(); ++i)
      if (rows[i].message.startsWith(prefix)) return true;
    return false;
  };
  service.settings.sendDataTime = QStringLiteral("1");
  qint64 loadStart = -1, loadEnd = -1;
  bool failed = false;
  // loadStart is when the first prefix first appears and loadEnd when the second does; the error
  // prefix ends the wait early. The limit is 180 s.
  qztest::spinUntil(
      [&] {
        if (loadStart < 0 && seen(QStringLiteral("總部更新檔案下載完成."))) loadStart = clock.elapsed();
        if (seen(QStringLiteral("注意! 已載入變價檔:"))) {
          loadEnd = clock.elapsed();
          return true;
        }
        failed = seen(QStringLiteral("變價檔處理錯誤"));
        return failed;
      },
      180000);
  stop = true;
  terminal.join();
  service.settings.sendDataTime = QStringLiteral("600");
  // When the load never finished, every log row goes to stderr.
  if (loadEnd < 0)
    for (const qz::GridRow& r : ctx.logs.gridRows())
      fprintf(stderr, "%s %s\n", qPrintable(r.category), qPrintable(r.message));
  if (failed || loadStart < 0 || loadEnd < 0) {
    fprintf(stderr, "the PC file was not loaded\n");
    return 1;
  }
  const qint64 loadMs = loadEnd - loadStart;
  std::vector<double> idle, during;
  // Samples sent before idleEnd count as idle, those sent between loadStart and loadEnd as
  // loading; samples sent in the gap between are dropped.
  for (const Sample& s : samples) {
    if (s.sentMs < idleEnd) idle.push_back(s.ms);
    else if (s.sentMs >= loadStart && s.sentMs <= loadEnd) during.push_back(s.ms);
  }
  printf("pcload: %d lines on %s, loaded in %lld ms\n", lines, pg ? "PostgreSQL" : "SQLite", loadMs);
  report("idle", idle);
  report("loading", during);

  // The same file in one go, as the loop would be held by it.
  qz::hq::MenuLoaders once(
      ctx.storeDb, ctx.logs, [](const QString&, const QString&, const QString&) {}, QStringLiteral("QZRAzizAzu"),
      QString());
  // The same CP950 text is saved as a local file and given to ProcPCfile on this thread, so the
  // timed call is how long one load blocks.
  const QString copy = store.root() + QStringLiteral("/PC_ONCE.TXT");
  QFile f(copy);
  f.open(QIODevice::WriteOnly);
  f.write(qz::toCp950(text));
  f.close();
  QElapsedTimer t;
  t.start();
  once.ProcPCfile(copy, copy);
  printf("in one go: the loop held %.0f ms\n", double(t.nsecsElapsed()) / 1e6);
  // Stops the service and clears the hooks before service and ctx are destroyed.
  service.cmdStop_Click();
  ctx.startHooks = qz::StartHooks();
  return 0;
}
