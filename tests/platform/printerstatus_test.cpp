// Printer paper/cover/error status: the answers to DLE EOT and CUPS state
// reasons parsed, printer-sim answering as a printer does in each state, and
// the spool holding, resuming and printing again around them, with the
// operator's lines and each printer's state.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QTemporaryDir>

#include "platform/print/devices.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printerstatus.h"
#include "platform/print/spool.h"
#include "printtest.h"
#include "support/testsupport.h"

using namespace qz;

namespace {

DeviceUri uri(const QString& text) { return DeviceUri::parse(text, PathMapper()); }

QByteArray payload(int i, int size = 64) {
  QByteArray b = QByteArray("JOB ") + QByteArray::number(i).rightJustified(4, '0') + '\n';
  b += QByteArray(size - b.size(), static_cast<char>('a' + i % 26));
  return b;
}

}  // namespace

TEST(PrinterStatusParse, EscPosAnswersAndCupsReasons) {
  struct Case {
    QByteArray bytes;
    bool complete;
    PrinterState state;
  };
  const QList<Case> escpos{
      {QByteArray("\x12\x12\x12\x12"), true, PrinterState::Ready},
      {QByteArray("\x12\x12\x12\x1e"), true, PrinterState::NearEnd},
      {QByteArray("\x1a\x32\x12\x7e"), true, PrinterState::PaperEnd},
      {QByteArray("\x1a\x12\x12\x72"), true, PrinterState::PaperEnd},  // roll sensor alone
      {QByteArray("\x1a\x16\x12\x12"), true, PrinterState::CoverOpen},
      {QByteArray("\x1a\x52\x1a\x12"), true, PrinterState::Error},
      {QByteArray("\x1a\x12\x12\x12"), true, PrinterState::Ready},  // off-line alone (feed button): not held
      // An automatic status block the printer sent by itself is skipped.
      {QByteArray("\x14\x00\x00\x0f\x12\x16\x12\x12", 8), true, PrinterState::CoverOpen},
      {QByteArray("\x12\x12\x12"), false, PrinterState::Unknown},
      {QByteArray("hello"), false, PrinterState::Unknown},
  };
  for (const Case& c : escpos) {
    PrinterStatus s;
    EXPECT_EQ(parseEscPosStatus(c.bytes, &s), c.complete) << c.bytes.toHex().constData();
    EXPECT_EQ(s.state, c.state) << c.bytes.toHex().constData();
  }
  const QList<std::pair<QString, PrinterState>> cups{
      {QStringLiteral("none"), PrinterState::Ready},
      {QString(), PrinterState::Ready},
      {QStringLiteral("media-empty-error"), PrinterState::PaperEnd},
      {QStringLiteral("media-needed"), PrinterState::PaperEnd},
      {QStringLiteral("offline-report cover-open-warning"), PrinterState::CoverOpen},
      {QStringLiteral("media-low-report"), PrinterState::NearEnd},
      {QStringLiteral("media-jam-error"), PrinterState::Error},
      {QStringLiteral("offline-report"), PrinterState::Ready},
  };
  for (const auto& [reasons, state] : cups)
    EXPECT_EQ(parseCupsStateReasons(reasons).state, state) << reasons.toStdString();
  EXPECT_EQ(cupsReasonsFromLpstat(QStringLiteral("printer Q is idle.\n\tAlerts: media-empty-error\n\tLocation:\n")),
            QStringLiteral("media-empty-error"));
  // Defaults: ESC/POS printers on direct devices are asked, the others not.
  EXPECT_EQ(statusModeFor(QString(), uri(QStringLiteral("tcp://127.0.0.1:9100")), true), StatusMode::EscPos);
  EXPECT_EQ(statusModeFor(QString(), uri(QStringLiteral("cups:Q")), true), StatusMode::None);
  EXPECT_EQ(statusModeFor(QStringLiteral("none"), uri(QStringLiteral("tcp://127.0.0.1:9100")), true), StatusMode::None);
  EXPECT_EQ(statusModeFor(QStringLiteral("cups"), uri(QStringLiteral("cups:Q")), true), StatusMode::Cups);
  // The decoder names status requests.
  const QString listing = DecodeEscPos(escPosStatusRequest()).listing();
  EXPECT_TRUE(listing.contains(QStringLiteral("status request: roll paper sensor"))) << listing.toStdString();
}

TEST(PrinterStatusSim, AnswersInEachStateAndPrintsNothingWhileStopped) {
  qztest::ensureGuiApp();
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  const DeviceUri dev = uri(sim.uri());
  const QList<std::pair<QString, PrinterState>> states{
      {QStringLiteral("nearend"), PrinterState::NearEnd}, {QStringLiteral("paperend"), PrinterState::PaperEnd},
      {QStringLiteral("cover"), PrinterState::CoverOpen}, {QStringLiteral("error"), PrinterState::Error},
      {QStringLiteral("silent"), PrinterState::NoAnswer}, {QStringLiteral("online"), PrinterState::Ready},
  };
  for (const auto& [mode, state] : states) {
    ASSERT_TRUE(sim.setMode(mode));
    EXPECT_EQ(QueryPrinterStatus(dev, StatusMode::EscPos, 300).state, state) << mode.toStdString();
  }
  EXPECT_EQ(sim.jobCount(), 0);  // status requests alone are no job

  // The status requests ahead of a job are answered, not printed.
  SpoolJob job;
  job.id = QStringLiteral("1");
  job.data = escPosStatusRequest() + payload(1);
  QString err;
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();
  ASSERT_TRUE(sim.setMode(QStringLiteral("paperend")));
  job.data = payload(2);
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();  // taken, not printed
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  job.data = payload(3);
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 5000));
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(1), payload(3)}));
}

namespace {

// A spool with fast retries whose operator lines are collected.
class SpoolStatusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    SpoolSettings s;
    s.retryMinMs = 100;
    s.retryMaxMs = 400;
    s.failReportSec = 30;
    spool.setSettings(s);
    QObject::connect(&spool, &Spool::printerStatusLine, [this](const QString&, const QString& l) { lines << l; });
    spool.start();
  }
  void submit(const QString& queue, const qztest::PrinterSim& sim, const QByteArray& data) {
    ASSERT_TRUE(spool.submit(queue, uri(sim.uri()), QString(), QStringLiteral("raw"), data));
  }
  bool waitLine(const QString& line) {
    return qztest::waitUntil([&] { return lines.contains(line); }, 15000);
  }
  PrinterState state(const QString& queue) const { return spool.printerStatus().state(queue); }

  QTemporaryDir dir;
  Spool spool{dir.path() + QStringLiteral("/spool")};
  QStringList lines;
};

}  // namespace

TEST_F(SpoolStatusTest, StoppedPrinterHoldsTheJobAndPrintsItWholeOnceWhenReady) {
  struct Case {
    QString mode, line;
    PrinterState state;
  };
  const QList<Case> cases{
      {QStringLiteral("paperend"), QStringLiteral("印表機缺紙:P1"), PrinterState::PaperEnd},
      {QStringLiteral("cover"), QStringLiteral("印表機上蓋開啟:P2"), PrinterState::CoverOpen},
      {QStringLiteral("error"), QStringLiteral("印表機錯誤:P3 (cutter)"), PrinterState::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.toStdString());
    const QString q = QStringLiteral("P%1").arg(&c - cases.data() + 1);
    lines.clear();
    qztest::PrinterSim sim(c.mode);
    ASSERT_TRUE(sim.ok());
    submit(q, sim, payload(1, 3000));
    ASSERT_TRUE(waitLine(c.line)) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(state(q), c.state);
    // Held: asked again, told once, nothing sent.
    qztest::waitUntil([] { return false; }, 1200);
    EXPECT_EQ(lines, QStringList{c.line});
    EXPECT_EQ(Spool::waitingJobs(spool.dir(), q).size(), 1);
    ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
    ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 1; }, 15000));
    EXPECT_EQ(sim.jobs(), QList<QByteArray>{payload(1, 3000)});
    ASSERT_TRUE(waitLine(QStringLiteral("印表機恢復列印:") + q));
    EXPECT_EQ(state(q), PrinterState::Ready);
    ASSERT_TRUE(qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), q).isEmpty(); }, 5000));
    EXPECT_EQ(sim.jobCount(), 1);
    EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
  }
}

TEST_F(SpoolStatusTest, PaperRunningOutMidJobPrintsThatJobAgainMarked) {
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(sim.setMode(QStringLiteral("runout 1000")));
  submit(QStringLiteral("SIM"), sim, payload(1, 4000));
  ASSERT_TRUE(waitLine(QStringLiteral("印表機缺紙:SIM"))) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(state(QStringLiteral("SIM")), PrinterState::PaperEnd);
  submit(QStringLiteral("SIM"), sim, payload(2, 100));  // waits behind it
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 3; }, 15000)) << sim.jobCount();
  const QList<QByteArray> jobs = sim.jobs();
  EXPECT_EQ(jobs[0], payload(1, 4000).left(1000));  // what got on paper before the roll ran out
  EXPECT_EQ(jobs[1], reprintMark() + payload(1, 4000));
  EXPECT_TRUE(DecodeEscPos(jobs[1]).lines.value(0).contains(QStringLiteral("補印")));
  EXPECT_EQ(jobs[2], payload(2, 100));  // only the reprint is marked
  ASSERT_TRUE(waitLine(QStringLiteral("印表機恢復列印:SIM")));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("印表機缺紙:SIM"), QStringLiteral("印表機恢復列印:SIM")}));
  EXPECT_EQ(state(QStringLiteral("SIM")), PrinterState::Ready);
}

// The reprint mark is kept in the job's file: a spool started again on the
// same folder (a restart of the service) prints the cut job marked.
TEST_F(SpoolStatusTest, JobCutByTheRollIsStillMarkedAfterARestart) {
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(sim.setMode(QStringLiteral("runout 1000")));
  submit(QStringLiteral("SIM"), sim, payload(1, 4000));
  ASSERT_TRUE(waitLine(QStringLiteral("印表機缺紙:SIM"))) << lines.join(QLatin1Char('|')).toStdString();
  spool.stop();
  const QList<SpoolJob> waiting = Spool::waitingJobs(spool.dir(), QStringLiteral("SIM"));
  ASSERT_EQ(waiting.size(), 1);
  EXPECT_EQ(waiting[0].reprints, 1);
  SpoolJob stored;
  ASSERT_TRUE(Spool::readJob(waiting[0].path, &stored));
  EXPECT_EQ(stored.data, payload(1, 4000));  // the bytes as submitted; the mark is added when sent

  Spool again(spool.dir());
  again.setSettings(spool.settings());
  again.start();
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 15000)) << sim.jobCount();
  EXPECT_EQ(sim.jobs().value(1), reprintMark() + payload(1, 4000));
  ASSERT_TRUE(
      qztest::waitUntil([&] { return Spool::waitingJobs(again.dir(), QStringLiteral("SIM")).isEmpty(); }, 5000));
  qztest::waitUntil([] { return false; }, 500);
  EXPECT_EQ(sim.jobCount(), 2);
}

// A job file a run began to send carries that mark on the disk: a run after
// a crash prints it marked, since some of it may be on paper. A job that never
// reached its printer (offline during the first run) prints plain.
TEST_F(SpoolStatusTest, JobAnEarlierRunBeganToSendPrintsMarked) {
  qztest::PrinterSim sim(QStringLiteral("online"));
  ASSERT_TRUE(sim.ok());
  const QString offline = QStringLiteral("tcp://127.0.0.1:%1").arg(qztest::freePort());
  spool.stop();
  {
    Spool first(spool.dir());
    first.setSettings(spool.settings());
    first.start();
    // Unreachable printer: tried, never reached.
    ASSERT_TRUE(first.submit(QStringLiteral("OFF"), uri(offline), QString(), QStringLiteral("raw"), payload(1)));
    qztest::waitUntil([] { return false; }, 600);
    first.stop();
  }
  // As if the crashed run had reached the printer with this one.
  ASSERT_TRUE(spool.submit(QStringLiteral("SIM"), uri(sim.uri()), QString(), QStringLiteral("raw"), payload(2)));
  ASSERT_TRUE(spool.submit(QStringLiteral("SIM"), uri(sim.uri()), QString(), QStringLiteral("raw"), payload(3)));
  const QList<SpoolJob> waiting = Spool::waitingJobs(spool.dir(), QStringLiteral("SIM"));
  ASSERT_EQ(waiting.size(), 2);
  ASSERT_TRUE(Spool::markBeingSent(waiting[0].path));
  const QList<SpoolJob> off = Spool::waitingJobs(spool.dir(), QStringLiteral("OFF"));
  ASSERT_EQ(off.size(), 1);
  EXPECT_FALSE(Spool::wasBeingSent(off[0].path));

  Spool again(spool.dir());
  again.setSettings(spool.settings());
  again.start();
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 15000)) << sim.jobCount();
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{reprintMark() + payload(2), payload(3)}));
}

// A printer that takes the connection and never reads the job: the kernel
// takes the bytes, yet the job is not counted as printed. An ESC/POS printer
// never answers the status request behind the job; a Status=none printer
// never acknowledges all of a large job. Either way the job stays, is sent
// again once the printer reads, and is printed once (marked where the printer
// may have printed part of it).
TEST_F(SpoolStatusTest, PrinterThatNeverReadsTheJobDoesNotLoseIt) {
  SpoolSettings s = spool.settings();
  s.failReportSec = 0;
  s.ioTimeoutMs = 800;
  s.confirmTimeoutMs = 800;
  spool.setSettings(s);
  QStringList failures;
  QObject::connect(&spool, &Spool::printerFailing,
                   [&](const QString& q, const QString& e) { failures << q + QLatin1Char(':') + e; });
  spool.printerStatus().setModes({{QStringLiteral("NONE"), StatusMode::None}});
  struct Case {
    QString queue;
    QByteArray data;
    QString why;
    bool marked;
  };
  const QList<Case> cases{
      {QStringLiteral("ESC"), payload(1, 200), QStringLiteral("did not confirm"), true},
      {QStringLiteral("NONE"), payload(2, 3000000), QStringLiteral("data"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue.toStdString());
    failures.clear();
    qztest::PrinterSim sim(QStringLiteral("stall"));
    ASSERT_TRUE(sim.ok());
    submit(c.queue, sim, c.data);
    ASSERT_TRUE(qztest::waitUntil([&] { return !failures.isEmpty(); }, 40000));
    EXPECT_TRUE(failures[0].startsWith(c.queue + QLatin1Char(':')) && failures[0].contains(c.why))
        << failures.join(QLatin1Char('|')).toStdString();
    const QList<SpoolJob> waiting = Spool::waitingJobs(spool.dir(), c.queue);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].reprints, c.marked ? 1 : 0);
    EXPECT_EQ(sim.jobCount(), 0);
    ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
    ASSERT_TRUE(qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), c.queue).isEmpty(); }, 40000));
    ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 1; }, 5000));
    qztest::waitUntil([] { return false; }, 500);
    ASSERT_EQ(sim.jobCount(), 1);
    EXPECT_TRUE(sim.jobs()[0] == (c.marked ? reprintMark() + c.data : c.data));
  }
}

TEST_F(SpoolStatusTest, NearEndWarnsOnceAndPrintingGoesOn) {
  qztest::PrinterSim sim(QStringLiteral("nearend"));
  ASSERT_TRUE(sim.ok());
  for (int i = 0; i < 3; ++i) submit(QStringLiteral("SIM"), sim, payload(i));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 3; }, 15000));
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(0), payload(1), payload(2)}));
  // The operator's line is posted to this thread and may come after the jobs.
  ASSERT_TRUE(waitLine(QStringLiteral("印表機紙將用完:SIM")));
  EXPECT_EQ(lines, QStringList{QStringLiteral("印表機紙將用完:SIM")});
  EXPECT_EQ(state(QStringLiteral("SIM")), PrinterState::NearEnd);
}

TEST_F(SpoolStatusTest, PrinterThatNeverAnswersStillPrints) {
  qztest::PrinterSim sim(QStringLiteral("silent"));
  ASSERT_TRUE(sim.ok());
  for (int i = 0; i < 3; ++i) submit(QStringLiteral("SIM"), sim, payload(i));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 3; }, 15000));
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(0), payload(1), payload(2)}));
  ASSERT_TRUE(waitLine(QStringLiteral("印表機不回應狀態查詢,稍後再查詢:SIM")));
  EXPECT_EQ(lines, QStringList{QStringLiteral("印表機不回應狀態查詢,稍後再查詢:SIM")});
  EXPECT_EQ(state(QStringLiteral("SIM")), PrinterState::NoAnswer);
  // Status=none: never asked, prints as before.
  lines.clear();
  QHash<QString, StatusMode> modes{{QStringLiteral("OFF"), StatusMode::None}};
  spool.printerStatus().setModes(modes);
  qztest::PrinterSim off(QStringLiteral("paperend"));
  ASSERT_TRUE(off.ok());
  submit(QStringLiteral("OFF"), off, payload(9));
  ASSERT_TRUE(
      qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), QStringLiteral("OFF")).isEmpty(); }, 15000));
  EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(state(QStringLiteral("OFF")), PrinterState::Unknown);
}

namespace {

// A printer whose status flips: every other status request is answered
// "paper end", the rest "ready"; whatever else it gets is a job.
class FlippingPrinter {
 public:
  FlippingPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~FlippingPrinter() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  QString uri() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
  int jobs() const { return jobs_.load(); }

 private:
  void run() {
    const QByteArray request = escPosStatusRequest();
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      QByteArray got;
      char buf[4096];
      for (;;) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<qsizetype>(n));
        if (got.endsWith(request)) {  // alone, or behind a job
          const char* answer = (asked_++ % 2 == 0) ? "\x12\x12\x12\x12" : "\x1a\x32\x12\x7e";
          (void)!::send(c, answer, 4, MSG_NOSIGNAL);
          got.chop(request.size());
        }
      }
      if (!got.isEmpty()) ++jobs_;
      ::close(c);
    }
  }
  int fd_ = -1;
  quint16 port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> jobs_{0};
  int asked_ = 0;
};

}  // namespace

// A printer that says "ready" before each job and "paper end" after it: the
// job is printed again at most three times, each after a back-off, and the
// operator is told; the queue then goes on.
TEST_F(SpoolStatusTest, FlippingStatusReprintsAJobOnlyAFewTimes) {
  FlippingPrinter printer;
  ASSERT_FALSE(printer.uri().endsWith(QLatin1String(":0")));
  ASSERT_TRUE(spool.submit(QStringLiteral("FLIP"), uri(printer.uri()), QString(), QStringLiteral("raw"), payload(1)));
  ASSERT_TRUE(waitLine(QStringLiteral("印表機補印次數已達上限, 不再補印:FLIP"))) << lines.join('|').toStdString();
  ASSERT_TRUE(
      qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), QStringLiteral("FLIP")).isEmpty(); }, 15000));
  qztest::waitUntil([] { return false; }, 1500);
  EXPECT_EQ(printer.jobs(), 4);  // the job and three reprints
  EXPECT_LE(lines.count(QStringLiteral("印表機缺紙:FLIP")), 4);
}

TEST_F(SpoolStatusTest, OnePrinterOutOfPaperDoesNotHoldTheOthers) {
  qztest::PrinterSim empty(QStringLiteral("paperend")), fine;
  ASSERT_TRUE(empty.ok() && fine.ok());
  submit(QStringLiteral("EMPTY"), empty, payload(1));
  ASSERT_TRUE(waitLine(QStringLiteral("印表機缺紙:EMPTY")));
  for (int i = 0; i < 3; ++i) submit(QStringLiteral("FINE"), fine, payload(10 + i));
  ASSERT_TRUE(qztest::waitUntil([&] { return fine.jobCount() == 3; }, 5000));
  EXPECT_EQ(empty.jobCount(), 0);
  EXPECT_EQ(state(QStringLiteral("FINE")), PrinterState::Ready);
  EXPECT_EQ(state(QStringLiteral("EMPTY")), PrinterState::PaperEnd);
  EXPECT_EQ(lines, QStringList{QStringLiteral("印表機缺紙:EMPTY")});
  ASSERT_TRUE(empty.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return empty.jobCount() == 1; }, 15000));
  EXPECT_EQ(empty.jobs(), QList<QByteArray>{payload(1)});
}
