// The spool over loopback with printer-sim: durable submit, FIFO order per
// printer, back-off while a printer is offline, one printer not holding up
// another, a job cut off mid-send sent again whole, the failure report.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/print/spool.h"
#include "printtest.h"

using namespace qz;

namespace {

QByteArray payload(int i, int size = 64) {
  QByteArray b = QByteArray("JOB ") + QByteArray::number(i).rightJustified(4, '0') + '\n';
  b += QByteArray(size - b.size(), static_cast<char>('a' + i % 26));
  return b;
}

DeviceUri uri(const QString& text) { return DeviceUri::parse(text, PathMapper()); }

// Lowers this process's limit of open files to a few above the descriptors
// it has open; the old limit comes back when it goes.
class FewDescriptors {
 public:
  explicit FewDescriptors(int spare) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &old_) == 0;
    int highest = 2;
    for (const QString& n : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      highest = std::max(highest, n.toInt());
    limit_ = highest + 1 + spare;
    rlimit low = old_;
    low.rlim_cur = rlim_t(limit_);
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewDescriptors() {
    for (int fd : fillers_) ::close(fd);
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &old_);
  }
  bool ok() const { return ok_; }
  int limit() const { return limit_; }
  // Takes every descriptor left; true when the next open gets EMFILE.
  bool takeAll() {
    int fd;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) fillers_ << fd;
    return errno == EMFILE;
  }
  void giveBack() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
  }

 private:
  rlimit old_{};
  bool ok_ = false;
  int limit_ = 0;
  QList<int> fillers_;
};

class SpoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    SpoolSettings s;
    s.retryMinMs = 100;
    s.retryMaxMs = 400;
    s.failReportSec = 1;
    spool.setSettings(s);
  }
  QTemporaryDir dir;
  Spool spool{dir.path() + QStringLiteral("/spool")};
};

}  // namespace

TEST_F(SpoolTest, SubmitStoresTheJobBeforeReturning) {
  QStringList ids;
  for (int i = 0; i < 5; ++i) {
    const Result<QString> id = spool.submit(QStringLiteral("廚房/1"), uri(QStringLiteral("tcp://127.0.0.1:9")),
                                            QStringLiteral("單 %1").arg(i), QStringLiteral("raw"), payload(i));
    ASSERT_TRUE(id) << id.message().toStdString();
    ids << *id;
  }
  QStringList sorted = ids;
  sorted.sort();
  EXPECT_EQ(ids, sorted);  // names keep submission order
  EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size());
  const QList<SpoolJob> jobs = Spool::waitingJobs(spool.dir(), QStringLiteral("廚房/1"));
  ASSERT_EQ(jobs.size(), 5);
  SpoolJob j;
  ASSERT_TRUE(Spool::readJob(jobs[3].path, &j));
  EXPECT_EQ(j.queue, QStringLiteral("廚房/1"));
  EXPECT_EQ(j.docName, QStringLiteral("單 3"));
  EXPECT_EQ(j.device, QStringLiteral("tcp://127.0.0.1:9"));
  EXPECT_EQ(j.data, payload(3));
  EXPECT_EQ(Spool::queues(spool.dir()), QStringList{QStringLiteral("廚房/1")});
  const QString listing = Spool::listing(spool.dir(), QDateTime::currentDateTime().addSecs(125));
  EXPECT_TRUE(listing.contains(QStringLiteral("廚房/1: 5 job(s) waiting"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("age 00:02:0"))) << listing.toStdString();
  // A torn job file (a crash inside a write) is not taken for a job.
  QFile torn(jobs[0].path);
  ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
  torn.resize(torn.size() - 3);
  torn.close();
  EXPECT_FALSE(Spool::readJob(jobs[0].path, &j));
  EXPECT_TRUE(Spool::listing(QDir::tempPath() + QStringLiteral("/no-such-spool"))
                  .contains(QStringLiteral("no print jobs waiting")));
}

// A job that names no printer is refused as bad input and leaves no file; one
// that cannot be stored is an I/O failure. The reason stays the message.
TEST_F(SpoolTest, RefusedSubmitsSayWhyAndOfWhatKind) {
  const struct {
    QString queue, device;
    StatusKind kind;
    QString message;
  } cases[] = {
      {QString(), QStringLiteral("tcp://127.0.0.1:9"), StatusKind::InvalidInput, QStringLiteral("no printer name")},
      {QStringLiteral("K1"), QString(), StatusKind::InvalidInput, QStringLiteral("printer K1 has no valid device")},
  };
  for (const auto& c : cases) {
    const Result<QString> id = spool.submit(c.queue, uri(c.device), QString(), QStringLiteral("raw"), payload(1));
    ASSERT_FALSE(id) << c.message.toStdString();
    EXPECT_EQ(id.status().kind(), c.kind) << c.message.toStdString();
    EXPECT_EQ(id.message(), c.message);
  }
  EXPECT_TRUE(Spool::queues(spool.dir()).isEmpty());

  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  QFile blocker(parent.path() + QStringLiteral("/spool"));  // a file where the spool directory should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Spool blocked(blocker.fileName());
  const Result<QString> id = blocked.submit(QStringLiteral("K1"), uri(QStringLiteral("tcp://127.0.0.1:9")), QString(),
                                            QStringLiteral("raw"), payload(1));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.status().kind(), StatusKind::IO) << id.message().toStdString();
  EXPECT_TRUE(id.message().startsWith(QStringLiteral("cannot create spool directory"))) << id.message().toStdString();
}

TEST_F(SpoolTest, BatchKeepsTheOrderPerPrinterAndReportsEachJob) {
  // Three printers' jobs interleaved, one of them without a device.
  QList<SpoolSubmission> batch;
  for (int i = 0; i < 6; ++i) {
    SpoolSubmission j;
    j.queue = i % 2 ? QStringLiteral("BAR") : QStringLiteral("KITCHEN");
    j.device = uri(QStringLiteral("tcp://127.0.0.1:9"));
    j.docName = QStringLiteral("單 %1").arg(i);
    j.data = payload(i);
    batch << j;
  }
  SpoolSubmission broken;
  broken.queue = QStringLiteral("LIST");
  batch.insert(2, broken);
  EXPECT_FALSE(spool.submitBatch(batch));
  EXPECT_FALSE(batch[2].error.isEmpty());
  EXPECT_TRUE(batch[2].jobId.isEmpty());
  for (qsizetype i = 0; i < batch.size(); ++i)
    if (i != 2) { EXPECT_TRUE(batch[i].error.isEmpty() && !batch[i].jobId.isEmpty()) << i; }
  for (const QString& q : {QStringLiteral("KITCHEN"), QStringLiteral("BAR")}) {
    const QList<SpoolJob> jobs = Spool::waitingJobs(spool.dir(), q);
    ASSERT_EQ(jobs.size(), 3);
    QStringList names;
    for (const SpoolJob& j : jobs) names << j.docName;
    const QStringList want =
        q == QLatin1String("KITCHEN") ? QStringList{"單 0", "單 2", "單 4"} : QStringList{"單 1", "單 3", "單 5"};
    EXPECT_EQ(names, want);
    SpoolJob full;
    ASSERT_TRUE(Spool::readJob(jobs[1].path, &full));
    EXPECT_EQ(full.data, payload(q == QLatin1String("KITCHEN") ? 2 : 3));
  }
  EXPECT_TRUE(Spool::waitingJobs(spool.dir(), QStringLiteral("LIST")).isEmpty());
  // Nothing half-written is left beside the jobs.
  EXPECT_TRUE(QDir(spool.dir() + "/KITCHEN").entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SpoolTest, OfflinePrinterGetsEveryJobOnceInOrderWhenBack) {
  qztest::PrinterSim sim(QStringLiteral("refuse"));
  ASSERT_TRUE(sim.ok());
  QStringList failing, recovered;
  QObject::connect(&spool, &Spool::printerFailing, [&](const QString& q, const QString&) { failing << q; });
  QObject::connect(&spool, &Spool::printerRecovered, [&](const QString& q) { recovered << q; });
  spool.start();
  const int n = 12;
  for (int i = 0; i < n / 2; ++i)
    ASSERT_TRUE(spool.submit(QStringLiteral("K1"), uri(sim.uri()), QString(), QStringLiteral("raw"), payload(i)));
  // Offline a while (refusing, then resetting connections), with jobs still arriving.
  ASSERT_TRUE(qztest::waitUntil([&] { return failing.count() == 1; }, 10000));
  EXPECT_EQ(failing.first(), QStringLiteral("K1"));
  ASSERT_TRUE(sim.setMode(QStringLiteral("drop")));
  for (int i = n / 2; i < n; ++i)
    ASSERT_TRUE(spool.submit(QStringLiteral("K1"), uri(sim.uri()), QString(), QStringLiteral("raw"), payload(i)));
  qztest::waitUntil([] { return false; }, 2500);
  EXPECT_EQ(sim.jobCount(), 0);
  EXPECT_EQ(failing.count(), 1);  // reported once, not on every retry
  EXPECT_EQ(recovered.count(), 0);
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() >= n && recovered.count() == 1; }, 30000))
      << sim.jobCount();
  qztest::waitUntil([] { return false; }, 500);
  const QList<QByteArray> got = sim.jobs();
  ASSERT_EQ(got.size(), n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], payload(i)) << i;
  EXPECT_TRUE(Spool::waitingJobs(spool.dir(), QStringLiteral("K1")).isEmpty());
  EXPECT_EQ(recovered.first(), QStringLiteral("K1"));
}

TEST_F(SpoolTest, OnePrinterOfflineDoesNotDelayAnother) {
  qztest::PrinterSim down(QStringLiteral("refuse"));
  qztest::PrinterSim up;
  ASSERT_TRUE(down.ok() && up.ok());
  spool.start();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(spool.submit(QStringLiteral("DOWN"), uri(down.uri()), QString(), QStringLiteral("raw"), payload(i)));
    ASSERT_TRUE(spool.submit(QStringLiteral("UP"), uri(up.uri()), QString(), QStringLiteral("raw"), payload(100 + i)));
  }
  ASSERT_TRUE(qztest::waitUntil([&] { return up.jobCount() == 5; }, 15000));
  EXPECT_EQ(up.jobs().first(), payload(100));
  EXPECT_EQ(up.jobs().last(), payload(104));
  EXPECT_EQ(Spool::waitingJobs(spool.dir(), QStringLiteral("DOWN")).size(), 5);
  ASSERT_TRUE(down.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return down.jobCount() == 5; }, 15000));
}

TEST_F(SpoolTest, JobCutOffMidSendGoesAgainWhole) {
  // A slow printer takes 4 KB every 40 ms: a 160 KB job needs over a second.
  qztest::PrinterSim sim(QStringLiteral("online"), 40);
  ASSERT_TRUE(sim.ok());
  const QByteArray big = payload(7, 160 * 1024);
  ASSERT_TRUE(spool.submit(QStringLiteral("SLOW"), uri(sim.uri()), QString(), QStringLiteral("raw"), big));
  spool.start();
  qztest::waitUntil([] { return false; }, 400);
  ASSERT_TRUE(sim.setMode(QStringLiteral("drop")));  // the printer resets the connection mid-job
  qztest::waitUntil([] { return false; }, 600);
  EXPECT_EQ(sim.jobCount(), 0);
  EXPECT_EQ(Spool::waitingJobs(spool.dir(), QStringLiteral("SLOW")).size(), 1);
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 1; }, 30000));
  EXPECT_EQ(sim.jobs().first(), big);

  // Stopping the spool in the middle of a send keeps the job for the next
  // start, which prints it marked: part of it may be on paper.
  const QByteArray second = payload(8, 160 * 1024);
  ASSERT_TRUE(spool.submit(QStringLiteral("SLOW"), uri(sim.uri()), QString(), QStringLiteral("raw"), second));
  qztest::waitUntil([] { return false; }, 400);
  spool.stop();
  EXPECT_EQ(Spool::waitingJobs(spool.dir(), QStringLiteral("SLOW")).size(), 1);
  spool.start();
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobs().contains(reprintMark() + second); }, 30000));
  EXPECT_TRUE(
      qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), QStringLiteral("SLOW")).isEmpty(); }, 10000));
}

TEST_F(SpoolTest, BrokenJobFilesAreSetAsideAtStartAndTheQueueGoesOn) {
  // An empty and a torn job among good ones, as a crashed writer may leave.
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(spool.submit(QStringLiteral("K1"), uri(sim.uri()), QString(), QStringLiteral("raw"), payload(i)));
  const QList<SpoolJob> jobs = Spool::waitingJobs(spool.dir(), QStringLiteral("K1"));
  ASSERT_EQ(jobs.size(), 4);
  QFile(jobs[0].path).resize(0);
  QFile(jobs[2].path).resize(QFileInfo(jobs[2].path).size() - 5);
  QStringList aside;
  QObject::connect(&spool, &Spool::jobSetAside,
                   [&](const QString& q, const QString& path) { aside << q + ' ' + path; });
  spool.start();
  EXPECT_EQ(aside.size(), 2) << aside.join('|').toStdString();  // at start, before any worker
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 5000));
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(1), payload(3)}));
  for (const QString& a : aside)
    EXPECT_TRUE(a.startsWith(QStringLiteral("K1 ")) && a.contains(QStringLiteral("/bad/")));
  // The printer has the last job before its file is removed.
  EXPECT_TRUE(qztest::waitUntil([&] { return Spool::waitingJobs(spool.dir(), QStringLiteral("K1")).isEmpty(); }, 5000));
}

TEST_F(SpoolTest, WaitingJobsFollowTheirPrintersCorrectedDevice) {
  // Jobs queued for a wrong address go to the right one once the registry says so.
  qztest::PrinterSim right;
  ASSERT_TRUE(right.ok());
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(spool.submit(QStringLiteral("K2"), uri(QStringLiteral("tcp://127.0.0.1:1")), QString(),
                             QStringLiteral("raw"), payload(i)));
  spool.setDevices({{QStringLiteral("K2"), uri(right.uri())}});
  spool.start();
  ASSERT_TRUE(qztest::waitUntil([&] { return right.jobCount() == 3; }, 15000));
  EXPECT_EQ(right.jobs(), (QList<QByteArray>{payload(0), payload(1), payload(2)}));
}

// A spool folder on a full disk: the submit fails and says why, leaves no
// piece of the job behind and keeps what was stored; once there is space the
// next jobs are stored and everything goes out in order.
TEST_F(SpoolTest, FullDiskFailsClearlyKeepsStoredJobsAndResumes) {
  qztest::SmallDisk disk(256);
  if (!disk.ok()) GTEST_SKIP() << disk.why().toStdString();
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  Spool full(disk.path() + QStringLiteral("/spool"));
  SpoolSettings small = spool.settings();
  small.minFreeBytes = 0;  // the disk is small: what fails is the write
  full.setSettings(small);
  const DeviceUri dev = uri(sim.uri());
  const Result<QString> before =
      full.submit(QStringLiteral("KITCHEN"), dev, QStringLiteral("before"), QStringLiteral("raw"), payload(0, 8000));
  ASSERT_TRUE(before) << before.message().toStdString();
  ASSERT_TRUE(disk.fill());

  QList<SpoolSubmission> batch;
  for (int i = 1; i <= 2; ++i) {
    SpoolSubmission j;
    j.queue = QStringLiteral("KITCHEN");
    j.device = dev;
    j.docName = QStringLiteral("full");
    j.data = payload(i, 8000);
    batch << j;
  }
  EXPECT_FALSE(full.submitBatch(batch));
  const QString noSpace = QString::fromLocal8Bit(strerror(ENOSPC));
  for (const SpoolSubmission& j : batch) {
    EXPECT_TRUE(j.jobId.isEmpty());
    EXPECT_TRUE(j.error.startsWith(QStringLiteral("cannot write")) && j.error.contains(noSpace))
        << j.error.toStdString();
  }
  const QString qdir = full.dir() + QStringLiteral("/KITCHEN");
  EXPECT_EQ(QDir(qdir).entryList(QDir::Files | QDir::Hidden).size(), 1);  // the stored job only
  const QList<SpoolJob> waiting = Spool::waitingJobs(full.dir(), QStringLiteral("KITCHEN"));
  ASSERT_EQ(waiting.size(), 1);
  SpoolJob stored;
  ASSERT_TRUE(Spool::readJob(waiting[0].path, &stored));
  EXPECT_EQ(stored.data, payload(0, 8000));

  disk.release();
  const Result<QString> after =
      full.submit(QStringLiteral("KITCHEN"), dev, QStringLiteral("after"), QStringLiteral("raw"), payload(3, 8000));
  ASSERT_TRUE(after) << after.message().toStdString();
  full.start();
  EXPECT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 20000)) << sim.jobCount();
  full.stop();
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(0, 8000), payload(3, 8000)}));
}

// A batch far larger than the limit of open files is stored whole (the spool
// holds one job file open at a time); with no descriptor left the job is
// refused as what it is, not as a full disk, and stored once they are back.
TEST_F(SpoolTest, BatchBeyondTheOpenFileLimitIsStoredAndRunningOutIsToldApart) {
  FewDescriptors few(8);
  ASSERT_TRUE(few.ok());
  const int count = std::max(100, 3 * few.limit());
  QList<SpoolSubmission> batch;
  for (int i = 0; i < count; ++i) {
    SpoolSubmission j;
    j.queue = i % 2 ? QStringLiteral("BAR") : QStringLiteral("KITCHEN");
    j.device = uri(QStringLiteral("tcp://127.0.0.1:9"));
    j.docName = QStringLiteral("單 %1").arg(i);
    j.data = payload(i);
    batch << j;
  }
  const bool all = spool.submitBatch(batch);
  for (const SpoolSubmission& j : batch) {
    EXPECT_TRUE(j.error.isEmpty()) << j.error.toStdString();
    EXPECT_FALSE(j.outOfDescriptors);
  }
  ASSERT_TRUE(all);
  const QList<SpoolJob> kitchen = Spool::waitingJobs(spool.dir(), QStringLiteral("KITCHEN"));
  EXPECT_EQ(kitchen.size() + Spool::waitingJobs(spool.dir(), QStringLiteral("BAR")).size(), count);
  SpoolJob last;
  ASSERT_TRUE(Spool::readJob(kitchen.last().path, &last));
  EXPECT_EQ(last.data, payload(count - 2));

  ASSERT_TRUE(few.takeAll());
  QList<SpoolSubmission> one{batch[0]};
  EXPECT_FALSE(spool.submitBatch(one));
  EXPECT_TRUE(one[0].storageFailed);
  EXPECT_TRUE(one[0].outOfDescriptors);
  EXPECT_TRUE(one[0].error.contains(QString::fromLocal8Bit(strerror(EMFILE)))) << one[0].error.toStdString();
  few.giveBack();
  EXPECT_TRUE(spool.submitBatch(one)) << one[0].error.toStdString();
  EXPECT_FALSE(one[0].outOfDescriptors);
  EXPECT_TRUE(QDir(spool.dir() + "/KITCHEN").entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}
