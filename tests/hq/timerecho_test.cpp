// The exchange cycle with a clock the test sets, in-process on the SQLite test
// store, against real TCP peers and a real FTP server on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/logs.h"
#include "data/database.h"
#include "hq/clock.h"
#include "hq/exchange.h"
#include "hq/ftp.h"
#include "hq/ftpworker.h"
#include "hq/link.h"
#include "hq/menuloaders.h"
#include "hq/timerecho.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/ftpserver.h"
#include "support/storedb.h"
#include "util/cp950.h"

using namespace qz;
using namespace qz::hq;
using qztest::FtpServer;

namespace {

// A TCP peer that records each message (up to the terminator) and answers it
// with what answer() returns for it (nothing when empty).
class Peer : public QObject {
 public:
  // Called with the zero-based position of the message among everything this peer has received,
  // across all connections, and with the message without its terminator. An empty result sends
  // nothing. When answer is unset, every message gets "OK".
  std::function<QByteArray(int index, const QByteArray& msg)> answer;
  QList<QByteArray> received;
  Peer() {
    // Port 0 lets the system pick a free port, which port() then reports, so parallel runs never
    // collide.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several queued sockets, so all pending ones are
      // drained here.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // The buffer is kept per socket because a message can arrive split over several reads,
          // or several messages can arrive in one read.
          buf_[s] += s->readAll();
          int etx;
          // Each terminator ends one message. Bytes after the last terminator stay buffered until
          // the rest arrives.
          while ((etx = buf_[s].indexOf('\x03')) >= 0) {
            const QByteArray msg = buf_[s].left(etx);
            buf_[s].remove(0, etx + 1);
            received << msg;
            // The index is taken after the append, so the first message ever received is 0. A
            // second connection continues the count; it does not restart at 0.
            const QByteArray a = answer ? answer(received.size() - 1, msg) : QByteArray("OK");
            if (!a.isEmpty()) s->write(a + '\x03');
          }
        });
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QTcpServer server_;
  // Entries are never removed; a closed socket's pointer simply stays as a key.
  QHash<QTcpSocket*, QByteArray> buf_;
};

// Builds the whole chain on the SQLite test store, in dependency order: settings, Ftp,
// MenuLoaders, Exchange, then TimerEcho. Each is handed references to the earlier ones, so the
// declaration order of the members below must keep them alive as long.
class Cycle : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<qztest::TestStoreDb>(qztest::Backend::Sqlite);
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    settings_ = std::make_unique<SettingsStore>(store_->root() + "/settings.ini");
    // The clock starts at 2026-03-14 09:00 unless a test sets it again before its first tick.
    clock_.set(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    ftp_ = std::make_unique<Ftp>(worker_, *settings_, store_->ctx().paths, store_->ctx().logs, clock_, "QZRAzizAzu");
    // Replaces running a downloaded program: the file name is only recorded and success returned,
    // so updates_ lists what would have run.
    ftp_->runUpdate = [this](const QString& p, const QString&) {
      updates_ << QFileInfo(p).fileName();
      return Status::Ok();
    };
    // Without this setting, the unsigned test programs would never reach runUpdate.
    settings_->set("QZSendKYR", "UPDATE", "RunUnsigned", "Y");  // signatures are checked in hq_ftp_tests
    loaders_ = std::make_unique<MenuLoaders>(store_->ctx().storeDb, store_->ctx().logs, MenuLoaders::AppLog(),
                                             "QZRAzizAzu", QString());
    exchange_ = std::make_unique<Exchange>(*ftp_, store_->ctx().storeDb, store_->ctx().logs, store_->ctx().paths,
                                           clock_, *loaders_, ExchangeEnv(), "QZRAzizAzu");
    // The hooks only count or record. param returns an empty string for any id missing from
    // params_.
    CycleHooks hooks;
    hooks.shutdown = [this] { ++shutdowns_; };
    hooks.param = [this](const QString& id) { return params_.value(id); };
    hooks.appLog = [this](const QString&, const QString&, const QString& text) { appLog_ << text; };
    hooks.restart = [this] { ++restarts_; };
    cycle_ = std::make_unique<TimerEcho>(clock_, store_->ctx().logs, store_->ctx().storeDb, store_->ctx().paths, *ftp_,
                                         *exchange_, hooks);
    // Called anew by the cycle, so a change to v_ between ticks is seen by the next tick.
    cycle_->values = [this] { return v_; };
    // These short waits keep each tick well below the 60-second limit in tick().
    cycle_->echoTimeoutMs = 2000;
    cycle_->snapshotPauseMs = 10;
    v_.storeId = "0001";
    v_.echoCycle = 3600;
  }
  // Writes the server both into the settings Ftp reads and into the values the cycle reads; the
  // cycle and the exchange each need their own copy.
  void useServer(const FtpServer& s) {
    settings_->set("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
    settings_->set("QZSendKYR", "FTP", "FtpUserName", s.user());
    settings_->set("QZSendKYR", "FTP", "FtpPassword", s.password());
    settings_->set("QZSendKYR", "FTP", "FtpPort", QString::number(s.port()));
    settings_->set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
    v_.ftpHost = "127.0.0.1";
    v_.ftpUser = s.user();
    v_.ftpPassword = s.password();
  }
  // One timer pass. Its completion is reported through the callback, possibly after the event loop
  // has turned, so the loop is spun until then. A failed ASSERT here only leaves this helper.
  void tick() {
    bool done = false;
    cycle_->TimerEcho_Timer([&] { done = true; });
    ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 60000));
  }
  // Counts log-grid rows whose message matches exactly.
  int gridCount(const QString& message) const {
    int n = 0;
    for (const GridRow& r : store_->ctx().logs.gridRows()) n += r.message == message;
    return n;
  }
  // Joins the first column of every result row with commas. The result is empty when no row
  // matches, and "<error>" when the query fails.
  QString rows(const QString& sql) {
    QSqlQuery q;
    QStringList out;
    if (!store_->ctx().storeDb.query(q, sql)) return "<error>";
    while (q.next()) out << q.value(0).toString();
    return out.join(',');
  }

  std::unique_ptr<qztest::TestStoreDb> store_;
  std::unique_ptr<SettingsStore> settings_;
  ManualClock clock_;
  FtpWorker worker_;
  std::unique_ptr<Ftp> ftp_;
  std::unique_ptr<MenuLoaders> loaders_;
  std::unique_ptr<Exchange> exchange_;
  std::unique_ptr<TimerEcho> cycle_;
  CycleValues v_;
  int shutdowns_ = 0, restarts_ = 0;
  QHash<QString, QString> params_;
  QStringList appLog_;
  QStringList updates_;
};

}  // namespace

// With echoCycle 300 and sendDataTime "600", the echo runs on ticks 1 and 301 and the exchange on
// tick 600. With no FTP host set, the exchange only logs the missing-host message, which makes it
// countable.
TEST_F(Cycle, ExchangeEveryNTicksAndEchoOnTheFirstThenEveryCycle) {
  Peer monitor;
  v_.rmtKey = "K1";
  v_.monitorHost = "127.0.0.1";
  v_.rmtPort = QString::number(monitor.port());
  v_.echoCycle = 300;
  v_.sendDataTime = "600";  // no FTP host: the exchange only reports that
  const QString noHost = QStringLiteral("未設定FTP主機的IP");
  // Ticks 1 through 599 stay below the exchange interval.
  for (int i = 1; i <= 599; ++i) tick();
  EXPECT_EQ(gridCount(noHost), 0);
  tick();
  EXPECT_EQ(gridCount(noHost), 1);
  EXPECT_EQ(monitor.received.size(), 2);  // ticks 1 and 301
  // The echo carries a counter field and then the remote key K1.
  EXPECT_EQ(monitor.received.value(0), QByteArray("ECHOTCPCNT000001        K1"));
  // Each of the two echoes logs one successful connection.
  EXPECT_EQ(gridCount("127.0.0.1連線成功!!"), 2);

  // Busy (start-up downloads running): the exchange waits until it clears.
  v_.startBusy = true;
  // These 600 ticks would reach the exchange again; being busy holds it back.
  for (int i = 0; i < 600; ++i) tick();
  EXPECT_EQ(gridCount(noHost), 1);
  v_.startBusy = false;
  // The first tick after busy clears runs the exchange that was held back.
  tick();
  EXPECT_EQ(gridCount(noHost), 2);

  // SendDataTime empty: never an exchange; the echo still runs.
  v_.sendDataTime.clear();
  const int echoes = monitor.received.size();
  // 1200 ticks span four echo cycles of 300, so more echoes must have arrived.
  for (int i = 0; i < 1200; ++i) tick();
  EXPECT_EQ(gridCount(noHost), 2);
  EXPECT_GT(monitor.received.size(), echoes);
}

// The shut-down minute counts only when the clock crosses it between two
// ticks of a running service, at most once a day and never within ten
// minutes of the first tick; a start after the set time shuts nothing down.
TEST_F(Cycle, ShutDownTimeAndDailyRestart) {
  v_.shutDownTime = "23:00";
  const QDate day(2026, 3, 14);
  // Each case sets the clock, runs one tick and expects the running totals of shutdowns and
  // restarts.
  struct Case {
    QDateTime at;
    int shutdowns, restarts;
  } cases[] = {
      {QDateTime(day, QTime(22, 55)), 0, 0},  // first tick: a start shortly before the set time
      {QDateTime(day, QTime(23, 0)), 0, 0},   // crossed, but within ten minutes of the start
      {QDateTime(day, QTime(23, 30)), 0, 0},  // past it: no crossing now
      {QDateTime(day.addDays(1), QTime(5, 30)), 0, 1},
      {QDateTime(day.addDays(1), QTime(22, 59, 59)), 0, 1},
      {QDateTime(day.addDays(1), QTime(23, 0)), 1, 1},  // crossed while running
      {QDateTime(day.addDays(1), QTime(23, 0, 1)), 1, 1},
      {QDateTime(day.addDays(1), QTime(23, 40)), 1, 1},  // once a day
      {QDateTime(day.addDays(1), QTime(22, 0)), 1, 1},   // the clock set back: no crossing
      {QDateTime(day.addDays(1), QTime(23, 1)), 1, 1},   // the same day again: still once
      {QDateTime(day.addDays(2), QTime(23, 30)), 2, 1},  // a tick late past the minute still crosses it
  };
  // The ticks run in order on one cycle, so each expectation depends on the ticks before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.toString().toStdString());
    clock_.set(c.at);
    tick();
    EXPECT_EQ(shutdowns_, c.shutdowns);
    EXPECT_EQ(restarts_, c.restarts);
  }
  EXPECT_TRUE(store_->activityLog().contains("自動關機"));

  // A start after the set time: the first ticks see no crossing.
  CycleHooks hooks;
  // A second cycle has its own first tick. Only the shutdown hook is set, and it adds to the same
  // counter as the first cycle.
  hooks.shutdown = [this] { ++shutdowns_; };
  auto later = std::make_unique<TimerEcho>(clock_, store_->ctx().logs, store_->ctx().storeDb, store_->ctx().paths,
                                           *ftp_, *exchange_, hooks);
  later->values = [this] { return v_; };
  // Three days on, the first tick is already at 23:05, after the set time, so no tick crosses it
  // and the count stays at 2.
  for (const QTime at : {QTime(23, 5), QTime(23, 6), QTime(23, 30)}) {
    clock_.set(QDateTime(day.addDays(3), at));
    bool done = false;
    later->TimerEcho_Timer([&] { done = true; });
    ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 60000));
  }
  EXPECT_EQ(shutdowns_, 2);
}

TEST_F(Cycle, CheckInQueueStampsOnlyAnsweredRows) {
  Peer hq;
  // The second message is answered "0001" and the others "0000". Only A is stamped; after B's
  // answer, C is never sent.
  hq.answer = [](int i, const QByteArray&) { return i == 1 ? QByteArray("0001") : QByteArray("0000"); };
  v_.checkInHost = "127.0.0.1";
  v_.checkInPort = hq.port();
  // The three queued rows are dated by the server clock. The row below is already stamped and
  // dated in January.
  for (const char* m : {"A", "B", "C"})
    ASSERT_TRUE(store_->ctx().storeDb.exec(
        QString("INSERT INTO KYR_SendBuf (MsgType, SendMsg, FileDate) VALUES ('CI', '%1', %2)")
            .arg(m, store_->ctx().storeDb.dialect().serverNow)));
  ASSERT_TRUE(
      store_->ctx().storeDb.exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg, SendTime, FileDate) VALUES "
                                 "('CI', 'OLD', '2026-01-01 00:00:00', '2026-01-01 00:00:00')"));
  tick();
  // Each queued row goes out as POSCHECKIN00 followed by its SendMsg.
  EXPECT_EQ(hq.received, (QList<QByteArray>{"POSCHECKIN00A", "POSCHECKIN00B"}));
  EXPECT_EQ(rows("SELECT SendMsg FROM KYR_SendBuf WHERE SendTime IS NOT NULL ORDER BY RNo"), "A");
  EXPECT_EQ(rows("SELECT SendMsg FROM KYR_SendBuf WHERE SendTime IS NULL ORDER BY RNo"), "B,C");
  // The old, already-sent row is gone after the tick.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM KYR_SendBuf WHERE SendMsg = 'OLD'"), "0");  // 45 days on
}

TEST_F(Cycle, SilentCheckInPeerTimesOutWithoutHoldingTheLoop) {
  Peer hq;
  // The connection is accepted but never answered, so only queueTimeoutMs can end the wait.
  hq.answer = [](int, const QByteArray&) { return QByteArray(); };  // accepts, never answers
  v_.checkInHost = "127.0.0.1";
  v_.checkInPort = hq.port();
  cycle_->queueTimeoutMs = 1500;
  ASSERT_TRUE(store_->ctx().storeDb.exec("INSERT INTO KYR_SendBuf (MsgType, SendMsg) VALUES ('CI', 'A')"));
  // A 20 ms timer that beats more than 30 times across a wait of at least 1.4 s shows the event
  // loop kept running.
  int beats = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
  beat.start(20);
  QElapsedTimer took;
  took.start();
  tick();
  EXPECT_GE(took.elapsed(), 1400);
  EXPECT_GT(beats, 30);  // the loop kept turning during the wait
  // A row without an answer keeps a null SendTime and stays queued.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM KYR_SendBuf WHERE SendTime IS NULL"), "1");
}

TEST_F(Cycle, SalesSnapshotAndUpdateDownload) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  QDir().mkpath(server.root() + "/possales");
  v_.custApp = "IBIS";
  // 25 is not an offered interval, so 10 minutes is used. At 10:20 the snapshot is stamped 10:19.
  // The expected line carries 100, the 10:15 check's amount, and 150, the sum of both checks.
  v_.ftpTimeY = "25";  // not an offered interval: 10
  ASSERT_TRUE(
      store_->ctx().storeDb.exec("INSERT INTO OCHECK (CheckNo, BillTime, CheckAmt) VALUES ('1', '10:15', 100)"));
  ASSERT_TRUE(store_->ctx().storeDb.exec("INSERT INTO OCHECK (CheckNo, BillTime, CheckAmt) VALUES ('2', '09:00', 50)"));
  clock_.set(QDateTime(QDate(2026, 3, 14), QTime(10, 20)));
  tick();
  EXPECT_EQ(server.get("possales/0001-202603141019.txt"), QByteArray("0001,202603141019,100,150\r\n"));
  // The local copy of the uploaded snapshot is removed.
  EXPECT_FALSE(QFile::exists(store_->ctx().paths.programDir() + "/0001-202603141019.txt"));
  clock_.set(QDateTime(QDate(2026, 3, 14), QTime(10, 25)));
  tick();
  // At 10:25 there is no 10-minute mark, so no snapshot is made.
  EXPECT_FALSE(server.has("possales/0001-202603141024.txt"));

  // 05:00: update programs from the root and the get directory, each once.
  v_.custApp.clear();
  v_.getDir = "upd";
  server.put("UPD0301.EXE", "1");
  server.put("upd/UPD0302.EXE", "2");
  // At 05:00 the next day, update programs are fetched from both the FTP root and getDir.
  clock_.set(QDateTime(QDate(2026, 3, 15), QTime(5, 0)));
  tick();
  // A second tick in the same minute adds nothing; each program is run once.
  tick();
  EXPECT_EQ(updates_, (QStringList{"UPD0301.EXE", "UPD0302.EXE"}));
}

TEST_F(Cycle, PartnerQueueKestrelFilesAndOctopusList) {
  // Partner commands: an answer counts when its characters 11 to 14 are "0000".
  Peer tk;
  // "DO35TKCMD " is ten characters, so characters 11 to 14 are "0000" only for the first answer.
  // M1 is accepted; M2 gets "0009", so M3 is never sent.
  tk.answer = [](int i, const QByteArray&) {
    return i == 0 ? QByteArray("DO35TKCMD 0000") : QByteArray("DO35TKCMD 0009");
  };
  v_.tkHost = "127.0.0.1";
  v_.tkPort = tk.port();
  for (const char* m : {"M1", "M2", "M3"})
    ASSERT_TRUE(store_->ctx().storeDb.exec(
        QString("INSERT INTO KYRSendBuf (ServType, MsgType, SendMsg) VALUES ('TKHost', 'X', '%1')").arg(m)));
  // A row with another ServType is not sent to the partner peer.
  ASSERT_TRUE(
      store_->ctx().storeDb.exec("INSERT INTO KYRSendBuf (ServType, MsgType, SendMsg) VALUES ('Oriole', 'X', 'O1')"));

  // Octopus black list and the Kestrel files from the same server.
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  server.put("octo/IBKL0001.DAT", "black");
  server.put("out/00.txt", "bulletin");
  server.put("out/00S.txt", "series coupons");
  server.put("out/coupon1.txt", "free meal");
  v_.octopusPayCode = "P9";
  // The Octopus directory and login reach the cycle only through hooks.param.
  params_ = {{"Octo_GetDir", "octo"}, {"Octo_UserID", server.user()}, {"Octo_Password", server.password()}};
  v_.custApp = "KESTREL";
  // With sendDataTime "2", the exchange runs on the second tick, after the echo block of the
  // first.
  v_.sendDataTime = "2";
  tick();  // echo block: Octopus list, then the partner queue
  EXPECT_EQ(tk.received, (QList<QByteArray>{"M1", "M2"}));
  EXPECT_EQ(rows("SELECT SendMsg FROM KYRSendBuf WHERE SendTime IS NOT NULL"), "M1");
  // paths.local maps the Windows-style path into the test store.
  EXPECT_TRUE(QFile::exists(store_->ctx().paths.local("C:\\RWL\\download\\IBKL0001.DAT")));
  EXPECT_TRUE(appLog_.contains("黑名單更新檔案:IBKL0001.DAT"));

  tick();  // the exchange of a Kestrel store: its files only
  // 8 is the length of "bulletin", the content served as out/00.txt.
  EXPECT_EQ(QFile(store_->ctx().paths.local("C:\\DO35\\DAT\\RunMsg.txt")).size(), 8);
  const QString act = store_->activityLog();
  // Files that are absent on the server are still logged, as failures or as nothing downloaded.
  for (const char* line :
       {"下載佈告欄檔案:00.txt", "下載pwd.set檔案:沒有下載檔案..", "下載T70列印優惠券檔案(1.系列別):00S.txt,",
        "下載T70列印優惠券檔案(2.店別)失敗:沒有下載檔案..", "下載coupon.txt(免費餐券):coupon1.txt,"})
    EXPECT_TRUE(act.contains(QString::fromUtf8(line))) << line;
}

TEST_F(Cycle, HeadquartersRequestLink) {
  QStringList dialect;
  // The callback records each reported dialect as "now quote". The id "4729" closes the request
  // "KYR TCPCNT004729".
  HeadquartersLink link(
      store_->ctx().logs, [&](const QString& now, const QString& quote) { dialect << now + " " + quote; }, "4729");
  Peer hq;
  struct Case {
    QByteArray reply;
    QString dialect;  // empty: unchanged
  } cases[] = {{"DO35TCPCNT00000000JET7.1", "now() #"},
               {"DO35TCPCNT00000000SQL7.1", "getDate() '"},
               {"DO35TCPCNT01000000連線密碼錯誤", ""},
               {"DO35TCPCLS00000000", ""}};
  // Each case reconnects and sends the same request. A JET or SQL reply sets the dialect; an error
  // code or TCPCLS still counts as an answer but leaves the dialect unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    dialect.clear();
    // Replies are sent CP950-encoded so the Chinese text arrives as a real peer would send it.
    hq.answer = [&](int, const QByteArray&) { return toCp950(QString::fromUtf8(c.reply)); };
    bool done = false, answered = false;
    link.connectTo("127.0.0.1", hq.port(), 3000, [&](bool a) {
      answered = a;
      done = true;
    });
    ASSERT_TRUE(qztest::spinUntil([&] { return done; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(hq.received.last(), QByteArray("KYR TCPCNT004729"));
    EXPECT_EQ(dialect.join(','), c.dialect);
  }
  EXPECT_EQ(link.answer().type, QStringLiteral("TCPCLS"));
  EXPECT_TRUE(store_->activityLog().contains("遠端TCP通訊服務程式已關閉"));
  // Nobody listening: the socket error is logged and there is no answer.
  bool done = false, answered = true;
  // A freshly freed port has no listener, so the connect fails.
  link.connectTo("127.0.0.1", qztest::freePort(), 3000, [&](bool a) {
    answered = a;
    done = true;
  });
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }));
  EXPECT_FALSE(answered);
  EXPECT_TRUE(store_->activityLog().contains("WinsockERROR: "));
}

TEST_F(Cycle, SelectDataCollectsTheStreamedRowsAndATimeOutLeavesNone) {
  QStringList dialect;
  HeadquartersLink link(
      store_->ctx().logs, [&](const QString&, const QString& quote) { dialect << quote; }, "4729");
  Peer hq;
  // The streamed reply: a status header, then ';'-separated records with tab-separated fields. The
  // names and a type record come first, then 5000 rows, then RECORD_5000.
  QByteArray big = "KYR SELECT00000000a\tb;DBType_C\tN";
  for (int i = 0; i < 5000; ++i) big += ";r" + QByteArray::number(i) + "\t" + QByteArray::number(i);
  big += ";RECORD_5000";
  // Answers by arrival index. 0 is the connect request, 1 to 3 are the first three queries, and
  // everything after that gets silence.
  hq.answer = [&](int index, const QByteArray&) -> QByteArray {
    switch (index) {
      case 0:
        return "KYR TCPCNT00000000JET7.1";
      case 1:
        return big;
      case 2:
        return "KYR SELECT06000000不正確的SQL 查詢指令";
      case 3:
        return "KYR SELECT00000000";  // no row: the header alone
      default:
        return QByteArray();  // silence
    }
  };
  bool connected = false;
  link.connectTo("127.0.0.1", hq.port(), 3000, [&](bool a) { connected = a; });
  ASSERT_TRUE(qztest::spinUntil([&] { return connected; }));
  // Only the quote character is recorded here; JET gives "#".
  EXPECT_EQ(dialect, QStringList{"#"});
  auto select = [&](const QString& sql, int timeoutMs = 3000) {
    bool done = false;
    HeadquartersLink::Rows out;
    link.SelectData("KYR ", sql, false, "00", timeoutMs, [&](const HeadquartersLink::Rows& r) {
      out = r;
      done = true;
    });
    // The callback is never called before SelectData returns, even when an answer is already
    // waiting.
    EXPECT_FALSE(done);  // never inside the call
    EXPECT_TRUE(qztest::spinUntil([&] { return done; }));
    return out;
  };
  HeadquartersLink::Rows r = select("Select a, b From t");
  // The question is the given prefix, SELECT, the "00" argument, then the SQL.
  EXPECT_EQ(hq.received.value(1), QByteArray("KYR SELECT00Select a, b From t"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.names, (QStringList{"a", "b"}));
  ASSERT_EQ(r.rows.size(), 5000);
  EXPECT_EQ(r.rows.last(), (QStringList{"r4999", "4999"}));
  // An error status counts as an answer, but ok is false and no rows are kept.
  r = select("Select x");
  EXPECT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.rows.isEmpty());
  r = select("Select a From empty");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.rows.isEmpty());
  // No answer in time: no rows, and the link is closed so nothing later is
  // taken for the next question.
  r = select("Select a From slow", 300);
  EXPECT_FALSE(r.answered);
  EXPECT_TRUE(r.rows.isEmpty());
  EXPECT_FALSE(link.connected());
  const qsizetype sent = hq.received.size();
  // On the closed link nothing is sent, and the callback still reports no answer.
  r = select("Select a From t");
  EXPECT_FALSE(r.answered);
  EXPECT_EQ(hq.received.size(), sent);
}
