#pragma once
// The one result type: a Status (ok, or a kind, a code and a message) for an
// operation that can fail, Result<T> for one that also yields a value.
// Failures travel as these across module lines; exceptions are caught where
// a library throws them and turned into a Status there.
// Thread-safe (plain values).
#include <QString>
#include <optional>
#include <utility>

namespace qz {

// What kind of failure a Status is, for callers that act on it (a missing
// row is not a broken database). The code stays what the error log shows.
enum class StatusKind { Ok, NotFound, InvalidInput, Database, IO, Remote, Failed };

class [[nodiscard]] Status {
 public:
  // Codes are the error numbers the error log shows (5 unless a caller knows better).
  static constexpr int kDefaultCode = 5;

  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(QString message, int code = kDefaultCode) {
    return Status(StatusKind::Failed, code, std::move(message));
  }
  static Status NotFound(QString message, int code = kDefaultCode) {
    return Status(StatusKind::NotFound, code, std::move(message));
  }
  static Status InvalidInput(QString message, int code = kDefaultCode) {
    return Status(StatusKind::InvalidInput, code, std::move(message));
  }
  static Status Database(QString message, int code = kDefaultCode) {
    return Status(StatusKind::Database, code, std::move(message));
  }
  static Status IOError(QString message, int code = kDefaultCode) {
    return Status(StatusKind::IO, code, std::move(message));
  }
  static Status Remote(QString message, int code = kDefaultCode) {
    return Status(StatusKind::Remote, code, std::move(message));
  }

  bool ok() const { return kind_ == StatusKind::Ok; }
  StatusKind kind() const { return kind_; }
  bool isNotFound() const { return kind_ == StatusKind::NotFound; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  const QString& message() const { return message_; }
  // The caller knowingly goes on whatever the outcome (a statement whose
  // failure never stopped the flow). Says so where a result is dropped.
  void ignore() const {}

 private:
  Status(StatusKind kind, int code, QString message)
      : kind_(kind), code_(code == 0 ? kDefaultCode : code), message_(std::move(message)) {}
  StatusKind kind_ = StatusKind::Ok;
  int code_ = 0;
  QString message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  // A failed Status; an ok one carries no value and becomes a failure.
  Result(Status status)  // NOLINT: implicit by design
      : status_(status.ok() ? Status::Error(QStringLiteral("result without a value")) : std::move(status)) {}
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const QString& message() const { return status_.message(); }
  // The value of an ok result; reading a failed one throws std::bad_optional_access.
  T& value() { return value_.value(); }
  const T& value() const { return value_.value(); }
  T valueOr(T fallback) const { return ok() ? *value_ : std::move(fallback); }
  T* operator->() { return &value_.value(); }
  const T* operator->() const { return &value_.value(); }
  T& operator*() { return value_.value(); }
  const T& operator*() const { return value_.value(); }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace qz
