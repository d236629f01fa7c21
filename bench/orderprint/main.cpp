// orderprint_bench: order documents against the printer.
//
//  - render: a typical order slip (TM-88S1 form, six lines, totals with the
//    service charge) and a delivery pack slip, each laid out on a surface and
//    rendered to its ESC/POS raster job for an 80 mm, 203 dpi printer. The
//    time is compared with the time the printer needs for the paper the job
//    makes at 300 mm/s (goal: render at most 2 % of it);
//  - latency: ORDERB postings on the take-out table through the real service
//    to five printer-sim printers: the kitchen list (LIST), the kitchen slips
//    of ports PK and PB (KITCHEN, BAR), the order slip (CPrinter) and two
//    pack slips (PACK, pack-slip copy on): nine jobs a posting. The time runs
//    from the send of the ORDERB to the last byte of its last job at
//    printer-sim (p50, p99; goal p99 under 60 ms on an idle machine).
//
//   orderprint_bench [--bin BUILD/bin] [--orders N] [--slips N] [--kitchen-only] [--order-type TM-88S1]
//
// --kitchen-only runs the same postings without order and pack slips.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "orderprint/opmodel.h"
#include "orderprint/surfaceslips.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printsystem.h"
#include "platform/print/surfacerender.h"
#include "util/cp950.h"

namespace {

// Runs two benchmarks. The first lays out two fixed slips on a PrintSurface, turns each into a
// raster printer job, and times layout and rasterising separately after untimed warm-up runs. It
// also decodes the job's raster height into millimetres of paper and compares the render time with
// the time needed to print that paper. The second starts five printer-sim processes (Sim) and a
// service (Store) in a temporary root wired to them. It sends the same ORDERB posting again and
// again and waits until the sims have counted every expected job. Latency is the newest last-byte
// time any sim reports minus the monotonicNs() time of the send, so the sims must report on the
// same monotonic clock.
qint64 monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The vector is taken by value so the caller's samples stay unsorted. The index is round(p ×
// (n−1)): for 200 samples, p99 gives 0.99×199+0.5 = 197.51, so index 197. An empty set yields 0.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// ---------------------------------------------------------------- render vs print

qz::PrinterInfo printer80mm() {
  // 576 dots at 203 dpi is 576/203×25.4 ≈ 72 mm of printed width.
  qz::PrinterInfo p;
  p.name = QStringLiteral("CPrinter");
  p.dpi = 203;
  p.widthDots = 576;
  return p;
}

qz::KRow item(const QString& name, double qty, double price, const QString& type = QStringLiteral("P"),
              const QString& remark = QString()) {
  qz::KRow r;
  r.itemName = name;
  r.qty = qty;
  r.price = price;
  r.amt = qty * price;
  r.itemType = type;
  r.remark = remark;
  r.orderTime = QStringLiteral("12:30:05");
  r.orderUserID = QStringLiteral("0001");
  return r;
}

void drawOrderSlip(qz::PrintSurface& v, const qz::OrderPrintSettings& s) {
  qz::OrderSlipData d;
  d.head.orderPID = QStringLiteral("A12-1");
  d.head.tblName = QStringLiteral("A12");
  d.head.custTotal = 4;
  d.lines = {item("宮保雞丁", 1, 180), item("三杯雞", 1, 220),    item("炒高麗菜", 1, 120, "P", "少油"),
             item("酸辣湯", 2, 80),    item("白飯", 4, 10, "NS"), item("珍珠奶茶", 2, 60)};
  d.orderTime = QStringLiteral("12:30:05");
  d.slipNoText = QStringLiteral("點單號 - 0012");
  // The charge is computed from the lines and head with the settings passed in; renderFigures sets
  // calcService on them.
  d.charge = qz::calcOrderService(d.lines, d.head, QString(), s);
  d.footer = QStringLiteral("謝謝光臨 歡迎再來");
  d.businessDate = QStringLiteral("2024/05/01");
  d.printTotal = d.printService = true;
  v.setDocName(QStringLiteral("點菜單 A12-1"));
  v.startDoc();
  qz::layoutPrintOrderS1(v, s, d, false);
  v.endDoc();
}

void drawPackSlip(qz::PrintSurface& v, const qz::OrderPrintSettings& s) {
  qz::PackSlipData d;
  d.head.tblName = QStringLiteral("外送");
  d.head.tblSeq = 17;
  d.head.areaNo = 92;
  d.head.custTotal = 2;
  d.head.userId = QStringLiteral("0001");
  d.lines = {item("排骨便當", 2, 100), item("雞腿便當", 1, 120, "P", "外帶不要辣"), item("滷蛋", 2, 10, "A1"),
             item("酸辣湯", 1, 80)};
  d.orderTime = QStringLiteral("11:45:00");
  d.nowStamp = QStringLiteral("05/01 11:46");
  // With delivery set, the customer name, phone, two address lines and remark below are also
  // filled in.
  d.delivery = true;
  d.custName = QStringLiteral("王小明");
  d.custPhone = QStringLiteral("0912345678");
  d.custAddr1 = QStringLiteral("台北市中正區重慶南路一段");
  d.custAddr2 = QStringLiteral("122號3樓");
  d.custRemark = QStringLiteral("請按電鈴");
  v.setDocName(QStringLiteral("打包單 外送-17"));
  v.startDoc();
  qz::layoutPrintPack(v, s, d);
  v.endDoc();
}

// Layout and render times are averages per run. bytes and paperMm come from the last timed run
// only.
struct RenderFigures {
  double layoutMs = 0, renderMs = 0, paperMm = 0;
  qint64 bytes = 0;
};

// draw is called as draw(surface, settings) with a new surface on every run. n must be positive,
// because the averages divide by it.
template <class Draw>
RenderFigures renderFigures(Draw draw, int n) {
  qz::PrintSystem sys;
  const qz::PrinterInfo p = printer80mm();
  qz::OrderPrintSettings s;
  s.calcService = true;
  RenderFigures f;
  // These ten untimed runs come first so that one-off costs do not land in the averages.
  for (int i = 0; i < 10; ++i) {  // fonts and glyph caches
    qz::PrintSurface v(&sys);
    v.setPreview(true);
    v.setPrinterInfo(p);
    v.setMarginLeft(s.tmxlt);
    draw(v, s);
    qz::RenderEscPosJob(v.document(), p);
  }
  qint64 layout = 0, render = 0;
  QByteArray job;
  for (int i = 0; i < n; ++i) {
    // The layout span includes building and configuring the surface. The render span covers only
    // RenderEscPosJob.
    const qint64 t0 = monotonicNs();
    qz::PrintSurface v(&sys);
    v.setPreview(true);
    v.setPrinterInfo(p);
    v.setMarginLeft(s.tmxlt);
    draw(v, s);
    const qint64 t1 = monotonicNs();
    job = qz::RenderEscPosJob(v.document(), p);
    const qint64 t2 = monotonicNs();
    layout += t1 - t0;
    render += t2 - t1;
  }
  f.layoutMs = layout / 1e6 / n;
  f.renderMs = render / 1e6 / n;
  f.bytes = job.size();
  qz::EscPosDecodeOptions opt;
  opt.renderPaper = false;
  int rows = 0;
  for (const qz::EscPosRasterImage& r : qz::DecodeEscPos(job, opt).rasters) rows += r.heightDots;
  // Raster rows are converted to millimetres via dpi: 2400 rows at 203 dpi give 2400/203×25.4 ≈
  // 300 mm.
  f.paperMm = rows / static_cast<double>(p.dpi) * 25.4;
  return f;
}

// ---------------------------------------------------------------- the service

quint16 freePort() {
  // Port 0 lets the system pick a free port. The listener closes when s goes out of scope, and the
  // number is then handed to another process.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Wraps one printer-sim child with its own port and output directory. It counts the jobs the child
// reports on stdout and keeps the last-byte time of the newest one.
class Sim {
 public:
  Sim(const QString& bin, const QString& dir) {
    port_ = freePort();
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    // This handler runs only while events are being processed, which waitJobs does. The start-up
    // loop below therefore calls read() itself.
    QObject::connect(&proc_, &QProcess::readyRead, [this] { read(); });
    proc_.start(bin + "/printer-sim", {"--port", QString::number(port_), "--dir", dir});
    proc_.waitForStarted(10000);
    QElapsedTimer t;
    t.start();
    // The sim counts as ready once it prints a line starting with "mode ". If none appears within
    // 10 s, ok() stays false.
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
    // Output is buffered until a newline arrives, so a line split across two reads is parsed once
    // it is complete.
    buf_ += proc_.readAll();
    int nl;
    while ((nl = buf_.indexOf('\n')) >= 0) {
      const QByteArray line = buf_.left(nl);
      buf_.remove(0, nl + 1);
      if (line.startsWith("job ")) {
        ++jobs_;
        const int at = line.indexOf("last-byte-ns ");
        // 13 is the length of "last-byte-ns ". A job line without that field is stamped with this
        // process's own clock at the moment it is read.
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
  // Builds one item as 15 tab-separated fields. The caller supplies the table, name, price,
  // kitchen port and type; the rest are fixed.
  return QStringList{tbl, "1", name, "P",   QString::number(price), "1", QString::number(price), "1", "", kport, "P01",
                     "",  "",  "C1", kpType}
      .join('\t');
}

QByteArray orderB() {
  const QString tbl = QStringLiteral("外帶");
  // A tab-separated header ends at ';', and the three items follow, joined by ';'. Two items go to
  // port PK and one to PB. The 460 equals the sum of their prices, 180+220+60.
  const QString body = QStringLiteral("90\t0\t%1\t2\t460\tW01\tP01;").arg(tbl) +
                       QStringList{line(tbl, "宮保雞丁", "PK", "K1", 180), line(tbl, "三杯雞", "PK", "K1", 220),
                                   line(tbl, "珍珠奶茶", "PB", "B1", 60)}
                           .join(';');
  // The whole message is encoded as CP950 and terminated by byte 0x03.
  return qz::toCp950(QStringLiteral("DO35ORDERB01") + body) + '\x03';
}

bool readReply(QTcpSocket& s, QByteArray& buf, QByteArray* out) {
  QElapsedTimer t;
  t.start();
  // Reads until a 0x03 arrives. It gives up after 30 s, or as soon as a 100 ms wait brings no data
  // and the socket is no longer connected.
  while (buf.indexOf('\x03') < 0) {
    if (t.elapsed() > 30000) return false;
    if (!s.waitForReadyRead(100) && s.state() != QAbstractSocket::ConnectedState) return false;
    buf += s.readAll();
  }
  const int at = buf.indexOf('\x03');
  // The reply is returned without its 0x03. Any bytes after it stay in buf for the next call on
  // the same buffer.
  if (out) *out = buf.left(at);
  buf.remove(0, at + 1);
  return true;
}

// want is a running total, because the sims' counters are never reset. Events are pumped on every
// pass so Sim::read sees new output, and the wait fails after 60 s.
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

// Reads the whole file, lets edit change the text, then truncates the file and writes the result
// back.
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
  // Only a key at the start of a line after the first matches, because the search includes the
  // preceding '\n'. Only the first match is changed, and a missing key leaves the text unchanged.
  const qsizetype at = text.indexOf("\n" + key + "=");
  if (at < 0) return;
  const qsizetype from = at + 1 + key.size() + 1;
  qsizetype end = from;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  // The value runs up to CR, LF or the end of the text, so "\nOPrinter2=X\r\n" becomes
  // "\nOPrinter2=LIST\r\n".
  text.replace(from, end - from, value);
}

// Owns a temporary root, the service process and the client socket with its receive buffer. open()
// must return true before post() is used.
class Store {
 public:
  // kitchenOnly: no order or pack slips (the kitchen's share of the time).
  bool open(const QString& bin, const std::vector<std::unique_ptr<Sim>>& sims, bool kitchenOnly,
            const QByteArray& orderType) {
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    // Initialisation runs as a separate process in the fresh root and must finish within 120 s
    // with exit code 0.
    init.start(bin + "/qzrazizazu", {"--root", root_.path(), "--init"});
    if (!init.waitForFinished(120000) || init.exitCode() != 0) {
      fprintf(stderr, "init failed: %s\n", init.readAll().constData());
      return false;
    }
    const QString prog = root_.path() + "/C/DO35/EXE";
    QFile reg(prog + "/Printers.ini");
    reg.open(QIODevice::WriteOnly);
    // The five printer names are bound to sims[0..4] in this order, so main must create the sims
    // in the order LIST, KITCHEN, BAR, CPrinter, PACK.
    reg.write(qz::toCp950(QStringLiteral("[Printer:LIST]\r\nDevice=%1\r\n[Printer:KITCHEN]\r\nDevice=%2\r\n"
                                         "[Printer:BAR]\r\nDevice=%3\r\n[Printer:CPrinter]\r\nDevice=%4\r\n"
                                         "[Printer:PACK]\r\nDevice=%5\r\n")
                              .arg(sims[0]->uri(), sims[1]->uri(), sims[2]->uri(), sims[3]->uri(), sims[4]->uri())));
    reg.close();
    QDir settings(root_.path() + "/settings");
    for (const QString& f : settings.entryList({"*.ini"}, QDir::Files))
      rewrite(settings.filePath(f), [&](QByteArray& text) {
        setSetting(text, "OPrinter2", "LIST");
        setSetting(text, "PackPrinter", "PACK");
        if (!orderType.isEmpty()) setSetting(text, "PrintOrder", orderType);
        // These keys are blanked after orderType is applied, so --kitchen-only overrides
        // --order-type.
        if (kitchenOnly)
          for (const char* k : {"PrintOrder", "PrintPack"}) setSetting(text, k, "");
      });
    {
      // The database handle lives only inside this block. That lets removeDatabase run after every
      // handle to the "bench" connection is gone.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
      db.setDatabaseName(root_.path() + "/C/DO35/DAT/QZSQL.db");
      db.open();
      // Setting this parameter to 'Y' is what produces the second pack slip counted in the nine
      // jobs.
      QSqlQuery(db).exec("UPDATE xxPARAM SET ParamValue = 'Y' WHERE ParamID = 'PrintPackCopy'");
      db.close();
    }
    QSqlDatabase::removeDatabase("bench");
    port_ = freePort();
    rewrite(prog + "/QZRAzizAzu.INI", [&](QByteArray& text) {
      // The PORTNO entry is replaced up to the next '\r' with the freshly chosen port.
      const int at = text.indexOf("PORTNO=");
      const int end = text.indexOf('\r', at);
      text.replace(at, end - at, "PORTNO=" + QByteArray::number(port_));
    });
    svc_.setStandardOutputFile(QProcess::nullDevice());
    svc_.setStandardErrorFile(QProcess::nullDevice());
    svc_.start(bin + "/qzrazizazu", {"--root", root_.path(), "--headless", "--start-now", "--quiet"});
    QElapsedTimer wait;
    wait.start();
    // Reconnects every 100 ms for up to 30 s while the service starts listening.
    while (wait.elapsed() < 30000) {
      sock_.connectToHost(QHostAddress::LocalHost, port_);
      if (sock_.waitForConnected(500)) break;
      sock_.abort();
      QThread::msleep(100);
    }
    if (sock_.state() != QAbstractSocket::ConnectedState) return false;
    // LowDelayOption disables Nagle's algorithm, so each small posting is sent at once instead of
    // being held back.
    sock_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray reply;
    sock_.write(qz::toCp950("DO35TCPCNT004729") + '\x03');
    // The first exchange succeeds only if the reply's characters at offsets 10–11 are "00".
    return readReply(sock_, buf_, &reply) && reply.mid(10, 2) == "00";
  }
  ~Store() {
    svc_.terminate();
    svc_.waitForFinished(10000);
  }
  bool post() {
    sock_.write(orderB());
    sock_.flush();
    QByteArray reply;
    // The reply can arrive before the print jobs do, which is why the latency is taken from the
    // sims instead of from this reply.
    if (!readReply(sock_, buf_, &reply) || !reply.startsWith("DO35SELECT00")) {
      fprintf(stderr, "posting failed: %s\n", reply.constData());
      return false;
    }
    return true;
  }

 private:
  QTemporaryDir root_;
  QProcess svc_;
  quint16 port_ = 0;
  QTcpSocket sock_;
  QByteArray buf_;
};

}  // namespace

int main(int argc, char** argv) {
  // Rendering needs a QGuiApplication, and the offscreen platform lets one start without a display
  // unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Line buffering makes each result line appear as soon as it is printed, even when stdout is a
  // pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QString bin = QCoreApplication::applicationDirPath();
  int orders = 200, slips = 200;
  bool kitchenOnly = false;
  QByteArray orderType;
  const QStringList args = app.arguments();
  // Valued flags consume their argument with ++i. The value-less --kitchen-only is just passed
  // over here and detected separately below.
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--bin") bin = args[++i];
    else if (args[i] == "--orders") orders = args[++i].toInt();
    else if (args[i] == "--slips") slips = args[++i].toInt();
    else if (args[i] == "--order-type") orderType = args[++i].toLatin1();
  }
  kitchenOnly = args.contains(QStringLiteral("--kitchen-only"));

  const double speed = 300;  // mm/s
  for (int k = 0; k < 2; ++k) {
    const RenderFigures f = k == 0 ? renderFigures(drawOrderSlip, slips) : renderFigures(drawPackSlip, slips);
    // As an example, 150 mm at 300 mm/s takes 500 ms to print, so the 2 % goal allows 10 ms of
    // layout plus rendering.
    const double printMs = f.paperMm / speed * 1000;
    printf(
        "%s: layout %.3f ms + raster job %.3f ms = %.3f ms; %.0f mm of paper, %.0f ms at %.0f mm/s: %.2f %% "
        "(%lld job bytes)\n",
        k == 0 ? "order slip" : "pack slip ", f.layoutMs, f.renderMs, f.layoutMs + f.renderMs, f.paperMm, printMs,
        speed, 100 * (f.layoutMs + f.renderMs) / printMs, static_cast<long long>(f.bytes));
  }
  // An --orders value of zero or less skips the service measurement entirely.
  if (orders <= 0) return 0;

  QTemporaryDir simDir;
  std::vector<std::unique_ptr<Sim>> sims;
  for (const char* name : {"LIST", "KITCHEN", "BAR", "CPrinter", "PACK"}) {
    sims.push_back(std::make_unique<Sim>(bin, simDir.path() + "/" + name));
    if (!sims.back()->ok()) {
      fprintf(stderr, "printer-sim did not start\n");
      return 1;
    }
  }
  Store store;
  if (!store.open(bin, sims, kitchenOnly, orderType)) return 1;
  // Nine jobs per posting: list, three kitchen/bar slips, order slip and two pack slips. Without
  // the order slip and both pack slips, six remain.
  const int perPosting = kitchenOnly ? 6 : 9;
  int expected = 0;
  // Five untimed postings warm the service, and each one must deliver all of its jobs before the
  // next is sent.
  for (int i = 0; i < 5; ++i) {
    if (!store.post()) return 1;
    expected += perPosting;
    if (!waitJobs(sims, expected)) {
      int n = 0;
      for (const auto& s : sims) n += s->jobs();
      fprintf(stderr, "warm-up: %d of %d jobs\n", n, expected);
      return 1;
    }
  }
  std::vector<double> ms;
  for (int i = 0; i < orders; ++i) {
    const qint64 t0 = monotonicNs();
    if (!store.post()) return 1;
    expected += perPosting;
    if (!waitJobs(sims, expected)) {
      fprintf(stderr, "jobs missing after posting %d\n", i);
      return 1;
    }
    qint64 last = 0;
    // Once the count has reached the total, the newest last-byte time among the sims belongs to
    // this posting's last job. Earlier postings' times are all older.
    for (const auto& s : sims) last = std::max(last, s->last());
    ms.push_back((last - t0) / 1e6);
  }
  // When no --order-type is given, the label names TM-88II as the order slip type.
  const QByteArray desc = kitchenOnly ? QByteArray("kitchen list, 5 kitchen slips")
                                      : "kitchen list, order slip " +
                                            (orderType.isEmpty() ? QByteArray("TM-88II") : orderType) +
                                            ", 2 pack slips, 5 kitchen slips";
  printf(
      "ORDERB send -> last byte of its last slip at printer-sim, %d postings x %d jobs (%s): p50 %.1f ms, "
      "p99 %.1f ms, max %.1f ms\n",
      orders, perPosting, desc.constData(), pct(ms, 0.5), pct(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
  return 0;
}
