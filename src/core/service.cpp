/*
 * Drives the service's life cycle on the event loop: reading its INI settings, counting down to
 * start, running the start steps, listening for terminals and ending. InitForm reads the echo,
 * exchange and terminal settings and arms timerStart. Its timeout, or a direct cmdStart_Click,
 * creates a Run that walks startSteps. Any step may return Wait and later resume the Run through
 * its resumer. A Run dropped by cmdStop_Click, a new start or endProgram ignores late results.
 * After the steps, the beforeListen hooks run and the listener opens the port. The afterStart
 * hooks run whether the start worked or failed. endProgram runs the onEnd hooks and emits
 * endRequested.
 */
#include "core/service.h"

#include "util/offloop.h"

#include <QPointer>

#include <QDir>
#include <QRegularExpression>

#include "core/listener.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/session.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/ini.h"
#include "util/process.h"
#include "util/text.h"

namespace qz {

// The dispatcher callbacks read settings each time they are called, so a password or system id
// changed later takes effect without rewiring.
Service::Service(CoreContext& ctx, QObject* parent)
    : QObject(parent),
      ctx_(ctx),
      ui_(*ctx.ui()),
      dispatcher_(ctx.logs),
      listener_(new Listener(dispatcher_, ctx.logs, this)) {
  sinceStart_.start();
  dispatcher_.password = [this] { return settings.password; };
  dispatcher_.apid = [this] { return settings.apid; };
  dispatcher_.activityLog = [this](const QString& t) { ctx_.logs.WriteLog(t); };
  timerStart.setSingleShot(true);
  connect(&timerStart, &QTimer::timeout, this, &Service::TimerStart_Timer);
  timerEcho.setInterval(1000);
  connect(&timerEcho, &QTimer::timeout, this, [this] {
    if (onEchoTick) onEchoTick();
  });
  // cmdStop_Click leaves the state Stopped, which is what lets the delayed cmdStart_Click pass its
  // guard. A program that has ended meanwhile is not restarted.
  listener_->onNearMaximum = [this](const QString& where) {
    cmdStop_Click();
    // The restart runs after the events already queued, not inside the close
    // handler of the connection that triggered it.
    QTimer::singleShot(0, this, [this, where] {
      if (state_ == State::Ended) return;
      ctx_.logs.WriteFGLog(where, QStringLiteral("連線數超過32, 程式自動重啟"));
      cmdStart_Click();
    });
  };
}

Service::~Service() = default;

// Emits on every call, even when the state is unchanged.
void Service::setState(State s) {
  state_ = s;
  emit stateChanged();
}

QString Service::readIni(const QString& section, const QString& key) const {
  return ReadINI(ctx_.paths.local(ctx_.globals.iniPath), section, key);
}

bool Service::writeIni(const QString& section, const QString& key, const QString& value) const {
  return WriteINI(ctx_.paths.local(ctx_.globals.iniPath), section, key, value);
}

QString Service::readIdParam(const QString& key) const {
  return ReadINI(ctx_.paths.local(QStringLiteral("C:\\DO35\\DAT\\IDParam.ini")), QStringLiteral("Param"), key);
}

// Sets the current directory before anything else. With a path given, the INI and both logs sit
// directly in it; for example "D:\X" with the default name gives "D:\X\IDPARAM.INI". Otherwise
// they go under ..\DAT and ..\LOG beside the program directory. The log paths are set and the logs
// trimmed before any PARAM value is read.
void Service::InitGlobal(CoreContext& ctx, const QString& iniName, const QString& path) {
  GlobalSettings& g = ctx.globals;
  const PathMapper& pm = ctx.paths;
  QDir::setCurrent(pm.programDir());
  const QString name = iniName.isEmpty() ? QStringLiteral("IDPARAM.INI") : iniName;
  const QString prog = pm.programDirWin();
  if (!path.isEmpty()) {
    g.iniPath = path + QLatin1Char('\\') + name;
    g.logPath = path + QLatin1Char('\\') + programName() + QLatin1String(".LOG");
    g.errPath = path + QLatin1Char('\\') + programName() + QLatin1String(".ERR");
  } else {
    g.iniPath = prog + QLatin1String("\\..\\DAT\\") + name;
    g.logPath = prog + QLatin1String("\\..\\LOG\\") + programName() + QLatin1String(".LOG");
    g.errPath = prog + QLatin1String("\\..\\LOG\\") + programName() + QLatin1String(".ERR");
  }
  const QString logLocal = pm.local(g.logPath), errLocal = pm.local(g.errPath);
  ctx.logs.setPaths(logLocal, errLocal);
  Logs::TrimActivityLog(logLocal);
  Logs::TrimErrorLog(errLocal);

  const QString ini = pm.local(g.iniPath);
  auto param = [&](const char* key) { return ReadINI(ini, QStringLiteral("PARAM"), QString::fromLatin1(key)); };
  auto orDefault = [](const QString& v, const QString& d) { return v.isEmpty() ? d : v; };
  g.custName = param("CustName");
  g.corpName = param("CorpName");
  g.calendar = orDefault(param("Calendar"), QStringLiteral("YYYY/MM/DD"));
  g.dateSep = orDefault(param("DateSep"), QStringLiteral("/"));
  g.logoFile = param("LogoFile");
  g.checkLogoFile = param("PrintCheckLogo");
  if (!g.checkLogoFile.isEmpty()) g.checkLogoFile = prog + QLatin1String("\\..\\DAT\\") + g.checkLogoFile;
  g.userId = param("DefUserID");
  // Without DefUserID, the user name is used, cut to 20 characters.
  if (g.userId.isEmpty()) g.userId = GetUserNameText().left(20);
  g.computerName = GetComputerNameText();
  g.amtFmt = orDefault(param("AmtFmt"), QStringLiteral("#,##0"));
  g.captionFile = param("CaptionFile");
  ctx.logs.setRotation(Logs::rotationFrom(param("LogRotate"), param("LogMaxKB"), param("LogKeep")));
  ctx.logs.addRotated(pm.programDir() + QStringLiteral("/KYRTCP.LOG"));
  g.sqlQuote = QStringLiteral("'");
}

// A missing password or port is written back to the INI with its default. CycleTime is overwritten
// with 60 on every call.
void Service::readEchoSettings() {
  ServiceSettings& s = settings;
  s.echoPassword = readIni(QStringLiteral("ECHO"), QStringLiteral("Password"));
  if (s.echoPassword.isEmpty()) {
    s.echoPassword = QStringLiteral("4729");
    writeIni(QStringLiteral("ECHO"), QStringLiteral("Password"), s.echoPassword);
  }
  s.echoPort = readIni(QStringLiteral("ECHO"), QStringLiteral("PortNo"));
  if (s.echoPort.isEmpty()) {
    s.echoPort = QStringLiteral("1777");
    writeIni(QStringLiteral("ECHO"), QStringLiteral("PortNo"), s.echoPort);
  }
  s.echoServer = readIni(QStringLiteral("ECHO"), QStringLiteral("ServerIP"));
  writeIni(QStringLiteral("ECHO"), QStringLiteral("CycleTime"), QStringLiteral("60"));
  s.checkInHost = readIdParam(QStringLiteral("KYRCheckIN"));
  s.checkInPort = readIdParam(QStringLiteral("KYRCheckIN_Port"));
}

void Service::readExchangeSettings() {
  ServiceSettings& s = settings;
  SettingsStore& store = ctx_.settings;
  s.chkDaily = readIni(QStringLiteral("PARAM"), QStringLiteral("chkDaily")).trimmed().toUpper() != QLatin1String("N");
  s.chkNoSendData = IsYes(readIni(QStringLiteral("PARAM"), QStringLiteral("chkNoSendData")));
  s.chkNoUpdDownload = IsYes(readIni(QStringLiteral("PARAM"), QStringLiteral("chkNoUpdDownload")));

  // A positive EchoCycle is capped at 864000 seconds. Anything not above zero becomes 3600 and is
  // written back.
  const long long echo = ValInt(readIni(QStringLiteral("PARAM"), QStringLiteral("EchoCycle")));
  if (echo > 0) {
    s.echoCycle = static_cast<int>(qMin<long long>(echo, 864000));
  } else {
    s.echoCycle = 3600;
    writeIni(QStringLiteral("PARAM"), QStringLiteral("EchoCycle"), QStringLiteral("3600"));
  }
  s.uploadDir = store.get(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir"));
  if (s.uploadDir.trimmed().isEmpty()) s.uploadDir = QStringLiteral("C:\\DO35\\DAT");

  // Shut-down time: four digits after removing colons, else cleared in the INI.
  s.shutDownTime = readIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"));
  // Colons are removed before the check, so "23:30" is checked as "2330". A value that fails the
  // check is cleared both here and in the INI.
  if (!s.shutDownTime.isEmpty()) {
    QString digits = s.shutDownTime;
    digits.remove(QLatin1Char(':'));
    QString msg;
    if (!CheckTime(digits, &msg, true)) {
      s.shutDownTime.clear();
      writeIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), QString());
    }
  }
  // Send-data interval: "OFF" switches automatic exchange off; at least 600 s.
  QString send = readIni(QStringLiteral("PARAM"), QStringLiteral("SendDataTime")).trimmed();
  // A value containing a colon is blanked in the INI and then treated as empty. Examples: "" gives
  // 600, "off" clears sendDataTime, "300" is raised to 600, "900" stays 900.
  if (send.contains(QLatin1Char(':'))) {
    writeIni(QStringLiteral("PARAM"), QStringLiteral("SendDataTime"), QString());
    send.clear();
  }
  if (send.isEmpty()) s.sendDataTime = QStringLiteral("600");
  else if (send.toUpper() == QLatin1String("OFF")) s.sendDataTime.clear();
  else if (Val(send) < 600) s.sendDataTime = QStringLiteral("600");
  else s.sendDataTime = send;
}

bool Service::readTerminalSettings() {
  ServiceSettings& s = settings;
  SettingsStore& store = ctx_.settings;
  // passwordRead_ keeps the value read here, so savePassword can tell whether the password changed
  // during the run.
  s.loadKPType = store.get(QStringLiteral("Kesmar"), programName(), QStringLiteral("LoadKPType"));
  s.terminator = QString(QChar(3));
  s.delimiter = QStringLiteral(";");
  s.password = store.get(QStringLiteral("Dunm"), programName(), QStringLiteral("LoginPWD"), kDefaultPassword);
  passwordRead_ = s.password;

  s.portNo = readIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO")).trimmed();
  if (s.portNo.isEmpty()) s.portNo = QStringLiteral("3501");
  // A port that is no whole number from 1 to 65535 would make the listener
  // take a random or wrapped port while the log names the value given.
  {
    // "80a" fails the pattern and becomes 0. "70000" passes the pattern but is above 65535. Both
    // are logged and shown, and false stops InitForm before the countdown.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const int port = digits.match(s.portNo).hasMatch() ? s.portNo.toInt() : 0;
    if (port < 1 || port > 65535) {
      const QString msg = QStringLiteral("[PARAM] PORTNO \"") + s.portNo +
                          QStringLiteral("\" is not a port number (a whole number from 1 to 65535)");
      ctx_.logs.ShowErrLog(QStringLiteral("InitForm"), 5, msg);
      ui_.status(msg);
      return false;
    }
  }
  // The receive traces (byte counts and whole messages) of the debug switch.
  s.debug = IsYes(readIni(QStringLiteral("PARAM"), QStringLiteral("Debug")));
  listener_->setDebug(s.debug);
  s.apid = readIni(QStringLiteral("PARAM"), QStringLiteral("APID"));
  if (s.apid.isEmpty()) s.apid = QStringLiteral("DO35");
  // The system id fills the first four characters of every message and
  // reply: a shorter one (KYR, whose blank the INI line lost) stands
  // padded with blanks, as a peer sends it.
  if (s.apid.size() < 4) s.apid = s.apid.leftJustified(4, QLatin1Char(' '));
  s.apName = readIni(QStringLiteral("PARAM"), QStringLiteral("APName"));
  if (s.apName.isEmpty()) s.apName = QStringLiteral("餐飲系統");
  // A value of zero or less, or one not read, gives 32. The listener's table is sized from this
  // value.
  s.maxClients = static_cast<int>(ValInt(readIni(QStringLiteral("PARAM"), QStringLiteral("MaxClients"))));
  if (s.maxClients <= 0) s.maxClients = 32;
  listener_->createTable(s.maxClients);
  return true;
}

// A false return from readTerminalSettings leaves the state unchanged and no timer armed. The echo
// and exchange settings have already been read and written back by then.
bool Service::InitForm() {
  QZ_ASSERT_LOOP_THREAD();
  readEchoSettings();
  readExchangeSettings();
  if (!readTerminalSettings()) return false;
  ServiceSettings& s = settings;
  // Waits above the old 65-second timer range are honoured as given, up to a day.
  const long long wait = ValInt(readIni(QStringLiteral("PARAM"), QStringLiteral("StartWait")));
  // StartWait is in seconds: 10 becomes 50, 120 stays 120, and 200000 is capped at 86400. The
  // largest value, 86400000 ms, still fits in an int.
  s.startWait = wait <= 30 ? 50 : static_cast<int>(qMin<long long>(wait, 86400));
  timerStart.setInterval(s.startWait * 1000);
  // With startAtOnce, the state shows the countdown but timerStart is not started, so the start
  // waits for an explicit cmdStart_Click.
  if (startAtOnce) {
    ui_.status(QStringLiteral("本作業立即啟動"));
    setState(State::CountingDown);
    return true;
  }
  ui_.status(QStringLiteral("本作業") + QString::number(s.startWait) + QStringLiteral("秒後自動啟動"));
  setState(State::CountingDown);
  timerStart.start();
  return true;
}

void Service::TimerStart_Timer() {
  QZ_ASSERT_LOOP_THREAD();
  ctx_.logs.WriteLog(QStringLiteral("TimerStart_Timer"));
  timerStart.stop();
  cmdStart_Click();
}

// One run of the start sequence; abandoned runs ignore late step results.
class Service::Run : public StartRun, public std::enable_shared_from_this<Service::Run> {
 public:
  explicit Run(Service* s) : service(s) {}
  // The returned callback holds the Run through a shared_ptr, so it stays valid after the Service
  // drops run_. There are three cases. An abandoned Run ignores the result. A call made while the
  // step is still executing is stored in early for runSteps. Otherwise only the first call after a
  // Wait continues, because waiting is cleared at once and repeated calls are ignored.
  std::function<void(const StepResult&)> resumer() override {
    std::shared_ptr<Run> run = shared_from_this();
    return [run](const StepResult& r) {
      if (run->abandoned) return;
      if (run->inStep) {  // finished before the step even returned wait()
        run->early = r;
        run->hasEarly = true;
        return;
      }
      if (!run->waiting) return;
      run->waiting = false;
      run->service->continueAfter(run, r);
    };
  }
  std::shared_ptr<StartRun> handle() override { return shared_from_this(); }
  bool alive() const override { return !abandoned; }
  Service* service;
  // index and marker name the current step. continueAfter searches for jumps from index and logs
  // failures under marker.
  size_t index = 0;  // the step being run
  bool waiting = false;
  bool abandoned = false;
  bool inStep = false;
  bool hasEarly = false;
  StepResult early;
};

// Ignored while Starting, Running or Ended, so only a Stopped or CountingDown service starts. Any
// earlier Run is abandoned first. Its marker "00." labels failures that happen before the first
// step sets one.
void Service::cmdStart_Click() {
  QZ_ASSERT_LOOP_THREAD();
  if (state_ == State::Starting || state_ == State::Running || state_ == State::Ended) return;
  abandonStart();
  sinceStart_.start();
  auto run = std::make_shared<Run>(this);
  run_ = run;
  run->marker = QStringLiteral("00.");
  timerStart.stop();
  setState(State::Starting);
  ctx_.logs.WriteFGLog(QStringLiteral("PARAM"), QStringLiteral("LocalPort = ") + settings.portNo);
  ctx_.logs.WriteFGLog(QStringLiteral("PARAM"),
                       QStringLiteral("mvMaxClients = ") + QString::number(settings.maxClients));
  ctx_.logs.WriteFGLog(QStringLiteral("START"), QStringLiteral("Listening to port: ") + settings.portNo);
  if (settings.password == kDefaultPassword) {
    // Four digits everyone in the family knows: anyone on the store's network could connect.
    const QString warn = QStringLiteral("連線密碼仍為預設值, 請更改連線密碼(設定畫面或UPDPWD)");
    ctx_.logs.WriteFGLog(QStringLiteral("警告"), warn);
    ctx_.logs.WriteLog(warn);
  }
  ui_.status(QStringLiteral("服務已啟動...(") +
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QLatin1Char(')'));
  runSteps(run, 0);
}

// A jump searches only steps after the current one. For example, with five steps, index 1 and the
// target at position 3, running resumes at 3. A target that is missing or earlier gives
// startSteps.size(), which goes straight to listening. Any other kind, including a resumed Next,
// runs the following step.
void Service::continueAfter(const std::shared_ptr<Run>& run, const StepResult& r) {
  switch (r.kind) {
    case StepResult::Kind::Fail:
      ctx_.logs.ShowErrLog(QStringLiteral("cmdStart_Click_") + run->marker, r.error.code(), r.error.message());
      finishStart(run, false);
      return;
    case StepResult::Kind::Jump: {
      // A marker that names no later step means the end of the list ("30.2").
      size_t to = startSteps.size();
      for (size_t i = run->index + 1; i < startSteps.size(); ++i)
        if (startSteps[i].marker == r.target) {
          to = i;
          break;
        }
      runSteps(run, to);
      return;
    }
    default:
      runSteps(run, run->index + 1);
  }
}

// The abandoned and Ended checks come both before and after each step, because a step can stop or
// end the service before it returns.
void Service::runSteps(const std::shared_ptr<Run>& run, size_t from) {
  for (size_t i = from; i < startSteps.size(); ++i) {
    if (run->abandoned || state_ == State::Ended) return;
    run->index = i;
    run->marker = startSteps[i].marker;
    ctx_.logs.WriteLog(QStringLiteral("cmdStart_Click ") + run->marker);
    StepResult r;
    run->inStep = true;
    run->hasEarly = false;
    // A step starts threads and subsystems (std::system_error, std::bad_alloc):
    // what escapes it fails the start instead of ending the process.
    try {
      r = startSteps[i].run(*run);
    } catch (const std::exception& ex) { r = StepResult::fail(QString::fromUtf8(ex.what())); } catch (...) {
      r = StepResult::fail(QStringLiteral("unknown error"));
    }
    run->inStep = false;
    if (run->abandoned || state_ == State::Ended) return;
    // The step said Wait but its resumer already ran inside it, so the stored result is used at
    // once; otherwise the Run would wait forever.
    if (r.kind == StepResult::Kind::Wait && run->hasEarly) {
      r = run->early;
      run->hasEarly = false;
    }
    if (r.kind == StepResult::Kind::Wait) {
      run->waiting = true;
      return;
    }
    if (r.kind != StepResult::Kind::Next) {
      continueAfter(run, r);
      return;
    }
  }
  // Hook failures are only logged and never stop the start. The recheck after the hooks covers a
  // hook that stopped or ended the service.
  for (auto& f : beforeListen) runLogged(QStringLiteral("cmdStart_Click_30.2"), f);
  if (run->abandoned || state_ == State::Ended) return;
  // 30.2: listen and switch the exchange timer on.
  run->marker = QStringLiteral("30.2");
  // The cast is exact because readTerminalSettings accepted only 1 to 65535. A failure to listen
  // is logged with code 10048 and ends the start as failed.
  if (const Status listening = listener_->listen(static_cast<quint16>(settings.portNo.toUInt())); !listening) {
    ctx_.logs.ShowErrLog(QStringLiteral("cmdStart_Click_") + run->marker, 10048, listening.message());
    finishStart(run, false);
    return;
  }
  // Fires onEchoTick once a second from now on; cmdStop_Click does not stop it.
  timerEcho.start();
  setState(State::Running);
  finishStart(run, true);
}

// A subsystem's start or end hook: whatever a library throws out of it is
// logged under label, and the remaining hooks still run.
void Service::runLogged(const QString& label, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) { ctx_.logs.WriteErrLog(label, 5, QString::fromUtf8(e.what())); } catch (...) {
    ctx_.logs.WriteErrLog(label, 5, QStringLiteral("unknown error"));
  }
}

// run_ is cleared only if this Run is still the current one, so a finishing old Run cannot drop a
// newer one.
void Service::finishStart(const std::shared_ptr<Run>& run, bool ok) {
  if (run_ == run) run_.reset();
  if (!ok) setState(State::Stopped);  // not listening; both buttons hidden in the window
  // 30.3: runs after a failed step too.
  for (auto& f : afterStart) runLogged(QStringLiteral("Form_Load"), f);
}

// Marking the Run is enough: runSteps and the resumer check abandoned, so a step result that
// arrives later does nothing.
void Service::abandonStart() {
  QZ_ASSERT_LOOP_THREAD();
  if (run_) {
    run_->abandoned = true;
    run_.reset();
  }
}

// Closes every connection. Stopped lets a later cmdStart_Click run again.
void Service::cmdStop_Click() {
  QZ_ASSERT_LOOP_THREAD();
  abandonStart();
  listener_->closeAll();
  ctx_.logs.WriteFGLog(QStringLiteral("ShutDown"), QStringLiteral("*** Server ShutDown ***"));
  setState(State::Stopped);
}

// When the store does not yet hold a password, it is written even if unchanged. A successful write
// updates passwordRead_ so it is not written twice.
void Service::savePassword() {
  QZ_ASSERT_LOOP_THREAD();
  // Only a password changed during the run (or one not stored yet) is
  // written: the store reads its file afresh, so writing the value read at
  // start would undo an edit made meanwhile by an administrator.
  if (settings.password == passwordRead_ &&
      ctx_.settings.contains(QStringLiteral("Dunm"), programName(), QStringLiteral("LoginPWD")))
    return;
  if (ctx_.settings.set(QStringLiteral("Dunm"), programName(), QStringLiteral("LoginPWD"), settings.password))
    passwordRead_ = settings.password;
}

// Returns true only when the program ended before this function returned. That happens with no
// connections, or when ask calls back at once, as in the headless build. With the window, false is
// returned and the ending happens after the operator answers Yes. ended lives on the heap, so a
// late callback writes safely, and self guards a Service deleted meanwhile.
bool Service::cmdExit_Click() {
  QZ_ASSERT_LOOP_THREAD();
  ui_.status(QString());
  ctx_.logs.WriteLog(QStringLiteral("使用者按下cmdExit"));
  const int count = listener_->connectionCount();
  if (count <= 0) {
    endProgram(false, QStringLiteral("程式結束"));
    return true;
  }
  // The window answers later; the service keeps running meanwhile.
  auto ended = std::make_shared<bool>(false);
  QPointer<Service> self(this);
  ui_.ask(QStringLiteral("通訊服務"),
          QStringLiteral("尚有") + QString::number(count) + QStringLiteral("位使用者連線至資料庫，是否要結束程式?"),
          OperatorUi::Buttons::YesNo, OperatorUi::Answer::Yes, [self, ended](OperatorUi::Answer a) {
            if (!self || a != OperatorUi::Answer::Yes || self->state_ == State::Ended) return;
            *ended = true;
            self->endProgram(true, QStringLiteral("程式結束"));
          });
  return *ended;
}

// Each connected session, from slot 1 to maxClients, gets a TCPCLS reply and is flushed before
// anything else. The password is saved before the state becomes Ended. A throwing hook is logged
// and the remaining hooks still run.
void Service::endProgram(bool notifyTerminals, const QString& logText, int status) {
  QZ_ASSERT_LOOP_THREAD();
  if (notifyTerminals) {
    for (int i = 1; i <= listener_->maxClients(); ++i) {
      Session* s = listener_->entry(i);
      if (s && s->connected()) {
        s->send(buildReply(settings.apid, QStringLiteral("TCPCLS"), QStringLiteral("00"), QString()));
        s->flush();
      }
    }
  }
  runLogged(QStringLiteral("Form_Unload"), [this] { savePassword(); });
  ctx_.logs.WriteLog(logText);
  abandonStart();
  setState(State::Ended);
  for (auto& f : onEnd) runLogged(QStringLiteral("Form_Unload"), f);
  emit endRequested(status);
}

// Ends without sending TCPCLS to the terminals.
void Service::Form_QueryUnload() {
  QZ_ASSERT_LOOP_THREAD();
  ui_.status(QString());
  endProgram(false, QStringLiteral("程式被Windows強制關閉"));
}

}  // namespace qz
