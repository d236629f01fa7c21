#include "platform/print/printsystem.h"

#include "util/offloop.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"
#include "util/mutex.h"
#include "util/process.h"

namespace qz {

namespace {

// One document of a batch: the spool submission it becomes (laid out when
// it comes as a layout, raster and PDF data made on a render thread), or the
// reason it cannot be printed.
void renderJob(const PrintSystem::DocumentJob& d, SpoolSubmission& j, QString& err) {
  j.queue = d.printer.name;
  j.device = d.printer.device;
  j.docName = d.doc.docName;
  if (d.printer.name.isEmpty() || !d.printer.device.valid()) {
    err = QStringLiteral("no printer selected");
  } else if (!d.raw.isEmpty()) {
    j.type = QStringLiteral("raw");
    j.paperDots = d.printer.widthDots;
    j.data = d.raw;
  } else {
    SurfaceDocument laidOut;
    if (d.layout) laidOut = d.layout();
    const SurfaceDocument& doc = d.layout ? laidOut : d.doc;
    if (d.printer.render == PrinterInfo::Render::Pdf) {
      j.type = QStringLiteral("pdf");
      j.data = RenderPdf(doc, d.printer, d.fromPage, d.toPage);
      if (j.data.isEmpty()) err = QStringLiteral("PDF rendering failed");
    } else {
      j.type = QStringLiteral("raw");
      j.paperDots = d.printer.widthDots;
      j.data = RenderEscPosJob(doc, d.printer, d.fromPage, d.toPage);
      if (j.data.isEmpty()) err = QStringLiteral("nothing to print");
    }
  }
}

}  // namespace

// Render threads take the documents of every started batch in turn; the
// spool thread stores whole batches in the order they were started, each as
// soon as all its documents are rendered, and hands the outcome back. A
// batch's docs do not change once started; its jobs, errors, unrendered and
// cancelled change under the pipeline's mutex while it is being rendered,
// and belong to the spool thread alone once it is taken to be stored.
struct PrintSystem::Batch {
  QList<DocumentJob> docs;
  QList<SpoolSubmission> jobs;
  QStringList errors;
  int unrendered = 0;
  // A batch that can be laid out again later (its round stays in the
  // print outbox): dropped by cancelRedoable() unless being stored.
  bool redoable = false;
  bool cancelled = false;
  // How many of its jobs the spool could not store now (disk, limit).
  int spoolErrors = 0;
  // Of those, how many for want of a file descriptor.
  int descriptorErrors = 0;
  std::function<void(const QStringList&)> done;
};

class PrintSystem::Pipeline {
 public:
  using Batch = PrintSystem::Batch;

  explicit Pipeline(PrintSystem* owner) : owner_(owner) {
    const int renderers = std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < renderers; ++i)
      renderers_.emplace_back([this] {
        setBackgroundPriority();
        renderLoop();
      });
    spooler_ = std::thread([this] {
      setBackgroundPriority();
      spoolLoop();
    });
  }
  ~Pipeline() QZ_EXCLUDES(m_) {
    {
      MutexLock l(&m_);
      stop_ = true;
    }
    cv_.notifyAll();
    for (std::thread& t : renderers_) t.join();
    spooler_.join();
  }

  void start(const std::shared_ptr<Batch>& b) QZ_EXCLUDES(m_) {
    {
      MutexLock l(&m_);
      b->jobs = QList<SpoolSubmission>(b->docs.size());
      b->errors = QStringList(b->docs.size());
      b->unrendered = static_cast<int>(b->docs.size());
      for (int i = 0; i < b->docs.size(); ++i) toRender_.emplace_back(b, i);
      toSpool_.push_back(b);
      ++unfinished_;
    }
    cv_.notifyAll();
  }

  // Waits for every started batch; returns the finished ones not yet handed back.
  std::vector<std::shared_ptr<Batch>> drain() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    while (unfinished_ != 0) cv_.wait(&m_);
    return takeFinishedLocked();
  }
  // Drops every redoable batch not yet handed to the spool: its jobs get
  // "not printed" and it is finished at once. A layout in progress runs to
  // its end and is thrown away.
  void cancelRedoable() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    std::deque<std::shared_ptr<Batch>> keep;
    for (std::shared_ptr<Batch>& b : toSpool_) {
      if (!b->redoable) {
        keep.push_back(std::move(b));
        continue;
      }
      b->cancelled = true;
      b->errors = QStringList(b->docs.size(), QStringLiteral("not printed (stopping: printed at the next start)"));
      finished_.push_back(b);
      --unfinished_;
    }
    toSpool_.swap(keep);
    std::deque<std::pair<std::shared_ptr<Batch>, int>> render;
    for (auto& r : toRender_)
      if (!r.first->cancelled) render.push_back(std::move(r));
    toRender_.swap(render);
    cv_.notifyAll();
  }
  std::vector<std::shared_ptr<Batch>> takeFinished() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    return takeFinishedLocked();
  }

 private:
  std::vector<std::shared_ptr<Batch>> takeFinishedLocked() QZ_REQUIRES(m_) {
    std::vector<std::shared_ptr<Batch>> out;
    out.swap(finished_);
    return out;
  }

  void renderLoop() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    for (;;) {
      while (!stop_ && toRender_.empty()) cv_.wait(&m_);
      if (toRender_.empty()) return;
      auto [b, i] = toRender_.front();
      toRender_.pop_front();
      l.unlock();
      SpoolSubmission job;
      QString err;
      renderJob(b->docs[i], job, err);
      l.lock();
      if (b->cancelled) continue;
      b->jobs[i] = std::move(job);
      b->errors[i] = err;
      if (--b->unrendered == 0) cv_.notifyAll();
    }
  }

  // Whether the spool thread has something to do: the oldest batch is
  // rendered, or there is none left and the pipeline stops.
  bool spoolable() const QZ_REQUIRES(m_) {
    return (stop_ && toSpool_.empty()) || (!toSpool_.empty() && toSpool_.front()->unrendered == 0);
  }

  void spoolLoop() QZ_EXCLUDES(m_) {
    MutexLock l(&m_);
    for (;;) {
      while (!spoolable()) cv_.wait(&m_);
      if (toSpool_.empty()) return;
      // Every batch rendered by now, in the order started, goes in one
      // submit: under load several postings share the spool's disk syncs.
      std::vector<std::shared_ptr<Batch>> group;
      while (!toSpool_.empty() && toSpool_.front()->unrendered == 0) {
        group.push_back(toSpool_.front());
        toSpool_.pop_front();
      }
      l.unlock();
      QList<SpoolSubmission> ready;
      QList<std::pair<Batch*, qsizetype>> index;
      for (const std::shared_ptr<Batch>& b : group) {
        for (qsizetype i = 0; i < b->jobs.size(); ++i) {
          if (!b->errors[i].isEmpty()) continue;
          ready << std::move(b->jobs[i]);
          index.append({b.get(), i});
        }
      }
      if (!ready.isEmpty()) owner_->spool().submitBatch(ready);
      for (qsizetype k = 0; k < ready.size(); ++k) {
        index[k].first->errors[index[k].second] = ready[k].error;
        if (ready[k].storageFailed) ++index[k].first->spoolErrors;
        if (ready[k].outOfDescriptors) ++index[k].first->descriptorErrors;
      }
      for (const std::shared_ptr<Batch>& b : group) {
        b->jobs.clear();
        b->docs.clear();
      }
      l.lock();
      for (const std::shared_ptr<Batch>& b : group) finished_.push_back(b);
      unfinished_ -= static_cast<int>(group.size());
      cv_.notifyAll();
      QMetaObject::invokeMethod(
          owner_, [o = owner_] { o->deliverFinished(); }, Qt::QueuedConnection);
    }
  }

  PrintSystem* owner_;
  mutable Mutex m_;
  CondVar cv_;
  std::deque<std::pair<std::shared_ptr<Batch>, int>> toRender_ QZ_GUARDED_BY(m_);
  std::deque<std::shared_ptr<Batch>> toSpool_ QZ_GUARDED_BY(m_);
  std::vector<std::shared_ptr<Batch>> finished_ QZ_GUARDED_BY(m_);
  int unfinished_ QZ_GUARDED_BY(m_) = 0;
  bool stop_ QZ_GUARDED_BY(m_) = false;
  std::vector<std::thread> renderers_;
  std::thread spooler_;
};

PrintSystem::PrintSystem() = default;

PrintSystem::~PrintSystem() {
  drainPrinting();
  pipeline_.reset();
  stopSpool();
}

void PrintSystem::printDocumentsAsync(QList<DocumentJob> docs, std::function<void(const QStringList&)> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (holding_) return keep(std::move(docs), std::move(done));
  if (docs.isEmpty()) {
    if (done) done({});
    return;
  }
  startBatch(std::move(docs), std::move(done));
}

std::shared_ptr<PrintSystem::Batch> PrintSystem::startBatch(QList<DocumentJob> docs,
                                                            std::function<void(const QStringList&)> done,
                                                            bool redoable) {
  spool();  // made here, on the loop, before the spool thread needs it
  if (!pipeline_) pipeline_ = std::make_unique<Pipeline>(this);
  auto b = std::make_shared<Batch>();
  b->docs = std::move(docs);
  b->done = std::move(done);
  b->redoable = redoable;
  pipeline_->start(b);
  return b;
}

void PrintSystem::keep(QList<DocumentJob> docs, std::function<void(const QStringList&)> done) {
  held_.calls.append({docs.size(), std::move(done)});
  held_.docs.append(std::move(docs));
}

void PrintSystem::holdPrinting() {
  QZ_ASSERT_LOOP_THREAD();
  if (holding_) discardPrinting();
  holding_ = true;
}

void PrintSystem::releasePrinting(std::function<void(bool ok)> stored) {
  if (!stored) return releaseRound({});
  releaseRound([stored = std::move(stored)](const RoundOutcome& o) { stored(o.ok); });
}

void PrintSystem::releaseRound(std::function<void(const RoundOutcome&)> stored, bool redoable) {
  QZ_ASSERT_LOOP_THREAD();
  holding_ = false;
  Held h = std::move(held_);
  held_ = Held{};
  if (h.docs.isEmpty()) {
    for (auto& call : h.calls)
      if (call.second) call.second({});
    // Nothing of this round to wait for; the batches started before it are
    // stored in order, so an empty batch's turn still marks their end.
    if (!stored) return;
  }
  auto calls = std::make_shared<decltype(h.calls)>(std::move(h.calls));
  auto batch = std::make_shared<std::weak_ptr<Batch>>();
  *batch = startBatch(
      std::move(h.docs),
      [calls, batch, stored = std::move(stored)](const QStringList& errors) {
        qsizetype at = 0;
        RoundOutcome o;
        for (const QString& e : errors) o.ok = o.ok && e.isEmpty();
        if (const std::shared_ptr<Batch> b = batch->lock()) {
          o.cancelled = b->cancelled;
          o.spoolFailed = b->spoolErrors > 0;
          o.outOfDescriptors = b->descriptorErrors > 0;
        }
        for (auto& call : *calls) {
          const QStringList mine = errors.mid(at, call.first);
          at += call.first;
          if (call.second) call.second(mine);
        }
        if (stored) stored(o);
      },
      redoable);
}

void PrintSystem::cancelRedoable() {
  QZ_ASSERT_LOOP_THREAD();
  if (!pipeline_) return;
  pipeline_->cancelRedoable();
  deliverFinished();
}

void PrintSystem::discardPrinting(bool quiet) {
  QZ_ASSERT_LOOP_THREAD();
  holding_ = false;
  Held h = std::move(held_);
  held_ = Held{};
  if (quiet) return;
  for (auto& call : h.calls)
    if (call.second) call.second(QStringList(call.first, QStringLiteral("not printed")));
}

void PrintSystem::deliverFinished() {
  if (!pipeline_) return;
  for (const auto& b : pipeline_->takeFinished())
    if (b->done) b->done(b->errors);
}

void PrintSystem::drainPrinting() {
  if (!pipeline_) return;
  for (const auto& b : pipeline_->drain())
    if (b->done) b->done(b->errors);
}

namespace {

void setStatusModes(Spool& spool, const PrinterRegistry& registry) {
  QHash<QString, StatusMode> modes;
  const QHash<QString, PrinterInfo> infos = registry.queueInfos();
  for (auto it = infos.constBegin(); it != infos.constEnd(); ++it)
    modes.insert(it.key(), statusModeFor(it->status, it->device, it->render == PrinterInfo::Render::EscPos));
  spool.printerStatus().setModes(modes);
}

}  // namespace

namespace {

// The time stamp and size a file has now (invalid and -1 when it is missing).
QPair<QDateTime, qint64> fileStamp(const QString& file) {
  const QFileInfo fi(file);
  return fi.exists() ? qMakePair(fi.lastModified(), fi.size()) : qMakePair(QDateTime(), qint64(-1));
}

}  // namespace

bool PrintSystem::reloadRegistryIfChanged() {
  const QString file = registry_.file();
  if (!registryWatched_ || file.isEmpty() || !spool_) return false;
  const auto [time, size] = fileStamp(file);
  if (time == registryTime_ && size == registrySize_) return false;
  // load() keeps the CUPS destinations as CUPS last answered.
  registry_.load(file, registryPaths_);
  registryTime_ = time;
  registrySize_ = size;
  spool_->setSettings(registry_.spoolSettings());
  spool_->setDevices(registry_.devices());
  setStatusModes(*spool_, registry_);
  return true;
}

Status PrintSystem::init(const PathMapper& pm) {
  registry_.load(pm.programDir() + QLatin1Char('/') + PrinterRegistry::fileName(), pm);
  registryPaths_ = pm;
  std::tie(registryTime_, registrySize_) = fileStamp(registry_.file());
  registryWatched_ = true;
  const QString dir = spoolDirFor(pm.programDir());
  drainPrinting();
  stopSpool();
  spool_ = std::make_unique<Spool>(dir);
  spool_->setSettings(registry_.spoolSettings());
  spool_->setDevices(registry_.devices());
  setStatusModes(*spool_, registry_);
  portsFromRegistry_ = true;
  if (!QDir().mkpath(dir)) return Status::Error(QStringLiteral("cannot create ") + dir);
  if (cupsEnabled_ && !QStandardPaths::findExecutable(QStringLiteral("lpstat")).isEmpty()) {
    refreshCups();
    if (!cupsTimer_) {
      cupsTimer_ = new QTimer(this);
      connect(cupsTimer_, &QTimer::timeout, this, &PrintSystem::refreshCups);
    }
    cupsTimer_->start(60000);
  }
  return Status::Ok();
}

void PrintSystem::initWith(const PrinterRegistry& registry, const QString& spoolDir) {
  drainPrinting();
  stopSpool();
  registry_ = registry;
  registryWatched_ = false;
  spool_ = std::make_unique<Spool>(spoolDir);
  spool_->setSettings(registry_.spoolSettings());
  spool_->setDevices(registry_.devices());
  setStatusModes(*spool_, registry_);
  QDir().mkpath(spoolDir);
}

PortResolver PrintSystem::portResolver() const {
  if (!portsFromRegistry_) return {};
  // The ports are this registry's. A port printed through the spool (network,
  // CUPS, files) is always ready to take a job: the spool holds it until the
  // device is; /dev/null stands for that to the port checks.
  return [self = QPointer<const PrintSystem>(this)](const QString& portName) -> QString {
    if (!self) return QString();
    QString name = portName.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    const PrinterInfo* p = self->registry_.port(name);
    if (!p) return QString();
    switch (p->device.scheme) {
      case DeviceUri::Scheme::Dev:
      case DeviceUri::Scheme::Serial:
        return p->device.path;
      case DeviceUri::Scheme::File:
      case DeviceUri::Scheme::Pdf:
        return QDir().mkpath(p->device.path) ? QStringLiteral("/dev/null") : QString();
      case DeviceUri::Scheme::Tcp:
      case DeviceUri::Scheme::Cups:
        return QStringLiteral("/dev/null");
      case DeviceUri::Scheme::Invalid:
        break;
    }
    return QString();
  };
}

Spool& PrintSystem::spool() {
  if (!spool_) spool_ = std::make_unique<Spool>(QDir::tempPath() + QStringLiteral("/qz-spool-unset"));
  return *spool_;
}

void PrintSystem::startSpool() { spool().start(); }

void PrintSystem::stopSpool() {
  // What was started is stored before the workers stop.
  drainPrinting();
  if (spool_) spool_->stop();
}

QStringList PrintSystem::printerNames() const { return registry_.printerNames(); }

const PrinterInfo* PrintSystem::printer(const QString& name) const { return registry_.find(name); }

QString PrintSystem::printerStateWords(const QString& name) const {
  const PrinterInfo* p = printer(name);
  if (!spool_ || !p) return stateWords(PrinterState::Unknown);
  if (spool_->printerStatus().mode(name, p->device) == StatusMode::None) return QStringLiteral("不查詢狀態");
  return stateWords(spool_->printerStatus().state(name));
}

void PrintSystem::setCupsEnabled(bool on) {
  cupsEnabled_ = on;
  if (!on) {
    registry_.setCupsDestinations({});
    registry_.setCupsDefault(QString());
    if (cupsTimer_) cupsTimer_->stop();
  }
}

void PrintSystem::refreshCups() {
  if (!cupsEnabled_ || cupsAsking_) return;
  cupsAsking_ = true;
  runOffLoop(
      this,
      [] {
        const QStringList names = PrinterRegistry::queryCupsDestinations();
        const QString defaultName = names.isEmpty() ? QString() : PrinterRegistry::queryCupsDefault();
        return std::make_pair(names, defaultName);
      },
      [this](const std::pair<QStringList, QString>& found) {
        cupsAsking_ = false;
        if (cupsEnabled_) {
          registry_.setCupsDestinations(found.first);
          registry_.setCupsDefault(found.second);
        }
      });
}

quint64 PrintSystem::openRawDocument(const PrinterInfo& printer) {
  const quint64 h = ++lastRawHandle_;
  rawDocs_.insert(h, RawDocument{printer, QByteArray()});
  return h;
}

bool PrintSystem::appendRaw(quint64 handle, const QByteArray& bytes) {
  auto it = rawDocs_.find(handle);
  if (it == rawDocs_.end()) return false;
  it->bytes += bytes;
  return true;
}

bool PrintSystem::takeRawDocument(quint64 handle, PrinterInfo* printer, QByteArray* bytes) {
  auto it = rawDocs_.find(handle);
  if (it == rawDocs_.end()) return false;
  *printer = it->printer;
  *bytes = it->bytes;
  rawDocs_.erase(it);
  return true;
}

Result<QString> PrintSystem::submitRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes) {
  QZ_ASSERT_LOOP_THREAD();
  if (holding_) {
    if (printer.name.isEmpty() || !printer.device.valid())
      return Status::InvalidInput(QStringLiteral("printer %1 has no valid device").arg(printer.name));
    DocumentJob d;
    d.doc.docName = docName;
    d.printer = printer;
    d.raw = bytes;
    keep({std::move(d)}, {});
    return QString();
  }
  return spool().submit(printer.name, printer.device, docName, QStringLiteral("raw"), bytes, printer.widthDots);
}

Result<QString> PrintSystem::printDocument(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage,
                                           int toPage) {
  if (printer.name.isEmpty() || !printer.device.valid())
    return Status::InvalidInput(QStringLiteral("no printer selected"));
  if (holding_) {
    DocumentJob d;
    d.doc = doc;
    d.printer = printer;
    d.fromPage = fromPage;
    d.toPage = toPage;
    keep({std::move(d)}, {});
    return QString();
  }
  if (printer.render == PrinterInfo::Render::Pdf) {
    const QByteArray pdf = RenderPdf(doc, printer, fromPage, toPage);
    if (pdf.isEmpty()) return Status::Error(QStringLiteral("PDF rendering failed"));
    return spool().submit(printer.name, printer.device, doc.docName, QStringLiteral("pdf"), pdf);
  }
  const QByteArray job = RenderEscPosJob(doc, printer, fromPage, toPage);
  if (job.isEmpty()) return Status::Error(QStringLiteral("nothing to print"));
  return spool().submit(printer.name, printer.device, doc.docName, QStringLiteral("raw"), job, printer.widthDots);
}

bool PrintSystem::printDocuments(const QList<DocumentJob>& docs, QStringList* errors) {
  const qsizetype n = docs.size();
  QList<SpoolSubmission> jobs(n);
  QStringList errs(n);
  // Raster pages are drawn on QImages, which worker threads may do.
  std::atomic<qsizetype> next{0};
  auto work = [&] {
    for (qsizetype i = next++; i < n; i = next++) renderJob(docs[i], jobs[i], errs[i]);
  };
  const int helpers = std::min<int>(static_cast<int>(n) - 1, std::max(1, QThread::idealThreadCount()) - 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  QList<SpoolSubmission> ready;
  QList<qsizetype> index;
  for (qsizetype i = 0; i < n; ++i) {
    if (!errs[i].isEmpty()) continue;
    ready << jobs[i];
    index << i;
  }
  if (!ready.isEmpty()) spool().submitBatch(ready);
  for (qsizetype k = 0; k < ready.size(); ++k) errs[index[k]] = ready[k].error;
  bool ok = true;
  for (const QString& e : errs) ok = ok && e.isEmpty();
  if (errors) *errors = errs;
  return ok;
}

}  // namespace qz
