// Kitchen slips across crashes: a terminal posts one-line orders back to back
// to a printer-sim kitchen printer (raw ESC/POS slips) while the service is
// killed with SIGKILL at random moments and started again. Afterwards every
// acknowledged posting is stored and its list slip and item slip reached the
// printer whole at least once; a slip that came again as a new print carries
// the reprint mark. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <csignal>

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
  ~Store() {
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

class KitchenKill : public ::testing::TestWithParam<bool> {};

TEST_P(KitchenKill, AcknowledgedPostingsAreStoredAndPrintedAcrossKills) {
  ensureGuiApp();
  const bool pg = GetParam();
  PgServer* server = nullptr;
  QString pgDb;
  QStringList initArgs;
  if (pg) {
    server = PgServer::shared();
    if (!server->ok()) GTEST_SKIP() << server->error().toStdString();
    pgDb = server->createDatabase(QStringLiteral("qzkill"));
    ASSERT_FALSE(pgDb.isEmpty());
    initArgs << QStringLiteral("--db") << server->url(pgDb);
    qputenv("QZ_DB_PASSWORD", server->password().toUtf8());
  }
  TempStore store(initArgs);
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  Store db;
  ASSERT_TRUE(db.open(pg ? "QPSQL" : "QSQLITE", [&](QSqlDatabase& d) {
    if (pg) {
      d.setHostName(server->host());
      d.setPort(server->port());
      d.setUserName(server->user());
      d.setPassword(server->password());
      d.setDatabaseName(pgDb);
    } else {
      d.setDatabaseName(store.root() + "/C/DO35/DAT/QZSQL.db");
      d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
    }
  }));
  ASSERT_TRUE(db.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPPrintESC', 'Y')"));
  ASSERT_TRUE(db.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPESC_CUT', 'Y')"));

  PrinterSim kitchen;
  ASSERT_TRUE(kitchen.ok());
  {
    QFile reg(store.programDir() + "/Printers.ini");
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\n[Spool]\r\nRetryMin=50\r\nRetryMax=200\r\n")
                              .arg(kitchen.uri())));
  }
  // Only port PK's list and item slips, on the simulator.
  for (const char* key : {"BPrinterType", "OPrinter2", "PrintOrder", "PrintPack", "PrintTOGO"})
    store.setSetting("QZ3", "KP", key, "");

  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  QRandomGenerator rnd(seed);
  QList<int> acked;
  int next = 1;
  constexpr int kKills = 6;
  for (int round = 0; round <= kKills; ++round) {
    ServiceProcess svc(store);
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
        for (const QByteArray& job : kitchen.jobs()) {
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
      EXPECT_TRUE(spinUntil([&] { return db.column("SELECT COUNT(*) FROM PRINTOUTBOX") == QStringList{"0"}; }, 10000));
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
  const QStringList stored = db.column("SELECT ItemName FROM ORDERI");
  for (int n : acked)
    EXPECT_TRUE(stored.contains(QStringLiteral("KILL%1").arg(n, 5, 10, QLatin1Char('0')))) << n;

  // Printed: per posting and slip (list, item), the whole jobs that are no
  // part of another (a job cut off by a kill goes again whole, and one sent
  // just before a kill may go again as it was). Of those, one at most lacks
  // the reprint mark.
  const QByteArray mark = qz::toCp950(QStringLiteral("補"));
  QHash<QByteArray, QList<QByteArray>> slips;
  for (const QByteArray& job : kitchen.jobs()) {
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
  if (pg) server->dropDatabase(pgDb);
}

INSTANTIATE_TEST_SUITE_P(Db, KitchenKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
