#include "platform/print/spool.h"

#include "util/offloop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/print/devices.h"

namespace qz {
namespace {

constexpr char kMagic[] = "QZJOB 1\n";

bool fsyncPath(const QString& path, bool dir) {
  const int fd = ::open(QFile::encodeName(path).constData(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool writeAllFd(int fd, const char* p, qsizetype n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}

// "cannot write /spool/x (No space left on device)": the reason a store failed.
QString failure(const QString& what, const QString& path, int err) {
  return QStringLiteral("%1 %2 (%3)").arg(what, path, QString::fromLocal8Bit(strerror(err)));
}

QString encodeField(const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }
QString decodeField(const QString& v) { return QUrl::fromPercentEncoding(v.toLatin1()); }

// The header of a job file: magic, "key: value" lines, an empty line.
QByteArray jobHeader(const SpoolJob& j, qint64 size) {
  QByteArray head = kMagic;
  head += "queue: " + encodeField(j.queue).toLatin1() + '\n';
  head += "device: " + encodeField(j.device).toLatin1() + '\n';
  head += "name: " + encodeField(j.docName).toLatin1() + '\n';
  head += "type: " + encodeField(j.type).toLatin1() + '\n';
  head += "created: " + QByteArray::number(j.createdMs) + '\n';
  if (j.paperDots > 0) head += "dots: " + QByteArray::number(j.paperDots) + '\n';
  if (j.reprints > 0) head += "reprint: " + QByteArray::number(j.reprints) + '\n';
  head += "size: " + QByteArray::number(size) + "\n\n";
  return head;
}

QStringList jobFiles(const QString& qdir) {
  QStringList names = QDir(qdir).entryList({QStringLiteral("*.job")}, QDir::Files, QDir::Name);
  return names;
}

// "<ms>-<seq>" -> (ms, seq)
bool splitId(const QString& id, qint64* ms, int* seq) {
  const qsizetype dash = id.indexOf(QLatin1Char('-'));
  if (dash <= 0) return false;
  bool a = false, b = false;
  *ms = id.left(dash).toLongLong(&a);
  *seq = id.mid(dash + 1).toInt(&b);
  return a && b;
}

QString makeId(qint64 ms, int seq) {
  return QStringLiteral("%1-%2").arg(ms, 13, 10, QLatin1Char('0')).arg(seq, 6, 10, QLatin1Char('0'));
}

}  // namespace

// One queue's delivery thread.
class SpoolWorker {
 public:
  SpoolWorker(Spool* owner, QString queue, QString qdir)
      : owner_(owner),
        queue_(std::move(queue)),
        qdir_(std::move(qdir)),
        gate_(queue_, &owner->printerStatus(), [this](const QString& line) {
          Spool* o = owner_;
          const QString q = queue_;
          post([o, q, line] { emit o->printerStatusLine(q, line); });
        }) {
    thread_ = std::thread([this] {
      setBackgroundPriority();
      run();
    });
  }
  ~SpoolWorker() { stopAndJoin(); }
  void wake() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    woken_ = true;
    cv_.notifyAll();
  }
  void stopAndJoin() QZ_EXCLUDES(m_) {
    {
      MutexLock l(&m_);
      stop_ = true;
      cv_.notifyAll();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Waits up to ms; a wake cuts the wait short only when allowWake.
  void sleepFor(int ms, bool allowWake) QZ_EXCLUDES(m_) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MutexLock l(&m_);
    while (!stop_.load() && !(allowWake && woken_)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !cv_.waitFor(&m_, left)) break;
    }
    woken_ = false;
  }

  void post(std::function<void()> fn) { QMetaObject::invokeMethod(owner_, std::move(fn), Qt::QueuedConnection); }

  // How one try at a job ended.
  enum class Attempt { Delivered, Failed, Again };

  void run() {
    while (!stop_) {
      if (pending_.isEmpty()) pending_ = jobFiles(qdir_);
      if (pending_.isEmpty()) {
        syncRemovals();
        sleepFor(1000, true);
        continue;
      }
      const QString path = qdir_ + QLatin1Char('/') + pending_.first();
      SpoolJob job;
      if (!Spool::readJob(path, &job)) {
        setAsideBroken(path);
        continue;
      }
      const SpoolSettings s = owner_->settings();
      QString err;
      const Attempt a = attempt(job, path, s, &err);
      if (a == Attempt::Again) continue;
      const bool ok = a == Attempt::Delivered;
      if (stop_) {
        // A job the printer took whole is done even when we are stopping;
        // only a job cut off mid-send stays and goes again whole.
        if (ok) removeJobFile(path);
        if (ok || unsynced_ > 0) fsyncPath(qdir_, true);
        break;
      }
      if (ok) jobDone(job, path);
      else jobFailed(s, err);
    }
  }

  // A delivered job's removal reaches the disk with the queue's next
  // directory sync: once the jobs listed together are all sent, before a
  // wait, and at least every kSyncEvery jobs, instead of after every job (a
  // power cut may bring back that many delivered jobs, which are then sent
  // again).
  static constexpr int kSyncEvery = 8;
  void syncRemovals() {
    if (unsynced_ == 0) return;
    fsyncPath(qdir_, true);
    unsynced_ = 0;
  }

  void removeJobFile(const QString& path) {
    const qint64 size = QFileInfo(path).size();
    if (QFile::remove(path)) owner_->jobRemoved(size);
  }

  // A broken job would block its queue for ever: set it aside.
  void setAsideBroken(const QString& path) {
    if (QFileInfo::exists(path)) {
      const QString moved = Spool::setAside(qdir_, pending_.first());
      const QString q = queue_;
      Spool* o = owner_;
      post([o, q, moved] { emit o->jobSetAside(q, moved); });
    }
    pending_.removeFirst();
  }

  // Sends the job to its queue's current device. Again: held by the
  // printer's state or lost to it, the queue is listed again.
  Attempt attempt(SpoolJob& job, const QString& path, const SpoolSettings& s, QString* err) {
    const QString device = owner_->deviceFor(queue_, job.device);
    const DeviceUri dev = DeviceUri::parse(device, PathMapper());
    if (!dev.valid()) {
      *err = QStringLiteral("invalid device ") + device;
      return Attempt::Failed;
    }
    // Paper, cover and errors: held while the printer cannot print;
    // a job it lost is kept and printed again, marked.
    if (!gate_.before(dev, &stop_)) {
      syncRemovals();
      sleepFor(gate_.holdWaitMs(), false);
      pending_.clear();
      return Attempt::Again;
    }
    DeliveryLimits limits = markedSend(job, path);
    limits.ioTimeoutMs = s.ioTimeoutMs;
    limits.confirmTimeoutMs = s.confirmTimeoutMs;
    SpoolJob sent = job;
    sent.data = gate_.bytesFor(job);
    // ESC/POS network printers confirm that they read the job.
    const bool confirm = gate_.confirms(dev);
    PrinterStatus answer;
    const bool ok = DeliverJob(sent, dev, err, &stop_, limits, confirm ? &answer : nullptr);
    if (!ok && confirm && answer.state == PrinterState::NoAnswer) {
      // Sent whole, never confirmed: some of it may be on paper.
      gate_.unconfirmed(job);
      if (gate_.reprints() != job.reprints) Spool::setReprints(job, gate_.reprints());
    }
    if (ok && !stop_ && gate_.after(job, dev, &stop_, confirm ? &answer : nullptr)) {
      // Lost to the paper or the cover: kept, marked in its file so a
      // restart still prints it marked.
      Spool::setReprints(job, gate_.reprints());
      pending_.clear();
      return Attempt::Again;
    }
    if (ok) gate_.delivered(job);
    return ok ? Attempt::Delivered : Attempt::Failed;
  }

  // A job an earlier run began to send (and then crashed or was killed
  // before taking it off) may be on paper already: it goes marked. Any
  // other is marked on the disk once the printer is reached, before its
  // first byte (once per run; a printer that could not be reached leaves no
  // mark): the limits that do so.
  DeliveryLimits markedSend(SpoolJob& job, const QString& path) {
    if (!tried_.contains(job.id) && Spool::wasBeingSent(path)) {
      job.reprints = std::max(job.reprints, 1);
      tried_.insert(job.id);
    }
    DeliveryLimits limits;
    if (!tried_.contains(job.id))
      limits.beforeFirstByte = [this, path, id = job.id] {
        Spool::markBeingSent(path);
        tried_.insert(id);
      };
    return limits;
  }

  void jobDone(const SpoolJob& job, const QString& path) {
    removeJobFile(path);
    tried_.remove(job.id);
    ++unsynced_;
    pending_.removeFirst();
    if (pending_.isEmpty() || unsynced_ >= kSyncEvery) syncRemovals();
    backoff_ = 0;
    failSince_ = 0;
    const QString q = queue_, id = job.id;
    Spool* o = owner_;
    if (reported_) post([o, q] { emit o->printerRecovered(q); });
    reported_ = false;
    post([o, q, id] { emit o->jobDelivered(q, id); });
  }

  // Reports a printer failing for failReportSec (once) and waits the
  // back-off before the next try.
  void jobFailed(const SpoolSettings& s, const QString& err) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!failSince_) failSince_ = now;
    const qint64 reportAt = failSince_ + qint64(s.failReportSec) * 1000;
    if (!reported_ && now >= reportAt) {
      reported_ = true;
      const QString q = queue_;
      Spool* o = owner_;
      post([o, q, err] { emit o->printerFailing(q, err); });
    }
    syncRemovals();
    backoff_ = backoff_ == 0 ? s.retryMinMs : std::min(backoff_ * 2, s.retryMaxMs);
    int wait = backoff_;
    if (!reported_) wait = static_cast<int>(std::clamp<qint64>(reportAt - now, 10, wait));
    sleepFor(wait, false);
    // The queue may have been emptied by someone else meanwhile.
    pending_.clear();
  }

  Spool* owner_;
  QString queue_, qdir_;
  // Worker thread only: the jobs listed and not yet done, this run's tries
  // and the queue's failure state.
  QStringList pending_;
  QSet<QString> tried_;  // jobs this run has begun to send
  int backoff_ = 0;
  qint64 failSince_ = 0;
  bool reported_ = false;
  int unsynced_ = 0;  // jobs removed since the queue directory was last synced
  std::thread thread_;
  Mutex m_;
  CondVar cv_;
  bool woken_ QZ_GUARDED_BY(m_) = false;
  std::atomic<bool> stop_{false};
  StatusGate gate_;
};

Spool::Spool(QString dir, QObject* parent) : QObject(parent), dir_(std::move(dir)) {}

Spool::~Spool() { stop(); }

void Spool::setSettings(const SpoolSettings& s) {
  MutexLock l(&mutex_);
  settings_ = s;
}

SpoolSettings Spool::settings() const {
  MutexLock l(&mutex_);
  return settings_;
}

void Spool::setDevices(const QHash<QString, DeviceUri>& devices) {
  MutexLock l(&mutex_);
  devices_.clear();
  for (auto it = devices.constBegin(); it != devices.constEnd(); ++it)
    if (it.value().valid()) devices_.insert(it.key(), canonicalDevice(it.value()));
}

QString Spool::deviceFor(const QString& queue, const QString& stored) const {
  MutexLock l(&mutex_);
  return devices_.value(queue, stored);
}

QString Spool::queueDirName(const QString& queue) {
  // Readable for plain names, safe for any other (no '/', no leading dot).
  return QString::fromLatin1(QUrl::toPercentEncoding(queue, QByteArray(), "."));
}

QString Spool::canonicalDevice(const DeviceUri& d) {
  switch (d.scheme) {
    case DeviceUri::Scheme::File:
      return QStringLiteral("file:") + d.path;
    case DeviceUri::Scheme::Pdf:
      return QStringLiteral("pdf:") + d.path;
    case DeviceUri::Scheme::Tcp:
      return QStringLiteral("tcp://") +
             (d.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + d.host + QLatin1Char(']') : d.host) +
             QLatin1Char(':') + QString::number(d.port);
    case DeviceUri::Scheme::Dev:
      return QStringLiteral("dev:") + d.path;
    case DeviceUri::Scheme::Serial:
      return QStringLiteral("serial:%1?baud=%2").arg(d.path).arg(d.baud);
    case DeviceUri::Scheme::Cups:
      return QStringLiteral("cups:") + d.queue;
    case DeviceUri::Scheme::Invalid:
      break;
  }
  return d.text;
}

Result<QString> Spool::submit(const QString& queue, const DeviceUri& device, const QString& docName,
                              const QString& type, const QByteArray& data, int paperDots) {
  QList<SpoolSubmission> one{SpoolSubmission{queue, device, docName, type, data, paperDots, {}, {}, false}};
  if (submitBatch(one)) return one[0].jobId;
  return one[0].storageFailed ? Status::IOError(one[0].error) : Status::InvalidInput(one[0].error);
}

namespace {

// A job written under a temporary name, its data synced, waiting for its name.
struct StagedJob {
  QString qdir;
  QByteArray tmpName;  // empty: not written
  qint64 created = 0;
  qint64 bytes = 0;
};

void failJob(SpoolSubmission& j, const QString& e, bool storage = true) {
  j.error = e;
  j.storageFailed = storage;
}

// A failed system call: out of descriptors is told apart from a full disk.
void failJobSys(SpoolSubmission& j, const QString& what, const QString& path, int err) {
  failJob(j, failure(what, path, err));
  j.outOfDescriptors = err == EMFILE || err == ENFILE;
}

// Writes the job's header and bytes to a temporary file in its queue
// directory (made when missing: *newQueueDir) and syncs its data; the
// job's error says why when it could not.
void stageJob(const QString& spoolDir, SpoolSubmission& j, StagedJob* p, bool* newQueueDir) {
  static std::atomic<int> tmpCounter{0};
  j.jobId.clear();
  j.error.clear();
  j.storageFailed = false;
  j.outOfDescriptors = false;
  if (j.queue.isEmpty()) return failJob(j, QStringLiteral("no printer name"), false);
  if (!j.device.valid()) return failJob(j, QStringLiteral("printer %1 has no valid device").arg(j.queue), false);
  p->qdir = spoolDir + QLatin1Char('/') + Spool::queueDirName(j.queue);
  errno = 0;
  const bool existed = QFileInfo::exists(p->qdir);
  if (!QDir().mkpath(p->qdir))
    return failJobSys(j, QStringLiteral("cannot create spool directory"), p->qdir, errno ? errno : EIO);
  // A new queue directory is a name in the spool directory: it reaches
  // the disk with that directory's sync.
  if (!existed) *newQueueDir = true;
  p->created = QDateTime::currentMSecsSinceEpoch();
  SpoolJob h;
  h.queue = j.queue;
  h.device = Spool::canonicalDevice(j.device);
  h.docName = j.docName;
  h.type = j.type;
  h.createdMs = p->created;
  h.paperDots = j.paperDots;
  const QByteArray head = jobHeader(h, j.data.size());
  const QString tmp = p->qdir + QStringLiteral("/.%1-%2.tmp").arg(getpid()).arg(tmpCounter++);
  p->tmpName = QFile::encodeName(tmp);
  p->bytes = head.size() + j.data.size();
  const int fd = ::open(p->tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    p->tmpName.clear();
    return failJobSys(j, QStringLiteral("cannot create"), tmp, e);
  }
  // The file's bytes to the disk, so that each job gets its own outcome.
  // fdatasync: the size is part of what it writes back, the times are not
  // needed to read the job again. A full disk: the part written goes,
  // nothing half-stored stays behind.
  const bool written = writeAllFd(fd, head.constData(), head.size()) &&
                       writeAllFd(fd, j.data.constData(), j.data.size()) && ::fdatasync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!written) {
    ::unlink(p->tmpName.constData());
    p->tmpName.clear();
    failJobSys(j, QStringLiteral("cannot write"), tmp, e);
  }
}

// Links the staged file under the first free id after `last` (the newest
// id of its queue), so the order holds even when the clock steps back;
// link() refuses a name another process took. 0 with *id set (empty when
// no name was free), or the errno of a failed link.
int linkStagedJob(const StagedJob& p, QString last, QString* id) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    qint64 lastMs = 0;
    int lastSeq = -1;
    if (!splitId(last, &lastMs, &lastSeq)) lastMs = 0;
    const qint64 ms = std::max(p.created, lastMs);
    *id = makeId(ms, ms == lastMs ? lastSeq + 1 : 0);
    const QByteArray finalName = QFile::encodeName(p.qdir + QLatin1Char('/') + *id + QStringLiteral(".job"));
    if (::link(p.tmpName.constData(), finalName.constData()) == 0) return 0;
    if (errno != EEXIST) return errno;
    last = *id;
    id->clear();
  }
  return 0;
}

}  // namespace

bool Spool::submitBatch(QList<SpoolSubmission>& jobs) {
  // Every job file is written first under a temporary name, its data synced
  // on its own (fdatasync writes back that file alone; a whole-filesystem
  // sync would also flush, and wait for, every other writer on the disk, the
  // store's own commits among them) and closed before the next is opened, so
  // a batch of any size holds one descriptor; then the jobs are named, then
  // each queue directory touched is synced once. A job gets
  // its final name only after its bytes are on the disk, so a crash never
  // leaves a named job that is incomplete (and readJob still checks the
  // size); submitBatch returns after the names are on the disk, so a stored
  // job survives a power cut. Jobs are named in the order given, per queue.
  // Over a limit the whole batch waits: a round is stored whole or not at all.
  qint64 incoming = 0;
  for (const SpoolSubmission& j : jobs) incoming += j.data.size() + 512;
  if (const QString why = jobs.isEmpty() ? QString() : overLimit(incoming); !why.isEmpty()) {
    for (SpoolSubmission& j : jobs) {
      j.jobId.clear();
      failJob(j, why);
    }
    return false;
  }
  std::vector<StagedJob> staged(static_cast<size_t>(jobs.size()));
  bool newQueueDir = false;
  for (qsizetype i = 0; i < jobs.size(); ++i) stageJob(dir_, jobs[i], &staged[static_cast<size_t>(i)], &newQueueDir);

  MutexLock l(&mutex_);
  QStringList dirs, woken;
  qint64 stored = 0;
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    const StagedJob& p = staged[static_cast<size_t>(i)];
    SpoolSubmission& j = jobs[i];
    if (p.tmpName.isEmpty() || !j.error.isEmpty()) continue;
    QString last = lastId_.value(j.queue);
    if (last.isEmpty()) {
      const QStringList files = jobFiles(p.qdir);
      if (!files.isEmpty()) last = files.last().chopped(4);
    }
    QString id;
    const int linkErr = linkStagedJob(p, last, &id);
    ::unlink(p.tmpName.constData());
    if (linkErr != 0) {
      failJobSys(j, QStringLiteral("cannot store job in"), p.qdir, linkErr);
      continue;
    }
    if (id.isEmpty()) {
      failJob(j, QStringLiteral("cannot name job in ") + p.qdir);
      continue;
    }
    lastId_.insert(j.queue, id);
    j.jobId = id;
    stored += p.bytes;
    if (!dirs.contains(p.qdir)) dirs << p.qdir;
    if (!woken.contains(j.queue)) woken << j.queue;
  }
  if (used_.load() >= 0) used_ += stored;
  // The new names to the disk: one fsync for every queue directory touched,
  // without holding the spool's lock.
  l.unlock();
  for (const QString& d : dirs) fsyncPath(d, true);
  if (newQueueDir) fsyncPath(dir_, true);
  l.lock();
  if (running_) {
    for (const QString& q : woken) {
      ensureWorker(q);
      workers_.value(q)->wake();
    }
  }
  return std::all_of(jobs.cbegin(), jobs.cend(), [](const SpoolSubmission& j) { return j.error.isEmpty(); });
}

qint64 Spool::countBytes() const {
  qint64 n = 0;
  for (const QString& q : QDir(dir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QDir qd(dir_ + QLatin1Char('/') + q);
    for (const QFileInfo& fi : qd.entryInfoList({QStringLiteral("*.job")}, QDir::Files)) n += fi.size();
  }
  return n;
}

qint64 Spool::usedBytes() {
  if (used_.load() < 0) used_ = countBytes();
  return used_.load();
}

void Spool::jobRemoved(qint64 bytes) {
  if (used_.load() < 0) return;
  // Jobs another process dropped in were never counted: never below 0.
  qint64 cur = used_.load();
  while (cur >= 0 && !used_.compare_exchange_weak(cur, std::max<qint64>(0, cur - bytes))) {}
}

QString Spool::overLimit(qint64 incoming) {
  const SpoolSettings s = settings();
  if (s.minFreeBytes > 0) {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(dir_).constData(), &vfs) == 0) {
      const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
      if (free - incoming < s.minFreeBytes)
        return QStringLiteral("print spool %1: less than %2 MB left free on its disk")
            .arg(dir_)
            .arg(s.minFreeBytes >> 20);
    }
  }
  if (s.maxBytes <= 0) return QString();
  if (usedBytes() + incoming <= s.maxBytes) return QString();
  // Count again (jobs delivered or dropped by others), at most every 2 s.
  bool recount = false;
  {
    MutexLock l(&mutex_);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - countedMs_ >= 2000) {
      countedMs_ = now;
      recount = true;
    }
  }
  if (recount) used_ = countBytes();
  if (usedBytes() + incoming <= s.maxBytes) return QString();
  return QStringLiteral("print spool %1 is over its limit of %2 MB").arg(dir_).arg(s.maxBytes >> 20);
}

void Spool::ensureWorker(const QString& queue) {
  if (workers_.contains(queue)) return;
  workers_.insert(queue, std::make_shared<SpoolWorker>(this, queue, dir_ + QLatin1Char('/') + queueDirName(queue)));
}

void Spool::start() {
  if (running()) return;
  QDir().mkpath(dir_);
  // Half-written jobs of a crashed submit never counted as printed.
  // A job file that is no complete job (a crash of another writer, a disk
  // that lost what was not synced) is set aside now, not met by a worker later.
  for (const QString& q : QDir(dir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString qdir = dir_ + QLatin1Char('/') + q;
    QDir qd(qdir);
    for (const QFileInfo& fi : qd.entryInfoList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden))
      if (fi.lastModified().secsTo(QDateTime::currentDateTime()) > 60) QFile::remove(fi.filePath());
    for (const QString& name : jobFiles(qdir)) {
      SpoolJob j;
      if (readJob(qdir + QLatin1Char('/') + name, &j, false)) continue;
      emit jobSetAside(QUrl::fromPercentEncoding(q.toLatin1()), setAside(qdir, name));
    }
  }
  {
    MutexLock l(&mutex_);
    running_ = true;
  }
  scanQueues();
  if (!scanTimer_) {
    scanTimer_ = new QTimer(this);
    connect(scanTimer_, &QTimer::timeout, this, &Spool::scanQueues);
  }
  scanTimer_->start(2000);
}

QString Spool::setAside(const QString& qdir, const QString& name) {
  const QString bad = qdir + QStringLiteral("/bad");
  QDir().mkpath(bad);
  const QString to = bad + QLatin1Char('/') + name;
  QFile::remove(to);
  QFile::rename(qdir + QLatin1Char('/') + name, to);
  fsyncPath(qdir, true);
  return to;
}

void Spool::scanQueues() {
  // Queues created by another process (or left from an earlier run).
  MutexLock l(&mutex_);
  if (!running_) return;
  for (const QString& q : QDir(dir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString queue = QUrl::fromPercentEncoding(q.toLatin1());
    if (!workers_.contains(queue) && !jobFiles(dir_ + QLatin1Char('/') + q).isEmpty()) ensureWorker(queue);
  }
}

void Spool::stop() {
  QMap<QString, std::shared_ptr<SpoolWorker>> ws;
  {
    MutexLock l(&mutex_);
    running_ = false;
    ws.swap(workers_);
  }
  if (scanTimer_) scanTimer_->stop();
  for (auto& w : ws) w->stopAndJoin();
}

bool Spool::readJob(const QString& path, SpoolJob* job, bool withData) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  if (f.readLine() != QByteArray(kMagic)) return false;
  qint64 size = -1;
  for (int i = 0; i < 64; ++i) {
    const QByteArray line = f.readLine();
    if (line.isEmpty()) return false;
    if (line == "\n") break;
    const qsizetype c = line.indexOf(": ");
    if (c < 0) continue;
    const QByteArray key = line.left(c);
    const QString value = QString::fromLatin1(line.mid(c + 2).trimmed());
    if (key == "queue") job->queue = decodeField(value);
    else if (key == "device") job->device = decodeField(value);
    else if (key == "name") job->docName = decodeField(value);
    else if (key == "type") job->type = decodeField(value);
    else if (key == "created") job->createdMs = value.toLongLong();
    else if (key == "size") size = value.toLongLong();
    else if (key == "dots") job->paperDots = value.toInt();
    else if (key == "reprint") job->reprints = std::max(0, value.toInt());
  }
  if (size < 0 || f.size() - f.pos() != size) return false;
  if (withData) job->data = f.read(size);
  job->path = path;
  job->id = QFileInfo(path).completeBaseName();
  return true;
}

bool Spool::markBeingSent(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool Spool::wasBeingSent(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool Spool::setReprints(const SpoolJob& job, int reprints) {
  if (job.path.isEmpty()) return false;
  SpoolJob h = job;
  h.reprints = reprints;
  const QString qdir = QFileInfo(job.path).absolutePath();
  static std::atomic<int> counter{0};
  const QByteArray tmp = QFile::encodeName(qdir + QStringLiteral("/.%1-r%2.tmp").arg(getpid()).arg(counter++));
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const QByteArray head = jobHeader(h, job.data.size());
  bool ok = writeAllFd(fd, head.constData(), head.size()) && writeAllFd(fd, job.data.constData(), job.data.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  // Whole or not at all: the old file stays until the new one is on the disk.
  ok = ok && ::rename(tmp.constData(), QFile::encodeName(job.path).constData()) == 0;
  if (!ok) {
    ::unlink(tmp.constData());
    return false;
  }
  fsyncPath(qdir, true);
  return true;
}

int Spool::queueDepth(const QString& dir, const QString& queue, qint64* oldestMs) {
  const QStringList files = jobFiles(dir + QLatin1Char('/') + queueDirName(queue));
  *oldestMs = 0;
  if (!files.isEmpty()) {
    int seq = 0;
    splitId(files.first().chopped(4), oldestMs, &seq);
  }
  return static_cast<int>(files.size());
}

QStringList Spool::queues(const QString& dir) {
  QStringList out;
  for (const QString& q : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    out << QUrl::fromPercentEncoding(q.toLatin1());
  return out;
}

QList<SpoolJob> Spool::waitingJobs(const QString& dir, const QString& queue) {
  QList<SpoolJob> out;
  const QString qdir = dir + QLatin1Char('/') + queueDirName(queue);
  for (const QString& name : jobFiles(qdir)) {
    SpoolJob j;
    if (readJob(qdir + QLatin1Char('/') + name, &j, false)) out << j;
  }
  return out;
}

QString Spool::listing(const QString& dir, const QDateTime& now) {
  QString out;
  int total = 0;
  for (const QString& q : queues(dir)) {
    const QList<SpoolJob> jobs = waitingJobs(dir, q);
    if (jobs.isEmpty()) continue;
    total += static_cast<int>(jobs.size());
    out += QStringLiteral("%1: %2 job(s) waiting, device %3\n").arg(q).arg(jobs.size()).arg(jobs.first().device);
    for (const SpoolJob& j : jobs) {
      const qint64 age = qMax<qint64>(0, (now.toMSecsSinceEpoch() - j.createdMs) / 1000);
      const QString ageText = QStringLiteral("%1:%2:%3")
                                  .arg(age / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(age / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(age % 60, 2, 10, QLatin1Char('0'));
      const qint64 size = QFileInfo(j.path).size();
      out += QStringLiteral("  %1  age %2  %3 bytes  %4\n").arg(j.id, ageText).arg(size).arg(j.docName);
    }
  }
  if (total == 0) out += QStringLiteral("no print jobs waiting\n");
  return out;
}

}  // namespace qz
