#pragma once
// The persistent print spool. A job is written to disk and made durable
// before submit() returns; each printer (queue) has its own FIFO directory, delivered
// in order by its own worker thread, so a printer that is offline or failing
// is retried with back-off while the others go on and the event loop never
// waits. Jobs left by a crash or a restart are delivered after it; a job cut
// off in the middle of sending is sent again whole; a delivered job is removed
// (the removals of a queue are synced together once its listed jobs are sent,
// at least every 8 jobs: a power cut may send that many delivered jobs again).
//
// Layout: <dir>/<queue, percent-encoded>/<13-digit ms>-<6-digit seq>.job, each
// a short text header ("QZJOB 1", "key: value" lines, an empty line) and the
// job's bytes. A job to be printed again carries "reprint: N" in its header
// (the file replaced whole), so the mark survives a restart. Another process may drop jobs into the same directories.
// Thread-safe: submit() from any thread; delivery runs on the spool's own threads.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

#include "platform/print/printerregistry.h"
#include "platform/print/printerstatus.h"
#include "util/mutex.h"
#include "util/status.h"

namespace qz {

struct SpoolJob {
  QString id;      // file stem, orders the queue
  QString queue;   // printer or port name
  QString device;  // device URI in canonical form (file:/pdf: with a local path)
  QString docName;
  QString type = QStringLiteral("raw");  // "raw" (device bytes) or "pdf"
  qint64 createdMs = 0;
  int paperDots = 0;  // raster printers: dots across the paper (for listings and pictures)
  // Times the job went again because the printer lost it (paper, cover, a
  // send it never confirmed); above 0 the next send carries the reprint mark.
  int reprints = 0;
  QByteArray data;
  QString path;  // the job file
};

class SpoolWorker;

// One job of a batch submit: in, and out (jobId or error).
struct SpoolSubmission {
  QString queue;
  DeviceUri device;
  QString docName;
  QString type = QStringLiteral("raw");
  QByteArray data;
  int paperDots = 0;
  QString jobId;  // out
  QString error;  // out: empty when stored
  // out: the spool could not store it now (disk, limit); false for a job
  // that can never be stored as it is (no printer, no device).
  bool storageFailed = false;
  // out: with storageFailed, the process or the system had no file
  // descriptor left (EMFILE, ENFILE): no disk problem.
  bool outOfDescriptors = false;
};

class Spool : public QObject {
  Q_OBJECT
 public:
  explicit Spool(QString dir, QObject* parent = nullptr);
  ~Spool() override;

  const QString& dir() const { return dir_; }
  void setSettings(const SpoolSettings& s);
  SpoolSettings settings() const;
  // Current devices by queue name (from the registry): a waiting job goes to
  // its queue's current device, so correcting a printer's address in the
  // registry also sends the jobs already waiting for it there.
  void setDevices(const QHash<QString, DeviceUri>& devices);
  QString deviceFor(const QString& queue, const QString& stored) const;

  // Writes the job to disk (its bytes synced, then its name) and wakes the
  // queue's worker; the job's id. Fails (InvalidInput: no printer or device;
  // IO: not stored) with the reason as the message.
  Result<QString> submit(const QString& queue, const DeviceUri& device, const QString& docName, const QString& type,
                         const QByteArray& data, int paperDots = 0);

  // The same for several jobs at once, named in the order given: all files
  // are written under temporary names, then synced file by file (their data
  // only: fdatasync), then named, then each queue directory touched synced
  // once. A job is named only once its bytes are on
  // the disk, and every job is durable when this returns. True when every
  // job was stored; each job says its own result.
  bool submitBatch(QList<SpoolSubmission>& jobs);

  // Starts delivering: a worker for every queue that has jobs, now and later.
  // Job files that are no complete job are set aside first (jobSetAside).
  void start();
  // Stops the workers (a send in progress is cut off and will be sent again
  // whole by the next start).
  void stop();
  bool running() const QZ_EXCLUDES(mutex_) {
    MutexLock l(&mutex_);
    return running_;
  }

  // Waiting jobs of one queue (headers only), oldest first.
  static QList<SpoolJob> waitingJobs(const QString& dir, const QString& queue);
  // How many jobs wait in a queue and when the oldest was stored (ms since
  // the epoch, 0 when none), from the file names alone (cheap: for scrapes).
  static int queueDepth(const QString& dir, const QString& queue, qint64* oldestMs);
  // Every queue that has a directory, decoded names.
  static QStringList queues(const QString& dir);
  // The listing of --spool: per printer its waiting jobs with their age.
  static QString listing(const QString& dir, const QDateTime& now = QDateTime::currentDateTime());

  static QString queueDirName(const QString& queue);
  static QString canonicalDevice(const DeviceUri& d);
  // Reads a job file (header and data). False when it is not a complete job.
  static bool readJob(const QString& path, SpoolJob* job, bool withData = true);
  // Replaces the job's file by one whose header says reprint: reprints
  // (written aside, synced, renamed over it, the directory synced). job needs
  // its data. False when the file could not be replaced.
  static bool setReprints(const SpoolJob& job, int reprints);
  // A job is marked on the disk before its first send (the owner's execute
  // bit, which a job file never has otherwise; the file synced), so that a
  // run after a crash knows some of it may be on paper and prints it marked.
  static bool markBeingSent(const QString& path);
  static bool wasBeingSent(const QString& path);

  // Bytes of the job files waiting in the spool (counted at the first use,
  // then kept up to date; counted again when a limit would refuse a batch).
  qint64 usedBytes();

  // Each printer's status mode (Status=) and last reported state.
  PrinterStatusBoard& printerStatus() { return status_; }
  const PrinterStatusBoard& printerStatus() const { return status_; }

 signals:
  // A printer that has been failing for FailReport seconds (once), and its recovery.
  void printerFailing(const QString& queue, const QString& error);
  void printerRecovered(const QString& queue);
  void jobDelivered(const QString& queue, const QString& jobId);
  // A job file that is no complete job (torn or empty): moved to the queue's
  // "bad" folder instead of holding the queue up.
  void jobSetAside(const QString& queue, const QString& path);
  // A line for the operator about a printer's paper, cover or errors
  // ("印表機缺紙:KITCHEN"), once per change.
  void printerStatusLine(const QString& queue, const QString& line);

 private:
  friend class SpoolWorker;
  void ensureWorker(const QString& queue) QZ_REQUIRES(mutex_);
  void scanQueues();
  // Moves a broken job file to <queue dir>/bad; the path it went to.
  static QString setAside(const QString& qdir, const QString& name);

  // Why a batch of `incoming` bytes may not be stored now (empty: it may).
  QString overLimit(qint64 incoming);
  void jobRemoved(qint64 bytes);
  qint64 countBytes() const;

  QString dir_;
  std::atomic<qint64> used_{-1};
  mutable Mutex mutex_;
  qint64 countedMs_ QZ_GUARDED_BY(mutex_) = 0;
  SpoolSettings settings_ QZ_GUARDED_BY(mutex_);
  QMap<QString, std::shared_ptr<SpoolWorker>> workers_ QZ_GUARDED_BY(mutex_);
  QMap<QString, QString> lastId_ QZ_GUARDED_BY(mutex_);    // queue -> newest id written by us
  QHash<QString, QString> devices_ QZ_GUARDED_BY(mutex_);  // queue -> canonical device
  bool running_ QZ_GUARDED_BY(mutex_) = false;
  QTimer* scanTimer_ = nullptr;
  PrinterStatusBoard status_;
};

}  // namespace qz
