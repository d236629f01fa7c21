#pragma once
// The four ways a slip reaches its printer, over the print platform's spool:
//  - the printer surface (PrintSurface: draw, then endDoc() prints),
//  - pass-through blocks into an open surface document (EscText, EscTextLF),
//  - the raw job on a named printer (EscP_Open / EscP_Text / EscP_Close),
//  - the port file for LPT1, LPT2, COM1..COM8 (PortFile; PortReady in util/process.h).
// All text becomes CP950; widths are counted in those bytes. Every procedure
// catches its own failures, logs them under its label and returns.
// Loop-only (the print system and the raw documents belong to the loop).
#include <QByteArray>
#include <QString>

#include "platform/print/surface.h"
#include "util/status.h"

namespace qz {

struct CoreContext;

// True when name equals, character for character, a name of the printer list.
bool IsPrinterInstalled(CoreContext& ctx, const QString& printerName);

// One pass-through block with the CP950 bytes of text (EscTextLF: and LF).
bool EscText(CoreContext& ctx, const DeviceContext& dc, const QString& text);
bool EscTextLF(CoreContext& ctx, const DeviceContext& dc, const QString& text);

// Raw job ("Esc Print Job") on a named printer; the handle is 0 when closed.
using PrinterHandle = quint64;
bool EscP_Open(CoreContext& ctx, const QString& printerName, PrinterHandle* handle);
void EscP_Text(CoreContext& ctx, PrinterHandle handle, const QString& text);
// Bytes as they are (QR codes and other byte arrays).
void EscP_Bytes(CoreContext& ctx, PrinterHandle handle, const QByteArray& bytes);
// Spools the job; false when it could not be stored (logged).
bool EscP_Close(CoreContext& ctx, PrinterHandle handle);
int EscP_OpenHandles(CoreContext& ctx);
// Document name of raw jobs.
inline QString escPrintJobName() { return QStringLiteral("Esc Print Job"); }

// PortReady and ResetComPort (util/process.h) see the ports of the printer
// registry through PrintSystem::portResolver once printing is set up.

// A port opened like a file for binary writing; close() spools what was
// written as one job on the port's device.
class PortFile {
 public:
  explicit PortFile(CoreContext& ctx) : ctx_(ctx) {}
  ~PortFile();
  PortFile(const PortFile&) = delete;
  PortFile& operator=(const PortFile&) = delete;
  bool open(const QString& portName);
  bool isOpen() const { return open_; }
  // Text as CP950 bytes, nothing added.
  void write(const QString& text);
  // Text and CR LF.
  void writeLine(const QString& text);
  void writeBytes(const QByteArray& bytes);
  const QByteArray& bytes() const { return data_; }
  bool close(const QString& docName = QString());
  const QString& lastJobId() const { return jobId_; }

 private:
  CoreContext& ctx_;
  bool open_ = false;
  QString port_;
  QByteArray data_;
  QString jobId_;
};

// The end of every surface document: the buzzer when due (driver font
// "control", text "C"; the font name is put back after it), end of document,
// with logMode the document name in the printer's document log, and the
// document name back to the program name. Returns endDoc()'s result.
bool EndSurfaceDocument(CoreContext& ctx, PrintSurface& surface, bool buzzer, bool logMode);
// The buzzer part of it alone, on an open document (any thread).
void AppendBuzzer(PrintSurface& surface);

// With LogMode "Y": the document name as one activity-log line in
// <program directory>/<printer>.log.
void WriteDocLog(CoreContext& ctx, const QString& printerName, const QString& docName);
QString docLogPath(CoreContext& ctx, const QString& printerName);

// Sets up the print platform for the service: registry, spool (started),
// and the operator report of printers failing for over FailReport seconds.
Status StartPrinting(CoreContext& ctx);
void StopPrinting(CoreContext& ctx);

}  // namespace qz
