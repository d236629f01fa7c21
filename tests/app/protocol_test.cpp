// The wire protocol of the running service over loopback, in CP950 bytes.
#include <gtest/gtest.h>

#include <QThread>

#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {
QByteArray cp(const QString& s) { return qz::toCp950(s); }
const QByteArray kEtx("\x03", 1);

class ProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store = new TempStore();
    ASSERT_TRUE(store->ok()) << store->initOutput().toStdString();
    // A password with Big5 trail bytes 0x5C and letters (compared upper-cased).
    store->setSetting(QStringLiteral("Dunm"), QStringLiteral("QZRAzizAzu"), QStringLiteral("LoginPWD"),
                      QStringLiteral("許功蓋餐ab"));
    service = new ServiceProcess(*store);
    ASSERT_TRUE(service->waitListening()) << service->output().toStdString();
  }
  static void TearDownTestSuite() {
    delete service;
    delete store;
  }
  void connect(Client& c) { ASSERT_TRUE(c.connect(service->port())); }
  QByteArray ask(Client& c, const QString& msg) {
    c.send(msg);
    return c.readReplyRaw(10000);
  }
  bool login(Client& c) { return ask(c, QStringLiteral("DO35TCPCNT00許功蓋餐AB")).mid(10, 2) == "00"; }

  static TempStore* store;
  static ServiceProcess* service;
};
TempStore* ProtocolTest::store = nullptr;
ServiceProcess* ProtocolTest::service = nullptr;
}  // namespace

TEST_F(ProtocolTest, ConnectionPassword) {
  Client c;
  connect(c);
  // Unauthenticated: every message is refused with 01.
  EXPECT_EQ(ask(c, QStringLiteral("DO35ECHOSV00")), "DO35ECHOSV01000000" + cp(QStringLiteral("連線密碼錯誤")) + kEtx);
  EXPECT_EQ(ask(c, QStringLiteral("DO35TCPCNT00wrong")),
            "DO35TCPCNT01000000" + cp(QStringLiteral("連線密碼錯誤")) + kEtx);
  EXPECT_EQ(ask(c, QStringLiteral("DO35ECHOSV00")).mid(10, 2), "01");
  // The right one in another letter case, with blanks around it.
  const QByteArray ok = ask(c, QStringLiteral("DO35TCPCNT00  許功蓋餐AB "));
  EXPECT_TRUE(ok.startsWith("DO35TCPCNT00000000")) << ok.toStdString();
  EXPECT_TRUE(ok.endsWith(kEtx));
  EXPECT_EQ(ask(c, QStringLiteral("DO35ECHOSV00")), QByteArray("DO35ECHOSV00000000127.0.0.1") + kEtx);
  // A wrong TCPCNT later empties the tag again.
  EXPECT_EQ(ask(c, QStringLiteral("DO35TCPCNT00許功蓋餐")).mid(10, 2), "01");
  EXPECT_EQ(ask(c, QStringLiteral("DO35ECHOSV00")).mid(10, 2), "01");
}

TEST_F(ProtocolTest, RefusalCodes) {
  Client c;
  connect(c);
  ASSERT_TRUE(login(c));
  const struct {
    const char* msg;
    const char* reply;
  } cases[] = {
      {"DO35ECHOSV0", "DO35ECHOSV02000000訊息格式錯誤"},  // 11 characters
      {"DO35", "DO3502000000訊息格式錯誤"},
      {"XX99ECHOSV00", "XX99ECHOSV04000000系統代號錯誤"},  // foreign system id
      {"do35ECHOSV00", "do35ECHOSV04000000系統代號錯誤"},  // compared exactly
      {"DO35NOSUCH00body", "DO35NOSUCH05000000未知的訊息類型"},
      {"DO35許功蓋餐ab00", "DO35許功蓋餐ab05000000未知的訊息類型"},  // fields count characters
      {"DO35echoSV00", "DO35echoSV00000000127.0.0.1"},               // lower case dispatches, echoed as written
      {"DO35tcpcnt00nope", "DO35tcpcnt01000000連線密碼錯誤"},
  };
  for (const auto& cs : cases) {
    if (!c.socket().isOpen()) break;
    const QByteArray r = ask(c, QString::fromUtf8(cs.msg));
    EXPECT_EQ(r, cp(QString::fromUtf8(cs.reply)) + kEtx) << cs.msg;
    if (QString::fromUtf8(cs.msg).contains(QStringLiteral("tcpcnt"))) break;
  }
  EXPECT_TRUE(cp(QStringLiteral("許功蓋餐")) == QByteArray::fromHex("b35ca55cbb5cc05c"));
}

TEST_F(ProtocolTest, HandlerFailureEchoesTheTypeAsWritten) {
  Client c;
  connect(c);
  ASSERT_TRUE(login(c));
  // RENAME with an empty body fails whatever its handler does; code 15.
  const QByteArray r = ask(c, QStringLiteral("DO35rename00"));
  EXPECT_TRUE(r.startsWith("DO35rename15000000")) << r.toStdString();
  EXPECT_TRUE(r.endsWith(kEtx));
}

TEST_F(ProtocolTest, Framing) {
  Client c;
  connect(c);
  ASSERT_TRUE(login(c));
  // Split over two sends: answered once, when the terminator arrives.
  c.sendRaw("DO35ECHO");
  EXPECT_TRUE(c.readReplyRaw(300).isEmpty());
  c.sendRaw(QByteArray("SV00") + kEtx);
  EXPECT_EQ(c.readReplyRaw(10000), QByteArray("DO35ECHOSV00000000127.0.0.1") + kEtx);
  EXPECT_TRUE(c.readReplyRaw(300).isEmpty());
  // Two messages (and a fragment) in one send: both answered, in order.
  c.sendRaw("DO35ECHOSV00" + kEtx + "DO35NOSUCH00" + kEtx + "DO35ECH");
  EXPECT_EQ(c.readReplyRaw(10000), QByteArray("DO35ECHOSV00000000127.0.0.1") + kEtx);
  EXPECT_EQ(c.readReplyRaw(10000).mid(10, 2), "05");
  c.sendRaw("OSV00" + kEtx);
  EXPECT_EQ(c.readReplyRaw(10000).mid(4, 8), "ECHOSV00");
  // Big5 bytes split between the lead and the trail byte.
  const QByteArray big5 = cp(QStringLiteral("DO35許功蓋餐ab00"));
  c.sendRaw(big5.left(5));
  QThread::msleep(50);
  c.sendRaw(big5.mid(5) + kEtx);
  EXPECT_EQ(c.readReplyRaw(10000), big5.left(14) + "05000000" + cp(QStringLiteral("未知的訊息類型")) + kEtx);
}

TEST_F(ProtocolTest, ANewConnectionStartsUnauthenticated) {
  {
    Client a;
    connect(a);
    ASSERT_TRUE(login(a));
  }
  // The closed entry is reused by the next terminal, without its tag.
  QThread::msleep(200);
  Client b;
  connect(b);
  EXPECT_EQ(ask(b, QStringLiteral("DO35ECHOSV00")).mid(10, 2), "01");
}

TEST_F(ProtocolTest, EndlessMessageIsCutOff) {
  Client flood, other;
  connect(flood);
  connect(other);
  ASSERT_TRUE(login(other));
  flood.sendRaw(QByteArray(1024 * 1024 + 1, 'x'));
  EXPECT_TRUE(flood.waitClosed(15000));
  EXPECT_TRUE(service->waitForOutput(QStringLiteral("訊息超過1MB仍無結束字元, 關閉連線")));
  EXPECT_EQ(ask(other, QStringLiteral("DO35ECHOSV00")).mid(10, 2), "00");
}
