#pragma once
// Tells the service manager how the service is doing, with systemd's
// notification datagrams (the documented protocol on $NOTIFY_SOCKET, so no
// library is needed): READY=1 once the terminals' port listens, STATUS= lines,
// STOPPING=1 at the end, and WATCHDOG=1 from the event loop at half the
// manager's watchdog interval ($WATCHDOG_USEC), so a loop that is stuck for
// longer than the interval gets the service restarted.
// Without $NOTIFY_SOCKET every call does nothing. Loop-only.
#include <QObject>
#include <QString>
#include <QTimer>

namespace qz {

class SdNotifier : public QObject {
 public:
  explicit SdNotifier(QObject* parent = nullptr);
  ~SdNotifier() override;

  // True when a service manager listens.
  bool active() const { return fd_ >= 0; }
  // The watchdog interval the manager asked for, in milliseconds (0: none).
  qint64 watchdogMs() const { return watchdogMs_; }

  void ready();
  void stopping();
  // Sent only when it differs from the last status sent.
  void status(const QString& text);

  // Sends one datagram of "KEY=VALUE" lines; false when it could not be sent.
  bool notify(const QByteArray& state);

 private:
  int fd_ = -1;
  QByteArray address_;  // sockaddr_un bytes
  qint64 watchdogMs_ = 0;
  QTimer watchdog_;
  QString lastStatus_;
  bool stopping_ = false;
};

}  // namespace qz
