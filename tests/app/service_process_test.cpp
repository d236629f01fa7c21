// The service as a process: store creation, single instance, signals and the
// connection table limits.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/settingsstore.h"
#include "platform/system.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {
// Sends one echo request and returns the raw reply, waiting up to 10 s; callers read the two bytes
// at offsets 10 and 11 as the status, where "00" means the request was answered.
QByteArray echo(Client& c) {
  c.send(QStringLiteral("DO35ECHOSV00"));
  return c.readReplyRaw(10000);
}
}  // namespace

TEST(ServiceProcess, InitTwiceRefusesTheSecond) {
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  // A fresh store holds the defaults that the later assertions compare against: port 3501 and
  // password 4729, and the same password in the per-user settings.
  EXPECT_EQ(store.ini(QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3501"));
  EXPECT_EQ(store.ini(QStringLiteral("ECHO"), QStringLiteral("Password")), QStringLiteral("4729"));
  EXPECT_EQ(store.setting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")),
            QStringLiteral("4729"));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(binDir() + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), store.root(), QStringLiteral("--init")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(p.readAll()).contains(QStringLiteral("already exists")));
  EXPECT_EQ(store.ini(QStringLiteral("PARAM"), QStringLiteral("PORTNO")), QStringLiteral("3501"));
}

TEST(ServiceProcess, SecondCopyExitsAtOnceAndSignalsEndCleanly) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  store.setSetting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                   QStringLiteral("pw1"));
  for (int sig : {SIGTERM, SIGINT}) {
    // Each signal gets a new process on the same store, so the activity log builds up across
    // iterations.
    ServiceProcess first(store);
    ASSERT_TRUE(first.waitListening()) << first.output().toStdString();
    // Started with --start-now: no count-down is announced.
    EXPECT_TRUE(first.output().contains(QStringLiteral("本作業立即啟動"))) << first.output().toStdString();
    EXPECT_FALSE(first.output().contains(QStringLiteral("秒後自動啟動")));
    QProcess second;
    second.start(binDir() + QStringLiteral("/qzrazizazu"),
                 {QStringLiteral("--root"), store.root(), QStringLiteral("--headless"), QStringLiteral("--start-now")});
    // The second copy must exit by itself with status 0 while the first keeps running.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.process().state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.process().processId()), sig);
    ASSERT_TRUE(first.process().waitForFinished(30000));
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit) << sig;
    EXPECT_EQ(first.process().exitCode(), 0) << sig;
    // The count is cumulative over the loop. After the SIGTERM pass it is 1, and the SIGINT pass
    // adds one more, giving 2.
    EXPECT_EQ(store.activityLog().count(QStringLiteral("程式被Windows強制關閉")), sig == SIGTERM ? 1 : 2);
    EXPECT_EQ(store.setting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")),
              QStringLiteral("pw1"));
  }
}

// An administrator's edit of the settings store made while the service runs
// survives the service's stop (which saves the connection password).
TEST(ServiceProcess, SettingsEditedDuringARunSurviveAStop) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  // The settings file is edited on disk directly, as an administrator would. The service's later
  // save must merge with this edit and not overwrite it from its own copy in memory.
  const QString file = qz::settingsFileFor(store.root(), qz::GetUserNameText());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  ASSERT_TRUE(text.contains("LoginPWD=4729"));
  text.replace("LoginPWD=4729", "LoginPWD=edited");
  text += "[QZ3\\Hand]\nNote=kept\n";
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  // Stopping is the step that saves the password, so the edited value and the added section must
  // both still be there afterwards.
  EXPECT_EQ(svc.terminate(), 0);
  EXPECT_EQ(store.setting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD")),
            QStringLiteral("edited"));
  EXPECT_EQ(store.setting(QStringLiteral("QZ3"), QStringLiteral("Hand"), QStringLiteral("Note")),
            QStringLiteral("kept"));
}

TEST(ServiceProcess, MissingStoreIsReported) {
  // An empty directory holds no store. The service must exit with 2 and point the user to the
  // --init option.
  QTemporaryDir empty;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(binDir() + QStringLiteral("/qzrazizazu"),
          {QStringLiteral("--root"), empty.path(), QStringLiteral("--headless")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(p.readAll()).contains(QStringLiteral("--init")));
}

TEST(ServiceProcess, ConnectionTableLimitAndAFullHouse) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  // The table is limited to 32 entries, and exactly 32 clients then log in to fill it.
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxClients"), QStringLiteral("32"));
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening()) << svc.output().toStdString();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 32; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(clients.back()->connect(svc.port())) << i;
    ASSERT_TRUE(clients.back()->login()) << i;  // each is served, so each has an entry
  }
  // The log must show 32 accepted connections before the extra client tries, so that the refusal
  // is caused by the limit and not by timing.
  ASSERT_TRUE(svc.waitForOutput(QStringLiteral("接受連線:(32)")));
  Client extra;
  ASSERT_TRUE(extra.connect(svc.port()));
  // The 33rd connection is accepted at the socket level and then closed by the service.
  EXPECT_TRUE(extra.waitClosed(15000));
  EXPECT_TRUE(svc.waitForOutput(QStringLiteral("127.0.0.1\t超過最大連線數, 拒絕連線要求")));
  EXPECT_EQ(echo(*clients[5]).mid(10, 2), "00");  // the others are untouched

  // One leaves and 31 remain (> 32 - 5). Every entry counted is connected, so
  // nothing leaked: one log line, and the other 31 keep being answered.
  clients[0].reset();
  // The clients[0].reset() just before this line drops that connection. 31 entries then remain,
  // which is more than the 32 - 5 = 27 that triggers the near-limit line.
  EXPECT_TRUE(svc.waitForOutput(QStringLiteral("連線數31, 接近上限32, 繼續服務"), 20000)) << svc.output().toStdString();
  for (size_t i = 1; i < clients.size(); ++i) EXPECT_EQ(echo(*clients[i]).mid(10, 2), "00") << i;
  EXPECT_FALSE(svc.output().contains(QStringLiteral("程式自動重啟")));
  EXPECT_FALSE(svc.output().contains(QStringLiteral("*** Server ShutDown ***")));
  // The freed entry takes a new terminal.
  Client again;
  ASSERT_TRUE(again.connect(svc.port()));
  EXPECT_TRUE(again.login());
  EXPECT_EQ(echo(again).mid(10, 2), "00");
}

TEST(ServiceProcess, StalledStandardOutputDoesNotStopTheService) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  const quint16 port = freePort();
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port));
  // Standard output is a pipe that nobody reads: it fills after 64 KiB.
  int fds[2];
  // O_CLOEXEC keeps both ends of the pipe out of the child. Only the dup2 onto descriptor 1 in the
  // child passes the write end on, because dup2 clears that flag on the new descriptor.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  QProcess p;
  const int writeEnd = fds[1];
  p.setChildProcessModifier([writeEnd] {
    dup2(writeEnd, 1);
    // With SIGPIPE at its default, a write to a pipe that has no reader would kill the process.
    // The test therefore shows that the service's own handling keeps it alive.
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it (this test process ignores it)
  });
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(binDir() + QStringLiteral("/qzrazizazu"),
          {QStringLiteral("--root"), store.root(), QStringLiteral("--headless"), QStringLiteral("--start-now")});
  ASSERT_TRUE(p.waitForStarted(10000));
  close(fds[1]);
  Client flood;
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    // The loop retries up to 300 times, with a 200 ms connect wait and a 50 ms pause each time,
    // while the service comes up on the chosen port.
    up = flood.connect(port, QStringLiteral("127.0.0.1"), 200);
    if (!up) QThread::msleep(50);
  }
  ASSERT_TRUE(up);
  // Each refused message writes a grid line: far more than the pipe holds.
  QByteArray many;
  // 4000 messages of 13 bytes each, every one ended by 0x03, are sent in one write.
  for (int i = 0; i < 4000; ++i) many += "DO35ECHOSV00\x03";
  flood.sendRaw(many);
  // This client never logged in, so each reply carries status "01". Reading all 4000 replies shows
  // that the service kept working while its output was blocked.
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(flood.readReplyRaw(20000).mid(10, 2), "01") << i;
  Client c;
  ASSERT_TRUE(c.connect(port));
  EXPECT_TRUE(c.login());
  // A logged-in client must still be served normally after the flood.
  EXPECT_EQ(echo(c).mid(10, 2), "00");
  // The reader goes away altogether: later lines are lost, the service stays.
  close(fds[0]);
  // At most five batches are sent (i steps 0, 4000, … 16000 below 20000). The loop ends early if
  // the service drops the flooding connection.
  for (int i = 0; i < 20000 && flood.socket().state() == QAbstractSocket::ConnectedState; i += 4000) {
    flood.sendRaw(many);
    for (int j = 0; j < 4000; ++j) ASSERT_EQ(flood.readReplyRaw(20000).mid(10, 2), "01") << j;
  }
  EXPECT_EQ(echo(c).mid(10, 2), "00");
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  // SIGTERM must still end the service normally with status 0, even though standard output has no
  // reader.
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

TEST(ServiceProcess, StandardOutputWithoutReaderAtStart) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  const quint16 port = freePort();
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port));
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The read end is closed before the start, so the service's very first write to standard output
  // finds no reader.
  close(fds[0]);  // e.g. "./run.sh | head -1" after head has ended
  QProcess p;
  const int writeEnd = fds[1];
  p.setChildProcessModifier([writeEnd] {
    dup2(writeEnd, 1);
    signal(SIGPIPE, SIG_DFL);
  });
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(binDir() + QStringLiteral("/qzrazizazu"),
          {QStringLiteral("--root"), store.root(), QStringLiteral("--headless"), QStringLiteral("--start-now")});
  ASSERT_TRUE(p.waitForStarted(10000));
  close(fds[1]);
  Client c;
  bool up = false;
  for (int i = 0; i < 300 && !up && p.state() == QProcess::Running; ++i) {
    up = c.connect(port, QStringLiteral("127.0.0.1"), 200);
    if (!up) QThread::msleep(50);
  }
  ASSERT_TRUE(up) << "the service ended: " << p.exitStatus();
  EXPECT_TRUE(c.login());
  EXPECT_EQ(echo(c).mid(10, 2), "00");
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// A PORTNO that is no port stops the start with a message naming it and
// status 1, instead of listening somewhere else.
TEST(ServiceProcess, PortNoThatIsNoPortIsRefused) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  // The values cover zero, two values above 65535, a negative number, a value with a non-digit,
  // and a fraction. Each must be refused with status 1, and none may lead to listening.
  for (const QString& value : {QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("70000"),
                               QStringLiteral("-3501"), QStringLiteral("35x1"), QStringLiteral("3501.5")}) {
    store.setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), value);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binDir() + QStringLiteral("/qzrazizazu"),
            {QStringLiteral("--root"), store.root(), QStringLiteral("--headless"), QStringLiteral("--start-now")});
    ASSERT_TRUE(p.waitForFinished(30000)) << value.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << value.toStdString();
    const QString out = QString::fromUtf8(p.readAll());
    // The message must quote the rejected value exactly as it was written in the store.
    EXPECT_TRUE(out.contains(QStringLiteral("[PARAM] PORTNO \"") + value + QStringLiteral("\" is not a port number")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Listening to port"))) << out.toStdString();
  }
}

// [PARAM] Debug=Y switches on the receive traces; without it they stay off.
TEST(ServiceProcess, DebugSettingTracesReceivedMessages) {
  for (const bool on : {false, true}) {
    TempStore store;
    ASSERT_TRUE(store.ok());
    if (on) store.setIni(QStringLiteral("PARAM"), QStringLiteral("Debug"), QStringLiteral("Y"));
    ServiceProcess svc(store);
    ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connect(svc.port()));
    ASSERT_TRUE(c.login());
    // Bytes 4 to 11 of the reply repeat the command name from the request.
    EXPECT_EQ(c.request(QStringLiteral("DO35ECHOSV00")).mid(4, 8), QStringLiteral("ECHOSV00"));
    // With tracing off, the wait is cut to 1 s, and the expected result is the absence of the
    // line. GetMSG counts the 12 characters of the request.
    EXPECT_EQ(svc.waitForOutput(QStringLiteral("GetMSG(12):DO35ECHOSV00"), on ? 10000 : 1000), on);
    // 13 is the 12 request characters plus the 0x03 terminator that the client adds.
    EXPECT_EQ(svc.output().contains(QStringLiteral("RecvByteTotal(13)")), on) << svc.output().toStdString();
  }
}

// Under a service manager: READY=1 only once the port accepts, STATUS= lines,
// WATCHDOG=1 from the event loop (none while the loop is held), STOPPING=1 at
// the end. The manager's socket is a datagram socket of the test.
TEST(ServiceProcess, TellsTheServiceManagerReadinessStatusAndLiveness) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/notify"));
  // The socket is non-blocking, so recv in drain returns -1 once the queue is empty, and that ends
  // the inner loop.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The path must be shorter than sun_path so that the zero-filled sockaddr keeps a terminating
  // NUL after the copy.
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof(sa.sun_path));
  memcpy(sa.sun_path, path.constData(), static_cast<size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);

  TempStore store;
  ASSERT_TRUE(store.ok());
  // The variables are set only around the construction of the ServiceProcess, so only that child
  // is started with them and later processes in this test binary are not.
  qputenv("NOTIFY_SOCKET", path);
  qputenv("WATCHDOG_USEC", "400000");          // a ping every 200 ms
  qputenv("QZ_TEST_STALL_LOOP", "4000,3000");  // the loop held for 3 s, 4 s after the start
  ServiceProcess svc(store);
  qunsetenv("NOTIFY_SOCKET");
  qunsetenv("WATCHDOG_USEC");
  qunsetenv("QZ_TEST_STALL_LOOP");

  struct Got {
    qint64 at;
    QByteArray text;
  };
  QList<Got> got;
  QElapsedTimer clock;
  clock.start();
  bool acceptedAtReady = false;
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.push_back({clock.elapsed(), QByteArray(buf, static_cast<qsizetype>(n))});
      // A connection is tried as soon as READY=1 arrives. This proves the port already accepted at
      // the moment readiness was announced.
      if (got.back().text == "READY=1") {
        Client c;
        acceptedAtReady = c.connect(svc.port(), QStringLiteral("127.0.0.1"), 2000);
      }
    }
  };
  // The 10 s window covers the stall from 4 s to 7 s and leaves time for pings to resume after it.
  while (clock.elapsed() < 10000) {
    drain();
    QThread::msleep(20);
  }
  EXPECT_EQ(svc.terminate(), 0);
  drain();
  ::close(fd);

  QList<qint64> pings;
  int ready = 0, stopping = 0;
  bool listeningStatus = false;
  for (const Got& g : got) {
    if (g.text == "WATCHDOG=1") pings << g.at;
    ready += g.text == "READY=1";
    stopping += g.text == "STOPPING=1";
    listeningStatus |= g.text.startsWith("STATUS=listening on port");
  }
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(acceptedAtReady);
  EXPECT_TRUE(listeningStatus);
  EXPECT_EQ(stopping, 1);
  // STOPPING=1 must be the very last datagram, with nothing sent after it.
  EXPECT_EQ(got.last().text, QByteArray("STOPPING=1"));
  // Pings come while the loop turns, stop while it is held, and come back.
  ASSERT_GE(pings.size(), 10);
  qint64 longest = 0, resumedAt = -1;
  // The loop finds the largest gap between consecutive pings and records the time of the ping that
  // ended that gap.
  for (qsizetype i = 1; i < pings.size(); ++i) {
    if (pings[i] - pings[i - 1] > longest) {
      longest = pings[i] - pings[i - 1];
      resumedAt = pings[i];
    }
  }
  // The threshold of 2500 ms sits below the 3 s stall to allow for timing slack, yet far above the
  // 200 ms ping interval.
  EXPECT_GE(longest, 2500);
  // At least one ping later than the one that ended the gap shows that pinging resumed after the
  // stall and did not stop for good.
  EXPECT_TRUE(std::any_of(pings.begin(), pings.end(), [&](qint64 t) { return t > resumedAt; }));
}
