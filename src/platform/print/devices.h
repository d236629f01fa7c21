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

#include "platform/print/printerregistry.h"

namespace qz {

struct SpoolJob;

struct DeliveryLimits {
  int connectTimeoutMs = 5000;
  int ioTimeoutMs = 30000;
  // After the last byte: how long to wait for a network printer to close its end.
  int drainTimeoutMs = 5000;
};

bool DeliverJob(const SpoolJob& job, const DeviceUri& device, QString* error, const std::atomic<bool>* stop = nullptr,
                const DeliveryLimits& limits = DeliveryLimits());

// file:/pdf: output of one job into dir: <id>.bin (or .pdf), <id>.txt, <id>.png.
bool WriteJobFiles(const QString& dir, const SpoolJob& job, bool pdfPrinter, QString* error);

// Whether a device can be opened for writing now (dev:, serial:); other kinds
// are taken as ready because the spool holds their jobs until they are.
bool DeviceReady(const DeviceUri& device);

}  // namespace qz
