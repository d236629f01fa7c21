#pragma once
// The printer side of kitchen printing: the one surface every kitchen slip
// and list is opened on, the document frame around a layout, the buzzer that
// rings once per order, and the delivery of ended documents. A layout handed
// to layOut() is drawn on a render thread when its document is printed
// (and drawn at once on the surface when documents are recorded or
// previewed); each ended document is rendered and handed to the persistent
// spool off the event loop; while a batch is open they are kept and
// flushBatch() starts them together (the dispatch commits the serials and
// marks of a posting before its slips go out, and the slips of one posting
// share their disk syncs). Loop-only, one document at a time.
#include <QList>
#include <QString>
#include <functional>

#include "platform/print/printsystem.h"
#include "platform/print/surface.h"

namespace qz {

struct CoreContext;

class KitchenPrinter {
 public:
  explicit KitchenPrinter(CoreContext& ctx);

  PrintSurface& surface() { return vsp_; }

  // Margins 0, Arial, no preview; docName until the first document.
  void setUp(const QString& docName);

  // Opens a document on printer (an open one is dropped first) with the
  // slips' starting font; errors are logged under label.
  bool openDocument(const QString& printer, const QString& docName, const QString& label);
  // The open document's layout. It gets a surface with an open document in
  // the state this surface has now, and may use nothing but what it holds
  // (copies of the slip context and rows): when the document is printed it
  // runs on a render thread after closeDocument(); when recording or
  // previewing it draws on this surface at once.
  void layOut(std::function<void(PrintSurface&)> layout);
  // Ends the open document (buzzer: ring unless the order's bell has rung)
  // and hands it on: recorded when recording, spooled now or at flushBatch().
  // logDocuments: the printer log keeps the document's text.
  void closeDocument(bool buzzer, bool logDocuments, const QString& label);

  // The order's bell: once rung (or set), later slips of the order stay quiet.
  bool bellDone() const { return bellDone_; }
  void setBellDone(bool done) { bellDone_ = done; }

  void beginBatch();
  bool flushBatch(const QString& label);
  bool batching() const { return batching_; }

  // Every document ended while recording is kept (tests read the display lists).
  void setRecording(bool on) { recording_ = on; }
  const QList<SurfaceDocument>& recorded() const { return recorded_; }
  void clearRecorded() { recorded_.clear(); }

 private:
  void spoolPending(const QString& label);

  CoreContext& ctx_;
  PrintSurface vsp_;
  std::function<void(PrintSurface&)> deferred_;  // the open document's layout, drawn off the loop
  SurfaceDrawingState deferredState_;
  bool bellDone_ = false;
  bool batching_ = false;
  QList<PrintSystem::DocumentJob> pending_;
  bool recording_ = false;
  QList<SurfaceDocument> recorded_;
};

}  // namespace qz
