// qzterm against the real service and against a scripted loopback server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <thread>

#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {
struct TermRun {
  int code = -1;
  QString out, err;
};

TermRun qzterm(const QStringList& args, int waitMs = 60000) {
  QProcess p;
  p.start(binDir() + QStringLiteral("/qzterm"), args);
  TermRun r;
  if (!p.waitForFinished(waitMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Accepts one connection on loopback, reads one message, then plays a script
// of (bytes, delay before sending) and keeps the connection open for holdMs.
class ScriptedServer {
 public:
  struct Step {
    QByteArray bytes;
    int delayMs;
  };
  ScriptedServer(std::vector<Step> script, int holdMs) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script), holdMs] {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      QByteArray got;
      while (!got.contains('\x03')) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
      }
      received_ = got;
      for (const Step& s : script) {
        usleep(s.delayMs * 1000);
        (void)!write(c, s.bytes.constData(), s.bytes.size());
      }
      for (int waited = 0; waited < holdMs && !stop_; waited += 20) usleep(20000);
      close(c);
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  QString port() const { return QString::number(port_); }
  QByteArray received() const { return received_; }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
  std::thread thread_;
  QByteArray received_;
  std::atomic<bool> stop_{false};
};
}  // namespace

TEST(Qzterm, TalksToTheService) {
  TempStore store;
  ASSERT_TRUE(store.ok());
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening());
  const QStringList base{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QString::number(svc.port())};

  TermRun r = qzterm(base + QStringList{QStringLiteral("--password"), QStringLiteral("4729"), QStringLiteral("ECHOSV"),
                                        QStringLiteral("00")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("DO35ECHOSV00000000127.0.0.1\n"));

  r = qzterm(base + QStringList{QStringLiteral("--password"), QStringLiteral("4729"), QStringLiteral("許功蓋餐ab"),
                                QStringLiteral("00")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, QStringLiteral("DO35許功蓋餐ab05000000未知的訊息類型\n"));

  r = qzterm(base + QStringList{QStringLiteral("--raw"), QStringLiteral("-P"), QStringLiteral("4729"),
                                QStringLiteral("ECHOSV"), QStringLiteral("00")});
  EXPECT_EQ(r.out, QString::fromLatin1(QByteArray("DO35ECHOSV00000000127.0.0.1\x03").toHex(' ')) + QLatin1Char('\n'));

  r = qzterm(base + QStringList{QStringLiteral("--password"), QStringLiteral("nope"), QStringLiteral("ECHOSV"),
                                QStringLiteral("00")});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, QStringLiteral("DO35TCPCNT01000000連線密碼錯誤\n"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("password refused")));

  r = qzterm(base + QStringList{QStringLiteral("ECHOSV"), QStringLiteral("00")});  // no password given
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("DO35ECHOSV01")));
}

TEST(Qzterm, ClearErrors) {
  const quint16 closedPort = freePort();
  TermRun r =
      qzterm({QStringLiteral("--port"), QString::number(closedPort), QStringLiteral("ECHOSV"), QStringLiteral("00")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("cannot connect to 127.0.0.1:%1").arg(closedPort))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("refused"))) << r.err.toStdString();

  EXPECT_EQ(qzterm({QStringLiteral("ECHO"), QStringLiteral("00")}).code, 2);
  EXPECT_EQ(qzterm({QStringLiteral("ECHOSV"), QStringLiteral("0")}).code, 2);

  ScriptedServer silent({}, 5000);
  r = qzterm({QStringLiteral("--port"), silent.port(), QStringLiteral("--timeout"), QStringLiteral("1"),
              QStringLiteral("ECHOSV"), QStringLiteral("00")});
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(r.err.contains(QStringLiteral("no reply within 1 s"))) << r.err.toStdString();
}

TEST(Qzterm, StreamedAndAcknowledgedReplies) {
  // A SELECT answer in pieces, one record split across sends.
  ScriptedServer select({{qz::toCp950(QStringLiteral("DO35SELECT00000000名稱\t價格;")), 0},
                         {qz::toCp950(QStringLiteral("許功蓋餐\t1")), 100},
                         {QByteArray("20;RECORD_1\x03"), 100}},
                        3000);
  TermRun r = qzterm({QStringLiteral("--port"), select.port(), QStringLiteral("--lines"), QStringLiteral("select"),
                      QStringLiteral("00"), QStringLiteral("Select * From T")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("DO35SELECT00000000名稱 | 價格\n許功蓋餐 | 120\nRECORD_1\n"));
  EXPECT_EQ(select.received(), QByteArray("DO35select00Select * From T\x03"));

  // ORDERB: an acknowledgement of type SELECT, then the failure code later.
  ScriptedServer failing(
      {{QByteArray("DO35SELECT00000000\x03"), 0}, {qz::toCp950(QStringLiteral("DO35ORDERB12000000失敗\x03")), 500}},
      3000);
  r = qzterm({QStringLiteral("--port"), failing.port(), QStringLiteral("-e"), QStringLiteral("ORDERB"),
              QStringLiteral("00"), QStringLiteral("A1;a\\tb")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, QStringLiteral("DO35SELECT00000000\nDO35ORDERB12000000失敗\n"));
  EXPECT_EQ(failing.received(), QByteArray("DO35ORDERB00A1;a\tb\x03"));

  // A stored posting gets only the acknowledgement: done after the settle time.
  ScriptedServer stored({{QByteArray("DO35SELECT00000000\x03"), 0}}, 5000);
  r = qzterm({QStringLiteral("--port"), stored.port(), QStringLiteral("--settle"), QStringLiteral("0.3"),
              QStringLiteral("ORDERB"), QStringLiteral("00"), QStringLiteral("x")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, QStringLiteral("DO35SELECT00000000\n"));
}
