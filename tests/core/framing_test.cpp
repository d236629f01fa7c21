#include <gtest/gtest.h>

#include "core/framing.h"
#include "core/loginguard.h"
#include "core/reply.h"
#include "support/testsupport.h"

using namespace qz;

TEST(Framing, CutsAtTheTerminatorPerConnection) {
  FrameBuffer a, b;
  QList<QByteArray> out;
  EXPECT_TRUE(a.feed("DO35ECHO", &out));
  EXPECT_TRUE(b.feed("DO35TCP", &out));  // another connection's fragment stays apart
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(a.feed(QByteArray("SV00\x03", 5), &out));
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], QByteArray("DO35ECHOSV00"));
  out.clear();
  // Two messages and a fragment in one arrival: both handled, in order.
  EXPECT_TRUE(b.feed(QByteArray("CNT004729\x03"
                                "DO35ECHOSV00\x03"
                                "DO35",
                                27),
                     &out));
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0], QByteArray("DO35TCPCNT004729"));
  EXPECT_EQ(out[1], QByteArray("DO35ECHOSV00"));
  EXPECT_EQ(b.pending(), 4);
  out.clear();
  // Only the terminator: an empty message.
  FrameBuffer c;
  EXPECT_TRUE(c.feed(QByteArray("\x03", 1), &out));
  ASSERT_EQ(out.size(), 1);
  EXPECT_TRUE(out[0].isEmpty());
}

TEST(Framing, Big5TrailBytesNeverCut) {
  FrameBuffer f;
  QList<QByteArray> out;
  const QByteArray msg = QByteArray("DO35ECHOSV00") + QByteArray::fromHex("b35ca55cbb5cc05c");
  EXPECT_TRUE(f.feed(msg.left(13), &out));
  EXPECT_TRUE(f.feed(msg.mid(13) + '\x03', &out));
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], msg);
}

TEST(Framing, PendingTextIsBounded) {
  FrameBuffer f;
  QList<QByteArray> out;
  EXPECT_TRUE(f.feed(QByteArray(FrameBuffer::kMaxPending, 'x'), &out));
  EXPECT_FALSE(f.feed("y", &out));
  FrameBuffer g;
  // A complete large message is fine; only what waits without a terminator counts.
  EXPECT_TRUE(g.feed(QByteArray(FrameBuffer::kMaxPending, 'x') + '\x03' + "abc", &out));
  EXPECT_EQ(g.pending(), 3);
}

TEST(Reply, BuildAndParse) {
  EXPECT_EQ(buildReply(QStringLiteral("DO35"), QStringLiteral("TCPCNT"), QStringLiteral("01"),
                       QStringLiteral("連線密碼錯誤")),
            QStringLiteral("DO35TCPCNT01000000連線密碼錯誤\x03"));
  EXPECT_EQ(buildReply(QStringLiteral("DO35"), QStringLiteral("TCPCLS"), QStringLiteral("00"), QString()),
            QStringLiteral("DO35TCPCLS00000000\x03"));
  EXPECT_EQ(buildReply(QStringLiteral("DO35"), QStringLiteral("TCPCNT"), QStringLiteral("00"), QString(),
                       QStringLiteral("GB0000")),
            QStringLiteral("DO35TCPCNT00GB0000\x03"));
  const Request r = parseRequest(QStringLiteral("DO35select01  許功 蓋餐  "));
  EXPECT_EQ(r.sysId, QStringLiteral("DO35"));
  EXPECT_EQ(r.type, QStringLiteral("select"));
  EXPECT_EQ(r.typeUp, QStringLiteral("SELECT"));
  EXPECT_EQ(r.version, QStringLiteral("01"));
  EXPECT_EQ(r.body, QStringLiteral("許功 蓋餐"));
  const Request s = parseRequest(QStringLiteral("DO3"));
  EXPECT_EQ(s.sysId, QStringLiteral("DO3"));
  EXPECT_TRUE(s.type.isEmpty());
  EXPECT_TRUE(s.body.isEmpty());
}

// The login back-off doubles per wrong password from an address, from 1 s up
// to 60 s, holds only that address, and a right password clears it.
TEST(LoginGuardTest, BackoffDoublesPerAddressAndClears) {
  const struct {
    int failures;
    qint64 ms;
  } table[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {6, 32000}, {7, 60000}, {40, 60000}};
  for (const auto& row : table) EXPECT_EQ(LoginGuard::backoffFor(row.failures), row.ms) << row.failures;
  LoginGuard g;
  EXPECT_EQ(g.waitMs(QStringLiteral("10.0.0.5")), 0);
  EXPECT_EQ(g.failed(QStringLiteral("10.0.0.5")), 1000);
  EXPECT_EQ(g.failed(QStringLiteral("10.0.0.5")), 2000);
  EXPECT_GT(g.waitMs(QStringLiteral("10.0.0.5")), 1500);
  EXPECT_EQ(g.waitMs(QStringLiteral("10.0.0.6")), 0);  // another address is not held
  g.succeeded(QStringLiteral("10.0.0.5"));
  EXPECT_EQ(g.waitMs(QStringLiteral("10.0.0.5")), 0);
  // Past the address cap, settled addresses are forgotten first; the newest is still held.
  for (int i = 0; i < LoginGuard::kMaxAddresses + 100; ++i)
    g.failed(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256));
  EXPECT_GT(g.waitMs(QStringLiteral("10.1.%1.%2")
                         .arg((LoginGuard::kMaxAddresses + 99) / 256)
                         .arg((LoginGuard::kMaxAddresses + 99) % 256)),
            0);
}

TEST(Reply, TracesShowNoPassword) {
  const struct {
    const char* message;
    const char* traced;
  } cases[] = {
      {"DO35TCPCNT004729", "DO35TCPCNT00****"},
      {"KYR TCPCNT004729", "KYR TCPCNT00****"},  // the headquarters link's login
      {"DO35tcpcnt00 pw ", "DO35tcpcnt00****"},
      {"DO35TCPCNT00", "DO35TCPCNT00"},
      {"DO35UPDPWD00CHG new pw", "DO35UPDPWD00CHG ****"},
      {"DO35UPDPWD00nospace", "DO35UPDPWD00****"},
      // Out of shape: a blank or a line break before the message, or a short system code.
      {" DO35TCPCNT004729", " DO35TCPCNT00****"},
      {"\r\nDO35TCPCNT004729", "\\x0d\\x0aDO35TCPCNT00****"},
      {"DO3TCPCNT004729", "DO3TCPCNT00****"},
      {"\nDO35FTPGET00000000d,C:\\DAT,F.TXT,h,u,secret", "\\x0aDO35FTPGET00****"},
      // A line break inside a message cannot start a forged log line.
      {"DO35RTMSGF00a\r\n2026/12/13 forged", "DO35RTMSGF00a\\x0d\\x0a2026/12/13 forged"},
      {"DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u,secret", "DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u,****"},
      {"DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u,sec,ret", "DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u,****"},
      {"DO35FTPPUT00000000C:\\DAT,d,F.TXT,h,u,", "DO35FTPPUT00000000C:\\DAT,d,F.TXT,h,u,****"},
      {"DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u", "DO35FTPGET00000000d,C:\\DAT,F.TXT,h,u"},
      {"DO35SELECT00select pwd from x", "DO35SELECT00select pwd from x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(maskedForTrace(QString::fromUtf8(c.message)), QString::fromUtf8(c.traced)) << c.message;
}
