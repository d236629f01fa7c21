// Start, stop, count-down and end of the service, in-process with a scripted
// operator and real loopback connections.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "core/listener.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/corecontext.h"
#include "core/service.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/testsupport.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/ini.h"

using namespace qz;

namespace {
// Answers every message box with the preset answer and records the question text and the buttons
// offered.
class ScriptedUi : public HeadlessUi {
 public:
  ScriptedUi() : HeadlessUi(QStringLiteral("QZ_DB_PASSWORD"), true) {}
  Answer messageBox(const QString& title, const QString& text, Buttons b, Answer def) override {
    questions << text;
    buttons = b;
    return answer;
  }
  Answer answer = Answer::No;
  Buttons buttons = Buttons::Ok;
  QStringList questions;
};

// Fixture that writes a free port as PORTNO before InitGlobal and InitForm, so the listener uses
// it. The service is left counting down, not yet listening.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::ensureApp();
    savedCwd = QDir::currentPath();
    root = tmp.path();
    QDir().mkpath(root + QStringLiteral("/C/DO35/EXE"));
    ctx.paths = PathMapper(root, QStringLiteral("STORE01"));
    ctx.settings = SettingsStore(settingsFileFor(root, QStringLiteral("pos")));
    ctx.setUi(&ui);
    port = qztest::freePort();
    WriteINI(root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI"), QStringLiteral("PARAM"), QStringLiteral("PORTNO"),
             QString::number(port));
    Service::InitGlobal(ctx, Service::programName() + QStringLiteral(".INI"), ctx.paths.programDirWin());
    svc = std::make_unique<Service>(ctx);
    ASSERT_TRUE(svc->InitForm());
  }
  void TearDown() override {
    // The client sockets close before the service is destroyed.
    clients.clear();
    svc.reset();
    ctx.setUi(nullptr);
    ctx.logs.setPaths(QString(), QString());
    QDir::setCurrent(savedCwd);
  }
  QString activityLog() {
    QFile f(ctx.logs.activityPath());
    return f.open(QIODevice::ReadOnly) ? fromCp950(f.readAll()) : QString();
  }
  // Starts a connection without waiting; connectClients waits until the listener's count reaches
  // n.
  QTcpSocket* connectClient() {
    clients.push_back(std::make_unique<QTcpSocket>());
    QTcpSocket* c = clients.back().get();
    c->connectToHost(QStringLiteral("127.0.0.1"), port);
    return c;
  }
  bool connectClients(int n) {
    for (int i = 0; i < n; ++i) connectClient();
    // Compares against the listener's total, so callers clear or count any earlier clients, as
    // StopClosesEverySocketAndStartListensAgain does.
    return qztest::spinUntil([&] { return svc->listener().connectionCount() == n; });
  }

  QTemporaryDir tmp;
  QString root, savedCwd;
  quint16 port = 0;
  ScriptedUi ui;
  CoreContext ctx;
  std::unique_ptr<Service> svc;
  std::vector<std::unique_ptr<QTcpSocket>> clients;
};
}  // namespace

TEST_F(LifecycleTest, CountDownStartsTheService) {
  EXPECT_FALSE(svc->listener().listening());
  // Fires the count-down at 10 ms. When the tick starts the service, the start timer stops, the
  // echo timer runs, and the grid shows the PARAM and START rows.
  svc->timerStart.start(10);  // the configured wait is 50 s; the tick is what matters
  ASSERT_TRUE(qztest::spinUntil([&] { return svc->state() == Service::State::Running; }));
  EXPECT_TRUE(svc->listener().listening());
  EXPECT_FALSE(svc->timerStart.isActive());
  EXPECT_TRUE(svc->timerEcho.isActive());
  EXPECT_TRUE(activityLog().contains(QStringLiteral(" => TimerStart_Timer\r\n")));
  QStringList grid;
  for (const GridRow& r : ctx.logs.gridRows()) grid << r.category + QLatin1Char('|') + r.message;
  EXPECT_TRUE(grid.contains(QStringLiteral("PARAM|LocalPort = %1").arg(port)));
  EXPECT_TRUE(grid.contains(QStringLiteral("PARAM|mvMaxClients = 32")));
  EXPECT_TRUE(grid.contains(QStringLiteral("START|Listening to port: %1").arg(port)));
}

// Stopping closes the listener and every connection without sending the clients anything, while
// the timers keep running. A later start listens again and accepts a new client.
TEST_F(LifecycleTest, StopClosesEverySocketAndStartListensAgain) {
  svc->cmdStart_Click();
  ASSERT_TRUE(svc->listener().listening());
  ASSERT_TRUE(connectClients(2));
  svc->cmdStop_Click();
  EXPECT_EQ(svc->state(), Service::State::Stopped);
  EXPECT_FALSE(svc->listener().listening());
  EXPECT_EQ(svc->listener().connectionCount(), 0);
  EXPECT_TRUE(svc->timerEcho.isActive());  // the timers keep running
  ASSERT_TRUE(qztest::spinUntil([&] {
    return clients[0]->state() == QAbstractSocket::UnconnectedState &&
           clients[1]->state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_TRUE(clients[0]->readAll().isEmpty());  // no notice on stop
  EXPECT_EQ(ctx.logs.gridRows().last().message, QStringLiteral("*** Server ShutDown ***"));
  svc->cmdStart_Click();
  EXPECT_EQ(svc->state(), Service::State::Running);
  clients.clear();
  EXPECT_TRUE(connectClients(1));
}

// With two terminals connected, exit asks a Yes/No question that shows the count. No leaves the
// service Running, emits no endRequested, sends nothing and keeps both connections.
TEST_F(LifecycleTest, ExitAskedNoKeepsRunning) {
  svc->cmdStart_Click();
  ASSERT_TRUE(connectClients(2));
  QSignalSpy ended(svc.get(), &Service::endRequested);
  ui.answer = OperatorUi::Answer::No;
  EXPECT_FALSE(svc->cmdExit_Click());
  ASSERT_EQ(ui.questions.size(), 1);
  EXPECT_EQ(ui.questions[0], QStringLiteral("尚有2位使用者連線至資料庫，是否要結束程式?"));
  EXPECT_EQ(ui.buttons, OperatorUi::Buttons::YesNo);
  EXPECT_EQ(svc->state(), Service::State::Running);
  EXPECT_EQ(ended.count(), 0);
  // An always-false predicate makes this a 200 ms wait that processes events, giving any stray
  // notice time to arrive.
  qztest::spinUntil([] { return false; }, 200);
  EXPECT_EQ(clients[0]->bytesAvailable(), 0);
  EXPECT_EQ(svc->listener().connectionCount(), 2);
  EXPECT_TRUE(activityLog().contains(QStringLiteral("使用者按下cmdExit")));
  EXPECT_FALSE(activityLog().contains(QStringLiteral("程式結束")));
}

// Yes sends each client the closing reply, DO35 + TCPCLS + 00 + 000000 + terminator, 4+6+2+6+1 =
// 19 bytes. It then emits endRequested(0), ends in Ended, and saves the changed password.
TEST_F(LifecycleTest, ExitAskedYesNotifiesEveryTerminal) {
  svc->cmdStart_Click();
  ASSERT_TRUE(connectClients(2));
  svc->settings.password = QStringLiteral("NEWPWD");
  QSignalSpy ended(svc.get(), &Service::endRequested);
  ui.answer = OperatorUi::Answer::Yes;
  EXPECT_TRUE(svc->cmdExit_Click());
  for (auto& c : clients) {
    ASSERT_TRUE(qztest::spinUntil([&] { return c->bytesAvailable() >= 19; })) << "no closing notice";
    EXPECT_EQ(c->readAll(), QByteArray("DO35TCPCLS00000000\x03"));
  }
  ASSERT_EQ(ended.count(), 1);
  EXPECT_EQ(ended[0][0].toInt(), 0);
  EXPECT_EQ(svc->state(), Service::State::Ended);
  EXPECT_TRUE(activityLog().contains(QStringLiteral("程式結束")));
  // A fresh SettingsStore on the same file shows that the password reached the file, not only the
  // in-memory store.
  EXPECT_EQ(SettingsStore(ctx.settings.file())
                .get(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD")),
            QStringLiteral("NEWPWD"));
}

// With no terminals connected, exit ends at once without a question.
TEST_F(LifecycleTest, ExitWithoutTerminalsAsksNothing) {
  svc->cmdStart_Click();
  QSignalSpy ended(svc.get(), &Service::endRequested);
  EXPECT_TRUE(svc->cmdExit_Click());
  EXPECT_TRUE(ui.questions.isEmpty());
  EXPECT_EQ(ended.count(), 1);
}

// A forced close ends without asking even with a client connected, logs the forced-close text and
// still stores LoginPWD.
TEST_F(LifecycleTest, QueryUnloadEndsWithoutAsking) {
  svc->cmdStart_Click();
  ASSERT_TRUE(connectClients(1));
  QSignalSpy ended(svc.get(), &Service::endRequested);
  svc->Form_QueryUnload();
  EXPECT_TRUE(ui.questions.isEmpty());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(activityLog().contains(QStringLiteral("程式被Windows強制關閉")));
  EXPECT_TRUE(ctx.settings.contains(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD")));
}
