// The service's spool end to end: jobs survive kill -9 and go out after the
// restart; --spool lists what waits; a printer failing for the configured
// time is reported in the log grid and activity log once, and its recovery;
// a printer out of paper is told once with its state in LSINFO, and its resume.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <csignal>

#include "platform/print/spool.h"
#include "printtest.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;

namespace {

// Builds a job body of exactly size bytes: a 9-byte header "JOB " with the index padded to four
// digits and a newline, then one letter picked by i mod 26. For example, payload(3, 100) is "JOB
// 0003\n" followed by 91 'd' bytes, so every job can be told apart in the printer's captures.
QByteArray payload(int i, int size) {
  QByteArray b = QByteArray("JOB ") + QByteArray::number(i).rightJustified(4, '0') + '\n';
  b += QByteArray(size - b.size(), static_cast<char>('a' + i % 26));
  return b;
}

// Writes Printers.ini in CP950 with CRLF lines. It names one printer SIM on the given device, sets
// retries between 100 and 500 ms, and sets FailReport to failReport. A failed open is a fatal
// assertion that ends only this helper, not the calling test.
void writeRegistry(const qztest::TempStore& store, const QString& uri, int failReport) {
  QFile f(store.programDir() + QStringLiteral("/Printers.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(toCp950(
      QStringLiteral("[Printer:SIM]\r\nDevice=%1\r\n[Spool]\r\nRetryMin=100\r\nRetryMax=500\r\nFailReport=%2\r\n")
          .arg(uri)
          .arg(failReport)));
}

// Runs the program with --root on the store and --spool, waits up to 30 s, and returns its
// standard output. If the run fails or times out, the output lacks the expected text and the
// callers' contains checks fail.
QString spoolListing(const qztest::TempStore& store) {
  QProcess p;
  p.start(qztest::binDir() + QStringLiteral("/qzrazizazu"),
          {QStringLiteral("--root"), store.root(), QStringLiteral("--spool")});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ServiceSpool, JobsSurviveKillAndArriveAfterRestart) {
  qztest::ensureGuiApp();
  qztest::TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  // A slow printer: each 24 KB job takes about 0.15 s to read.
  qztest::PrinterSim sim(QStringLiteral("refuse"), 25);
  ASSERT_TRUE(sim.ok());
  // FailReport 60 keeps a failure report from firing during this test's waits.
  writeRegistry(store, sim.uri(), 60);
  const int n = 20;
  {
    // The jobs go straight into the store's SPOOL folder before any service runs, and the block's
    // Spool is gone before the service starts.
    Spool queue(store.programDir() + QStringLiteral("/SPOOL"));
    const DeviceUri dev = DeviceUri::parse(sim.uri(), PathMapper());
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(queue.submit(QStringLiteral("SIM"), dev, QStringLiteral("slip %1").arg(i), QStringLiteral("raw"),
                               payload(i, 24 * 1024)));
  }
  // A separate process reads the folder, and all 20 jobs still wait because nothing has sent yet.
  const QString listing = spoolListing(store);
  EXPECT_TRUE(listing.contains(QStringLiteral("SIM: 20 job(s) waiting"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("slip 19")));

  auto svc = std::make_unique<qztest::ServiceProcess>(store);
  ASSERT_TRUE(svc->waitListening(30000)) << svc->output().toStdString();
  // The printer goes online only once the service listens, so every send comes from the service.
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() >= 4; }, 30000));
  ::kill(static_cast<pid_t>(svc->process().processId()), SIGKILL);
  svc->process().waitForFinished(10000);
  const int before = sim.jobCount();
  // Twenty jobs at about 0.15 s each take roughly 3 s. If all of them had arrived before the kill,
  // the restart would prove nothing.
  ASSERT_LT(before, n) << "the printer was too quick to catch the service mid-queue";
  EXPECT_TRUE(spoolListing(store).contains(QStringLiteral("SIM: ")));

  svc = std::make_unique<qztest::ServiceProcess>(store);
  ASSERT_TRUE(svc->waitListening(30000)) << svc->output().toStdString();
  QList<QByteArray> got;
  // Each job counts as delivered either plain or with the reprint mark, since the job cut off by
  // the kill comes again marked.
  ASSERT_TRUE(qztest::waitUntil(
      [&] {
        got = sim.jobs();
        for (int i = 0; i < n; ++i)
          if (!got.contains(payload(i, 24 * 1024)) && !got.contains(reprintMark() + payload(i, 24 * 1024)))
            return false;
        return true;
      },
      60000))
      << sim.jobCount();
  // In order: each job's first complete copy comes after the one before it.
  // The job cut off by the kill may have left a partial copy and comes again,
  // marked as a reprint.
  int last = -1;
  for (int i = 0; i < n; ++i) {
    int at = static_cast<int>(got.indexOf(payload(i, 24 * 1024)));
    if (at < 0) at = static_cast<int>(got.indexOf(reprintMark() + payload(i, 24 * 1024)));
    EXPECT_GT(at, last) << i;
    last = at;
  }
  // At most one extra capture is allowed, the partial copy left by the kill.
  EXPECT_LE(got.size(), n + 1);
  EXPECT_TRUE(spoolListing(store).contains(QStringLiteral("no print jobs waiting")));
  svc->terminate();
}

TEST(ServiceSpool, FailingPrinterIsReportedOnceAndOnRecovery) {
  qztest::ensureGuiApp();
  qztest::TempStore store;
  ASSERT_TRUE(store.ok());
  qztest::PrinterSim sim(QStringLiteral("refuse"));
  ASSERT_TRUE(sim.ok());
  // FailReport 2 with a refusing printer makes the failure report come within the 20 s wait.
  writeRegistry(store, sim.uri(), 2);
  {
    Spool queue(store.programDir() + QStringLiteral("/SPOOL"));
    ASSERT_TRUE(queue.submit(QStringLiteral("SIM"), DeviceUri::parse(sim.uri(), PathMapper()), QString(),
                             QStringLiteral("raw"), payload(1, 100)));
  }
  qztest::ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000));
  ASSERT_TRUE(svc.waitForOutput(QStringLiteral("印表機無法列印:SIM"), 20000)) << svc.output().toStdString();
  // The predicate never holds, so this is a 1.5 s pause that gives a repeated report time to show.
  qztest::waitUntil([] { return false; }, 1500);
  EXPECT_EQ(svc.output().count(QStringLiteral("印表機無法列印:SIM")), 1);
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(svc.waitForOutput(QStringLiteral("印表機恢復列印:SIM"), 20000)) << svc.output().toStdString();
  EXPECT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 1; }, 10000));
  // The service is stopped before its log file is read.
  svc.terminate();
  QFile log(store.programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The log is CP950, so it is decoded before the messages are counted.
  const QString text = fromCp950(log.readAll());
  EXPECT_EQ(text.count(QStringLiteral("印表機無法列印:SIM")), 1) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("印表機恢復列印:SIM")), 1);
}

TEST(ServiceSpool, PrinterOutOfPaperIsToldOnceWithItsStateAndOnResume) {
  qztest::ensureGuiApp();
  qztest::TempStore store;
  ASSERT_TRUE(store.ok());
  qztest::PrinterSim sim(QStringLiteral("paperend"));
  ASSERT_TRUE(sim.ok());
  // FailReport 60 leaves the paper-out notice as the only report expected in this test.
  writeRegistry(store, sim.uri(), 60);
  {
    Spool queue(store.programDir() + QStringLiteral("/SPOOL"));
    ASSERT_TRUE(queue.submit(QStringLiteral("SIM"), DeviceUri::parse(sim.uri(), PathMapper()), QString(),
                             QStringLiteral("raw"), payload(1, 100)));
  }
  qztest::ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000));
  // Connects and logs in as a client, sends the LSINFO request, and splits the reply on ';'. It
  // returns the second tab-separated field of the first item starting with 印表機狀態-[, and an empty
  // string if the connect or login fails or no such item exists.
  auto lsinfoState = [&] {
    qztest::Client c;
    if (!c.connect(svc.port()) || !c.login()) return QString();
    const QString r = c.request(QStringLiteral("DO35LSINFO00"));
    for (const QString& item : r.split(QLatin1Char(';')))
      if (item.startsWith(QStringLiteral("印表機狀態-["))) return item.section(QLatin1Char('\t'), 1);
    return QString();
  };
  ASSERT_TRUE(svc.waitForOutput(QStringLiteral("印表機缺紙:SIM"), 20000)) << svc.output().toStdString();
  EXPECT_EQ(lsinfoState(), QStringLiteral("SIM:缺紙"));
  qztest::waitUntil([] { return false; }, 1500);
  // Once in the log grid and once on the status line.
  EXPECT_EQ(svc.output().count(QStringLiteral("\t印表機\t印表機缺紙:SIM")), 1) << svc.output().toStdString();
  EXPECT_EQ(svc.output().count(QStringLiteral("\t狀態\t印表機缺紙:SIM")), 1);
  // Nothing is printed while the printer reports no paper.
  EXPECT_EQ(sim.jobCount(), 0);
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(svc.waitForOutput(QStringLiteral("印表機恢復列印:SIM"), 20000)) << svc.output().toStdString();
  EXPECT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 1; }, 10000));
  // After the resume, the state in LSINFO goes back from 缺紙 to 正常.
  EXPECT_EQ(lsinfoState(), QStringLiteral("SIM:正常"));
  svc.terminate();
  QFile log(store.programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = fromCp950(log.readAll());
  EXPECT_EQ(text.count(QStringLiteral("印表機缺紙:SIM")), 1) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("印表機恢復列印:SIM")), 1);
}
