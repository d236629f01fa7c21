// kitchen_orderb_bench: ORDERB postings of three lines (two kitchen items on
// port PK, one drink on PB) through the real service to three printer-sim
// printers on loopback: the kitchen printer (PK list slip and item slips), the
// bar printer (PB list slip and item slip) and the kitchen-list printer.
// Every printed posting makes six print jobs. One run reports:
//
//  - unprinted: the same postings on a store whose kitchen printing is off
//    (no printer types, no list printer), back to back, per second (and the
//    ECHOSV round trips of a second terminal meanwhile, for comparison);
//  - latency: one terminal posts, then waits until all six jobs of the
//    posting have reached the printers; the time runs from the send of the
//    ORDERB to the end of the last job at printer-sim (p50, p99, max);
//  - printed throughput: the terminal posts back to back (each ORDERB waits
//    only for its acknowledgement) and the clock stops when the last job has
//    arrived; its ratio to the unprinted rate;
//  - ECHOSV round trips of a second terminal (one every 2 ms) while the
//    printed postings run (p50, p99, max);
//  - CPU per rendered 80 mm kitchen slip, in this process: drawing the slip
//    on a surface and rendering its ESC/POS raster job (process CPU time, all threads).
//
//   kitchen_orderb_bench [--bin BUILD/bin] [--orders N] [--db postgresql://...] [--status escpos|none]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "../print/kitchenslip.h"
#include "platform/print/surfacerender.h"
#include "util/cp950.h"

namespace {

// Status= of the three printers (escpos: asked before and after each job).
QString g_status = QStringLiteral("escpos");

qint64 monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// One printer-sim process; jobs() counts the jobs it reported, last() the
// monotonic time of the latest job's last byte.
class Sim {
 public:
  Sim(const QString& bin, const QString& dir) {
    port_ = freePort();
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&proc_, &QProcess::readyRead, [this] { read(); });
    proc_.start(bin + "/printer-sim", {"--port", QString::number(port_), "--dir", dir});
    proc_.waitForStarted(10000);
    QElapsedTimer t;
    t.start();
    while (!seenMode_ && t.elapsed() < 10000) {
      proc_.waitForReadyRead(100);
      read();
    }
  }
  ~Sim() {
    proc_.terminate();
    proc_.waitForFinished(5000);
  }
  QString uri() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
  int jobs() const { return jobs_; }
  qint64 last() const { return lastNs_; }
  bool ok() const { return seenMode_; }

 private:
  void read() {
    buf_ += proc_.readAll();
    int nl;
    while ((nl = buf_.indexOf('\n')) >= 0) {
      const QByteArray line = buf_.left(nl);
      buf_.remove(0, nl + 1);
      if (line.startsWith("job ")) {
        ++jobs_;
        // The simulator's monotonic time of the job's last byte.
        const int at = line.indexOf("last-byte-ns ");
        lastNs_ = at >= 0 ? line.mid(at + 13).trimmed().toLongLong() : monotonicNs();
      } else if (line.startsWith("mode ")) {
        seenMode_ = true;
      }
    }
  }
  QProcess proc_;
  quint16 port_ = 0;
  QByteArray buf_;
  int jobs_ = 0;
  qint64 lastNs_ = 0;
  bool seenMode_ = false;
};

QString line(const QString& tbl, const QString& name, const QString& kport, const QString& kpType, int price) {
  return QStringList{tbl, "1", name, "P",   QString::number(price), "1", QString::number(price), "1", "", kport, "P01",
                     "",  "",  "C1", kpType}
      .join('\t');
}

QByteArray orderB(int n) {
  const QString tbl = QStringLiteral("T%1").arg(n % 8 + 1, 2, 10, QLatin1Char('0'));
  const QString body = QStringLiteral("1\t%1\t%2\t2\t460\tW01\tP01;").arg(n % 8 + 1).arg(tbl) +
                       QStringList{line(tbl, "宮保雞丁", "PK", "K1", 180), line(tbl, "三杯雞", "PK", "K1", 220),
                                   line(tbl, "珍珠奶茶", "PB", "B1", 60)}
                           .join(';');
  return qz::toCp950(QStringLiteral("DO35ORDERB01") + body) + '\x03';
}

bool readReply(QTcpSocket& s, QByteArray& buf, QByteArray* out) {
  QElapsedTimer t;
  t.start();
  while (buf.indexOf('\x03') < 0) {
    if (t.elapsed() > 30000) return false;
    if (!s.waitForReadyRead(100) && s.state() != QAbstractSocket::ConnectedState) return false;
    buf += s.readAll();
  }
  const int at = buf.indexOf('\x03');
  if (out) *out = buf.left(at);
  buf.remove(0, at + 1);
  return true;
}

// Pumps the printer-sim outputs until they reported `want` jobs in all.
bool waitJobs(const std::vector<std::unique_ptr<Sim>>& sims, int want) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    int n = 0;
    for (const auto& s : sims) n += s->jobs();
    if (n >= want) return true;
    if (t.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(100);
  }
}

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

void rewrite(const QString& path, const std::function<void(QByteArray&)>& edit) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  QByteArray text = f.readAll();
  f.close();
  edit(text);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text);
}

void setSetting(QByteArray& text, const QByteArray& key, const QByteArray& value) {
  const qsizetype at = text.indexOf("\n" + key + "=");
  if (at < 0) return;
  const qsizetype from = at + 1 + key.size() + 1;
  qsizetype end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  text.replace(from, end - from, value);
}

// A throwaway store and its running service, logged in on one terminal.
class Store {
 public:
  // printed: kitchen printing on the three printer-sims; otherwise off.
  bool open(const QString& bin, const QString& db, const std::vector<std::unique_ptr<Sim>>* sims) {
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    QStringList initArgs{"--root", root_.path(), "--init"};
    if (!db.isEmpty()) initArgs << "--db" << db;
    init.start(bin + "/qzrazizazu", initArgs);
    if (!init.waitForFinished(120000) || init.exitCode() != 0) {
      fprintf(stderr, "init failed: %s\n", init.readAll().constData());
      return false;
    }
    const QString prog = root_.path() + "/C/DO35/EXE";
    if (sims) {
      QFile reg(prog + "/Printers.ini");
      reg.open(QIODevice::WriteOnly);
      reg.write(qz::toCp950(
          QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\nTwoColour=Y\r\nStatus=%4\r\n[Printer:BAR]\r\nDevice=%2\r\n"
                         "Status=%4\r\n[Printer:LIST]\r\nDevice=%3\r\nStatus=%4\r\n")
              .arg((*sims)[0]->uri(), (*sims)[1]->uri(), (*sims)[2]->uri(), g_status)));
    }
    QDir settings(root_.path() + "/settings");
    for (const QString& f : settings.entryList({"*.ini"}, QDir::Files))
      rewrite(settings.filePath(f), [&](QByteArray& text) {
        if (sims) {
          // The kitchen list goes to its own printer; no order or pack slips.
          setSetting(text, "OPrinter2", "LIST");
          for (const char* k : {"PrintOrder", "PrintPack"}) setSetting(text, k, "");
        } else {
          for (const char* k : {"OPrinter2", "KPrinterType", "BPrinterType", "PrintOrder", "PrintPack"})
            setSetting(text, k, "");
        }
      });
    port_ = freePort();
    rewrite(prog + "/QZRAzizAzu.INI", [&](QByteArray& text) {
      const int at = text.indexOf("PORTNO=");
      const int end = text.indexOf('\r', at);
      text.replace(at, end - at, "PORTNO=" + QByteArray::number(port_));
    });
    svc_.setStandardOutputFile(QProcess::nullDevice());
    svc_.setStandardErrorFile(QProcess::nullDevice());
    svc_.start(bin + "/qzrazizazu", {"--root", root_.path(), "--headless", "--start-now", "--quiet"});
    if (!connectTerminal(sock_, buf_)) {
      fprintf(stderr, "service did not start\n");
      return false;
    }
    return true;
  }
  ~Store() {
    svc_.terminate();
    svc_.waitForFinished(10000);
  }
  bool connectTerminal(QTcpSocket& sock, QByteArray& buf) {
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 30000) {
      sock.connectToHost(QHostAddress::LocalHost, port_);
      if (sock.waitForConnected(500)) break;
      sock.abort();
      QThread::msleep(100);
    }
    if (sock.state() != QAbstractSocket::ConnectedState) return false;
    sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray reply;
    sock.write(qz::toCp950("DO35TCPCNT004729") + '\x03');
    return readReply(sock, buf, &reply) && reply.mid(10, 2) == "00";
  }
  bool post(int n, bool flush = false) {
    sock_.write(orderB(n));
    if (flush) sock_.flush();
    QByteArray reply;
    if (!readReply(sock_, buf_, &reply) || !reply.startsWith("DO35SELECT00")) {
      fprintf(stderr, "posting %d failed: %s\n", n, reply.constData());
      return false;
    }
    return true;
  }
  quint16 port() const { return port_; }

 private:
  QTemporaryDir root_;
  QProcess svc_;
  quint16 port_ = 0;
  QTcpSocket sock_;
  QByteArray buf_;
};

// A second terminal that sends ECHOSV every 2 ms in its own thread and keeps
// the round trips taken while `measuring`.
class Pinger {
 public:
  explicit Pinger(quint16 port) {
    thread_ = std::thread([this, port] {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, port);
      s.waitForConnected(5000);
      s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QByteArray buf, reply;
      s.write(qz::toCp950("DO35TCPCNT004729") + '\x03');
      readReply(s, buf, &reply);
      ready_ = true;
      while (!stop_) {
        const bool during = measuring_;
        const qint64 t0 = monotonicNs();
        s.write(QByteArray("DO35ECHOSV00\x03"));
        s.flush();
        if (!readReply(s, buf, &reply)) break;
        if (during && measuring_) lat_.push_back((monotonicNs() - t0) / 1e6);
        QThread::msleep(2);
      }
    });
    while (!ready_) QThread::msleep(1);
  }
  ~Pinger() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void measure(bool on) { measuring_ = on; }
  std::vector<double> latencies() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return lat_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false}, measuring_{false};
  std::vector<double> lat_;
};

// CPU per slip: drawing the 80 mm slip and rendering its raster job.
void slipCpu(double* drawMs, double* renderMs, qint64* jobBytes) {
  qz::PrintSystem sys;
  const qz::PrinterInfo p = qzbench::printer80mm();
  const int n = 300;
  for (int i = 0; i < 10; ++i) {  // fonts and glyph caches
    qz::PrintSurface s(&sys);
    s.setPreview(true);
    s.setPrinterInfo(p);
    qzbench::drawKitchenSlip(s);
    qz::RenderEscPosJob(s.document(), p);
  }
  qint64 draw = 0, render = 0;
  for (int i = 0; i < n; ++i) {
    const qint64 t0 = processCpuNs();
    qz::PrintSurface s(&sys);
    s.setPreview(true);
    s.setPrinterInfo(p);
    qzbench::drawKitchenSlip(s);
    const qint64 t1 = processCpuNs();
    const QByteArray job = qz::RenderEscPosJob(s.document(), p);
    const qint64 t2 = processCpuNs();
    draw += t1 - t0;
    render += t2 - t1;
    *jobBytes = job.size();
  }
  *drawMs = draw / 1e6 / n;
  *renderMs = render / 1e6 / n;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QString bin = QCoreApplication::applicationDirPath(), db;
  int orders = 200;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--bin") bin = args[++i];
    else if (args[i] == "--orders") orders = args[++i].toInt();
    else if (args[i] == "--db") db = args[++i];
    else if (args[i] == "--status") g_status = args[++i];
  }

  // 1. Unprinted: the same postings with kitchen printing off.
  double unprintedRate = 0;
  std::vector<double> unprintedEcho;
  {
    Store store;
    if (!store.open(bin, db, nullptr)) return 1;
    for (int i = 0; i < 5; ++i)
      if (!store.post(i)) return 1;
    Pinger pinger(store.port());
    pinger.measure(true);
    const qint64 t0 = monotonicNs();
    for (int i = 0; i < orders; ++i)
      if (!store.post(i)) return 1;
    unprintedRate = orders / ((monotonicNs() - t0) / 1e9);
    pinger.measure(false);
    unprintedEcho = pinger.latencies();
  }

  // 2. Printed, on three printer-sims.
  QTemporaryDir simDir;
  std::vector<std::unique_ptr<Sim>> sims;
  for (const char* name : {"KITCHEN", "BAR", "LIST"}) {
    sims.push_back(std::make_unique<Sim>(bin, simDir.path() + "/" + name));
    if (!sims.back()->ok()) {
      fprintf(stderr, "printer-sim did not start\n");
      return 1;
    }
  }
  Store store;
  if (!store.open(bin, db, &sims)) return 1;
  // Warm-up: fonts, database pages, printer connections.
  int expected = 0;
  for (int i = 0; i < 5; ++i) {
    if (!store.post(i)) return 1;
    expected += 6;
    waitJobs(sims, expected);
  }

  std::vector<double> ms;
  for (int i = 0; i < orders; ++i) {
    const qint64 t0 = monotonicNs();
    if (!store.post(i, true)) return 1;
    expected += 6;
    if (!waitJobs(sims, expected)) {
      fprintf(stderr, "jobs missing after posting %d\n", i);
      return 1;
    }
    qint64 last = 0;
    for (const auto& s : sims) last = std::max(last, s->last());
    ms.push_back((last - t0) / 1e6);
  }
  double sum = 0;
  for (double v : ms) sum += v;
  printf(
      "latency (send -> last slip byte at printer-sim), %d postings x 6 jobs: p50 %.1f ms, p99 %.1f ms, max %.1f ms, "
      "mean %.1f ms (%.1f orders/s one at a time)\n",
      orders, pct(ms, 0.5), pct(ms, 0.99), *std::max_element(ms.begin(), ms.end()), sum / ms.size(),
      1000.0 * ms.size() / sum);

  Pinger pinger(store.port());
  pinger.measure(true);
  const qint64 t0 = monotonicNs();
  for (int i = 0; i < orders; ++i)
    if (!store.post(i)) return 1;
  const qint64 acked = monotonicNs();
  expected += 6 * orders;
  if (!waitJobs(sims, expected)) {
    fprintf(stderr, "jobs missing in the throughput run\n");
    return 1;
  }
  pinger.measure(false);
  const std::vector<double> echo = pinger.latencies();
  qint64 last = 0;
  for (const auto& s : sims) last = std::max(last, s->last());
  const double printedRate = orders / ((last - t0) / 1e9);
  printf("throughput, %d postings back to back: %.1f orders/s acknowledged, %.1f orders/s printed (%.0f jobs/s)\n",
         orders, orders / ((acked - t0) / 1e9), printedRate, 6.0 * orders / ((last - t0) / 1e9));
  printf("unprinted, %d postings back to back: %.1f orders/s (ECHOSV meanwhile: p50 %.2f ms, p99 %.2f ms)\n", orders,
         unprintedRate, pct(unprintedEcho, 0.5), pct(unprintedEcho, 0.99));
  printf("ECHOSV of another terminal while postings print, %zu round trips: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
         echo.size(), pct(echo, 0.5), pct(echo, 0.99),
         echo.empty() ? 0.0 : *std::max_element(echo.begin(), echo.end()));

  double drawMs = 0, renderMs = 0;
  qint64 jobBytes = 0;
  slipCpu(&drawMs, &renderMs, &jobBytes);
  printf("CPU per 80 mm kitchen slip: draw %.3f ms, raster job %.3f ms, together %.3f ms (%lld job bytes)\n", drawMs,
         renderMs, drawMs + renderMs, static_cast<long long>(jobBytes));
  printf(
      "summary: printed/unprinted %.3f (%.1f / %.1f orders/s); ECHOSV p99 %.2f ms; slip CPU %.3f ms; "
      "send->last byte p50 %.1f ms p99 %.1f ms\n",
      printedRate / unprintedRate, printedRate, unprintedRate, pct(echo, 0.99), drawMs + renderMs, pct(ms, 0.5),
      pct(ms, 0.99));
  return 0;
}
