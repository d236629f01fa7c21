/*
 * Thin procedures over the context's print system: printer-name checks, pass-through blocks, raw
 * jobs held under a handle (EscP_Open, then EscP_Text or EscP_Bytes, then EscP_Close, which takes
 * the document out and spools it), PortFile buffering bytes in memory until close, the common end
 * of surface documents, and the spool start with its signals routed to the logs. Failures are
 * logged under a label with a code and reported as false.
 */
#include "kitchen/channels.h"

#include "data/datacontext.h"

#include <QDir>
#include <QHash>

#include "core/logs.h"
#include "core/operatorui.h"
#include "kitchen/escpos.h"
#include "platform/pathmapper.h"
#include "platform/print/devices.h"
#include "platform/print/printsystem.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {
namespace {}  // namespace

bool IsPrinterInstalled(CoreContext& ctx, const QString& printerName) {
  QZ_ASSERT_LOOP_THREAD();
  // An empty name is refused without asking the print system; otherwise the match is exact, so a
  // case difference counts as not installed.
  if (printerName.isEmpty()) return false;
  return ctx.print.printerNames().contains(printerName, Qt::CaseSensitive);
}

static bool sendBlock(CoreContext& ctx, const DeviceContext& dc, const QString& text, const QString& label) {
  // Short-circuits on an invalid device context, so the surface is not touched then; both that and
  // a refused block log code 5.
  if (!dc || !dc.surface->passThrough(dc, EscBlock(text))) {
    ctx.logs.WriteErrLog(label, 5, QStringLiteral("no open document for pass-through"));
    return false;
  }
  return true;
}

bool EscText(CoreContext& ctx, const DeviceContext& dc, const QString& text) {
  QZ_ASSERT_LOOP_THREAD();
  return sendBlock(ctx, dc, text, QStringLiteral("frmTMSlip_EscText"));
}

bool EscTextLF(CoreContext& ctx, const DeviceContext& dc, const QString& text) {
  QZ_ASSERT_LOOP_THREAD();
  // The LF is added before the CP950 conversion, so it falls inside the counted block rather than
  // after it.
  return sendBlock(ctx, dc, text + QLatin1Char('\n'), QStringLiteral("frmTMSlip_EscTextLF"));
}

bool EscP_Open(CoreContext& ctx, const QString& printerName, PrinterHandle* handle) {
  QZ_ASSERT_LOOP_THREAD();
  // Cleared first so the caller holds 0 whenever the printer is unknown.
  if (handle) *handle = 0;
  const PrinterInfo* p = ctx.print.printer(printerName);
  if (!p) {
    ctx.logs.WriteErrLog(QStringLiteral("fdQZ3_EscP_Open"), 1801, QStringLiteral("無法開啟印表機: ") + printerName);
    return false;
  }
  const PrinterHandle h = ctx.print.openRawDocument(*p);
  if (handle) *handle = h;
  return true;
}

void EscP_Text(CoreContext& ctx, PrinterHandle handle, const QString& text) {
  QZ_ASSERT_LOOP_THREAD();
  // An unknown or already closed handle makes appendRaw refuse; the text is dropped and code 6
  // logged.
  if (!ctx.print.appendRaw(handle, toCp950(text)))
    ctx.logs.WriteErrLog(QStringLiteral("EscP_Text"), 6, QStringLiteral("invalid printer handle"));
}

void EscP_Bytes(CoreContext& ctx, PrinterHandle handle, const QByteArray& bytes) {
  QZ_ASSERT_LOOP_THREAD();
  if (!ctx.print.appendRaw(handle, bytes))
    ctx.logs.WriteErrLog(QStringLiteral("EscP_Text"), 6, QStringLiteral("invalid printer handle"));
}

bool EscP_Close(CoreContext& ctx, PrinterHandle handle) {
  QZ_ASSERT_LOOP_THREAD();
  PrinterInfo printer;
  QByteArray bytes;
  // Taking the document removes it from the print system, so the handle is spent even when the
  // submission below fails.
  if (!ctx.print.takeRawDocument(handle, &printer, &bytes)) {
    ctx.logs.WriteErrLog(QStringLiteral("EscP_Close"), 6, QStringLiteral("invalid printer handle"));
    return false;
  }
  if (const Result<QString> sent = ctx.print.submitRaw(printer, escPrintJobName(), bytes); !sent) {
    ctx.logs.WriteErrLog(QStringLiteral("EscP_Close"), 1802, sent.message());
    return false;
  }
  return true;
}

int EscP_OpenHandles(CoreContext& ctx) { return ctx.print.openRawDocuments(); }

PortFile::~PortFile() {
  // A port left open by a failing layout is discarded, not printed half.
  open_ = false;
}

bool PortFile::open(const QString& portName) {
  const PrinterInfo* p = ctx_.print.port(portName);
  if (!p) return false;
  // Keeps the name the print system returns, which close() looks up again; reopening discards any
  // bytes and job id from before.
  port_ = p->name;
  data_.clear();
  jobId_.clear();
  open_ = true;
  return true;
}

void PortFile::write(const QString& text) {
  if (open_) data_ += toCp950(text);
}

void PortFile::writeLine(const QString& text) {
  if (open_) data_ += toCp950(text) + "\r\n";
}

void PortFile::writeBytes(const QByteArray& bytes) {
  if (open_) data_ += bytes;
}

bool PortFile::close(const QString& docName) {
  if (!open_) return false;
  // Cleared before any check, so a second close returns false and never submits the same bytes
  // twice.
  open_ = false;
  const PrinterInfo* p = ctx_.print.port(port_);
  if (!p) {
    ctx_.logs.WriteErrLog(QStringLiteral("PortFile"), 1802, QStringLiteral("port not mapped: ") + port_);
    return false;
  }
  // An empty document name falls back to the port name; a failed submission leaves the job id
  // empty.
  const Result<QString> sent = ctx_.print.submitRaw(*p, docName.isEmpty() ? port_ : docName, data_);
  jobId_ = sent.valueOr(QString());
  if (!sent) {
    ctx_.logs.WriteErrLog(QStringLiteral("PortFile"), 1802, sent.message());
    return false;
  }
  return true;
}

void AppendBuzzer(PrintSurface& surface) {
  // Nothing is added without an open document, and the caller's font comes back after the control
  // character.
  if (!surface.docOpen()) return;
  const QString font = surface.fontName();
  surface.setFontName(QStringLiteral("control"));
  surface.Text(QStringLiteral("C"));
  surface.setFontName(font);
}

bool EndSurfaceDocument(CoreContext& ctx, PrintSurface& surface, bool buzzer, bool logMode) {
  QZ_ASSERT_LOOP_THREAD();
  if (buzzer) AppendBuzzer(surface);
  // Read before endDoc so the log names this document; the log line and the name reset happen even
  // when endDoc fails.
  const QString name = surface.docName();
  const bool ok = surface.endDoc();
  if (logMode) WriteDocLog(ctx, surface.printer(), name);
  surface.setDocName(ctx.globals.programName);
  return ok;
}

QString docLogPath(CoreContext& ctx, const QString& printerName) {
  // The printer name may hold characters a file name cannot.
  QString n = printerName;
  for (QChar& c : n)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
      c = QLatin1Char('_');
  // For example "A/B:1" becomes "A_B_1.log", and ".lp" becomes "_.lp.log", so the log does not
  // start with a dot.
  if (n.startsWith(QLatin1Char('.'))) n.prepend(QLatin1Char('_'));
  return ctx.paths.programDir() + QLatin1Char('/') + n + QStringLiteral(".log");
}

void WriteDocLog(CoreContext& ctx, const QString& printerName, const QString& docName) {
  QZ_ASSERT_LOOP_THREAD();
  ctx.logs.WriteLog(docName, docLogPath(ctx, printerName));
}

Status StartPrinting(CoreContext& ctx) {
  QZ_ASSERT_LOOP_THREAD();
  PrintSystem& ps = ctx.print;
  // A failed init returns its status before any handler is connected or the spool started.
  if (Status ready = ps.init(ctx.paths); !ready) return ready;
  for (const QString& w : ps.registry().warnings())
    ctx.logs.WriteLog(QStringLiteral("印表機設定(") + PrinterRegistry::fileName() + QStringLiteral("): ") + w);
  Spool& sp = ps.spool();
  // The handlers live as long as the spool and capture ctx by reference, so the context must
  // outlive the spool.
  QObject::connect(&sp, &Spool::printerFailing, &sp, [&ctx](const QString& printer, const QString& err) {
    const QString msg = QStringLiteral("印表機無法列印:") + printer + QStringLiteral(" (") + err + QLatin1Char(')');
    ctx.logs.WriteFGLog(QStringLiteral("印表機"), msg);
    ctx.logs.WriteLog(msg);
  });
  QObject::connect(&sp, &Spool::printerRecovered, &sp, [&ctx](const QString& printer) {
    const QString msg = QStringLiteral("印表機恢復列印:") + printer;
    ctx.logs.WriteFGLog(QStringLiteral("印表機"), msg);
    ctx.logs.WriteLog(msg);
  });
  QObject::connect(&sp, &Spool::printerStatusLine, &sp, [&ctx](const QString& printer, const QString& line) {
    ctx.logs.WriteFGLog(QStringLiteral("印表機"), line);
    ctx.logs.WriteLog(line);
    // Without an operator interface the line goes only to the logs.
    if (OperatorUi* ui = ctx.logs.ui()) {
      ui->status(line);
      ui->printerState(printer, line);
    }
  });
  QObject::connect(&sp, &Spool::jobSetAside, &sp, [&ctx](const QString& printer, const QString& path) {
    ctx.logs.WriteLog(QStringLiteral("列印工作不完整, 已移出佇列:") + printer + QStringLiteral(" ") + path);
  });
  // Started only after every handler is connected, so no signal from the spool goes unhandled.
  ps.startSpool();
  return Status::Ok();
}

void StopPrinting(CoreContext& ctx) {
  QZ_ASSERT_LOOP_THREAD();
  ctx.print.stopSpool();
}

}  // namespace qz
