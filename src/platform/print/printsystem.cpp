#include "platform/print/printsystem.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"
#include "util/process.h"

namespace qz {

PrintSystem& printSystem() {
  static PrintSystem s;
  return s;
}

PrintSystem::~PrintSystem() { stopSpool(); }

bool PrintSystem::init(const PathMapper& pm, QString* error) {
  registry_.load(pm.programDir() + QLatin1Char('/') + PrinterRegistry::fileName(), pm);
  const QString dir = spoolDirFor(pm.programDir());
  stopSpool();
  spool_ = std::make_unique<Spool>(dir);
  spool_->setSettings(registry_.spoolSettings());
  spool_->setDevices(registry_.devices());
  installPortResolver();
  if (!QDir().mkpath(dir)) {
    if (error) *error = QStringLiteral("cannot create ") + dir;
    return false;
  }
  if (cupsEnabled_ && !QStandardPaths::findExecutable(QStringLiteral("lpstat")).isEmpty()) {
    refreshCups();
    if (!cupsTimer_) {
      cupsTimer_ = new QTimer(this);
      connect(cupsTimer_, &QTimer::timeout, this, &PrintSystem::refreshCups);
    }
    cupsTimer_->start(60000);
  }
  return true;
}

void PrintSystem::initWith(const PrinterRegistry& registry, const QString& spoolDir) {
  stopSpool();
  registry_ = registry;
  spool_ = std::make_unique<Spool>(spoolDir);
  spool_->setSettings(registry_.spoolSettings());
  spool_->setDevices(registry_.devices());
  QDir().mkpath(spoolDir);
}

void PrintSystem::installPortResolver() {
  // The ports are this registry's. A port printed through the spool (network,
  // CUPS, files) is always ready to take a job: the spool holds it until the
  // device is; /dev/null stands for that to the port checks.
  portDeviceResolver() = [self = QPointer<PrintSystem>(this)](const QString& portName) -> QString {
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
  if (spool_) spool_->stop();
}

QStringList PrintSystem::printerNames() const { return registry_.printerNames(); }

const PrinterInfo* PrintSystem::printer(const QString& name) const { return registry_.find(name); }

void PrintSystem::setCupsEnabled(bool on) {
  cupsEnabled_ = on;
  if (!on) {
    registry_.setCupsDestinations({});
    if (cupsTimer_) cupsTimer_->stop();
  }
}

void PrintSystem::refreshCups() {
  if (!cupsEnabled_ || cupsAsking_) return;
  cupsAsking_ = true;
  QPointer<PrintSystem> self(this);
  std::thread([self] {
    const QStringList names = PrinterRegistry::queryCupsDestinations();
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, names] {
          if (!self) return;
          self->cupsAsking_ = false;
          if (self->cupsEnabled_) self->registry_.setCupsDestinations(names);
        },
        Qt::QueuedConnection);
  }).detach();
}

bool PrintSystem::submitRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes, QString* jobId,
                            QString* error) {
  return spool().submit(printer.name, printer.device, docName, QStringLiteral("raw"), bytes, jobId, error,
                        printer.widthDots);
}

bool PrintSystem::printDocument(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage, int toPage,
                                QString* jobId, QString* error) {
  if (printer.name.isEmpty() || !printer.device.valid()) {
    if (error) *error = QStringLiteral("no printer selected");
    return false;
  }
  if (printer.render == PrinterInfo::Render::Pdf) {
    const QByteArray pdf = RenderPdf(doc, printer, fromPage, toPage);
    if (pdf.isEmpty()) {
      if (error) *error = QStringLiteral("PDF rendering failed");
      return false;
    }
    return spool().submit(printer.name, printer.device, doc.docName, QStringLiteral("pdf"), pdf, jobId, error);
  }
  const QByteArray job = RenderEscPosJob(doc, printer, fromPage, toPage);
  if (job.isEmpty()) {
    if (error) *error = QStringLiteral("nothing to print");
    return false;
  }
  return spool().submit(printer.name, printer.device, doc.docName, QStringLiteral("raw"), job, jobId, error,
                        printer.widthDots);
}

bool PrintSystem::printDocuments(const QList<DocumentJob>& docs, QStringList* errors) {
  const qsizetype n = docs.size();
  QList<SpoolSubmission> jobs(n);
  QStringList errs(n);
  std::vector<char> raster(static_cast<size_t>(n), 0);
  for (qsizetype i = 0; i < n; ++i) {
    const DocumentJob& d = docs[i];
    SpoolSubmission& j = jobs[i];
    j.queue = d.printer.name;
    j.device = d.printer.device;
    j.docName = d.doc.docName;
    if (d.printer.name.isEmpty() || !d.printer.device.valid()) {
      errs[i] = QStringLiteral("no printer selected");
    } else if (d.printer.render == PrinterInfo::Render::Pdf) {
      j.type = QStringLiteral("pdf");
      j.data = RenderPdf(d.doc, d.printer, 1, -1);
      if (j.data.isEmpty()) errs[i] = QStringLiteral("PDF rendering failed");
    } else {
      j.type = QStringLiteral("raw");
      j.paperDots = d.printer.widthDots;
      raster[static_cast<size_t>(i)] = 1;
    }
  }
  // Raster pages are drawn on QImages, which worker threads may do.
  std::atomic<qsizetype> next{0};
  auto work = [&] {
    for (qsizetype i = next++; i < n; i = next++)
      if (raster[static_cast<size_t>(i)]) jobs[i].data = RenderEscPosJob(docs[i].doc, docs[i].printer, 1, -1);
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
    if (jobs[i].data.isEmpty()) {
      errs[i] = QStringLiteral("nothing to print");
      continue;
    }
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
