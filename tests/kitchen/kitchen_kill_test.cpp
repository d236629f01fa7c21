// Kitchen slips across crashes: a terminal posts one-line orders back to back
// to a printer-sim kitchen printer (raw ESC/POS slips) while the service is
// killed with SIGKILL at random moments and started again. Afterwards every
// acknowledged posting is stored and its list slip and item slip reached the
// printer whole at least once; a slip that came again as a new print carries
// the reprint mark. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <memory>

#include "printtest.h"
#include "support/pgserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

const QByteArray kFeedEnd("\x1b\x64\x01");  // the last command of every raw slip
const QByteArray listSlip = qz::toCp950(QStringLiteral("本次點單共"));

QString posting(int n) {
  const QString tbl = QStringLiteral("A%1").arg(n % 5 + 1);
  const QString name = QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0'));
  return QStringLiteral("DO35ORDERB011\t%1\t%2\t2\t100\tW01\tP01;").arg(n % 5 + 1).arg(tbl) +
         QStringList{tbl, "1", name, "P", "100", "1", "100", "1", "", "PK", "P01", "", "", "C1", "K1"}.join('\t');
}

// The store database beside the running service.
class Store {
 public:
  bool open(const QString& driver, const std::function<void(QSqlDatabase&)>& setUp) {
    db_ = QSqlDatabase::addDatabase(driver, name_);
    setUp(db_);
    return db_.open();
  }
  ~Store() { close(); }
  void close() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  bool exec(const QString& sql) {
    QSqlQuery q(db_);
    return q.exec(sql);
  }
  QStringList column(const QString& sql) {
    QSqlQuery q(db_);
    QStringList out;
    if (!q.exec(sql)) return {QStringLiteral("failed: ") + sql};
    while (q.next()) out << q.value(0).toString().trimmed();
    return out;
  }

 private:
  QString name_ = QUuid::createUuid().toString();
  QSqlDatabase db_;
};

class KitchenKill : public ::testing::TestWithParam<bool> {
 protected:
  // A store on SQLite or PostgreSQL whose port PK prints its list and item
  // slips as raw ESC/POS on a printer-sim kitchen printer, and nothing else.
  void SetUp() override {
    ensureGuiApp();
    QStringList initArgs;
    if (pg()) {
      server_ = PgServer::shared();
      if (!server_->ok()) GTEST_SKIP() << server_->error().toStdString();
      pgDb_ = server_->createDatabase(QStringLiteral("qzkill"));
      ASSERT_FALSE(pgDb_.isEmpty());
      initArgs << QStringLiteral("--db") << server_->url(pgDb_);
      qputenv("QZ_DB_PASSWORD", server_->password().toUtf8());
    }
    store_ = std::make_unique<TempStore>(initArgs);
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    ASSERT_TRUE(db_.open(pg() ? "QPSQL" : "QSQLITE", [&](QSqlDatabase& d) {
      if (pg()) {
        d.setHostName(server_->host());
        d.setPort(server_->port());
        d.setUserName(server_->user());
        d.setPassword(server_->password());
        d.setDatabaseName(pgDb_);
      } else {
        d.setDatabaseName(store_->root() + "/C/DO35/DAT/QZSQL.db");
        d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
      }
    }));
    ASSERT_TRUE(db_.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPPrintESC', 'Y')"));
    ASSERT_TRUE(db_.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPESC_CUT', 'Y')"));
    kitchen_ = std::make_unique<PrinterSim>();
    ASSERT_TRUE(kitchen_->ok());
    QFile reg(store_->programDir() + "/Printers.ini");
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\n[Spool]\r\nRetryMin=50\r\nRetryMax=200\r\n")
                              .arg(kitchen_->uri())));
    for (const char* key : {"BPrinterType", "OPrinter2", "PrintOrder", "PrintPack", "PrintTOGO"})
      store_->setSetting("QZ3", "KP", key, "");
  }
  void TearDown() override {
    db_.close();
    if (server_ && !pgDb_.isEmpty()) server_->dropDatabase(pgDb_);
  }
  bool pg() const { return GetParam(); }
  bool outboxEmpty() {
    return spinUntil([&] { return db_.column("SELECT COUNT(*) FROM PRINTOUTBOX") == QStringList{"0"}; }, 10000);
  }

  PgServer* server_ = nullptr;
  QString pgDb_;
  std::unique_ptr<TempStore> store_;
  Store db_;
  std::unique_ptr<PrinterSim> kitchen_;
};

}  // namespace

TEST_P(KitchenKill, AcknowledgedPostingsAreStoredAndPrintedAcrossKills) {
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  QRandomGenerator rnd(seed);
  QList<int> acked;
  int next = 1;
  constexpr int kKills = 6;
  for (int round = 0; round <= kKills; ++round) {
    ServiceProcess svc(*store_);
    ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connect(svc.port()));
    ASSERT_TRUE(c.login());
    const int count = round == kKills ? 20 : rnd.bounded(20, 120);
    for (int i = 0; i < count; ++i, ++next) {
      c.send(posting(next));
      const bool last = round < kKills && i == count - 1;
      if (last && rnd.bounded(3) > 0) {
        // Mid-posting: commit, reply or print round.
        QThread::usleep(rnd.bounded(4000));
        break;
      }
      const QString reply = c.readReply(30000);
      ASSERT_FALSE(reply.isEmpty()) << next;
      if (reply.startsWith("DO35SELECT00")) acked << next;
      if (last) QThread::usleep(rnd.bounded(20000));  // while its slips are spooled and sent
    }
    if (round == kKills) {
      // The last run drains the spool: every acknowledged posting's slips arrive.
      auto missing = [&] {
        QSet<QByteArray> whole;
        for (const QByteArray& job : kitchen_->jobs()) {
          const int at = job.indexOf("KILL");
          if (at >= 0 && job.contains(kFeedEnd)) whole << job.mid(at, 9) + (job.contains(listSlip) ? "L" : "I");
        }
        QList<int> out;
        for (int n : acked) {
          const QByteArray key = QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0')).toLatin1();
          if (!whole.contains(key + "L") || !whole.contains(key + "I")) out << n;
        }
        return out;
      };
      EXPECT_TRUE(spinUntil([&] { return missing().isEmpty(); }, 60000)) << missing().size() << " of " << acked.size();
      EXPECT_TRUE(outboxEmpty());
      svc.terminate();
      break;
    }
    ::kill(static_cast<pid_t>(svc.process().processId()), SIGKILL);
    svc.process().waitForFinished(10000);
    // The reply may have left before the kill.
    const QString late = c.readReply(300);
    if (late.startsWith("DO35SELECT00")) acked << next;
    ++next;
  }
  ASSERT_GT(acked.size(), 100);

  // Stored: every acknowledged posting's line.
  const QStringList stored = db_.column("SELECT ItemName FROM ORDERI");
  for (int n : acked) EXPECT_TRUE(stored.contains(QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0')))) << n;

  // Printed: per posting and slip (list, item), the whole jobs that are no
  // part of another (a job cut off by a kill goes again whole, and one sent
  // just before a kill may go again as it was). Of those, one at most lacks
  // the reprint mark.
  const QByteArray mark = qz::toCp950(QStringLiteral("補"));
  QHash<QByteArray, QList<QByteArray>> slips;
  for (const QByteArray& job : kitchen_->jobs()) {
    const int at = job.indexOf("KILL");
    if (at < 0) continue;
    slips[job.mid(at, 9) + (job.contains(listSlip) ? "L" : "I")] << job;
  }
  int reprints = 0;
  for (int n : acked) {
    for (const char* kind : {"L", "I"}) {
      const QByteArray key = QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0')).toLatin1() + kind;
      const QList<QByteArray> jobs = slips.value(key);
      QList<QByteArray> prints;
      for (const QByteArray& j : jobs) {
        bool partOfAnother = false;
        for (const QByteArray& k : jobs)
          if (&k != &j && k.size() >= j.size() && k.startsWith(j) && (k.size() > j.size() || &k < &j))
            partOfAnother = true;
        if (!partOfAnother) prints << j;
      }
      EXPECT_FALSE(prints.isEmpty()) << key.constData();
      int unmarked = 0;
      for (const QByteArray& p : prints) {
        EXPECT_TRUE(p.contains(kFeedEnd)) << key.constData();
        if (!p.contains(mark)) ++unmarked;
      }
      EXPECT_LE(unmarked, 1) << key.constData() << " printed " << prints.size() << " times";
      reprints += static_cast<int>(prints.size()) - unmarked;
    }
  }
  RecordProperty("acknowledged", static_cast<int>(acked.size()));
  RecordProperty("reprints", reprints);
}

TEST_P(KitchenKill, LeftoverOutboxRowPrintsAgainMarkedAtStart) {
  // A clean stop once the slips are spooled leaves no PRINTOUTBOX row. A
  // crash after the commit, before the posting's slips were spooled, leaves
  // its row: the next start prints the slips from the stored lines and
  // serials, marked as reprints, and removes the row.
  {
    ServiceProcess svc(*store_);
    ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connect(svc.port()));
    ASSERT_TRUE(c.login());
    EXPECT_TRUE(c.request(posting(1)).startsWith("DO35SELECT00"));
    // The slips are spooled and the row goes; then a clean stop.
    EXPECT_TRUE(outboxEmpty());
    EXPECT_EQ(svc.terminate(), 0);
    EXPECT_EQ(db_.column("SELECT COUNT(*) FROM PRINTOUTBOX"), QStringList{"0"});
  }
  const QByteArray mark = qz::toCp950(QStringLiteral("補"));
  const QStringList pid = db_.column("SELECT OrderPID FROM ORDERI");
  const QStringList time = db_.column("SELECT OrderTime FROM ORDERI");
  ASSERT_EQ(pid.size(), 1);
  ASSERT_TRUE(db_.exec(QStringLiteral("INSERT INTO PRINTOUTBOX (Kind, OrderPID, OrderTime, TblName, TblSeq, AreaNo, "
                                      "TblNo, NewOrder, BusinessDate) VALUES ('B', '%1', '%2', 'A2', 1, 1, 2, 1, '')")
                           .arg(pid[0], time[0])));
  ServiceProcess svc(*store_);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  // The first print (left in the spool by the stop, or cut off by it and
  // sent again whole) and the reprint, marked. Only whole jobs count.
  auto count = [&](bool marked) {
    int n = 0;
    for (const QByteArray& job : kitchen_->jobs())
      if (job.contains("KILL00001") && job.contains(kFeedEnd) &&
          job.contains(mark + qz::toCp950(QStringLiteral("印單-0001"))) == marked)
        ++n;
    return n;
  };
  ASSERT_TRUE(spinUntil([&] { return count(true) >= 2 && count(false) >= 2; }, 60000)) << svc.output().toStdString();
  qztest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(count(true), 2);  // the reprint, once
  EXPECT_TRUE(outboxEmpty());
  // Serials stay those handed out the first time.
  EXPECT_EQ(db_.column("SELECT KPMark FROM ORDERI"), QStringList{"0001"});
  svc.terminate();
}

TEST_P(KitchenKill, RoundsTheSpoolRefusedStayForAStopAndPrintAfterTheRestart) {
  // A spool that keeps too little free space refuses every round: postings
  // are still answered and stored, their rows stay, a stop does not lay them
  // out, and the next start (with room) prints them, marked.
  const QString regFile = store_->programDir() + "/Printers.ini";
  auto writeRegistry = [&](const QString& extra) {
    QFile reg(regFile);
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    reg.write(
        qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\n[Spool]\r\nRetryMin=50\r\nRetryMax=200\r\n%2")
                        .arg(kitchen_->uri(), extra)));
  };
  writeRegistry(QStringLiteral("MinFreeMB=999999999\r\n"));
  constexpr int kPostings = 3;
  {
    ServiceProcess svc(*store_);
    ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
    Client c;
    ASSERT_TRUE(c.connect(svc.port()));
    ASSERT_TRUE(c.login());
    for (int n = 1; n <= kPostings; ++n) EXPECT_TRUE(c.request(posting(n)).startsWith("DO35SELECT00"));
    EXPECT_TRUE(svc.waitForOutput(QStringLiteral("列印佇列無法存入單據"), 20000)) << svc.output().toStdString();
    QElapsedTimer stopping;
    stopping.start();
    EXPECT_EQ(svc.terminate(), 0);
    RecordProperty("stop_ms", static_cast<int>(stopping.elapsed()));
  }
  EXPECT_EQ(db_.column("SELECT COUNT(*) FROM PRINTOUTBOX"), QStringList{QString::number(kPostings)});
  EXPECT_EQ(kitchen_->jobCount(), 0);

  writeRegistry(QString());
  ServiceProcess svc(*store_);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  const QByteArray mark = qz::toCp950(QStringLiteral("補"));
  auto printed = [&](int n) {
    const QByteArray name = QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0')).toLatin1();
    int item = 0, list = 0;
    for (const QByteArray& job : kitchen_->jobs()) {
      if (!job.contains(name) || !job.contains(kFeedEnd) || !job.contains(mark)) continue;
      ++(job.contains(listSlip) ? list : item);
    }
    return item >= 1 && list >= 1;
  };
  EXPECT_TRUE(spinUntil(
      [&] {
        for (int n = 1; n <= kPostings; ++n)
          if (!printed(n)) return false;
        return true;
      },
      60000))
      << svc.output().toStdString();
  EXPECT_TRUE(outboxEmpty());
  svc.terminate();
}

INSTANTIATE_TEST_SUITE_P(Db, KitchenKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });
