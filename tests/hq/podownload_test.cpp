// The advance-order download at start, against a second service instance on
// loopback standing in for headquarters (its own store, APID KYR):
// what is copied, what is left alone, the shipped marks and the count; and a
// headquarters that never answers. Plus the checks on headquarters' rows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>

#include "orders/podownload.h"
#include "support/pgserver.h"
#include "support/testsupport.h"

namespace {

// Runs statements on a store's SQLite file (a connection of the test's own).
class StoreFile {
 public:
  // The SQLite store under root, or the PostgreSQL database pgDb on pg.
  explicit StoreFile(const QString& root, qztest::PgServer* pg = nullptr, const QString& pgDb = QString())
      : name_(QStringLiteral("t%1").arg(++count_)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name_);
    if (pg) {
      db.setHostName(pg->host());
      db.setPort(pg->port());
      db.setUserName(pg->user());
      db.setPassword(pg->password());
      db.setDatabaseName(pgDb);
    } else {
      db.setDatabaseName(root + QStringLiteral("/C/DO35/DAT/QZSQL.db"));
    }
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  ~StoreFile() {
    QSqlDatabase::database(name_).close();
    QSqlDatabase::removeDatabase(name_);
  }
  void exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name_));
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  // Rows as "a|b|c", joined by ";".
  QString rows(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name_));
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList out;
    while (q.next()) {
      QStringList r;
      for (int i = 0; i < q.record().count(); ++i) r << q.value(i).toString();
      out << r.join('|');
    }
    return out.join(';');
  }

 private:
  QString name_;
  static inline int count_ = 0;
};

QString day(int offset) { return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd"); }

void addOrder(StoreFile& db, const QString& no, int shipOffset, const QString& term, const QString& store,
              const QString& type = "0", const QString& status = "", const QString& cust = "客人") {
  db.exec(QString("INSERT INTO PO_H (OrderNo, OrderType, OrderDate, ShipDate, ShipTime, ShipTerm, StoreID, Status, "
                  "CustName, Amt, SourceID) VALUES ('%1', '%2', '%3', '%4', '12:00', '%5', '%6', %7, '%8', 120, 'WEB')")
              .arg(no, type, day(-2), day(shipOffset), term, store,
                   status == "NULL" ? QString("NULL") : "'" + status + "'", QString(cust).replace("'", "''")));
}

void addLine(StoreFile& db, const QString& no, int listNo, const QString& item, const QString& qty) {
  db.exec(QString("INSERT INTO PO_I (OrderNo, OrderType, ListNo, TypeNo, ItemName, Price, Qty, Amt, KPType) "
                  "VALUES ('%1', '0', %2, 3, '%3', 60, %4, 60, 'PK')")
              .arg(no)
              .arg(listNo)
              .arg(item, qty));
}

// The store: ShipTerm T01 names it (StoreID S01); the exchange beyond the
// advance orders is switched off.
void prepareStore(qztest::TempStore& store, quint16 hqPort, StoreFile& db) {
  db.exec("DELETE FROM xxPARAM WHERE ParamID IN ('ProdAPP', 'StoreID')");
  db.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('ProdAPP', 'Y')");
  db.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('StoreID', 'S01')");
  db.exec("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('ShipTerm', 'T01', 'S01 中山店')");
  store.setSetting("QZSendKYR", "FTP", "FtpHostIP", "127.0.0.1");
  store.setIni("PARAM", "HOSTPORTNO", QString::number(hqPort));
  store.setIni("PARAM", "chkNoSendData", "Y");
}

}  // namespace

class AdvanceOrderDownloadOn : public ::testing::TestWithParam<bool> {};  // true: the store on PostgreSQL

TEST_P(AdvanceOrderDownloadOn, FromASecondInstanceAsHeadquarters) {
  qztest::PgServer* pg = nullptr;
  QString pgDb;
  QStringList initArgs;
  if (GetParam()) {
    pg = qztest::PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->error().toStdString();
    pgDb = QStringLiteral("qzpodl_%1").arg(QCoreApplication::applicationPid());
    initArgs = {QStringLiteral("--db"), pg->url(pgDb)};
    qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
  }
  qztest::TempStore hq, store(initArgs);
  ASSERT_TRUE(hq.ok() && store.ok()) << store.initOutput().toStdString();
  // As an administrator writes it: the link's "KYR " (padded to the field) matches.
  hq.setIni("PARAM", "APID", "KYR");
  {
    StoreFile h(hq.root());
    // A remark holding the list separator cuts its header row in two: that
    // order is skipped, the ones after it still come and pass 2 still runs.
    addOrder(h, "P-SEMI", 0, "T01", "S02");
    h.exec("UPDATE PO_H SET Remark = '少辣;不要蔥' WHERE OrderNo = 'P-SEMI'");
    addLine(h, "P-SEMI", 1, "牛肉麵", "1");
    addOrder(h, "P-TODAY", 0, "T01", "S02", "0", "", "O'Brien', 'x') --");
    addLine(h, "P-TODAY", 1, "牛肉麵", "2");
    addLine(h, "P-TODAY", 2, "餃子", "1");
    addOrder(h, "P-TMRW", 1, "T01", "S03", "0", "NULL");
    addLine(h, "P-TMRW", 1, "湯包", "3");
    addOrder(h, "P-YEST", -1, "T01", "S02");
    addLine(h, "P-YEST", 1, "湯包", "1");
    addOrder(h, "P-HERE", 0, "T01", "S02", "0", "", "總部的");
    addLine(h, "P-HERE", 1, "總部品項", "1");
    addOrder(h, "P-BADQTY", 0, "T01", "S02");
    addLine(h, "P-BADQTY", 1, "好的", "1");
    addLine(h, "P-BADQTY", 2, "壞的", "'x'");
    addOrder(h, "P-TYPE1", 0, "T01", "S02", "1");
    addOrder(h, "P-PICKED", 0, "T01", "S02", "0", "已取貨");
    addOrder(h, "P-OTHERTERM", 0, "T09", "S02");
    addOrder(h, "P-MINE", 0, "T01", "S01");
    // This store's own orders as headquarters sees them: shipped elsewhere.
    addOrder(h, "OWN-1", 0, "T02", "S01", "0", "已出貨");
    addOrder(h, "OWN-2", -1, "T02", "S01", "0", "已出貨");
    addOrder(h, "OWN-3", 0, "T02", "S01", "0", "已出貨");
    addOrder(h, "OWN-4", -2, "T02", "S01", "0", "已出貨");
  }
  qztest::ServiceProcess hqService(hq);
  ASSERT_TRUE(hqService.waitListening()) << hqService.output().toStdString();
  {
    StoreFile s(store.root(), pg, pgDb);
    prepareStore(store, hqService.port(), s);
    addOrder(s, "P-HERE", 0, "T01", "S02", "0", "", "本店的");
    addLine(s, "P-HERE", 1, "本店品項", "1");
    addLine(s, "P-TODAY", 9, "舊的殘行", "1");  // lines without their header are replaced
    addOrder(s, "OWN-1", 0, "T02", "S01", "0", "");
    addOrder(s, "OWN-2", -1, "T02", "S01", "0", "NULL");
    addOrder(s, "OWN-3", 0, "T02", "S01", "0", "已取貨");
    addOrder(s, "OWN-4", -2, "T02", "S01", "0", "");
  }
  qztest::ServiceProcess service(store);
  ASSERT_TRUE(service.waitListening(60000)) << service.output().toStdString();

  StoreFile s(store.root(), pg, pgDb);
  EXPECT_EQ(s.rows("SELECT OrderNo FROM PO_H WHERE OrderNo LIKE 'P-%' ORDER BY OrderNo"), "P-HERE;P-TMRW;P-TODAY");
  EXPECT_EQ(s.rows("SELECT CustName, StoreID, ShipTerm, CAST(Amt AS INTEGER) FROM PO_H WHERE OrderNo = 'P-TODAY'"),
            "O'Brien', 'x') --|S02|T01|120");
  EXPECT_EQ(s.rows("SELECT OrderNo, ListNo, ItemName, CAST(Qty AS INTEGER) FROM PO_I WHERE OrderNo <> 'P-HERE' ORDER "
                   "BY OrderNo, ListNo"),
            "P-TMRW|1|湯包|3;P-TODAY|1|牛肉麵|2;P-TODAY|2|餃子|1");
  // Present already: left as it is, lines and all.
  EXPECT_EQ(s.rows("SELECT h.CustName, i.ItemName FROM PO_H h JOIN PO_I i ON i.OrderNo = h.OrderNo "
                   "WHERE h.OrderNo = 'P-HERE'"),
            "本店的|本店品項");
  EXPECT_EQ(s.rows("SELECT OrderNo, coalesce(Status, 'NULL') FROM PO_H WHERE OrderNo LIKE 'OWN-%' ORDER BY OrderNo"),
            "OWN-1|已出貨;OWN-2|已出貨;OWN-3|已取貨;OWN-4|");

  const QString out = service.output();
  for (const char* line : {"接收訂單張數:5", "新增訂單主檔錯誤:P-SEMI", "接收訂單:P-HERE已在資料庫.",
                           "接收訂單:P-TODAY", "新增訂單明細檔錯誤: P-BADQTY/2=>壞的", "更新訂單為已出貨:OWN-1"}) {
    EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line;
  }
  if (pg) {
    qunsetenv("QZ_DB_PASSWORD");
    pg->dropDatabase(pgDb);
  }
}

INSTANTIATE_TEST_SUITE_P(Store, AdvanceOrderDownloadOn, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(AdvanceOrderDownload, HeadquartersThatNeverAnswersLeavesTheStoreAlone) {
  qztest::ensureApp();
  QTcpServer silent;  // accepts and says nothing
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* c = silent.nextPendingConnection()) held << c;
  });
  qztest::TempStore store;
  ASSERT_TRUE(store.ok());
  {
    StoreFile s(store.root());
    prepareStore(store, silent.serverPort(), s);
    addOrder(s, "OWN-1", 0, "T02", "S01", "0", "");
  }
  qztest::ServiceProcess service(store);
  bool listening = false;
  // The event loop must run so the silent server accepts.
  ASSERT_TRUE(qztest::spinUntil(
      [&] {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", service.port());
        listening = probe.waitForConnected(200);
        return listening;
      },
      60000))
      << service.output().toStdString();
  EXPECT_FALSE(held.isEmpty());
  StoreFile s(store.root());
  EXPECT_EQ(s.rows("SELECT OrderNo, Status FROM PO_H"), "OWN-1|");
  EXPECT_EQ(s.rows("SELECT count(*) FROM PO_I"), "0");
  EXPECT_TRUE(service.output().contains("接收訂單張數:0"));
}

TEST(AdvanceOrderDownload, RowsFromHeadquartersAreChecked) {
  QStringList line = {"2026/03/12", "P1", "0", "2026/03/14", "12:00", "1",   "3", "麵", "牛肉麵", "A1",  "",
                      "PK",         "60", "",  "",           "2",     "120", "",  "",   "U1",     "WEB", "S02"};
  const struct {
    int column;
    const char* value;
    bool ok;
  } cases[] = {{15, "2", true},   {15, "", true},    {15, "1.5", true},  {15, "x", false},
               {15, "1;", false}, {5, "2.5", false}, {12, "inf", false}, {-1, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "=" + c.value);
    QStringList row = line;
    if (c.column >= 0) row[c.column] = c.value;
    else row.removeLast();  // one column short
    qz::PoIRecord rec;
    const qz::Status read = qz::poLineFromRow(row, rec);
    EXPECT_EQ(read.ok(), c.ok) << read.message().toStdString();
  }
  qz::PoIRecord rec;
  ASSERT_TRUE(qz::poLineFromRow(line, rec));
  EXPECT_EQ(rec.qty, 2);
  EXPECT_EQ(rec.listNo, 1);
  EXPECT_EQ(rec.shipDate.toDateTime().date(), QDate(2026, 3, 14));
  // Texts sent to headquarters are quoted; dates follow its quote.
  const QString sql = qz::sqlHqOrdersToPickUp(QDate(2026, 3, 14), "T'1", "S01", "#");
  EXPECT_TRUE(sql.contains("shipdate = #2026/03/14# or shipdate = #2026/03/15#"));
  EXPECT_TRUE(sql.contains("shipterm = 'T''1'"));

  // Header rows: a record cut by ";" comes back as one unreadable order.
  const QStringList whole(30, "x");
  const QStringList front = whole.mid(0, 16), back = whole.mid(15);
  const QList<QStringList> grouped = qz::groupHeaderRows({front, back, whole, whole.mid(0, 29)});
  ASSERT_EQ(grouped.size(), 3);
  EXPECT_EQ(grouped[0], front);
  EXPECT_EQ(grouped[1], whole);
  EXPECT_EQ(grouped[2].size(), 29);
}
