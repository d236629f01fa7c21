#pragma once
// What a printer says about its paper, cover and errors, and what the spool
// does with it. ESC/POS printers answer the real-time requests DLE EOT 1..4
// (printer, off-line cause, error cause, roll paper sensor) on tcp://, dev:
// and serial: devices; CUPS queues report printer-state-reasons. The parsing
// is pure; QueryPrinterStatus asks a device with bounded waits (spool threads
// only); PrinterStatusBoard holds each printer's last state for the operator
// and LSINFO (thread-safe); StatusGate is one spool queue's use of all this
// before and after each job (one worker thread).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>

#include "platform/print/printerregistry.h"
#include "util/mutex.h"

namespace qz {

struct SpoolJob;

// How the spool learns a printer's state (Printers.ini Status=).
enum class StatusMode { EscPos, None, Cups };

// Status= of a printer: escpos, none or cups; empty or unknown gives the
// default: escpos for ESC/POS printers on tcp://, dev: and serial:, none for
// every other printer.
StatusMode statusModeFor(const QString& setting, const DeviceUri& device, bool escPosRender);
QString statusModeName(StatusMode m);

enum class PrinterState {
  Unknown,  // not asked yet (or not asked at all: Status=none)
  Ready,
  NearEnd,      // prints; the roll is nearly out
  PaperEnd,     // held: no paper
  CoverOpen,    // held
  Error,        // held: cutter, mechanical or other error
  NoAnswer,     // never answered a status request: treated as Status=none
  Unreachable,  // could not be reached to ask (the delivery reports why)
};

struct PrinterStatus {
  PrinterState state = PrinterState::Unknown;
  QString detail;  // the printer's own words where it gave some (CUPS reasons)
  // Whether the printer cannot print in this state.
  bool stopped() const {
    return state == PrinterState::PaperEnd || state == PrinterState::CoverOpen || state == PrinterState::Error;
  }
};

// DLE EOT 1, 2, 3 and 4 in one write.
QByteArray escPosStatusRequest();
// The state from the answers to escPosStatusRequest(), in order, in bytes
// that may also hold automatic status blocks (GS a) the printer sends by
// itself. False while fewer than four answers are there.
bool parseEscPosStatus(const QByteArray& bytes, PrinterStatus* out);
// The state from CUPS printer-state-reasons ("media-empty-error,cover-open").
PrinterStatus parseCupsStateReasons(const QString& reasons);
// The state reasons in lpstat -l -p's listing ("Alerts:" line); empty when none.
QString cupsReasonsFromLpstat(const QString& listing);

// Asks the device (blocking, at most about timeoutMs; gives up early when
// *stop becomes true). Unreachable when it cannot be opened or connected,
// NoAnswer when it does not answer in time.
PrinterStatus QueryPrinterStatus(const DeviceUri& device, StatusMode mode, int timeoutMs,
                                 const std::atomic<bool>* stop = nullptr);

// Words for the operator and LSINFO: "缺紙", "上蓋開啟", ...
QString stateWords(PrinterState s);
// The operator's line when a printer stops ("印表機缺紙:KITCHEN"), warns of
// its paper, or prints again; empty for states that say nothing.
QString stopLine(const QString& printer, const PrinterStatus& s);
QString resumeLine(const QString& printer);
QString nearEndLine(const QString& printer);

// The mark of a job printed again: an ESC/POS line "補印" (code page 950)
// ahead of the job's own bytes.
QByteArray reprintMark();

// Each printer's status mode and last state. Thread-safe.
class PrinterStatusBoard {
 public:
  void setModes(const QHash<QString, StatusMode>& modes);
  // The queue's mode; printers not set (ports, other processes' queues) use
  // the default for their device.
  StatusMode mode(const QString& queue, const DeviceUri& device) const;
  void setState(const QString& queue, PrinterState s);
  PrinterState state(const QString& queue) const;
  QHash<QString, PrinterState> states() const;

 private:
  mutable Mutex mutex_;
  QHash<QString, StatusMode> modes_ QZ_GUARDED_BY(mutex_);
  QHash<QString, PrinterState> states_ QZ_GUARDED_BY(mutex_);
};

struct StatusGateOptions {
  int answerTimeoutMs = 1000;  // for one status request
  int holdMinMs = 500;         // asking again while held: back-off from here
  int holdMaxMs = 5000;
  // A ready answer this fresh (the one after the job before) stands for the
  // next job's own question: a job lost meanwhile is caught after it.
  int freshMs = 300;
  // A printer that did not answer is printed to without asking, and asked
  // again after this long (one late answer must not end the checks for good).
  int silentRetryMs = 300000;
  // One job is printed again at most this often; each time only after a
  // back-off from holdMinMs, so a printer whose status flips between ready
  // and stopped cannot make the queue print the same slip without end.
  int maxReprints = 3;
};

// One spool queue's status handling, called by its worker around each job.
// Lines for the operator go out through tell (any thread; the caller posts
// them to the loop).
class StatusGate {
 public:
  using Options = StatusGateOptions;
  StatusGate(QString queue, PrinterStatusBoard* board, std::function<void(const QString&)> tell,
             Options options = Options());

  // Before sending a job: true when it may go now. False holds the queue:
  // wait holdWaitMs() and ask again.
  bool before(const DeviceUri& device, const std::atomic<bool>* stop);
  int holdWaitMs() const { return holdWaitMs_; }
  // After the printer took the job: true when the paper ran out, the cover
  // opened or an error came during it, so that the job must be printed again
  // (kept, and marked by bytesFor) once the printer is ready; reprints() then
  // says how often, for the job's file. known: the printer's answer to the
  // status request sent behind the job, when there was one (not asked again).
  bool after(const SpoolJob& job, const DeviceUri& device, const std::atomic<bool>* stop,
             const PrinterStatus* known = nullptr);
  // Whether a job's delivery is to be confirmed by a status request behind
  // its bytes: ESC/POS status on a network printer that answers.
  bool confirms(const DeviceUri& device) const;
  // The printer never confirmed the job it was sent: it goes again, marked
  // (without counting against maxReprints: the send failed, the printer's
  // status did not flip). reprints() says what the job's file should hold.
  void unconfirmed(const SpoolJob& job);
  int reprints() const { return reprints_; }
  // What to send for a job: its bytes, with the reprint mark ahead of a raw
  // job that is printed again (by this gate or, before a restart, by another).
  QByteArray bytesFor(const SpoolJob& job) const;
  // The job was printed (the printer took it and said nothing was lost).
  void delivered(const SpoolJob& job);

 private:
  StatusMode modeFor(const DeviceUri& device) const;
  void note(const PrinterStatus& s);

  QString queue_;
  PrinterStatusBoard* board_;
  std::function<void(const QString&)> tell_;
  Options opt_;
  qint64 silentUntilMs_ = -1;  // did not answer: not asked until then (monotonic)
  bool silentTold_ = false;
  int reprints_ = 0;          // times reprintId_ was sent again
  qint64 retryAtMs_ = -1;     // a job to print again waits until then (monotonic)
  bool stoppedTold_ = false;  // a stop line went out, a resume line is owed
  PrinterState toldState_ = PrinterState::Unknown;
  bool nearEndTold_ = false;
  int holdWaitMs_ = 0;
  QString reprintId_;      // the job to print again, marked
  qint64 readyAtMs_ = -1;  // monotonic time of the last answer that the printer can print
};

}  // namespace qz
