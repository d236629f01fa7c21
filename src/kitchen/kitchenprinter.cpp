#include "kitchen/kitchenprinter.h"

#include "core/corecontext.h"
#include "core/logs.h"
#include "kitchen/channels.h"
#include "util/offloop.h"

namespace qz {

namespace {
const QString kArial = QStringLiteral("Arial");
}  // namespace

KitchenPrinter::KitchenPrinter(CoreContext& ctx) : ctx_(ctx), vsp_(&ctx.print) {}

void KitchenPrinter::setUp(const QString& docName) {
  vsp_.setMarginLeft(0);
  vsp_.setMarginTop(0);
  vsp_.setMarginRight(0);
  vsp_.setMarginBottom(0);
  vsp_.setFontName(kArial);
  vsp_.setPreview(false);
  vsp_.setDocName(docName);
}

bool KitchenPrinter::openDocument(const QString& printer, const QString& docName, const QString& label) {
  QZ_ASSERT_LOOP_THREAD();
  if (vsp_.docOpen()) vsp_.abortDoc();  // never two documents at once
  deferred_ = nullptr;
  if (vsp_.printer() != printer && !vsp_.setPrinter(printer)) {
    ctx_.logs.WriteErrLog(label, 5, vsp_.lastError());
    return false;
  }
  vsp_.setDocName(docName);
  vsp_.setTextColor(0);
  vsp_.setFontName(kArial);
  vsp_.setFontBold(false);
  vsp_.setFontSize(10);
  vsp_.setLineSpacing(100);
  if (!vsp_.startDoc()) {
    ctx_.logs.WriteErrLog(label, 5, vsp_.lastError());
    return false;
  }
  return true;
}

void KitchenPrinter::layOut(std::function<void(PrintSurface&)> layout) {
  QZ_ASSERT_LOOP_THREAD();
  if (recording_ || vsp_.preview() || !vsp_.docOpen()) {
    layout(vsp_);
    return;
  }
  if (deferred_) {
    // A second layout of the same document draws after the first.
    deferred_ = [first = std::move(deferred_), second = std::move(layout)](PrintSurface& s) {
      first(s);
      second(s);
    };
    return;
  }
  deferred_ = std::move(layout);
  deferredState_ = vsp_.drawingState();
}

void KitchenPrinter::closeDocument(bool withBuzzer, bool logDocuments, const QString& label) {
  QZ_ASSERT_LOOP_THREAD();
  const bool ring = withBuzzer && !bellDone_;
  if (ring) bellDone_ = true;
  if (deferred_ && vsp_.docOpen()) {
    // Laid out where it is rendered: a surface of its own, set up as this
    // one was when the layout was handed over, then the same end as below
    // (black text, the buzzer when due). This surface's document stays empty.
    PrintSystem::DocumentJob job;
    job.doc.docName = vsp_.docName();
    job.doc.printer = vsp_.printer();
    job.printer = vsp_.printerInfo();
    job.layout = [info = job.printer, state = deferredState_, name = job.doc.docName, layout = std::move(deferred_),
                  ring] {
      PrintSurface s;
      s.setPrinterInfo(info);
      s.setPreview(true);
      s.setDrawingState(state);
      s.setDocName(name);
      s.startDoc();
      layout(s);
      s.setTextColor(0);
      if (ring) AppendBuzzer(s);
      s.endDoc();
      return s.document();
    };
    deferred_ = nullptr;
    vsp_.abortDoc();
    if (logDocuments) WriteDocLog(ctx_, job.doc.printer, job.doc.docName);
    vsp_.setDocName(ctx_.globals.programName);
    pending_.append(std::move(job));
    if (!batching_) spoolPending(label);
    return;
  }
  deferred_ = nullptr;
  vsp_.setTextColor(0);
  // The surface only ends the document; it is rendered and spooled off the
  // loop, with the rest of the round's slips when a batch is open.
  const bool preview = vsp_.preview();
  const bool wasOpen = vsp_.docOpen();
  vsp_.setPreview(true);
  EndSurfaceDocument(ctx_, vsp_, ring, logDocuments);
  vsp_.setPreview(preview);
  if (!wasOpen) return;
  if (!preview) pending_.append(PrintSystem::DocumentJob{vsp_.document(), vsp_.printerInfo()});
  if (recording_) recorded_.append(vsp_.document());
  if (!batching_) spoolPending(label);
}

void KitchenPrinter::beginBatch() {
  QZ_ASSERT_LOOP_THREAD();
  batching_ = true;
  pending_.clear();
}

bool KitchenPrinter::flushBatch(const QString& label) {
  QZ_ASSERT_LOOP_THREAD();
  batching_ = false;
  spoolPending(label);
  return true;
}

void KitchenPrinter::spoolPending(const QString& label) {
  if (pending_.isEmpty()) return;
  QStringList names;
  for (const PrintSystem::DocumentJob& d : pending_) names << d.doc.docName;
  ctx_.print.printDocumentsAsync(std::move(pending_), [logs = &ctx_.logs, names, label](const QStringList& errors) {
    for (qsizetype i = 0; i < errors.size() && i < names.size(); ++i)
      if (!errors[i].isEmpty())
        logs->WriteErrLog(label, 5, QStringLiteral("列印失敗:") + names[i] + QLatin1Char(' ') + errors[i]);
  });
  pending_.clear();
}

}  // namespace qz
