#pragma once
// The service core (what the service window held): configuration, the socket
// table and dispatcher, the count-down, start/stop/end and the exchange timer.
// Subsystems attach through the hooks and pointers below.
// Loop-only.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/corecontext.h"
#include "core/dispatcher.h"
#include "core/settings.h"
#include "core/startsequence.h"

namespace qz {

class Listener;
class OperatorUi;
class SettingsStore;

// The connection password of a new store, warned about at every start while it is in use.
inline const QString kDefaultPassword = QStringLiteral("4729");

class Service : public QObject {
  Q_OBJECT
 public:
  enum class State { CountingDown, Starting, Running, Stopped, Ended };

  // ctx must have its operator UI set; it outlives the service.
  explicit Service(CoreContext& ctx, QObject* parent = nullptr);
  ~Service() override;

  // Program name used for the INI, logs and settings keys.
  static QString programName() { return QStringLiteral("QZRAzizAzu"); }

  // Fills the shared settings (ctx.globals), points the logs at their files and trims them.
  static void InitGlobal(CoreContext& ctx, const QString& iniName = QString(), const QString& path = QString());
  // Fills the service settings, builds the socket table, arms the count-down
  // (none when startAtOnce: the caller starts at once).
  bool InitForm();
  bool startAtOnce = false;

  void TimerStart_Timer();
  void cmdStart_Click();
  void cmdStop_Click();
  // Asks when terminals are connected (without waiting for the answer); true
  // when the program ended before returning.
  bool cmdExit_Click();
  void Form_QueryUnload();
  // Ends the program without asking: the closing notice to every connected
  // terminal when notifyTerminals, the password saved, logText written to the
  // activity log, the end hooks run, then endRequested(status).
  void endProgram(bool notifyTerminals, const QString& logText, int status = 0);

  // INI helpers on the service INI file.
  QString readIni(const QString& section, const QString& key) const;
  bool writeIni(const QString& section, const QString& key, const QString& value) const;
  // The shared parameter file C:\DO35\DAT\IDParam.ini (read only).
  QString readIdParam(const QString& key) const;
  // Saves the connection password to the settings store.
  void savePassword();

  State state() const { return state_; }
  // Seconds since the program started or the start sequence last began.
  qint64 secondsSinceStart() const { return sinceStart_.elapsed() / 1000; }
  OperatorUi& ui() { return ui_; }
  CoreContext& context() { return ctx_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  Listener& listener() { return *listener_; }
  ServiceSettings settings;
  QTimer timerStart;
  QTimer timerEcho;
  int countdownSeconds() const { return settings.startWait; }

  // Start sequence steps ("01." to "30.1"), run in order after step "00." and
  // before "30.2" (listen). See core/startsequence.h.
  std::vector<StartStep> startSteps;
  // Run after the last start step, right before "30.2" listens: work that must
  // be done before any terminal is served.
  std::vector<std::function<void()>> beforeListen;
  // "30.3": always run at the end of a start sequence, even after a failed step.
  std::vector<std::function<void()>> afterStart;
  // Abandons a start sequence that waits on a step (stop, end).
  void abandonStart();
  // The database-kinds text of the TCPCNT reply ("SQL7.1_SQL" ...), set by the
  // wiring; empty until a database is open.
  std::function<QString()> tcpcntDbKinds;
  // Exchange tick (once a second while running).
  std::function<void()> onEchoTick;
  // Called when the program is about to end (release resources).
  std::vector<std::function<void()>> onEnd;

 signals:
  // The program should end with this exit status.
  void endRequested(int status);
  void stateChanged();

 private:
  QString passwordRead_;  // LoginPWD as read from the settings store
  // The parts of InitForm: the echo and check-in settings, the exchange
  // settings, and the terminals' side (false: the port is no port number).
  void readEchoSettings();
  void readExchangeSettings();
  bool readTerminalSettings();
  void setState(State s);
  class Run;
  void runSteps(const std::shared_ptr<Run>& run, size_t from);
  void continueAfter(const std::shared_ptr<Run>& run, const StepResult& r);
  void finishStart(const std::shared_ptr<Run>& run, bool ok);
  void runLogged(const QString& label, const std::function<void()>& f);
  std::shared_ptr<Run> run_;
  CoreContext& ctx_;
  OperatorUi& ui_;
  Dispatcher dispatcher_;
  Listener* listener_;
  State state_ = State::CountingDown;
  QElapsedTimer sinceStart_;
};

}  // namespace qz
