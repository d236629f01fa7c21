#pragma once
// The service's three records: the log grid (at most 1,001 entries, shown by
// the operator UI), the activity log (time-stamped CP950 lines) and the error
// log (one block per caught error). Log writing never fails its caller.
// Thread-safe: file writes may come from worker threads; grid rows are
// posted to the event-loop thread. One instance lives in the store context.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "util/report.h"

#include "util/mutex.h"

namespace qz {

class OperatorUi;

struct GridRow {
  QDateTime when;
  QString category;
  QString message;
};

// How the logs rotate while the service runs: when a file reaches maxBytes
// (0: never by size) or, with daily, when its last line was written on an
// earlier day, it becomes NAME.1 (NAME.1 becomes NAME.2 ...; at most keep
// old files) and the current file starts afresh under its own name. A line
// is never split or lost at a rotation. keep 0 switches rotation off.
struct LogRotation {
  qint64 maxBytes = 1024000;
  bool daily = false;
  int keep = 10;
};

class Logs {
 public:
  static constexpr qint64 kTrimSize = 1024000;
  static constexpr int kGridLimit = 1000;

  Logs() = default;
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;
  // The operator UI rows go to; the UI writes its headless boxes here.
  void setUi(OperatorUi* ui);
  // For the shared helpers: warnings to the UI, lines to the activity log.
  UtilReport report();
  OperatorUi* ui() const { return ui_; }
  void setPaths(const QString& activityLog, const QString& errorLog);
  QString activityPath() const QZ_EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    return logPath_;
  }
  QString errorPath() const QZ_EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    return errPath_;
  }
  // Rotation for the activity and error logs and for the files added here.
  void setRotation(const LogRotation& rotation);
  void addRotated(const QString& path);
  // Reads [PARAM] LogRotate ("size", "day" or "N"), LogMaxKB (1000) and
  // LogKeep (10) of an INI's values.
  static LogRotation rotationFrom(const QString& mode, const QString& maxKb, const QString& keep);

  // Log grid row (and standard output in headless mode).
  void WriteFGLog(const QString& category, const QString& message);
  // "YYYY-MM-DD HH:MM:SS => " & text & CR LF to the activity log or the given file.
  void WriteLog(const QString& text, const QString& file = QString());
  // text & CR LF, no time stamp.
  void WriteTEXT(const QString& text, const QString& file);
  // The error block; ShowErrLog also shows it in a warning box.
  void WriteErrLog(const QString& label, int code, const QString& description);
  void ShowErrLog(const QString& label, int code, const QString& description);

  // Size limits applied at start-up.
  static void TrimActivityLog(const QString& path);
  static void TrimErrorLog(const QString& path);

  // The grid's rows, oldest first (header not included).
  QList<GridRow> gridRows() const;
  // One row of the grid, oldest first (the window's table reads these).
  int gridCount() const;
  GridRow gridRowAt(int index) const;
  void clearGrid();
  // Masks the value of Password= / PWD= inside a connection text.
  static QString maskSecrets(const QString& text);

 private:
  bool append(const QString& file, const QByteArray& bytes) QZ_REQUIRES(mutex_);
  bool rotated(const QString& file) const QZ_REQUIRES(mutex_);
  void rotate(const QString& file) QZ_REQUIRES(mutex_);
  QString errorBlock(const QString& label, int code, const QString& description) const;

  OperatorUi* ui_ = nullptr;
  mutable Mutex mutex_;
  QString logPath_ QZ_GUARDED_BY(mutex_), errPath_ QZ_GUARDED_BY(mutex_);
  QList<GridRow> grid_ QZ_GUARDED_BY(mutex_);
  LogRotation rotation_ QZ_GUARDED_BY(mutex_);
  QStringList extraRotated_ QZ_GUARDED_BY(mutex_);
};

}  // namespace qz
