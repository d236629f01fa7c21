#pragma once
// The time source of the exchange cycle and the headquarters routines, so
// tests can set the clock instead of waiting for 05:00 or 23:00.
// Loop-only.
#include <QDateTime>

namespace qz::hq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  QDate today() const { return now().date(); }
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until set (tests).
class ManualClock : public Clock {
 public:
  explicit ManualClock(QDateTime t = QDateTime::currentDateTime()) : t_(std::move(t)) {}
  QDateTime now() const override { return t_; }
  void set(const QDateTime& t) { t_ = t; }
  void advance(qint64 seconds) { t_ = t_.addSecs(seconds); }

 private:
  QDateTime t_;
};

}  // namespace qz::hq
