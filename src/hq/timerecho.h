#pragma once
// TimerEcho: the once-a-second exchange cycle. One tick a second, ticks never
// overlap (the next is armed when a tick has finished), and no step blocks
// the event loop: transfers run on the FTP worker, waits for answers are
// socket signals with time-outs, pauses are timers. The time comes from an
// injected clock, so the 05:00, 05:30 and shut-down minutes can be tested.
// Loop-only.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace qz {
class Database;
class Logs;
class PathMapper;
}  // namespace qz

namespace qz::hq {

class Clock;
class Exchange;
class Ftp;
class Link;

// The settings and start-up values a tick reads (taken afresh every tick).
struct CycleValues {
  QString sendDataTime;  // seconds as text; empty: no exchange
  int echoCycle = 3600;
  QString shutDownTime;  // "HH:MM" or empty
  QString dateSep = QStringLiteral("/");
  bool noUpdDownload = false;
  QString rmtKey;                             // [PARAM] RMTKEY
  QString rmtPort = QStringLiteral("1777");   // [PARAM] RMTPort
  QString hostPort = QStringLiteral("3504");  // [PARAM] HOSTPORTNO
  QString ftpTimeY;                           // [PARAM] FTPTimeY
  QString monitorHost;                        // the monitoring host
  QString custApp, storeId, octopusPayCode;
  QString tkHost;
  int tkPort = 0;
  QString orioleHost;
  int oriolePort = 0;
  QString checkInHost;
  int checkInPort = 0;
  QString ftpHost, ftpUser, ftpPassword, sendDir, getDir;
  QString uploadDir;
  bool startBusy = false;  // the start sequence's downloads are running
};

struct CycleHooks {
  std::function<QString(const QString& id)> param;  // xxPARAM value
  std::function<void(const QString& prog, const QString& action, const QString& text)> appLog;
  std::function<void()> shutdown;  // the shut-down action; it ends the program when the computer goes down
  std::function<void()> restart;   // the daily restart
  std::function<void(const QString& serverNow, const QString& dateQuote)> setDialect;  // Winsock1 TCPCNT answer
};

class TimerEcho : public QObject {
  Q_OBJECT
 public:
  TimerEcho(const Clock& clock, Logs& logs, Database& db, const PathMapper& paths, Ftp& ftp, Exchange& exchange,
            CycleHooks hooks, QObject* parent = nullptr);
  ~TimerEcho() override;

  std::function<CycleValues()> values;
  // Waits, in milliseconds (tests shorten them).
  int echoTimeoutMs = 3000;
  int queueTimeoutMs = 30000;
  int snapshotPauseMs = 1500;

  // Starts the cycle: the first tick a second from now.
  void start();
  void stop();
  bool running() const { return timer_.isActive() || inTick_; }

  // One tick; done runs when it has finished (the timer is re-armed then when running).
  void TimerEcho_Timer(std::function<void()> done = {});

  // The daily shut-down is due only when a tick finds the set minute crossed
  // since the tick before (the clock passed it while the service ran), at
  // most once a calendar day, and never within kShutdownQuietSecs of the
  // first tick (a start after the set time, or a restart loop, shuts nothing).
  static constexpr int kShutdownQuietSecs = 600;

  // The busy flag (also set by the start sequence's downloads).
  bool busy = false;
  int sendCounter() const { return sendCounter_; }

  // SendKYRCommand: the unsent KYRSendBuf rows of a service type to host:port.
  void SendKYRCommand(const QString& servType, const QString& host, int port, std::function<void()> done);

 private:
  struct Tick;
  void step3(const std::shared_ptr<Tick>& t);
  void step5(const std::shared_ptr<Tick>& t);
  void step6(const std::shared_ptr<Tick>& t);
  void endTick(const std::shared_ptr<Tick>& t);
  void kestrelDownloads(const std::shared_ptr<Tick>& t);
  void salesSnapshot(const std::shared_ptr<Tick>& t, std::function<void()> next);
  void echoBlock(const std::shared_ptr<Tick>& t, std::function<void()> next);
  void echo(const QString& host, int port, const QString& text, std::function<void(bool)> done);
  // The command queues (TKHost, then Oriole), then the check-in queue.
  void sendQueues(const std::shared_ptr<Tick>& t, std::function<void()> next);
  void checkInQueue(const std::shared_ptr<Tick>& t, std::function<void()> next);
  void log(const QString& category, const QString& text, bool activity);

  const Clock& clock_;
  Logs& logs_;
  Database& db_;
  const PathMapper& paths_;
  Ftp& ftp_;
  Exchange& exchange_;
  CycleHooks hooks_;
  QTimer timer_;
  Link* echoSock_;
  Link* sockKYR_;
  bool enabled_ = false;
  bool inTick_ = false;
  int sendCounter_ = 0;
  int echoCounter_ = 0;
  bool echoDone_ = false;
  QString echoMode_;
  bool shutdownDue(const QString& shutDownTime, const QDateTime& now);
  QDateTime firstTick_, prevTick_;
  QDate lastShutdownDay_;
  QString lastMinute_;
  QString lastSnapshot_;
};

}  // namespace qz::hq
