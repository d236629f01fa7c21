#pragma once
// Helpers for printing tests: a Gui application for fonts and images, an
// event-loop wait, and the printer simulator on a loopback port.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace qztest {

// Creates the QGuiApplication (offscreen) once per test binary.
void ensureGuiApp();
// Runs the event loop until pred() holds; false on time-out.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

// tools/printer-sim on 127.0.0.1, storing jobs in a temporary directory.
class PrinterSim {
 public:
  explicit PrinterSim(const QString& mode = QStringLiteral("online"), int readDelayMs = 0);
  ~PrinterSim();
  bool ok() const { return ok_; }
  quint16 port() const { return port_; }
  QString uri() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
  // online, refuse or drop; waits until the simulator has switched.
  bool setMode(const QString& mode, int timeoutMs = 10000);
  // Jobs received so far, in arrival order.
  QList<QByteArray> jobs() const;
  int jobCount() const;
  QString dir() const { return dir_.path() + QStringLiteral("/jobs"); }

 private:
  QTemporaryDir dir_;
  QProcess proc_;
  QString out_;
  quint16 port_ = 0;
  bool ok_ = false;
};

// A small tmpfs of its own (mounting needs root): fill() takes every free
// byte with a filler file, release() gives the space back. ok() is false,
// with why(), where no file system can be mounted.
class SmallDisk {
 public:
  explicit SmallDisk(int kib);
  ~SmallDisk();
  bool ok() const { return mounted_; }
  QString why() const { return why_; }
  QString path() const { return dir_.path(); }
  bool fill();
  void release();

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString why_;
};

}  // namespace qztest
