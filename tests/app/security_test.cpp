// Attacks from the store's network on the real service, each with the outcome
// it gets now: files that decide what the service does stay as they are, the
// daily shut-down and RSTART cannot keep the store down, passwords cannot be
// guessed quickly, idle connections cannot lock terminals out, unread replies
// cannot grow the process, RTMSGF is bounded, EXECFL tells when nothing ran,
// and ORDERB numbers that are no numbers are refused.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

const QString kEtx = QStringLiteral("\x03");

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resident memory of a process in KiB.
qint64 rssKb(qint64 pid) {
  const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
  for (const QByteArray& line : status.split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// One service for the tests that only talk to it.
class Security : public ::testing::Test {
 protected:
  void start(const std::function<void(TempStore&)>& prepare = {}) {
    store_ = std::make_unique<TempStore>();
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    if (prepare) prepare(*store_);
    svc_ = std::make_unique<ServiceProcess>(*store_);
    ASSERT_TRUE(svc_->waitListening()) << svc_->output().toStdString();
  }
  QString exe() const { return store_->programDir(); }
  QString dat() const { return store_->root() + QStringLiteral("/C/DO35/DAT"); }
  std::unique_ptr<TempStore> store_;
  std::unique_ptr<ServiceProcess> svc_;
};

// RENAME, DELRFL, UPDDAT and FTPGET never replace, move or delete the service INI,
// Printers.ini, DownLoad.txt, IDParam.ini or the store database, however the
// name is spelt; ordinary files still move.
TEST_F(Security, FilesThatDecideWhatTheServiceDoesCannotBeReplaced) {
  start();
  writeFile(dat() + QStringLiteral("/evil.txt"), "[PARAM]\r\nShutdownCommand=id\r\n");
  writeFile(exe() + QStringLiteral("/Printers.ini"), "[P]\r\nDevice=file:x\r\n");
  writeFile(exe() + QStringLiteral("/DownLoad.txt"), "type,dir\r\n");
  writeFile(dat() + QStringLiteral("/IDParam.ini"), "[Param]\r\n");
  const QString gcnt = store_->ini(QStringLiteral("PARAM"), QStringLiteral("GCNT"));
  const QByteArray iniBefore = readFile(store_->iniPath());
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()) && c.login());
  const QString refused = QStringLiteral("000000受保護的系統檔案, 不可更改:");
  struct Case {
    const char* type;
    QString body;
    QString code;
    QString path;  // the protected path named in the refusal
  } cases[] = {
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\DAT\\evil.txt,C:\\DO35\\EXE\\QZRAzizAzu.INI"), "15",
       QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.INI")},
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\DAT\\evil.txt,c:\\do35\\exe\\PRINTERS.INI"), "15",
       QStringLiteral("c:\\do35\\exe\\PRINTERS.INI")},
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\DAT\\evil.txt,C:\\DO35\\EXE\\download.TXT"), "15",
       QStringLiteral("C:\\DO35\\EXE\\download.TXT")},
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\DAT\\evil.txt,C:\\DO35\\DAT\\idparam.ini"), "15",
       QStringLiteral("C:\\DO35\\DAT\\idparam.ini")},
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\EXE\\QZRAzizAzu.INI,C:\\DO35\\DAT\\x.ini"), "15",
       QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.INI")},
      {"RENAME", QStringLiteral("RENAME C:\\DO35\\EXE\\Printers.ini"), "15",
       QStringLiteral("C:\\DO35\\EXE\\Printers.ini")},
      {"DELRFL", QStringLiteral("DEL C:\\DO35\\EXE\\printers.ini"), "16",
       QStringLiteral("C:\\DO35\\EXE\\printers.ini")},
      {"DELRFL", QStringLiteral("DEL C:\\DO35\\EXE\\QZRAzizAzu.INI"), "16",
       QStringLiteral("C:\\DO35\\EXE\\QZRAzizAzu.INI")},
      {"DELRFL", QStringLiteral("DEL C:\\DO35\\DAT\\IDParam.ini"), "16", QStringLiteral("C:\\DO35\\DAT\\IDParam.ini")},
      {"UPDDAT", QStringLiteral("UPDDAT C:\\DO35\\EXE\\DownLoad.txt"), "25",
       QStringLiteral("C:\\DO35\\EXE\\DownLoad.txt")},
      // Refused before any FTP server is asked (none listens here).
      {"FTPGET", QStringLiteral("FTPGET out,C:\\DO35\\EXE,printers.ini,127.0.0.1,u,p"), "22",
       QStringLiteral("C:\\DO35\\EXE\\Printers.ini")},
      {"FTPGET", QStringLiteral("FTPGET out,C:\\DO35\\EXE,*.INI,127.0.0.1,u,p"), "22",
       QStringLiteral("C:\\DO35\\EXE\\Printers.ini")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body.toStdString());
    const QString reply = c.request(QStringLiteral("DO35") + QLatin1String(k.type) + QStringLiteral("00") + k.body);
    EXPECT_EQ(reply, QStringLiteral("DO35") + QLatin1String(k.type) + k.code + refused + k.path + kEtx);
  }
  // FTPGET into the default folder (empty local directory).
  EXPECT_TRUE(c.request(QStringLiteral("DO35FTPGET00FTPGET out,,IDParam.ini,127.0.0.1,u,p"))
                  .startsWith(QStringLiteral("DO35FTPGET22") + refused));
  // A path in FTPGET's name field: refused before anything is removed or fetched.
  for (const QString& name : {QStringLiteral("EXE\\Printers.ini"), QStringLiteral("..\\EXE\\DownLoad.txt"),
                              QStringLiteral("DO35\\DAT\\IDParam.ini"), QStringLiteral("C:\\DO35\\EXE\\Printers.ini"),
                              QStringLiteral("../EXE/Printers.ini")}) {
    for (const QString& dir : {QStringLiteral("C:\\DO35"), QStringLiteral("C:\\"), QStringLiteral("C:\\DO35\\DAT")}) {
      const QString body =
          QStringLiteral("FTPGET out,") + dir + QLatin1Char(',') + name + QStringLiteral(",127.0.0.1,u,p");
      EXPECT_EQ(c.request(QStringLiteral("DO35FTPGET00") + body),
                QStringLiteral("DO35FTPGET22000000下載檔名不可含路徑:") + name + kEtx)
          << body.toStdString();
    }
  }
  // DDMENU: a store number that is a path, and a folder inside the spool.
  ASSERT_TRUE(c.request(QStringLiteral("DO35SERVER00DELETE FROM xxPARAM WHERE ParamID = 'StoreID'"))
                  .startsWith("DO35SERVER00"));
  ASSERT_TRUE(c.request(QStringLiteral("DO35SERVER00INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('StoreID', "
                                       "'\\..\\..\\EXE\\DownLoad')"))
                  .startsWith("DO35SERVER00"));
  EXPECT_EQ(c.request(QStringLiteral("DO35DDMENU00000000C:\\DO35\\DAT,Y")),
            QStringLiteral("DO35DDMENU24000000檔名不是單純的檔案名稱:DDMENU_\\..\\..\\EXE\\DownLoad.txt") + kEtx);
  EXPECT_EQ(c.request(QStringLiteral("DO35DDMENU00000000C:\\DO35\\EXE\\SPOOL\\KITCHEN,N")),
            QStringLiteral("DO35DDMENU24") + refused + QStringLiteral("C:\\DO35\\EXE\\SPOOL\\KITCHEN") + kEtx);
  EXPECT_EQ(readFile(exe() + QStringLiteral("/DownLoad.txt")), QByteArray("type,dir\r\n"));
  // The store database file itself (its Windows path from the connection text).
  QString dbWin;
  for (const QString& part : gcnt.split(QLatin1Char(';')))
    if (part.trimmed().startsWith(QLatin1String("Data Source="), Qt::CaseInsensitive) ||
        part.trimmed().startsWith(QLatin1String("Database="), Qt::CaseInsensitive))
      dbWin = part.mid(part.indexOf(QLatin1Char('=')) + 1);
  ASSERT_FALSE(dbWin.isEmpty()) << gcnt.toStdString();
  {
    const qsizetype cut = dbWin.lastIndexOf(QLatin1Char('\\'), dbWin.lastIndexOf(QLatin1Char('\\')) - 1);
    const QString viaName = QStringLiteral("DO35FTPGET00FTPGET out,") + dbWin.left(cut) + QLatin1Char(',') +
                            dbWin.mid(cut + 1) + QStringLiteral(",127.0.0.1,u,p");
    EXPECT_TRUE(c.request(viaName).startsWith(QStringLiteral("DO35FTPGET22000000下載檔名不可含路徑:")));
    // Sending the live database would open and close its file in the service,
    // which drops SQLite's locks: refused before any host is asked.
    const qsizetype slash = dbWin.lastIndexOf(QLatin1Char('\\'));
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
      const QString put = QStringLiteral("DO35FTPPUT00FTPPUT ") + dbWin.left(slash) + QStringLiteral(",up,") +
                          dbWin.mid(slash + 1) + suffix + QStringLiteral(",127.0.0.1,u,p");
      EXPECT_EQ(c.request(put),
                QStringLiteral("DO35FTPPUT23000000資料庫檔案使用中, 不可上傳:") + dbWin + suffix + kEtx);
    }
    const QString reply = c.request(QStringLiteral("DO35DELRFL00DEL ") + dbWin);
    EXPECT_TRUE(reply.startsWith(QStringLiteral("DO35DELRFL16") + refused)) << reply.toStdString();
  }
  EXPECT_EQ(readFile(store_->iniPath()), iniBefore);
  EXPECT_EQ(readFile(exe() + QStringLiteral("/Printers.ini")), QByteArray("[P]\r\nDevice=file:x\r\n"));
  EXPECT_TRUE(QFile::exists(dat() + QStringLiteral("/IDParam.ini")));
  EXPECT_TRUE(QFile::exists(dat() + QStringLiteral("/evil.txt")));
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("RENAME 受保護的系統檔案")));
  // An ordinary file still moves, and the service still answers.
  EXPECT_EQ(c.request(QStringLiteral("DO35RENAME00RENAME C:\\DO35\\DAT\\evil.txt,C:\\DO35\\DAT\\note.txt")),
            QStringLiteral("DO35RENAME00000000C:\\DO35\\DAT\\note.txt") + kEtx);
}

// SHUTTM to a minute just passed does not shut down at once, and a service
// started after its set time does not either (the minute must be crossed
// while running, not within ten minutes of a start). RSTART within
// RestartWait of the start is refused.
TEST_F(Security, ShutDownTimeAndRestartCannotKeepTheStoreDown) {
  QTemporaryDir tools;
  const QString marker = tools.path() + QStringLiteral("/powered-off");
  const QString fake = tools.path() + QStringLiteral("/systemctl");
  writeFile(fake, QByteArray("#!/bin/sh\ntouch ") + QFile::encodeName(marker) + "\n");
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString past = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("HH:mm"));
  qputenv("QZ_SYSTEMCTL", fake.toUtf8());
  start([&](TempStore& s) {
    s.setIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), past);
    s.setIni(QStringLiteral("PARAM"), QStringLiteral("RestartWait"), QStringLiteral("60"));
    s.setSetting(QStringLiteral("QZSendKYR"), QStringLiteral("SHUTDOWN"), QStringLiteral("PowerOff"),
                 QStringLiteral("Y"));
  });
  qunsetenv("QZ_SYSTEMCTL");
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()) && c.login());
  const QString earlier = QDateTime::currentDateTime().addSecs(-120).toString(QStringLiteral("HHmm"));
  EXPECT_EQ(c.request(QStringLiteral("DO35SHUTTM00X ") + earlier), QStringLiteral("DO35ShutTM00000000設定成功") + kEtx);
  EXPECT_EQ(c.request(QStringLiteral("DO35RSTART00")),
            QStringLiteral("DO35RSTART18000000服務啟動未滿60秒, 不接受重新啟動") + kEtx);
  QThread::msleep(3500);  // several exchange ticks
  EXPECT_EQ(svc_->process().state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_FALSE(store_->activityLog().contains(QStringLiteral("自動關機")));
  EXPECT_EQ(c.request(QStringLiteral("DO35ECHOSV00")).mid(10, 2), QStringLiteral("00"));
}

// Wrong passwords: each is in the activity log, the third closes the
// connection (a fourth, sent at once, is never checked), and the address
// waits a doubling back-off before its next TCPCNT is checked, the right
// password included. The default password is warned about at start.
TEST_F(Security, PasswordGuessingIsSlowedAndCut) {
  start();
  EXPECT_TRUE(svc_->waitForOutput(QStringLiteral("連線密碼仍為預設值")));
  EXPECT_TRUE(store_->activityLog().contains(QStringLiteral("連線密碼仍為預設值")));
  Client guesser;
  ASSERT_TRUE(guesser.connect(svc_->port()));
  QElapsedTimer t;
  t.start();
  QByteArray burst;
  for (const char* pwd : {"0000", "0001", "0002", "0003"}) burst += QByteArray("DO35TCPCNT00") + pwd + '\x03';
  guesser.sendRaw(burst);
  QStringList replies;
  for (;;) {
    const QString r = guesser.readReply(8000);
    if (r.isEmpty()) break;
    replies << r;
  }
  EXPECT_TRUE(guesser.waitClosed(5000));
  EXPECT_EQ(replies.size(), 3) << replies.join(QLatin1Char('|')).toStdString();
  for (const QString& r : replies) EXPECT_EQ(r, QStringLiteral("DO35TCPCNT01000000連線密碼錯誤") + kEtx);
  EXPECT_GE(t.elapsed(), 2500);  // 1 s before the second guess, 2 s before the third
  EXPECT_EQ(store_->activityLog().count(QStringLiteral("TCPCNT 連線密碼錯誤: 127.0.0.1")), 3);

  // The address's back-off (4 s after three failures) holds a new connection's TCPCNT too.
  Client right;
  ASSERT_TRUE(right.connect(svc_->port()));
  QElapsedTimer w;
  w.start();
  EXPECT_TRUE(right.login());
  EXPECT_GE(w.elapsed(), 2500);
  EXPECT_LT(w.elapsed(), 9000);
  // Cleared by the right password: the next connection logs in at once.
  Client next;
  ASSERT_TRUE(next.connect(svc_->port()));
  QElapsedTimer n;
  n.start();
  EXPECT_TRUE(next.login());
  EXPECT_LT(n.elapsed(), 900);
}

// 32 connections that never authenticate do not lock a terminal out: the
// newcomer takes the oldest idle one's entry, and idle ones are closed
// after ten seconds anyway.
TEST_F(Security, IdleConnectionsDoNotLockTerminalsOut) {
  start([](TempStore& s) { s.setIni(QStringLiteral("PARAM"), QStringLiteral("MaxClients"), QStringLiteral("32")); });
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 32; ++i) {
    idle.push_back(std::make_unique<Client>());
    ASSERT_TRUE(idle.back()->connect(svc_->port())) << i;
  }
  ASSERT_TRUE(svc_->waitForOutput(QStringLiteral("接受連線:(32)")));
  Client terminal;
  ASSERT_TRUE(terminal.connect(svc_->port()));
  EXPECT_TRUE(terminal.login());
  EXPECT_EQ(terminal.request(QStringLiteral("DO35ECHOSV00")).mid(10, 2), QStringLiteral("00"));
  EXPECT_TRUE(idle.front()->waitClosed(5000));  // the oldest made room
  EXPECT_TRUE(svc_->waitForOutput(QStringLiteral("連線已滿, 關閉最久未認證的連線")));
  // The rest are dropped for not authenticating; the terminal stays.
  for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->waitClosed(15000)) << i;
  EXPECT_TRUE(svc_->waitForOutput(QStringLiteral("連線逾時未認證, 關閉連線")));
  EXPECT_EQ(terminal.request(QStringLiteral("DO35ECHOSV00")).mid(10, 2), QStringLiteral("00"));
}

// A terminal that sends 25 MB worth of ECHOSV replies' requests and reads
// none: the service stops reading from it instead of queueing the replies,
// before and after authentication, and keeps serving others.
TEST_F(Security, UnreadRepliesLeaveMemoryFlat) {
  start();
  const qint64 pid = svc_->process().processId();
  for (const bool authenticated : {false, true}) {
    SCOPED_TRACE(authenticated ? "authenticated" : "not authenticated");
    Client flood, other;
    ASSERT_TRUE(flood.connect(svc_->port()));
    ASSERT_TRUE(other.connect(svc_->port()) && other.login());
    if (authenticated) { ASSERT_TRUE(flood.login()); }
    const qint64 before = rssKb(pid);
    // Each request answers 28 bytes; 25 MB of answers is about 940,000 requests.
    const QByteArray one("DO35ECHOSV00\x03");
    const int requests = 25 * 1024 * 1024 / 28;
    QByteArray chunk;
    for (int i = 0; i < 4096; ++i) chunk += one;
    QTcpSocket& sock = flood.socket();
    sock.setReadBufferSize(1);  // read nothing
    for (int sent = 0; sent < requests; sent += 4096) sock.write(chunk);
    QElapsedTimer t;
    t.start();
    qint64 last = sock.bytesToWrite();
    int still = 0;
    while (t.elapsed() < 8000 && still < 10) {  // until the service stops taking bytes
      sock.waitForBytesWritten(100);
      const qint64 now = sock.bytesToWrite();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    EXPECT_GT(sock.bytesToWrite(), 0);  // the service stopped reading
    const qint64 after = rssKb(pid);
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB -> " << after << " KiB";
    RecordProperty(authenticated ? "rss_growth_kib_authenticated" : "rss_growth_kib_unauthenticated",
                   static_cast<int>(after - before));
    EXPECT_EQ(other.request(QStringLiteral("DO35ECHOSV00"), 5000).mid(10, 2), QStringLiteral("00"));
  }
}

// RTMSGF: a message over 64 KB is refused, and the day's file stops at its
// cap (lowered here) with the failure code; nothing past it is written.
TEST_F(Security, RealTimeMessagesAreBounded) {
  start([](TempStore& s) {
    s.setSetting(QStringLiteral("QZSendKYR"), QStringLiteral("RTMSGF"), QStringLiteral("MaxFileBytes"),
                 QStringLiteral("200000"));
  });
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()) && c.login());
  const QString file = dat() + QStringLiteral("/MSG") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                       QStringLiteral(".txt");
  EXPECT_EQ(c.request(QStringLiteral("DO35RTMSGF00") + QString(65537, QLatin1Char('x'))),
            QStringLiteral("DO35RTMSGF20000000訊息超過上限(65536位元組)") + kEtx);
  EXPECT_FALSE(QFile::exists(file));
  const QString body(60000, QLatin1Char('y'));
  int accepted = 0;
  QString refusal;
  for (int i = 0; i < 6 && refusal.isEmpty(); ++i) {
    const QString r = c.request(QStringLiteral("DO35RTMSGF00") + body);
    if (r == QStringLiteral("DO35RTMSGF00000000") + kEtx) {
      ++accepted;
    } else {
      refusal = r;
    }
  }
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(refusal, QStringLiteral("DO35RTMSGF20000000訊息檔已達上限(200000位元組)") + kEtx);
  EXPECT_LE(QFileInfo(file).size(), 200000);
  EXPECT_GT(QFileInfo(file).size(), 180000);
}

// EXECFL answers 17 when nothing started: a .EXE (any letter case) that is no
// program, and a file that nothing can open.
TEST_F(Security, ExecFileTellsWhenNothingRan) {
  start();
  writeFile(dat() + QStringLiteral("/SETUP.EXE"), "not a program");
  writeFile(dat() + QStringLiteral("/setup2.exe"), "not a program either");
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()) && c.login());
  EXPECT_EQ(c.request(QStringLiteral("DO35EXECFL00RUN C:\\DO35\\DAT\\SETUP.EXE")),
            QStringLiteral("DO35EXECFL17000000無法執行:C:\\DO35\\DAT\\SETUP.EXE") + kEtx);
  EXPECT_EQ(c.request(QStringLiteral("DO35EXECFL00RUN C:\\DO35\\DAT\\setup2.exe")),
            QStringLiteral("DO35EXECFL17000000無法執行:C:\\DO35\\DAT\\setup2.exe") + kEtx);
}

// ORDERB number fields: text that is no finite number within its column's
// range is refused (code 12, the reason in the error log) and nothing is
// stored; ordinary text keeps the leading-number rule.
TEST_F(Security, OrderNumbersOutOfRangeAreRefused) {
  start();
  Client c;
  ASSERT_TRUE(c.connect(svc_->port()) && c.login());
  auto header = [](const QString& area, const QString& tbl, const QString& name, const QString& guests,
                   const QString& amount) {
    return QStringList{area, tbl, name, guests, amount, QStringLiteral("W01"), QStringLiteral("P01")}.join('\t');
  };
  auto line = [](const QString& tbl, const QString& price, const QString& qty, const QString& amt) {
    return QStringList{tbl,
                       QStringLiteral("1"),
                       QStringLiteral("飯"),
                       QStringLiteral("A1"),
                       price,
                       qty,
                       amt,
                       QStringLiteral("1"),
                       QString(),
                       QStringLiteral("PK"),
                       QStringLiteral("P01"),
                       QString(),
                       QString(),
                       QStringLiteral("C1"),
                       QStringLiteral("K")}
        .join('\t');
  };
  struct Case {
    const char* name;  // table name, unique per case
    QString tblNo, guests, amount, price, qty;
    bool stored;
    const char* storedTblNo;  // TblNo read back when stored
  } cases[] = {
      {"N1", "99999999999999999999", "1", "10", "10", "1", false, ""},
      {"N2", "1e300", "1", "10", "10", "1", false, ""},
      {"N3", "7", "NaN", "10", "10", "1", false, ""},
      {"N4", "7", "1", "inf", "10", "1", false, ""},
      {"N5", "7", "1", "10", "-Infinity", "1", false, ""},
      {"N6", "7", "1", "10", "1E5", "1", false, ""},
      {"N7", "7", "1", "10", "10", "1e-3", false, ""},
      {"N8", "7", "1", "10", "99999999999", "1", false, ""},
      {"N9", "2147483648", "1", "10", "10", "1", false, ""},
      {"N10", "12abc", "1", "10", "10", "1", true, "12"},
      {"N11", "", "1", "10", "10", "1", true, "0"},
      {"N12", "-2147483648", "1", "10", "12.5", "2", true, "-2147483648"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const QString tbl = QString::fromLatin1(k.name);
    c.send(QStringLiteral("DO35ORDERB01") + header(QStringLiteral("1"), k.tblNo, tbl, k.guests, k.amount) +
           QLatin1Char(';') + line(tbl, k.price, k.qty, QStringLiteral("10")));
    // One reply: the acknowledgement once stored, or only the refusal.
    c.send(QStringLiteral("DO35ECHOSV00"));
    const QStringList replies = c.readUntilType(QStringLiteral("ECHOSV"), 30000);
    ASSERT_EQ(replies.size(), 2) << replies.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(replies.first(),
              (k.stored ? QStringLiteral("DO35SELECT00000000") : QStringLiteral("DO35ORDERB12000000")) + kEtx);
    const QString rows =
        c.request(QStringLiteral("DO35SELECT00SELECT TblNo FROM ORDERH WHERE TblName = '") + tbl + QStringLiteral("'"));
    if (k.stored) {
      EXPECT_EQ(rows, QStringLiteral("DO35SELECT00000000TblNo;") + QLatin1String(k.storedTblNo) +
                          QStringLiteral(";RECORD_1") + kEtx);
    } else {
      EXPECT_EQ(rows, QStringLiteral("DO35SELECT00000000") + kEtx);
    }
  }
  const QString err = qz::fromCp950(readFile(store_->programDir() + QStringLiteral("/QZRAzizAzu.ERR")));
  EXPECT_TRUE(err.contains(QStringLiteral("欄位TblNo數值錯誤(超出範圍):99999999999999999999"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("欄位CustTotal數值錯誤(不是有限數值):NaN")));
}

}  // namespace
