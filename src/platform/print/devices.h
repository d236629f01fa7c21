#pragma once
// Sending one job's bytes to a device, from a spool worker thread: tcp://
// (raw port 9100), dev: (a device file), serial: (Qt SerialPort), cups: (lp),
// file: (the job, its readable listing and a PNG of what it prints) and pdf:
// (documents as PDF files). Each call blocks its thread with bounded waits and
// gives up early when *stop becomes true.
// Plain values and blocking device writes: used by the spool threads, never by the loop.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "platform/print/printerregistry.h"
#include "platform/print/printerstatus.h"

namespace qz {

struct SpoolJob;

struct DeliveryLimits {
  int connectTimeoutMs = 5000;
  int ioTimeoutMs = 30000;
  // After the last byte: how long to wait for a network printer to close its end.
  int drainTimeoutMs = 5000;
  // A confirmed send: how long the status answer may take while the printer
  // reads nothing more of the job.
  int confirmTimeoutMs = 10000;
  // Called once the printer is reached, right before the job's first byte
  // (for a network printer: after the connection is made).
  std::function<void()> beforeFirstByte;
};

// Sends the job. A tcp:// send counts only once the printer has acknowledged
// every byte (a printer that stops taking bytes fails it after
// ioTimeoutMs). With confirm, an ESC/POS status request follows the job on
// the same connection and the send counts only when the printer answers it,
// which it does after reading the bytes before it: *confirm is its answer.
// On failure confirm->state is NoAnswer when every byte went out but no answer
// came in time while the printer kept the connection (it may have printed
// some of it), else Unknown.
bool DeliverJob(const SpoolJob& job, const DeviceUri& device, QString* error, const std::atomic<bool>* stop = nullptr,
                const DeliveryLimits& limits = DeliveryLimits(), PrinterStatus* confirm = nullptr);

// file:/pdf: output of one job into dir: <id>.bin (or .pdf), <id>.txt, <id>.png.
bool WriteJobFiles(const QString& dir, const SpoolJob& job, bool pdfPrinter, QString* error);

// Whether a device can be opened for writing now (dev:, serial:); other kinds
// are taken as ready because the spool holds their jobs until they are.
bool DeviceReady(const DeviceUri& device);

}  // namespace qz
