// CUPS as a printer source and a device: a throwaway cupsd on a socket in a
// temporary directory with raw queues whose backend is printer-sim.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include "platform/pathmapper.h"
#include "platform/print/printerstatus.h"
#include "platform/print/printsystem.h"
#include "platform/print/spool.h"
#include "platform/print/surface.h"
#include "printtest.h"
#include "support/testsupport.h"

using namespace qz;

namespace {

// One cupsd is shared by the whole suite, so its state lives in static members. If cupsd is
// missing or the process is not root, cupsd_ stays null and SetUp skips each test.
class CupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qztest::ensureGuiApp();
    if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
            .isEmpty() ||
        geteuid() != 0)
      return;  // cupsd needs to run as root
    // All of cupsd's files go under one temporary directory, which is removed in
    // TearDownTestSuite.
    dir_ = new QTemporaryDir;
    const QString d = dir_->path();
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) QDir().mkpath(d + QLatin1Char('/') + sub);
    // In QFileDevice's hex flags, 0x7777 grants read, write and execute to the owner, user, group
    // and others. 0x7755 on the root leaves group and others read and execute.
    QFile::setPermissions(d + QStringLiteral("/tmp"), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(d, QFileDevice::Permissions(0x7755));
    auto write = [](const QString& path, const QString& text) {
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(text.toUtf8());
    };
    // Puts the server root, spool, temp, cache, state and logs in the temporary directory so no
    // system CUPS paths are used.
    write(
        d + QStringLiteral("/etc/cups-files.conf"),
        QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                       "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                       "FileDevice No\nSandboxing Relaxed\nSystemGroup root\n")
            .arg(d));
    // cupsd listens only on a Unix socket in the temporary directory, with no authentication and
    // every operation allowed, so lpadmin and ipptool work without credentials.
    write(
        d + QStringLiteral("/etc/cupsd.conf"),
        QStringLiteral("Listen %1/cups.sock\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n")
            .arg(d));
    socket_ = d + QStringLiteral("/cups.sock");
    // CUPS clients read CUPS_SERVER, so lpadmin, ipptool and the code under test all talk to this
    // daemon.
    qputenv("CUPS_SERVER", socket_.toUtf8());
    cupsd_ = new QProcess;
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground so QProcess owns it and can stop it. -c and -s select the
    // two files written above.
    cupsd_->start(QStringLiteral("cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/etc/cupsd.conf"),
                   QStringLiteral("-s"), d + QStringLiteral("/etc/cups-files.conf")});
    // The socket file appearing is the sign that cupsd is ready. On failure its merged output is
    // kept, and up_ stays false, so SetUp fails each test instead of skipping it.
    if (!cupsd_->waitForStarted(10000) || !qztest::waitUntil([] { return QFile::exists(socket_); }, 15000)) {
      startError_ = QString::fromUtf8(cupsd_->readAll());
      return;
    }
    sim_ = new qztest::PrinterSim;
    QProcess admin;
    admin.start(QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), QStringLiteral("KQ"), QStringLiteral("-v"),
                 QStringLiteral("socket://127.0.0.1:%1").arg(sim_->port()), QStringLiteral("-E")});
    if (!admin.waitForFinished(30000) || admin.exitCode() != 0) {
      startError_ = QStringLiteral("lpadmin: ") + QString::fromUtf8(admin.readAllStandardError());
      return;
    }
    up_ = true;
  }
  // cupsd gets 10 seconds to exit after terminate before it is killed. CUPS_SERVER is unset so
  // later suites do not reach the removed socket.
  static void TearDownTestSuite() {
    delete sim_;
    if (cupsd_) {
      cupsd_->terminate();
      if (!cupsd_->waitForFinished(10000)) cupsd_->kill();
      cupsd_->waitForFinished(5000);
    }
    delete cupsd_;
    delete dir_;
    qunsetenv("CUPS_SERVER");
  }
  void SetUp() override {
    if (!cupsd_) GTEST_SKIP() << "cupsd is not installed or this is not root";
    // cupsd_ set but up_ false means the daemon or queue failed to start, which counts as a
    // failure, not a skip.
    ASSERT_TRUE(up_) << startError_.toStdString();
  }
  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* cupsd_ = nullptr;
  static inline qztest::PrinterSim* sim_ = nullptr;
  static inline QString socket_, startError_;
  static inline bool up_ = false;
};

}  // namespace

TEST_F(CupsTest, DestinationsJoinThePrinterList) {
  EXPECT_TRUE(PrinterRegistry::queryCupsDestinations().contains(QStringLiteral("KQ")));
  QTemporaryDir root;
  PathMapper pm(root.path(), QStringLiteral("host"));
  // The printer system starts from an empty program directory, so KQ can only come from CUPS.
  QDir().mkpath(pm.programDir());
  PrintSystem sys;
  ASSERT_TRUE(sys.init(pm));  // asks CUPS off the event loop
  ASSERT_TRUE(qztest::waitUntil([&] { return sys.printerNames().contains(QStringLiteral("KQ")); }, 15000));
  const PrinterInfo* p = sys.printer(QStringLiteral("KQ"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->device.scheme, DeviceUri::Scheme::Cups);
  EXPECT_EQ(p->render, PrinterInfo::Render::Pdf);
  // A lowercase name finds nothing, so printer lookups are case-sensitive.
  EXPECT_EQ(sys.printer(QStringLiteral("kq")), nullptr);
}

// The CUPS default destination is the default printer unless the registry
// names one itself.
TEST_F(CupsTest, DefaultDestinationIsTheDefaultPrinter) {
  QProcess admin;
  // lpadmin -d makes KQ the CUPS default destination for the whole suite's daemon.
  admin.start(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("KQ")});
  ASSERT_TRUE(admin.waitForFinished(15000));
  ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
  EXPECT_EQ(PrinterRegistry::queryCupsDefault(), QStringLiteral("KQ"));
  for (const bool named : {false, true}) {
    QTemporaryDir root;
    PathMapper pm(root.path(), QStringLiteral("host"));
    QDir().mkpath(pm.programDir());
    if (named) {
      QFile f(pm.programDir() + QStringLiteral("/Printers.ini"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // A Printers.ini with CRLF lines that defines SLIP and names it in [Default]. In the named
      // pass, the registry default must win over the CUPS default.
      f.write("[Printer:SLIP]\r\nDevice=file:C:\\OUT\r\n[Default]\r\nPrinter=SLIP\r\n");
    }
    PrintSystem sys;
    ASSERT_TRUE(sys.init(pm));
    ASSERT_TRUE(qztest::waitUntil([&] { return sys.printerNames().contains(QStringLiteral("KQ")); }, 15000));
    EXPECT_EQ(sys.registry().defaultPrinter(), named ? QStringLiteral("SLIP") : QStringLiteral("KQ"));
  }
}

TEST_F(CupsTest, RawAndPdfJobsGoThroughTheQueue) {
  QTemporaryDir dir;
  PrinterRegistry reg;
  PrinterInfo raw;
  raw.name = QStringLiteral("KITCHEN");
  // KITCHEN is one of our printers whose device is the CUPS queue KQ. KQ is also listed as a
  // destination of its own, so two printers share one queue.
  raw.device = DeviceUri::parse(QStringLiteral("cups:KQ"), PathMapper());
  reg.add(raw);
  reg.setCupsDestinations({QStringLiteral("KQ")});
  PrintSystem sys;
  sys.initWith(reg, dir.path() + QStringLiteral("/spool"));
  // The simulator is shared across tests, so counts and jobs are taken relative to what it had
  // before this test.
  const int before = sim_->jobCount();
  const QByteArray bytes =
      QByteArray("\x1B\x40", 2) + QByteArray("raw kitchen slip\n") + QByteArray("\x1D\x56\x42\x00", 4);
  const Result<QString> sent =
      sys.submitRaw(*sys.printer(QStringLiteral("KITCHEN")), QStringLiteral("Esc Print Job"), bytes);
  ASSERT_TRUE(sent) << sent.message().toStdString();
  // A surface document for the CUPS destination goes as PDF.
  PrintSurface s(&sys);
  ASSERT_TRUE(s.setPrinter(QStringLiteral("KQ")));
  s.startDoc();
  s.Paragraph(QStringLiteral("客戶訂單"));
  ASSERT_TRUE(s.endDoc()) << s.lastError().toStdString();
  // The spool starts only after both jobs are queued, so their order at the simulator is not
  // fixed.
  sys.startSpool();
  ASSERT_TRUE(qztest::waitUntil([&] { return sim_->jobCount() >= before + 2; }, 60000));
  // Two printers of ours, one CUPS queue: either may come first.
  const QList<QByteArray> jobs = sim_->jobs().mid(before);
  EXPECT_TRUE(jobs.contains(bytes));
  EXPECT_TRUE(jobs[0].startsWith("%PDF-") || jobs[1].startsWith("%PDF-"));
}

// A queue whose state reasons say the paper is out (set with CUPS's own
// ipptool, as a backend would) holds the job until they are cleared.
TEST_F(CupsTest, QueueOutOfMediaHoldsTheJobUntilItIsBack) {
  // ipptool changes the queue's state reasons the way a backend would.
  const QString ipptool = QStandardPaths::findExecutable(QStringLiteral("ipptool"));
  if (ipptool.isEmpty()) GTEST_SKIP() << "ipptool is not installed";
  QTemporaryDir dir;
  // Writes an ipptool test that sets printer-state-reasons on KQ. The URI's host is the socket
  // path with each '/' written as %2F, and ipptool puts that URI in place of $uri. It returns true
  // only when ipptool exits with 0.
  auto setReasons = [&](const QString& reasons) {
    QFile t(dir.path() + QStringLiteral("/reasons.test"));
    if (!t.open(QIODevice::WriteOnly)) return false;
    t.write(QStringLiteral("{\n OPERATION CUPS-Add-Modify-Printer\n GROUP operation-attributes-tag\n"
                           " ATTR charset attributes-charset utf-8\n"
                           " ATTR naturalLanguage attributes-natural-language en\n"
                           " ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n"
                           " ATTR keyword printer-state-reasons %1\n STATUS successful-ok\n}\n")
                .arg(reasons)
                .toUtf8());
    t.close();
    QProcess p;
    p.start(ipptool, {QStringLiteral("ipp://%1/printers/KQ")
                          .arg(QString(socket_).replace(QStringLiteral("/"), QStringLiteral("%2F"))),
                      t.fileName()});
    return p.waitForFinished(15000) && p.exitCode() == 0;
  };
  const DeviceUri kq = DeviceUri::parse(QStringLiteral("cups:KQ"), PathMapper());
  ASSERT_TRUE(setReasons(QStringLiteral("media-empty-error")));
  // Read straight from CUPS with a one-second limit, media-empty-error shows as PaperEnd.
  EXPECT_EQ(QueryPrinterStatus(kq, StatusMode::Cups, 1000).state, PrinterState::PaperEnd);

  Spool spool(dir.path() + QStringLiteral("/spool"));
  SpoolSettings s;
  // Short retry intervals let the spool notice the cleared reason within the wait below.
  s.retryMinMs = 100;
  s.retryMaxMs = 400;
  spool.setSettings(s);
  // Puts KQ's status under CUPS mode, so the spool checks the queue's state reasons before it
  // sends.
  spool.printerStatus().setModes({{QStringLiteral("KQ"), StatusMode::Cups}});
  QStringList lines;
  // Collects every status line the spool emits for printers.
  QObject::connect(&spool, &Spool::printerStatusLine, [&](const QString&, const QString& l) { lines << l; });
  spool.start();
  const int before = sim_->jobCount();
  const QByteArray bytes = QByteArray("held by the queue's state\n");
  ASSERT_TRUE(spool.submit(QStringLiteral("KQ"), kq, QString(), QStringLiteral("raw"), bytes));
  ASSERT_TRUE(qztest::waitUntil([&] { return !lines.isEmpty(); }, 15000));
  // Exactly one line so far: the paper-out notice that names the reason.
  EXPECT_EQ(lines, QStringList{QStringLiteral("印表機缺紙:KQ (media-empty-error)")});
  EXPECT_EQ(spool.printerStatus().state(QStringLiteral("KQ")), PrinterState::PaperEnd);
  // The predicate never holds, so this lets about a second pass. In that time the held job must
  // not reach the simulator.
  qztest::waitUntil([] { return false; }, 1000);
  EXPECT_EQ(sim_->jobCount(), before);
  // Clearing the reasons lets the next retry send the held job.
  ASSERT_TRUE(setReasons(QStringLiteral("none")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim_->jobCount() == before + 1; }, 60000));
  // The released job reaches the simulator with its bytes unchanged.
  EXPECT_EQ(sim_->jobs().value(before), bytes);
  ASSERT_TRUE(qztest::waitUntil([&] { return lines.size() >= 2; }, 5000));
  // The second line is the notice that printing has resumed on KQ.
  EXPECT_EQ(lines.value(1), QStringLiteral("印表機恢復列印:KQ"));
}
