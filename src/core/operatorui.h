#pragma once
// Everything the service shows the operator goes through this interface: the
// log grid, the status line, message boxes, keypads, the pick list and the
// database-password prompt. The window build shows dialogs; the headless build
// prints rows to standard output and answers every question at once.
// Loop-only.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qz {

class Logs;
class StdoutWriter;

class OperatorUi {
 public:
  enum class Buttons { Ok, OkCancel, YesNo };
  enum class Answer { Ok, Cancel, Yes, No };

  virtual ~OperatorUi() = default;
  virtual void gridRow(const QDateTime& when, const QString& category, const QString& message) = 0;
  virtual void gridCleared() {}
  // An error-log block in one line, as it is written (any thread).
  virtual void errorLine(const QString& text) {}
  virtual void status(const QString& text) = 0;
  // A printer's latest paper/cover/error line, for the window's printer-state table (loop only).
  virtual void printerState(const QString& printer, const QString& line) {}
  // A box with a warning or information icon; returns the button pressed.
  virtual Answer messageBox(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer) = 0;
  // The same question without waiting for it: done gets the answer on the
  // event-loop thread, at once (headless) or when the operator has chosen (the
  // window, whose boxes never block the loop).
  virtual void ask(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer,
                   std::function<void(Answer)> done) {
    const Answer a = messageBox(title, text, buttons, defaultAnswer);
    if (done) done(a);
  }
  // Keypads: false when cancelled.
  virtual bool numKey(const QString& heading, const QString& def, QString* out) = 0;
  virtual bool alphaNumKey(const QString& heading, const QString& def, QString* out) = 0;
  virtual bool enterPassword(QString* out) = 0;
  // Pick one row of (code, description); false when cancelled.
  virtual bool pickList(const QStringList& headings, const QList<QStringList>& rows, QString* code, QString* dscp) = 0;
  // The store database password; false when none can be had.
  virtual bool databasePassword(const QString& connectionLabel, QString* out) = 0;
  virtual bool headless() const = 0;

  // The logs this UI shows (set by Logs::setUi); headless boxes are written there.
  void setLogs(Logs* logs) { logs_ = logs; }
  Logs* logs() const { return logs_; }

 protected:
  Logs* logs_ = nullptr;
};

// Headless: rows and status lines go to standard output, one line each
// (written off the event loop, see StdoutWriter);
// questions are logged and answered with their default at once.
class HeadlessUi : public OperatorUi {
 public:
  // passwordEnv names the environment variable holding the database password.
  explicit HeadlessUi(QString passwordEnv = QStringLiteral("QZ_DB_PASSWORD"), bool quiet = false);
  // Gives the lines still queued for standard output a moment to leave.
  ~HeadlessUi() override;
  void gridRow(const QDateTime& when, const QString& category, const QString& message) override;
  void status(const QString& text) override;
  void errorLine(const QString& text) override;
  Answer messageBox(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer) override;
  bool numKey(const QString&, const QString&, QString*) override { return false; }
  bool alphaNumKey(const QString&, const QString&, QString*) override { return false; }
  bool enterPassword(QString*) override { return false; }
  bool pickList(const QStringList&, const QList<QStringList>&, QString*, QString*) override { return false; }
  bool databasePassword(const QString& connectionLabel, QString* out) override;
  bool headless() const override { return true; }

 private:
  QString passwordEnv_;
  bool quiet_;
  // Standard output goes to the journal ($JOURNAL_STREAM): each line carries
  // its priority ("<6>", errors "<3>"), and error-log blocks are written too.
  bool journal_;
  std::unique_ptr<StdoutWriter> out_;  // standard output, when not quiet
};

}  // namespace qz
