// kitchen_orderb_bench: ORDERB postings of three lines (two kitchen items on
// port PK, one drink on PB) through the real service to three printer-sim
// printers on loopback: the kitchen printer (PK list slip and item slips), the
// bar printer (PB list slip and item slip) and the kitchen-list printer.
// Every posting makes six print jobs.
//
//  - latency: one terminal posts, then waits until all six jobs of the
//    posting have reached the printers; the time runs from the send of the
//    ORDERB to the end of the last job at printer-sim (p50, p99, max);
//  - throughput: the terminal posts back to back (each ORDERB waits only for
//    its acknowledgement) and the clock stops when the last job has arrived.
//
//   kitchen_orderb_bench [--bin BUILD/bin] [--orders N] [--db postgresql://...]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "util/cp950.h"

namespace {

qint64 monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString bin = QCoreApplication::applicationDirPath(), db;
  int orders = 200;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--bin") bin = args[++i];
    else if (args[i] == "--orders") orders = args[++i].toInt();
    else if (args[i] == "--db") db = args[++i];
  }
  QTemporaryDir root;
  QProcess init;
  init.setProcessChannelMode(QProcess::MergedChannels);
  QStringList initArgs{"--root", root.path(), "--init"};
  if (!db.isEmpty()) initArgs << "--db" << db;
  init.start(bin + "/qzrazizazu", initArgs);
  if (!init.waitForFinished(120000) || init.exitCode() != 0) {
    fprintf(stderr, "init failed: %s\n", init.readAll().constData());
    return 1;
  }
  std::vector<std::unique_ptr<Sim>> sims;
  for (const char* name : {"KITCHEN", "BAR", "LIST"}) {
    sims.push_back(std::make_unique<Sim>(bin, root.path() + "/sim/" + name));
    if (!sims.back()->ok()) {
      fprintf(stderr, "printer-sim did not start\n");
      return 1;
    }
  }
  const QString prog = root.path() + "/C/DO35/EXE";
  QFile reg(prog + "/Printers.ini");
  reg.open(QIODevice::WriteOnly);
  reg.write(qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\nTwoColour=Y\r\n[Printer:BAR]\r\nDevice=%2\r\n"
                                       "[Printer:LIST]\r\nDevice=%3\r\n")
                            .arg(sims[0]->uri(), sims[1]->uri(), sims[2]->uri())));
  reg.close();
  // The kitchen list goes to its own printer.
  QDir settings(root.path() + "/settings");
  for (const QString& f : settings.entryList({"*.ini"}, QDir::Files)) {
    QFile s(settings.filePath(f));
    s.open(QIODevice::ReadOnly);
    QByteArray text = s.readAll();
    s.close();
    text.replace("OPrinter2=KITCHEN", "OPrinter2=LIST");
    s.open(QIODevice::WriteOnly | QIODevice::Truncate);
    s.write(text);
  }
  const quint16 port = freePort();
  {
    QFile ini(prog + "/QZRAzizAzu.INI");
    ini.open(QIODevice::ReadOnly);
    QByteArray text = ini.readAll();
    ini.close();
    const int at = text.indexOf("PORTNO=");
    const int end = text.indexOf('\r', at);
    text.replace(at, end - at, "PORTNO=" + QByteArray::number(port));
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(text);
  }
  QProcess svc;
  svc.setStandardOutputFile(QProcess::nullDevice());
  svc.setStandardErrorFile(QProcess::nullDevice());
  svc.start(bin + "/qzrazizazu", {"--root", root.path(), "--headless", "--start-now", "--quiet"});
  QTcpSocket sock;
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 30000) {
    sock.connectToHost(QHostAddress::LocalHost, port);
    if (sock.waitForConnected(500)) break;
    sock.abort();
    QThread::msleep(100);
  }
  if (sock.state() != QAbstractSocket::ConnectedState) {
    fprintf(stderr, "service did not start\n");
    return 1;
  }
  sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QByteArray buf, reply;
  sock.write(qz::toCp950("DO35TCPCNT004729") + '\x03');
  if (!readReply(sock, buf, &reply) || reply.mid(10, 2) != "00") {
    fprintf(stderr, "login failed\n");
    return 1;
  }

  // Warm-up: fonts, database pages, printer connections.
  int expected = 0;
  for (int i = 0; i < 5; ++i) {
    sock.write(orderB(i));
    readReply(sock, buf, &reply);
    expected += 6;
    waitJobs(sims, expected);
  }

  std::vector<double> ms;
  for (int i = 0; i < orders; ++i) {
    const qint64 t0 = monotonicNs();
    sock.write(orderB(i));
    sock.flush();
    if (!readReply(sock, buf, &reply) || !reply.startsWith("DO35SELECT00")) {
      fprintf(stderr, "posting %d failed: %s\n", i, reply.constData());
      return 1;
    }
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

  const qint64 t0 = monotonicNs();
  for (int i = 0; i < orders; ++i) {
    sock.write(orderB(i));
    if (!readReply(sock, buf, &reply)) return 1;
  }
  const qint64 acked = monotonicNs();
  expected += 6 * orders;
  if (!waitJobs(sims, expected)) {
    fprintf(stderr, "jobs missing in the throughput run\n");
    return 1;
  }
  qint64 last = 0;
  for (const auto& s : sims) last = std::max(last, s->last());
  printf("throughput, %d postings back to back: %.1f orders/s acknowledged, %.1f orders/s printed (%.0f jobs/s)\n",
         orders, orders / ((acked - t0) / 1e9), orders / ((last - t0) / 1e9), 6.0 * orders / ((last - t0) / 1e9));
  svc.terminate();
  svc.waitForFinished(10000);
  return 0;
}
