#pragma once
// The store's printing platform (one in the store context): the printer registry of the program
// directory, the CUPS destinations that join it, and the spool every channel
// prints through. The service sets it up once (init) and starts the spool so
// jobs left from an earlier run go out at once.
//
// Threading: loop-only, except the print pipeline behind
// printDocumentsAsync, whose render threads and spool thread touch only the
// documents handed to them and the spool (itself thread-safe).
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/print/printerregistry.h"
#include "platform/print/spool.h"
#include "platform/print/surface.h"
#include "util/process.h"
#include "util/status.h"

namespace qz {

struct SurfaceDocument;

class PrintSystem : public QObject {
  Q_OBJECT
 public:
  PrintSystem();
  ~PrintSystem() override;

  // Loads <programDir>/Printers.ini, opens the spool <programDir>/SPOOL (not
  // started) and lets portResolver() answer with the registry's ports.
  // Fails only when the spool directory cannot be made.
  Status init(const PathMapper& pm);
  // Reads Printers.ini again when its time stamp or size changed since it was
  // read (an edit during the run), keeping the CUPS destinations; the spool
  // takes the new devices. Called before a print, while no printer looked up
  // earlier is held. True when it was read again.
  bool reloadRegistryIfChanged();
  // The port checks' resolver (PortReady, ResetComPort): the registry's ports
  // after init, else none (the default COM/LPT device names).
  PortResolver portResolver() const;
  // Tests: a registry given in memory and a spool directory of their own.
  void initWith(const PrinterRegistry& registry, const QString& spoolDir);
  bool ready() const { return spool_ != nullptr; }

  static QString spoolDirFor(const QString& programDir) { return programDir + QStringLiteral("/SPOOL"); }

  PrinterRegistry& registry() { return registry_; }
  const PrinterRegistry& registry() const { return registry_; }
  Spool& spool();
  void startSpool();
  void stopSpool();

  // Registry printers then CUPS destinations; names compare exactly.
  QStringList printerNames() const;
  const PrinterInfo* printer(const QString& name) const;
  // A printer's paper/cover state in words ("正常", "缺紙", ...; "不查詢狀態"
  // for a printer that is not asked).
  QString printerStateWords(const QString& name) const;
  // A port name (LPT1 ...) mapped in the registry.
  const PrinterInfo* port(const QString& name) const { return registry_.port(name); }
  // Whether CUPS destinations are asked for (on by default when lpstat exists).
  void setCupsEnabled(bool on);
  // Asks CUPS again (off the event loop); the list changes when it answers.
  void refreshCups();

  // Raw documents being written through a printer handle: opened on a
  // printer, bytes appended, taken out (to be spooled) at close. Handles are
  // never 0 and never reused.
  quint64 openRawDocument(const PrinterInfo& printer);
  bool appendRaw(quint64 handle, const QByteArray& bytes);
  bool takeRawDocument(quint64 handle, PrinterInfo* printer, QByteArray* bytes);
  int openRawDocuments() const { return static_cast<int>(rawDocs_.size()); }

  // Spools raw device bytes for a printer or port; the job's id (empty while
  // printing is held).
  Result<QString> submitRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes);
  // Renders pages from..to for the printer (ESC/POS or PDF) and spools them.
  // Several ended documents at once (the slips of one posting): rendered in
  // parallel (raster printers) and stored with one batch submit, in the
  // order given. errors gets one entry per document (empty when spooled).
  struct DocumentJob {
    SurfaceDocument doc;
    PrinterInfo printer;
    // Not empty: device bytes sent as they are (port files, raw jobs); doc
    // then only names the job (docName).
    QByteArray raw = {};
    // Set: the document is laid out where it is rendered (a render thread)
    // and this returns it; doc then only names the job. It may touch only
    // the copies it holds.
    std::function<SurfaceDocument()> layout = {};
    // The pages printed (a surface document ended with a page range).
    int fromPage = 1;
    int toPage = -1;
  };
  bool printDocuments(const QList<DocumentJob>& docs, QStringList* errors = nullptr);
  // The same off the event loop: the documents are rendered on the render
  // threads (in parallel) and stored with one batch submit on the spool
  // thread, whose disk syncs never hold the loop (batches rendered while the
  // spool thread was busy share one submit). Batches are stored in the
  // order started, so the slips of one printer keep their order. done runs
  // on the loop afterwards with one error per document (empty when spooled).
  void printDocumentsAsync(QList<DocumentJob> docs, std::function<void(const QStringList& errors)> done = {});
  // Waits until every batch started is stored and runs their done calls
  // (shutdown, a new spool, tests).
  void drainPrinting();
  // One document: its job's id (empty while printing is held).
  Result<QString> printDocument(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage, int toPage);

  // A hold keeps every job started on the loop (document batches, raw jobs,
  // single documents) instead of printing it, so that what a transaction
  // prints leaves only once the transaction is stored. While held, the
  // printing calls succeed at once (no job ids) and their done calls wait.
  // releasePrinting() starts the kept jobs as one batch, in the order they
  // were started, and runs stored on the loop once that batch and every one
  // started before it is in the spool (ok: every kept job was stored);
  // discardPrinting() drops them (their done calls get "not printed").
  void holdPrinting();
  void releasePrinting(std::function<void(bool ok)> stored = {});
  // How a released round went: ok when every kept job was stored;
  // spoolFailed when the spool refused any (full disk, over its limit, no
  // file descriptor left: then also outOfDescriptors);
  // cancelled when cancelRedoable() dropped it before it was stored.
  struct RoundOutcome {
    bool ok = true;
    bool spoolFailed = false;
    bool outOfDescriptors = false;
    bool cancelled = false;
  };
  // releasePrinting() with the round's outcome; a redoable round (one that
  // can be printed again from what is stored) may be dropped at a stop.
  void releaseRound(std::function<void(const RoundOutcome&)> stored, bool redoable = false);
  // Drops the redoable rounds not yet being stored (their outcome says
  // cancelled), so that a stop does not wait for their layouts.
  void cancelRedoable();
  // (quiet: the kept calls are not told; their round is printed again later.)
  void discardPrinting(bool quiet = false);
  // Runs the done calls of the batches stored by now (a long task on the
  // loop that wants its finished rounds settled as it goes).
  void collectFinished() { deliverFinished(); }
  bool holding() const { return holding_; }
  // How many jobs the hold keeps now.
  qsizetype heldJobs() const { return held_.docs.size(); }

 private:
  struct RawDocument {
    PrinterInfo printer;
    QByteArray bytes;
  };
  QHash<quint64, RawDocument> rawDocs_;
  struct Held {
    QList<DocumentJob> docs;
    // Per kept call: how many of docs are its own, and its done call.
    QList<std::pair<qsizetype, std::function<void(const QStringList&)>>> calls;
  };
  bool holding_ = false;
  Held held_;
  // A round started through the pipeline (defined with it).
  struct Batch;
  // Starts a batch through the pipeline, also an empty one (its done call
  // then marks the end of every batch started before it).
  std::shared_ptr<Batch> startBatch(QList<DocumentJob> docs, std::function<void(const QStringList& errors)> done,
                                    bool redoable = false);
  void keep(QList<DocumentJob> docs, std::function<void(const QStringList&)> done);
  quint64 lastRawHandle_ = 0;
  void deliverFinished();
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
  bool portsFromRegistry_ = false;
  PrinterRegistry registry_;
  PathMapper registryPaths_;
  QDateTime registryTime_;
  qint64 registrySize_ = -1;
  bool registryWatched_ = false;  // read from the program directory (init), not given (initWith)
  std::unique_ptr<Spool> spool_;
  bool cupsEnabled_ = true;
  bool cupsAsking_ = false;
  QTimer* cupsTimer_ = nullptr;
};

}  // namespace qz
