/*
 * TimerEcho drives a cycle on a single-shot one-second timer: each tick takes one snapshot of the
 * cycle values into a shared Tick, then passes control through a chain of asynchronous steps, each
 * calling the next when its own FTP, socket or database work ends. The default path is an optional
 * data upload, then an IBIS sales snapshot and the shut-down check, then the echo block (Octopus
 * black list, headquarters and monitor echoes, command and check-in queues), then the 05:00 update
 * download, and finally endTick or the 05:30 restart. A KESTREL upload tick takes a shorter path:
 * its downloads end the tick directly. inTick_ keeps ticks from overlapping, and the timer is
 * armed again only when a chain ends, so start() must be called once to begin. Every callback
 * holds a QPointer, so if the object is destroyed the chain stops without calling done.
 */
#include "hq/timerecho.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QSqlQuery>

#include "core/logs.h"
#include "data/database.h"
#include "data/hqstore.h"
#include "hq/clock.h"
#include "hq/exchange.h"
#include "hq/ftp.h"
#include "hq/link.h"
#include "platform/pathmapper.h"
#include "util/asyncloop.h"
#include "util/dates.h"
#include "util/offloop.h"
#include "util/paths.h"
#include "util/text.h"

namespace qz::hq {

namespace {
const QString kTransfer = QStringLiteral("檔案傳送");
const QString kEcho = QStringLiteral("ECHO");

// Uses the C locale so the decimal point is always "." and no group separators appear, whatever
// the system locale, with the shortest text that reads back as the same double.
QString number(double v) { return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest); }
}  // namespace

// Shared by pointer across every step of one tick, so it outlives TimerEcho_Timer's return; the
// values are read once, so all steps see the same settings even if values() changes mid-cycle.
struct TimerEcho::Tick {
  CycleValues v;
  QDateTime now;
  QString hm;             // "HH:mm"
  bool shutDown = false;  // the daily shut-down minute was crossed
  // Called once when the chain ends, by endTick or by the 05:30 branch.
  std::function<void()> done;
};

TimerEcho::TimerEcho(const Clock& clock, Logs& logs, Database& db, const PathMapper& paths, Ftp& ftp,
                     Exchange& exchange, CycleHooks hooks, QObject* parent)
    : QObject(parent),
      clock_(clock),
      logs_(logs),
      db_(db),
      paths_(paths),
      ftp_(ftp),
      exchange_(exchange),
      hooks_(std::move(hooks)),
      echoSock_(new Link(QStringLiteral("EchoSock"), this)),
      sockKYR_(new Link(QStringLiteral("sockKYR"), this)) {
  // Single-shot: endTick arms it again, so the next tick starts one second after the previous
  // chain has finished, however long that chain took.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerEcho_Timer(); });
}

TimerEcho::~TimerEcho() = default;

// While a tick is running the timer is not started here; that tick's endTick sees enabled_ and
// arms it.
void TimerEcho::start() {
  QZ_ASSERT_LOOP_THREAD();
  enabled_ = true;
  if (!inTick_) timer_.start(1000);
}

// A tick already in progress still runs to its end, but endTick then leaves the timer stopped.
void TimerEcho::stop() {
  QZ_ASSERT_LOOP_THREAD();
  enabled_ = false;
  timer_.stop();
}

// The category log always gets the text; the activity log only when activity is true.
void TimerEcho::log(const QString& category, const QString& text, bool activity) {
  logs_.WriteFGLog(category, text);
  if (activity) logs_.WriteLog(text);
}

// Can also be called directly with done; when a tick is already running, done is called at once
// and no cycle runs.
void TimerEcho::TimerEcho_Timer(std::function<void()> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (inTick_) {  // never two at once
    if (done) done();
    return;
  }
  inTick_ = true;
  // Stops the timer for a direct call made while it is armed, so no second tick fires during this
  // one.
  timer_.stop();
  // The counters count ticks, not seconds: with sendDataTime "60" the upload starts on the 60th
  // tick after the last one, so at least 60 seconds plus the time the chains took.
  ++sendCounter_;
  ++echoCounter_;
  auto t = std::make_shared<Tick>();
  t->v = values ? values() : CycleValues();
  t->now = clock_.now();
  t->hm = t->now.toString(QStringLiteral("HH:mm"));
  // Must run on every tick, because it records this tick's time as the previous one for the next
  // check.
  t->shutDown = shutdownDue(t->v.shutDownTime, t->now);
  t->done = std::move(done);
  const CycleValues& v = t->v;
  // An empty sendDataTime turns uploading off; busy is cleared only in step5, and sendCounter_ is
  // reset only when an upload actually starts.
  if (!v.sendDataTime.isEmpty() && !busy && !v.startBusy && sendCounter_ >= ValInt(v.sendDataTime)) {
    busy = true;
    sendCounter_ = 0;
    // For KESTREL the downloads take the place of the upload and end the tick themselves, so step3
    // to step7 (snapshot, shut-down, echo, 05:00 update, 05:30 restart) are not run on this tick.
    if (v.custApp.toUpper() == QLatin1String("KESTREL")) {
      kestrelDownloads(t);
      return;
    }
    // Without a host the tick jumps to step5, so the sales snapshot and the shut-down check are
    // skipped on this tick.
    if (v.ftpHost.isEmpty()) {
      log(kTransfer, QStringLiteral("未設定FTP主機的IP"), false);
      step5(t);
      return;
    }
    QPointer<TimerEcho> self(this);
    // The upload directory is listed before and again after the upload.
    exchange_.ListDirDDfiles(v.uploadDir);
    exchange_.UpLoadData([self, t] {
      if (!self) return;
      self->exchange_.ListDirDDfiles(t->v.uploadDir);
      self->step3(t);
    });
    return;
  }
  step3(t);
}

// IBIS customers take the sales snapshot first; step4 then does the shut-down if due and goes on
// to step5 either way.
void TimerEcho::step3(const std::shared_ptr<Tick>& t) {
  QPointer<TimerEcho> self(this);
  auto step4 = [self, t] {
    if (!self) return;
    if (t->shutDown) {
      // The hook reports its outcome; when the shut-down does not happen the
      // service goes on, and so does the cycle.
      self->logs_.WriteLog(QStringLiteral("自動關機"));
      if (self->hooks_.shutdown) self->hooks_.shutdown();
    }
    self->step5(t);
  };
  if (t->v.custApp.toUpper() == QLatin1String("IBIS")) salesSnapshot(t, step4);
  else step4();
}

// Example: shutDownTime "23:30" becomes "2330" and parses as 23:30; with prev at 23:29:59 and now
// at 23:30:00, today's 23:30 lies in (prev, now], so it returns true once and records today.
// Checking prev's date as well covers a tick that crosses midnight, for a shut-down time of 00:00.
// A clock going back (now <= prev) or an unparsable time never returns true.
bool TimerEcho::shutdownDue(const QString& shutDownTime, const QDateTime& now) {
  const QDateTime prev = prevTick_;
  prevTick_ = now;
  if (!firstTick_.isValid()) firstTick_ = now;
  const QTime at = QTime::fromString(QString(shutDownTime).remove(QLatin1Char(':')), QStringLiteral("HHmm"));
  // Only a minute crossed while running counts: the first tick after a start
  // never shuts down, whatever the time.
  if (!at.isValid() || !prev.isValid() || now <= prev) return false;
  // Within kShutdownQuietSecs of the first tick, no shut-down happens, even when the minute is
  // crossed.
  if (firstTick_.secsTo(now) < kShutdownQuietSecs) return false;
  for (const QDate& day : {prev.date(), now.date()}) {
    const QDateTime due(day, at);
    if (prev < due && due <= now && lastShutdownDay_ != day) {
      lastShutdownDay_ = day;  // at most once a day
      return true;
    }
  }
  return false;
}

// The echo block runs on the first tick ever (echoDone_ still false) and then whenever
// echoCounter_ reaches echoCycle; with echoCycle 300 that is every 300th tick.
void TimerEcho::step5(const std::shared_ptr<Tick>& t) {
  busy = false;
  echoMode_.clear();
  if (!echoDone_ || echoCounter_ >= t->v.echoCycle) {
    echoCounter_ = 0;
    echoDone_ = true;
    QPointer<TimerEcho> self(this);
    echoBlock(t, [self, t] {
      if (self) self->step6(t);
    });
    return;
  }
  step6(t);
}

// At minute 05:00, with downloads allowed and host, directory and user set, UPD*.EXE is fetched
// into the program folder twice: first from the server's starting directory (empty dir), then from
// getDir. The second fetch runs whatever the first one returned, and step7 follows only after the
// second.
void TimerEcho::step6(const std::shared_ptr<Tick>& t) {
  const CycleValues& v = t->v;
  QPointer<TimerEcho> self(this);
  auto step7 = [self, t] {
    if (!self) return;
    // At 05:30 the timer is not armed again and enabled_ is cleared, so the cycle stays stopped
    // until start() is called; the restart hook runs before done.
    if (t->hm == QLatin1String("05:30")) {
      self->inTick_ = false;
      self->enabled_ = false;
      if (self->hooks_.restart) self->hooks_.restart();
      if (t->done) t->done();
      return;
    }
    self->endTick(t);
  };
  if (v.noUpdDownload || t->hm != QLatin1String("05:00") || v.ftpHost.isEmpty() || v.getDir.isEmpty() ||
      v.ftpUser.isEmpty()) {
    step7();
    return;
  }
  const QString cat = QStringLiteral("05:00自動更新程式作業");
  log(cat, QStringLiteral("開始下載程式更新檔案:(FTP根目錄)"), false);
  auto report = [self](const FtpResult& r, const QString& category) {
    if (!self) return;
    const QString text =
        r.ok ? QStringLiteral("下載程式更新檔案OK:") + r.nameList() : QStringLiteral("下載程式更新失敗:") + r.error;
    self->log(category, text, true);
  };
  const QString progDir = paths_.programDirWin();
  ftp_.FtpGetFiles(progDir, QStringLiteral("UPD*.EXE"), v.ftpHost, v.ftpUser, v.ftpPassword, QString(),
                   [self, t, report, progDir, cat, step7](const FtpResult& r) {
                     if (!self) return;
                     report(r, QStringLiteral("啟動作業"));
                     const CycleValues& v = t->v;
                     self->log(cat, QStringLiteral("開始下載程式更新檔案:") + v.getDir, false);
                     self->ftp_.FtpGetFiles(progDir, QStringLiteral("UPD*.EXE"), v.ftpHost, v.ftpUser, v.ftpPassword,
                                            v.getDir, [report, step7](const FtpResult& r2) {
                                              report(r2, QStringLiteral("自動更新作業"));
                                              step7();
                                            });
                   });
}

// inTick_ is cleared before the timer is armed and before done runs, so a done callback can start
// another tick at once.
void TimerEcho::endTick(const std::shared_ptr<Tick>& t) {
  echoSock_->close();
  inTick_ = false;
  if (enabled_) timer_.start(1000);
  if (t->done) t->done();
}

// Five files are fetched one after another from the server's "out" directory into the DAT folder.
// Example: storeId "AB123" gives "AB.txt", "ABS.txt" and "123S.txt". Each result is logged and
// next(true) always continues, so one failed file does not stop the rest.
void TimerEcho::kestrelDownloads(const std::shared_ptr<Tick>& t) {
  struct Item {
    QString file, ok, fail;
    bool bulletin;
  };
  const QString id = t->v.storeId;
  QList<Item> items{
      {id.left(2) + QStringLiteral(".txt"), QStringLiteral("下載佈告欄檔案:"), QStringLiteral("下載佈告欄檔案="), true},
      {QStringLiteral("pwd.set"), QStringLiteral("下載pwd.set檔案:"), QStringLiteral("下載pwd.set檔案:"), false},
      {id.left(2) + QStringLiteral("S.txt"), QStringLiteral("下載T70列印優惠券檔案(1.系列別):"),
       QStringLiteral("下載T70列印優惠券檔案(1.系列別):"), false},
      {id.right(3) + QStringLiteral("S.txt"), QStringLiteral("下載T70列印優惠券檔案(2.店別):"),
       QStringLiteral("下載T70列印優惠券檔案(2.店別)失敗:"), false},
      {QStringLiteral("coupon*.txt"), QStringLiteral("下載coupon.txt(免費餐券):"),
       QStringLiteral("下載coupon.txt(免費餐券)失敗:"), false},
  };
  QPointer<TimerEcho> self(this);
  const QString dat = QStringLiteral("C:\\DO35\\DAT");
  auto fetch = [self, dat](const Item& it, std::function<void(bool)> next) {
    if (!self) return;
    self->ftp_.FtpGetFile(dat, it.file, QStringLiteral("out"), [self, it, next, dat](const FtpResult& r) {
      if (!self) return;
      QString text;
      if (r.ok) {
        text = it.ok + (it.bulletin ? it.file : r.nameList());
        // The bulletin file is also copied to RunMsg.txt; the old copy is removed first because
        // QFile::copy does not overwrite an existing file.
        if (it.bulletin) {
          const QString runMsg = self->paths_.local(dat + QStringLiteral("\\RunMsg.txt"));
          QFile::remove(runMsg);
          QFile::copy(self->paths_.local(dat + QLatin1Char('\\') + it.file), runMsg);
        }
      } else {
        text = it.fail + (it.bulletin ? it.file + QLatin1Char(':') + r.error : r.error);
      }
      self->log(kTransfer, text, true);
      next(true);
    });
  };
  forEachAsync<Item>(std::move(items), fetch, [self, t] {
    if (self) self->endTick(t);
  });
}

// The interval must be 10, 15, 20, 30 or 60 minutes (otherwise 10). The work runs at most once per
// clock minute and only on minutes divisible by the interval. Example: interval 15 at 10:45 sums
// sales from 10:29 (16 minutes back) to 10:45 and stamps the file with the minute before, 10:44.
void TimerEcho::salesSnapshot(const std::shared_ptr<Tick>& t, std::function<void()> next) {
  const CycleValues& v = t->v;
  long long interval = ValInt(v.ftpTimeY);
  if (interval != 10 && interval != 15 && interval != 20 && interval != 30 && interval != 60) interval = 10;
  if (t->hm == lastMinute_) {
    next();
    return;
  }
  lastMinute_ = t->hm;
  // Each new minute removes the previous snapshot file, including one left by a failed upload.
  if (!lastSnapshot_.isEmpty()) QFile::remove(lastSnapshot_);
  if (t->now.time().minute() % interval != 0) {
    next();
    return;
  }
  const Result<long long> open = hqstore::openCheckCount(db_);
  // No open checks, or a count that cannot be read, means no snapshot and no upload.
  if (!open || *open <= 0) {
    next();
    return;
  }
  const QString from = t->now.addSecs(-(interval + 1) * 60).toString(QStringLiteral("HH:mm"));
  const QString to = t->hm;
  // A sum that cannot be read counts as no sales.
  const double recent = hqstore::openCheckSalesBetween(db_, from, to).valueOr(0);
  const double all = hqstore::openCheckSales(db_).valueOr(0);
  const QString stamp = t->now.addSecs(-60).toString(QStringLiteral("yyyyMMddHHmm"));
  const QString name = v.storeId + QLatin1Char('-') + stamp + QStringLiteral(".txt");
  const QString win = paths_.programDirWin() + QLatin1Char('\\') + name;
  const QString file = paths_.local(win);
  QFile::remove(file);
  // The file's single line is store id, stamp, recent sales and all open sales, joined by commas.
  logs_.WriteTEXT(
      v.storeId + QLatin1Char(',') + stamp + QLatin1Char(',') + number(recent) + QLatin1Char(',') + number(all), file);
  lastSnapshot_ = file;
  QPointer<TimerEcho> self(this);
  const QString cat = QStringLiteral("上傳業績");
  ftp_.FtpPutFile(win, name, v.ftpHost, v.ftpUser, v.ftpPassword, QStringLiteral("possales"),
                  [self, from, to, file, cat, next](const FtpResult& r) {
                    if (!self) return;
                    if (!r.ok) {
                      self->log(cat, r.error, true);
                      next();
                      return;
                    }
                    self->log(cat, QStringLiteral("上傳業績:") + from + QLatin1Char('-') + to, false);
                    // After a successful upload the local file is removed only once
                    // snapshotPauseMs has passed, and only then does the cycle go on.
                    QTimer::singleShot(self->snapshotPauseMs, self, [file, next] {
                      QFile::remove(file);
                      next();
                    });
                  });
}

// Only whether an answer arrived within echoTimeoutMs counts; the answer text is ignored.
void TimerEcho::echo(const QString& host, int port, const QString& text, std::function<void(bool)> done) {
  echoSock_->request(host, quint16(port), text, echoTimeoutMs,
                     [done](bool answered, const QString&) { done(answered); });
}

// Order: Octopus black list (only with pay code, FTP host and user set), headquarters echo,
// monitor echo or authorization, then sendQueues, which ends by calling next.
void TimerEcho::echoBlock(const std::shared_ptr<Tick>& t, std::function<void()> next) {
  QPointer<TimerEcho> self(this);
  const CycleValues& v = t->v;
  // The store id is padded with spaces or cut to exactly 12 characters: "S01" becomes "S01"
  // followed by nine spaces, and then the remote key.
  const QString normal =
      QStringLiteral("ECHOTCPCNT00") + v.storeId.leftJustified(12, QLatin1Char(' '), true) + v.rmtKey;
  auto param = [this](const char* id) { return hooks_.param ? hooks_.param(QString::fromLatin1(id)) : QString(); };

  // Steps run one after another; each takes the next.
  auto queue = [self, t, next] {
    if (self) self->sendQueues(t, next);
  };
  auto monitor = [self, t, normal, queue, param] {
    if (!self) return;
    const CycleValues& v = t->v;
    if (!v.rmtKey.isEmpty()) {
      if (v.monitorHost.isEmpty()) return queue();
      self->logs_.WriteLog(QStringLiteral("開始傳送IP"));
      self->echo(v.monitorHost, int(ValInt(v.rmtPort)), normal, [self, t, queue](bool ok) {
        if (!self) return;
        const QString& h = t->v.monitorHost;
        self->log(kEcho, h + (ok ? QStringLiteral("連線成功!!") : QStringLiteral("網路中斷")), !ok);
        queue();
      });
      return;
    }
    // echoMode_ stays "AUTH" when the date separator is not "-" or there is no monitor host; it is
    // cleared here when the authorization is sent, and in step5 on every tick.
    self->echoMode_ = QStringLiteral("AUTH");
    if (v.dateSep != QLatin1String("-") || v.monitorHost.isEmpty()) return queue();
    const QString auth = QStringLiteral("ECHOTCPCNT00") + v.storeId + QLatin1Char('\t') + param("InvHead0") +
                         QLatin1Char('\t') + param("InvHead1") + QLatin1Char('\t') + param("InvHead2") +
                         QLatin1Char('\t') + param("InvHead3");
    self->echoMode_.clear();
    // The authorization always goes to port 1999, not to rmtPort.
    self->echo(v.monitorHost, 1999, auth, [self, t, queue](bool ok) {
      if (!self) return;
      if (!ok) self->logs_.WriteLog(t->v.monitorHost + QStringLiteral("網路中斷"));
      queue();
    });
  };
  auto headquarters = [self, t, normal, monitor] {
    if (!self) return;
    const CycleValues& v = t->v;
    // The headquarters echo needs both a remote key and an FTP host; without them the chain goes
    // straight to the monitor step.
    if (v.rmtKey.isEmpty() || v.ftpHost.isEmpty()) return monitor();
    self->logs_.WriteLog(QStringLiteral("開始傳送IP"));
    self->echo(v.ftpHost, int(ValInt(v.hostPort)), normal, [self, t, monitor](bool ok) {
      if (!self) return;
      const QString& h = t->v.ftpHost;
      self->log(kEcho, h + (ok ? QStringLiteral("連線成功!!") : QStringLiteral("網路中斷")), !ok);
      monitor();
    });
  };
  // Octopus black list first.
  if (!v.octopusPayCode.isEmpty() && !v.ftpHost.isEmpty() && !v.ftpUser.isEmpty()) {
    const QString dir = QStringLiteral("C:\\RWL\\download");
    QDir().mkpath(paths_.local(dir));
    ftp_.FtpGetFiles(dir, QStringLiteral("IBKL*"), v.ftpHost, param("Octo_UserID"), param("Octo_Password"),
                     param("Octo_GetDir"), [self, dir, headquarters](const FtpResult& r) {
                       if (!self) return;
                       auto both = [self](const QString& text) {
                         self->logs_.WriteLog(text);
                         if (self->hooks_.appLog)
                           self->hooks_.appLog(QStringLiteral("OCTOPUS"), QStringLiteral("DownLoad"), text);
                       };
                       if (r.ok) {
                         both(QStringLiteral("下載黑名單更新檔案(") + dir + QLatin1Char(')'));
                         for (const QString& n : r.names) both(QStringLiteral("黑名單更新檔案:") + n);
                         headquarters();
                       } else {
                         both(QStringLiteral("下載黑名單更新檔案:") + r.error);
                         // After a failed black-list download the headquarters echo waits one
                         // second before it starts.
                         QTimer::singleShot(1000, self, headquarters);
                       }
                     });
    return;
  }
  headquarters();
}

// Queues are sent in order: TKHost, then Oriole, then check-ins; each one is skipped when its host
// is empty.
void TimerEcho::sendQueues(const std::shared_ptr<Tick>& t, std::function<void()> next) {
  QPointer<TimerEcho> self(this);
  const CycleValues& v = t->v;
  logs_.WriteLog(QStringLiteral("TimerEcho start SendKYRCommad "));
  auto oriole = [self, t, next] {
    if (!self) return;
    const CycleValues& v = t->v;
    auto checkIn = [self, t, next] {
      if (self) self->checkInQueue(t, next);
    };
    if (!v.orioleHost.isEmpty()) {
      self->logs_.WriteLog(QStringLiteral("mvOrioleHost =  ") + v.orioleHost + QStringLiteral(" ,mvOriolePort = ") +
                           QString::number(v.oriolePort));
      self->SendKYRCommand(QStringLiteral("Oriole"), v.orioleHost, v.oriolePort, checkIn);
    } else {
      checkIn();
    }
  };
  if (!v.tkHost.isEmpty()) {
    logs_.WriteLog(QStringLiteral("mvTKHost =  ") + v.tkHost + QStringLiteral(" ,mvTKPort = ") +
                   QString::number(v.tkPort));
    SendKYRCommand(QStringLiteral("TKHost"), v.tkHost, v.tkPort, oriole);
  } else {
    oriole();
  }
}

// Each pending row is sent with "POSCHECKIN00" in front, and only an answer of exactly "0000"
// marks it sent. When the round ends, the socket is closed and rows older than 45 days are purged.
// A row list that cannot be read is logged and treated as empty, so finish still runs.
void TimerEcho::checkInQueue(const std::shared_ptr<Tick>& t, std::function<void()> next) {
  const CycleValues& v = t->v;
  if (v.checkInHost.isEmpty()) {
    next();
    return;
  }
  using Row = hqstore::SendBufRow;
  Result<QList<Row>> pending = hqstore::pendingCheckIns(db_);
  if (!pending) logs_.WriteErrLog(QStringLiteral("fmDIRIre_TimerEcho_Timer"), 5, pending.message());
  QList<Row> rows = pending.valueOr({});
  QPointer<TimerEcho> self(this);
  auto finish = [self, next] {
    if (!self) return;
    self->sockKYR_->close();
    // Purging old rows is housekeeping: a failure leaves them for the next round.
    hqstore::purgeCheckIns(self->db_, self->clock_.today().addDays(-45)).ignore();
    next();
  };
  // Row by row; the first one not taken ends the round.
  auto send = [self, t](const Row& r, std::function<void(bool)> next) {
    if (!self) return;
    self->sockKYR_->request(t->v.checkInHost, quint16(t->v.checkInPort), QStringLiteral("POSCHECKIN00") + r.msg,
                            self->queueTimeoutMs, [self, r, next](bool answered, const QString& answer) {
                              if (!self) return;
                              if (!answered || answer != QLatin1String("0000")) return next(false);
                              // An unmarked row is sent again next round.
                              hqstore::markCheckInSent(self->db_, ValInt(r.rno), self->clock_.now()).ignore();
                              next(true);
                            });
  };
  forEachAsync<Row>(std::move(rows), send, finish);
}

// An empty host or port 0 calls done at once without reading the queue. A row counts as taken when
// characters 10 to 13 of the answer are "0000". An answer shorter than that never matches, so the
// row is logged, the round stops, and the rest wait for the next round.
void TimerEcho::SendKYRCommand(const QString& servType, const QString& host, int port, std::function<void()> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (host.isEmpty() || port == 0) {
    if (done) done();
    return;
  }
  using Row = hqstore::SendBufRow;
  Result<QList<Row>> pending = hqstore::pendingCommands(db_, servType);
  if (!pending) logs_.WriteErrLog(QStringLiteral("fmDIRIre_TimerEcho_Timer"), 5, pending.message());
  QList<Row> rows = pending.valueOr({});
  QPointer<TimerEcho> self(this);
  auto finish = [self, done] {
    if (!self) return;
    self->sockKYR_->close();
    // Only rows that were sent are purged.
    hqstore::purgeSentCommands(self->db_, self->clock_.today().addDays(-45)).ignore();
    if (done) done();
  };
  // Row by row; the first one not taken ends the round.
  auto send = [self, host, port](const Row& r, std::function<void(bool)> next) {
    if (!self) return;
    self->logs_.WriteLog(QStringLiteral(" SendKYRCommand_SendMsg = ") + r.msg);
    self->sockKYR_->request(host, quint16(port), r.msg, self->queueTimeoutMs,
                            [self, r, next](bool answered, const QString& answer) {
                              if (!self) return;
                              if (!answered || answer.mid(10, 4) != QLatin1String("0000")) {
                                self->logs_.WriteLog(r.msg);
                                return next(false);
                              }
                              // An unmarked row is sent again next round.
                              hqstore::markCommandSent(self->db_, ValInt(r.rno), self->clock_.now()).ignore();
                              next(true);
                            });
  };
  forEachAsync<Row>(std::move(rows), send, finish);
}

}  // namespace qz::hq
