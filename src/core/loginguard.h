#pragma once
// Password guessing on TCPCNT: a per-source-address back-off. Each wrong
// password from an address doubles the time before that address's next
// TCPCNT is checked (1 s after the first, up to 60 s); a right one clears it.
// The listener holds a connection's TCPCNT until its address may try again,
// and the dispatcher closes a connection after kMaxFailures wrong passwords.
// Loop-only.
#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace qz {

class LoginGuard {
 public:
  static constexpr int kMaxFailures = 3;  // per connection, then it is closed
  static constexpr qint64 kFirstBackoffMs = 1000;
  static constexpr qint64 kMaxBackoffMs = 60000;
  // Addresses remembered at most (beyond it, settled ones are forgotten first).
  static constexpr int kMaxAddresses = 4096;

  LoginGuard();
  // Milliseconds before a TCPCNT from address may be checked (0: now).
  qint64 waitMs(const QString& address) const;
  // Records a wrong password; returns the back-off now in force for the address.
  qint64 failed(const QString& address);
  void succeeded(const QString& address);
  // The back-off after n consecutive failures.
  static qint64 backoffFor(int failures);

 private:
  struct Entry {
    int failures = 0;
    qint64 until = 0;  // clock_ milliseconds
  };
  void prune();
  QElapsedTimer clock_;
  QHash<QString, Entry> byAddress_;
};

}  // namespace qz
