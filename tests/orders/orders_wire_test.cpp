// The order messages over the wire, against the real service, on a fresh
// SQLite store and on a store in a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>

#include "data/datacontext.h"
#include "orders/orderdb.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <functional>
#include <memory>

#include "support/pgserver.h"
#include "data/database.h"
#include "orders/orderintake.h"
#include "platform/pathmapper.h"
#include "support/testsupport.h"

using namespace qztest;

namespace {

// Every reply the service sends ends with this terminator.
const QString kEtx = QStringLiteral("\x03");
// Written into OPDATE in SetUp; the SQL checks compare stored order dates against 2024-05-01.
const QString kBusinessDate = QStringLiteral("2024/05/01");

// A posted line: TblName TypeNo ItemName ItemType Price Qty Amt PriceType
// PriceCap KPort POSID DelMark Remark ItemCode RefKPType.
QString line(const QString& tbl, const QString& name, const QString& type, double price, double qty,
             const QString& remark = QString(), const QString& kport = QStringLiteral("PK"), int fields = 15) {
  // The amount field is price times quantity, for example 120 × 2 gives "240". ItemCode is "C"
  // followed by the first two characters of the name. The fields argument drops trailing fields,
  // so 14 builds a short line that the service must refuse.
  QStringList f{tbl,
                QStringLiteral("1"),
                name,
                type,
                QString::number(price),
                QString::number(qty),
                QString::number(price * qty),
                QStringLiteral("1"),
                QString(),
                kport,
                QStringLiteral("P01"),
                QString(),
                remark,
                QStringLiteral("C") + name.left(2),
                QStringLiteral("K")};
  while (f.size() > fields) f.removeLast();
  return f.join('\t');
}

// Builds a header of seven fields. The remark becomes an eighth field only when it is non-null, so
// passing "" sends an empty remark, while the default sends no remark field at all. The third A5
// posting depends on that difference.
QString header(int area, int tbl, const QString& name, int guests, double amount, const QString& remark = QString()) {
  QStringList f{QString::number(area), QString::number(tbl), name, QString::number(guests), QString::number(amount),
                QStringLiteral("W01"), QStringLiteral("P01")};
  if (!remark.isNull()) f << remark;
  return f.join('\t');
}

// Direct access to the store database the service uses.
class StoreDb {
 public:
  // Takes the file from GCNT by scanning its ';'-separated key=value pairs for Database or Data
  // Source, compared case-insensitively; a later match overrides an earlier one. The file is
  // mapped to a local path, and the 30-second busy timeout lets this connection wait while the
  // running service holds a write lock.
  bool openSqlite(const QString& root, const QString& gcnt) {
    QString file;
    for (const QString& part : gcnt.split(';')) {
      const int eq = part.indexOf('=');
      if (eq < 0) continue;
      const QString key = part.left(eq).trimmed();
      if (key.compare("Database", Qt::CaseInsensitive) == 0 || key.compare("Data Source", Qt::CaseInsensitive) == 0)
        file = part.mid(eq + 1).trimmed();
    }
    qz::PathMapper pm(root, QStringLiteral("localhost"));
    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    db_.setDatabaseName(pm.local(file));
    db_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
    return db_.open();
  }
  // Connects to the test's PostgreSQL database with the server's own credentials.
  bool openPg(PgServer* pg, const QString& dbName) {
    db_ = QSqlDatabase::addDatabase("QPSQL", name_);
    db_.setHostName(pg->host());
    db_.setPort(pg->port());
    db_.setUserName(pg->user());
    db_.setPassword(pg->password());
    db_.setDatabaseName(dbName);
    return db_.open();
  }
  // db_ is reset before removeDatabase because Qt keeps a named connection registered while any
  // QSqlDatabase object still refers to it.
  ~StoreDb() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  // A failed ASSERT here only returns from exec; the calling test continues, with the failure
  // recorded.
  void exec(const QString& sql) {
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  // Returns the first column of the first row, or an invalid QVariant if there is no row.
  // LowPrecisionDouble makes numeric columns come back as doubles for comparisons such as 480.
  QVariant value(const QString& sql) {
    QSqlQuery q(db_);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.next() ? q.value(0) : QVariant();
  }
  QList<QSqlRecord> rows(const QString& sql) {
    QSqlQuery q(db_);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QList<QSqlRecord> out;
    while (q.next()) out << q.record();
    return out;
  }
  // An invalid value from an empty result counts as 0.
  long long count(const QString& sql) { return value(sql).toLongLong(); }
  // Deleting by upper(ParamID) first removes any differently cased copy of the id, so exactly one
  // row is left for it.
  void setParam(const QString& id, const QString& value) {
    exec("DELETE FROM xxPARAM WHERE upper(ParamID) = upper('" + id + "')");
    exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('" + id + "', '" + value + "')");
  }

 private:
  // A fresh UUID per instance keeps the connection name unique in Qt's process-wide registry, so
  // several StoreDb objects can coexist.
  QString name_ = QUuid::createUuid().toString();
  QSqlDatabase db_;
};

// The bool parameter selects the backend: false runs on SQLite, true on PostgreSQL.
class OrdersWire : public ::testing::TestWithParam<bool> {
 protected:
  bool pg() const { return GetParam(); }

  // For PostgreSQL the shared server is used and each test gets a new database, passed to the
  // store initialisation through --db; the test is skipped if the server cannot run. The service
  // is not started here, so each test can seed data first and then call start().
  void SetUp() override {
    QStringList initArgs;
    if (pg()) {
      pgServer_ = PgServer::shared();
      if (!pgServer_->ok()) GTEST_SKIP() << pgServer_->error().toStdString();
      pgDb_ = pgServer_->createDatabase(QStringLiteral("qzorders"));
      ASSERT_FALSE(pgDb_.isEmpty());
      initArgs << QStringLiteral("--db") << pgServer_->url(pgDb_);
    }
    store_ = std::make_unique<TempStore>(initArgs);
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
    db_ = std::make_unique<StoreDb>();
    if (pg()) ASSERT_TRUE(db_->openPg(pgServer_, pgDb_));
    else ASSERT_TRUE(db_->openSqlite(store_->root(), store_->ini("PARAM", "GCNT")));
    db_->setParam("OPDATE", kBusinessDate);
  }

  // Starts the service after the test's own seeding.
  void start() {
    // The PostgreSQL password reaches a headless service through its environment.
    if (pg()) qputenv("QZ_DB_PASSWORD", pgServer_->password().toUtf8());
    // The service reads the store prepared by SetUp and the test's seeding; it gets 60 seconds to
    // start listening, and then the fixture's client logs in.
    svc_ = std::make_unique<ServiceProcess>(*store_);
    ASSERT_TRUE(svc_->waitListening(60000)) << svc_->output().toStdString();
    ASSERT_TRUE(client_.connect(svc_->port()));
    ASSERT_TRUE(client_.login());
  }

  // The order matters: the service and the direct connection are closed before the store goes, and
  // only then is the database dropped, because PostgreSQL refuses to drop a database that still
  // has connections.
  void TearDown() override {
    svc_.reset();
    db_.reset();
    store_.reset();
    if (pgServer_ && !pgDb_.isEmpty()) pgServer_->dropDatabase(pgDb_);
  }

  // ORDERB: its one reply, the acknowledgement once stored or the code-12 failure.
  QString postOrder(Client& c, const QString& body) {
    // Reads exactly one reply; a following ECHOSV request then shows that no second reply is
    // waiting.
    c.send("DO35ORDERB01" + body);
    return c.readReply(30000);
  }
  // Returns the service's error file from its program directory, or an empty string if it cannot
  // be opened.
  QString errText() { return readFile(store_->programDir() + "/QZRAzizAzu.ERR"); }
  static QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Set only on the PostgreSQL runs; pgDb_ stays empty otherwise, which tells TearDown to drop
  // nothing.
  PgServer* pgServer_ = nullptr;
  QString pgDb_;
  std::unique_ptr<TempStore> store_;
  std::unique_ptr<StoreDb> db_;
  std::unique_ptr<ServiceProcess> svc_;
  Client client_;
};

// The reply a stored ORDERB posting gets in these tests.
const QString kAck = QStringLiteral("DO35SELECT00000000\x03");

TEST_P(OrdersWire, OrderIntakeNumbersExtendsAndRetypes) {
  db_->setParam("CalcWeekDayNS", "N");
  // A POS station already used B1-2 today (billed).
  db_->exec(
      "INSERT INTO ORDERH (OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, CheckNo, BillTime) "
      "VALUES ('B1-2', '2024-05-01', 2, 1, 'B1', 2, 0, 'C1', '12:00')");
  // The billed B1-2 row is seeded before the service starts.
  start();
  // Read after start so that the growth measured later comes only from the postings.
  const long long seqBefore = db_->count("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A5'");

  // First posting: a new order A5-1 with lines 1, 2, 3.
  QString body = header(1, 5, "A5", 4, 480, "") + ";" + line("A5", "牛肉飯", "S1", 120, 2) + ";" +
                 line("A5", "湯*NS", "S3", 60, 1) + ";" + line("A5", "小菜*NS", "P", 60, 1, "外帶");
  // The header remark is "", and the amount 480 is 240 + 60 + 60.
  EXPECT_EQ(postOrder(client_, body), kAck);
  // No further reply for a stored order: the next answer is the next message's.
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");

  // One header row for A5, numbered A5-1 with table sequence 1.
  auto h = db_->rows("SELECT OrderPID, TblSeq, OrderAmt, CustTotal, Remark FROM ORDERH WHERE TblName = 'A5'");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].value(0).toString(), "A5-1");
  EXPECT_EQ(h[0].value(1).toInt(), 1);
  EXPECT_EQ(h[0].value(2).toDouble(), 480);
  EXPECT_EQ(db_->count("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A5'"), seqBefore + 1);
  auto l = db_->rows(
      "SELECT ListNo, ItemType, ServType, OrderTime, OrderUserID, KPort, TblSeq FROM ORDERI "
      "WHERE OrderPID = 'A5-1' ORDER BY ListNo");
  ASSERT_EQ(l.size(), 3);
  // The lines of the first batch are numbered 1, 2, 3 in posting order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l[i].value(0).toInt(), i + 1);
  EXPECT_EQ(l[0].value(1).toString(), "S1");
  EXPECT_EQ(l[1].value(1).toString(), "SX");  // "*NS" and S3
  EXPECT_EQ(l[2].value(1).toString(), "NS");  // "*NS" and P
  EXPECT_EQ(l[2].value(2).toString(), QStringLiteral("外帶"));
  EXPECT_EQ(l[0].value(2).toString(), "");
  EXPECT_EQ(l[0].value(4).toString(), "W01");
  EXPECT_EQ(l[0].value(5).toString(), "PK");
  // The batch time has 8 characters; later batches must differ from it.
  const QString firstTime = l[0].value(3).toString();
  EXPECT_EQ(firstTime.size(), 8);

  // Second posting: same order, new batch time, amount added, remark replaced, TBLINFO untouched.
  body = header(1, 5, "A5", 0, 100, QStringLiteral("加辣")) + ";" + line("A5", "可樂", "A1", 50, 2);
  // This header has 0 guests and a remark, and its line of 2 × 50 adds 100 to the total: 480 + 100
  // = 580.
  EXPECT_EQ(postOrder(client_, body), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  h = db_->rows("SELECT OrderPID, TblSeq, OrderAmt, CustTotal, Remark FROM ORDERH WHERE TblName = 'A5'");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].value(2).toDouble(), 580);
  EXPECT_EQ(h[0].value(3).toInt(), 4);  // guests 0: unchanged
  EXPECT_EQ(h[0].value(4).toString(), QStringLiteral("加辣"));
  // The second batch joins A5-1, so the table's sequence count is not raised again.
  EXPECT_EQ(db_->count("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A5'"), seqBefore + 1);
  l = db_->rows("SELECT ListNo, OrderTime FROM ORDERI WHERE OrderPID = 'A5-1' AND ItemName = '可樂'");
  ASSERT_EQ(l.size(), 1);
  // ListNo starts again at 1 within the new batch.
  EXPECT_EQ(l[0].value(0).toInt(), 1);
  EXPECT_NE(l[0].value(1).toString(), firstTime);
  // A third posting without a remark keeps it.
  EXPECT_EQ(postOrder(client_, header(1, 5, "A5", 0, 10) + ";" + line("A5", "白飯", "A1", 10, 1)), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // The header without a remark field left the stored remark unchanged.
  EXPECT_EQ(db_->value("SELECT Remark FROM ORDERH WHERE OrderPID = 'A5-1'").toString(), QStringLiteral("加辣"));
  EXPECT_EQ(db_->count("SELECT COUNT(DISTINCT OrderTime) FROM ORDERI WHERE OrderPID = 'A5-1'"), 3);

  // The add-on round of each batch, as the slip printers ask for it.
  qz::DataContext ctx;
  ctx.paths = qz::PathMapper(store_->root(), QStringLiteral("localhost"));
  QString gcnt = store_->ini("PARAM", "GCNT");
  if (pg()) gcnt += ";Password=" + pgServer_->password() + ";";
  ASSERT_TRUE(qz::ConnectADO(ctx, gcnt, ctx.storeDb));
  qz::SetDBType(ctx, &ctx.storeDb);
  qz::OrderDb odb(ctx);
  // Sorted by time, so each index is the batch order: the first batch has no add-on number, the
  // later ones "1" and "2", and a time with no batch gives "".
  const auto times = db_->rows("SELECT DISTINCT OrderTime FROM ORDERI WHERE OrderPID = 'A5-1' ORDER BY OrderTime");
  ASSERT_EQ(times.size(), 3);
  EXPECT_EQ(qz::getOrderAddNo(odb, "A5-1", times[0].value(0).toString()), "");
  EXPECT_EQ(qz::getOrderAddNo(odb, "A5-1", times[1].value(0).toString()), "1");
  EXPECT_EQ(qz::getOrderAddNo(odb, "A5-1", times[2].value(0).toString()), "2");
  EXPECT_EQ(qz::getOrderAddNo(odb, "A5-1", "99:99:99"), "");
  ctx.storeDb.close();

  // B1: numbering hands out 1 (free), then 2 (taken by the POS station) and moves on to 3.
  EXPECT_EQ(postOrder(client_, header(2, 1, "B1", 2, 50) + ";" + line("B1", "茶", "A1", 50, 1)), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  db_->exec("UPDATE ORDERH SET BillTime = '13:00', CheckNo = 'C2' WHERE OrderPID = 'B1-1'");
  EXPECT_EQ(postOrder(client_, header(2, 1, "B1", 2, 50) + ";" + line("B1", "茶", "A1", 50, 1)), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // An empty BillTime marks B1-3 as the open order.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH WHERE OrderPID = 'B1-3' AND BillTime = ''"), 1);
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI WHERE OrderPID = 'B1-3'"), 1);
}

TEST_P(OrdersWire, FailedPostingRollsBackWhole) {
  // Turns on kitchen printing by area, which the KPort check further down depends on.
  db_->setParam("KPbyArea", "Y");
  start();
  // Counts taken before the failing postings; each must be the same after them.
  const long long orders = db_->count("SELECT COUNT(*) FROM ORDERH");
  const long long lines = db_->count("SELECT COUNT(*) FROM ORDERI");
  const long long seq = db_->count("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A3'");
  // The second line has only 14 fields.
  const QString body = header(1, 3, "A3", 2, 100) + ";" + line("A3", "飯", "A1", 50, 1) + ";" +
                       line("A3", "麵", "A1", 50, 1, QString(), "PK", 14);
  // Only the failure: nothing was stored, so nothing says it was.
  EXPECT_EQ(postOrder(client_, body), "DO35ORDERB12000000" + kEtx);
  // The code-12 reply was the only one: the next reply belongs to the echo.
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH"), orders);
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI"), lines);
  EXPECT_EQ(db_->count("SELECT SeqCount FROM TBLINFO WHERE TblName = 'A3'"), seq);
  // The failure is written to the error file under the intake handler's name.
  EXPECT_TRUE(errText().contains("fmDIRIre_MsgOrdreB"));
  // A header of six fields fails the same way; a sound posting still works after.
  EXPECT_EQ(postOrder(client_, "1\t3\tA3\t2\t100\tW01"), "DO35ORDERB12000000" + kEtx);
  // After the six-field header, again only the code-12 reply is waiting.
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // A statement the database refuses in the middle of the transaction: 12
  // alone, and neither the order nor its print round is left.
  if (pg()) {
    // Unquoted names fold to lower case in PostgreSQL, hence itemname and orderi. The trigger
    // refuses only the second line, so the first line is already inserted when the posting fails
    // and has to be rolled back.
    db_->exec(
        "CREATE FUNCTION refuse_lines() RETURNS trigger AS $$ BEGIN IF NEW.itemname = '壞' THEN "
        "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    db_->exec("CREATE TRIGGER refuse_lines BEFORE INSERT ON orderi FOR EACH ROW EXECUTE FUNCTION refuse_lines()");
  } else {
    // The same refusal on SQLite: RAISE(ABORT) fails the INSERT statement that is running.
    db_->exec(
        "CREATE TRIGGER refuse_lines BEFORE INSERT ON ORDERI WHEN NEW.ItemName = '壞' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_EQ(postOrder(client_, header(1, 3, "A3", 2, 100) + ";" + line("A3", "飯", "A1", 50, 1) + ";" +
                                   line("A3", "壞", "A1", 50, 1)),
            "DO35ORDERB12000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // The line count is unchanged, so the line inserted before the refused one was undone as well.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI"), lines);
  // No print round was left behind in PRINTOUTBOX.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM PRINTOUTBOX"), 0);
  EXPECT_EQ(postOrder(client_, header(1, 3, "A3", 2, 50) + ";" + line("A3", "飯", "A1", 50, 1)), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // A3-1 is the first number given out, so none of the failed postings used up a table sequence.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH WHERE OrderPID = 'A3-1'"), 1);
  // Kitchen print by area: "P" & area & the line's kitchen type, not the posted port.
  EXPECT_EQ(db_->value("SELECT KPort FROM ORDERI WHERE OrderPID = 'A3-1'").toString(), "P1K");

  // OPDATE that is not a date: the posting takes the computer's date.
  db_->setParam("OPDATE", "2024/02/30");
  // Today is read before posting. The stored date may also be the next day if midnight passes in
  // between, which the check allows.
  const QDate today = QDate::currentDate();
  EXPECT_EQ(postOrder(client_, header(1, 4, "A4", 2, 50) + ";" + line("A4", "飯", "A1", 50, 1)), kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  const QDate stored = db_->value("SELECT OrderDate FROM ORDERH WHERE TblName = 'A4'").toDate();
  EXPECT_TRUE(stored == today || stored == today.addDays(1)) << stored.toString().toStdString();
}

TEST_P(OrdersWire, ThirtyTwoTerminalsAtOnce) {
  start();
  // The fixture's client and 31 more make 32 connections.
  constexpr int kN = 32;  // MaxClients: the fixture's client is one of them
  std::vector<std::unique_ptr<Client>> own;
  std::vector<Client*> clients{&client_};
  for (int i = 1; i < kN; ++i) {
    own.push_back(std::make_unique<Client>());
    ASSERT_TRUE(own.back()->connect(svc_->port()));
    ASSERT_TRUE(own.back()->login());
    clients.push_back(own.back().get());
  }
  // Different tables: one order each, no id twice.
  for (int i = 0; i < kN; ++i) {
    // Zero-padded table names: i = 0 gives "T01" and i = 31 gives "T32".
    const QString tbl = QStringLiteral("T%1").arg(i + 1, 2, 10, QChar('0'));
    // All 32 postings are sent before any reply is read, so the service has them all in flight at
    // once.
    clients[i]->send("DO35ORDERB01" + header(5, i + 1, tbl, 2, 90) + ";" + line(tbl, "飯", "A1", 30, 1) + ";" +
                     line(tbl, "麵", "A1", 30, 1) + ";" + line(tbl, "湯", "A1", 30, 1));
  }
  // Each terminal first gets its own acknowledgement, then its echo.
  for (int i = 0; i < kN; ++i) EXPECT_EQ(clients[i]->readReply(60000), kAck);
  for (int i = 0; i < kN; ++i) EXPECT_EQ(clients[i]->request("DO35ECHOSV00", 60000).mid(4, 8), "ECHOSV00");
  // 32 headers with 32 distinct ids, and 3 lines each: 96 lines.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH WHERE TblName LIKE 'T%'"), kN);
  EXPECT_EQ(db_->count("SELECT COUNT(DISTINCT OrderPID) FROM ORDERH WHERE TblName LIKE 'T%'"), kN);
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI WHERE TblName LIKE 'T%'"), 3 * kN);

  // The same table: one open order holding every line, each batch with its own time.
  for (int i = 0; i < kN; ++i)
    clients[i]->send("DO35ORDERB01" + header(1, 2, "A2", 1, 30) + ";" +
                     line("A2", QStringLiteral("飯%1").arg(i), "A1", 10, 1) + ";" + line("A2", "麵", "A1", 10, 1) +
                     ";" + line("A2", "湯", "A1", 10, 1));
  // All 32 postings to A2 are again sent before anything is read.
  for (int i = 0; i < kN; ++i) EXPECT_EQ(clients[i]->readReply(60000), kAck);
  for (int i = 0; i < kN; ++i) EXPECT_EQ(clients[i]->request("DO35ECHOSV00", 60000).mid(4, 8), "ECHOSV00");
  // A single open order for A2 whose total is 30 × 32 = 960.
  auto h = db_->rows("SELECT OrderPID, OrderAmt FROM ORDERH WHERE TblName = 'A2'");
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].value(1).toDouble(), 30.0 * kN);
  const QString pid = h[0].value(0).toString();
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI WHERE OrderPID = '" + pid + "'"), 3 * kN);
  // (Batch times are moved forward within the day only; near midnight they may meet.)
  if (QTime::currentTime() < QTime(23, 58)) {
    // Each of the 32 batches got its own time.
    EXPECT_EQ(db_->count("SELECT COUNT(DISTINCT OrderTime) FROM ORDERI WHERE OrderPID = '" + pid + "'"), kN);
  }
}

// A terminal that reads a long SELECT answer slowly holds no snapshot on the
// service's store connection: while it reads and another program commits to
// the store, postings are stored.
TEST_P(OrdersWire, SlowSelectReaderDoesNotBlockPostings) {
  // 100,000 rows with a 200-character text make an answer big enough to still be in transit while
  // the reader reads nothing.
  const int kRows = 100000;
  db_->exec("CREATE TABLE BIG (N INTEGER, T VARCHAR(250))");
  // Both branches fill BIG with N = 1..kRows and a text of repeated 'x'.
  if (pg())
    db_->exec(QStringLiteral("INSERT INTO BIG SELECT g, repeat('x', 200) FROM generate_series(1, %1) g").arg(kRows));
  else
    db_->exec(QStringLiteral("INSERT INTO BIG WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                             "WHERE x < %1) SELECT x, printf('%.200c', 'x') FROM c")
                  .arg(kRows));
  // Commits to this table stand for another program writing to the store while the SELECT answer
  // is pending.
  db_->exec("CREATE TABLE OTHERPROG (N INTEGER)");
  start();
  Client reader;
  ASSERT_TRUE(reader.connect(svc_->port()));
  ASSERT_TRUE(reader.login());
  // Sent without reading, so the service's answer stays unread.
  reader.send(QStringLiteral("DO35SELECT00SELECT N, T FROM BIG ORDER BY N"));
  QThread::msleep(300);  // the answer is under way; nothing is read yet

  // Each round: a foreign commit, then a posting that must be acknowledged and stored while the
  // reader is still idle.
  for (int i = 0; i < 4; ++i) {
    db_->exec(QStringLiteral("INSERT INTO OTHERPROG VALUES (%1)").arg(i));  // another program commits
    const QString tbl = QStringLiteral("S%1").arg(i);
    EXPECT_EQ(postOrder(client_, header(5, 40 + i, tbl, 2, 60) + ";" + line(tbl, "飯", "A1", 30, 1) + ";" +
                                     line(tbl, "麵", "A1", 30, 1)),
              kAck);
    EXPECT_EQ(client_.request("DO35ECHOSV00", 30000).mid(4, 8), "ECHOSV00") << i;
  }
  // Four headers and 2 × 4 = 8 lines were stored.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH WHERE TblName LIKE 'S%'"), 4);
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI WHERE TblName LIKE 'S%'"), 8);

  // All 100,000 rows arrived: the answer ends with the record count and the terminator.
  const QByteArray all = reader.readReplyRaw(120000);
  ASSERT_TRUE(all.endsWith('\x03'));
  EXPECT_TRUE(all.endsWith(QStringLiteral(";RECORD_%1\x03").arg(kRows).toLatin1()));
}

TEST_P(OrdersWire, AdvanceOrders) {
  // Removes leftovers from earlier runs before seeding the menu item whose KPType PK and ItemCode
  // BR01 must reach PO_I.
  db_->exec("DELETE FROM Cust WHERE CustNo = '0912345678'");
  db_->exec("DELETE FROM menuitem WHERE ItemName = 'Beef rice'");
  db_->exec(
      "INSERT INTO menuitem (TypeNo, ItemName, Price1, KPType, ItemType, ItemCode) "
      "VALUES (3, 'Beef rice', 120, 'PK', 'A1', 'BR01')");
  start();
  // Wrong count.
  client_.send("DO35ORDERP01P09|2024/05/01 18:30|3|P01|0;Beef rice|2|||120;2");
  // The trailing count 2 does not match the one item line, so the order is refused with a message
  // and nothing reaches PO_H.
  EXPECT_EQ(client_.readReply(30000), QStringLiteral("DO35ORDERP12000000主機接收到的筆數不對") + kEtx);
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM PO_H"), 0);

  // Fields are '|'-separated: customer phone, ship date and time, 3, POS P01, amount paid 200. The
  // item is 2 × 120, and the trailing count 1 matches the single line.
  client_.send("DO35ORDERP010912345678|2024/05/01 18:30|3|P01|200;Beef rice|2|||120;1");
  EXPECT_EQ(client_.readReply(30000), "DO35ORDERP00000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // The phone number fills TEL1, ShipTEL1 and TEL2. The amount is 2 × 120 = 240 and the paid
  // amount is 200.
  auto h = db_->rows(
      "SELECT OrderNo, TEL1, ShipTEL1, TEL2, ShipDate, ShipTime, Amt, PayedAmt, POSID, UserID, VIPNo, RNo "
      "FROM PO_H");
  ASSERT_EQ(h.size(), 1);
  const QSqlRecord& r = h[0];
  EXPECT_FALSE(r.value("OrderNo").toString().isEmpty());
  EXPECT_EQ(r.value("TEL1").toString(), "0912345678");
  EXPECT_EQ(r.value("ShipTEL1").toString(), "0912345678");
  EXPECT_EQ(r.value("TEL2").toString(), "0912345678");
  // Checked as a prefix because the two backends return a date column as different strings.
  EXPECT_TRUE(r.value("ShipDate").toString().startsWith("2024-05-01")) << r.value("ShipDate").toString().toStdString();
  EXPECT_EQ(r.value("ShipTime").toString(), "18:30");
  EXPECT_EQ(r.value("Amt").toDouble(), 240);
  EXPECT_EQ(r.value("PayedAmt").toDouble(), 200);
  EXPECT_EQ(r.value("POSID").toString(), "P01");
  auto i = db_->rows("SELECT ListNo, Amt, Qty, Price, KPType, ItemCode, OrderNo FROM PO_I");
  ASSERT_EQ(i.size(), 1);
  EXPECT_EQ(i[0].value("Amt").toDouble(), 240);
  EXPECT_EQ(i[0].value("KPType").toString(), "PK");
  EXPECT_EQ(i[0].value("ItemCode").toString(), "BR01");
  // The line is tied to its header through OrderNo.
  EXPECT_EQ(i[0].value("OrderNo").toString(), r.value("OrderNo").toString());

  // UPDPOD: a second upload replaces the first; an empty record is skipped.
  client_.send("DO35UPDPOD01FP\t2024/05/02\t1200;3\t飯類\tBeef rice\t2;3\t飯類\t不明品\t1");
  // The first upload has two records; the reply carries the count 2.
  EXPECT_EQ(client_.readReply(30000), QStringLiteral("DO35UPDPOD00000002訂單上傳完成") + kEtx);
  client_.send("DO35UPDPOD01FP\t2024/05/02\t1200;;3\t飯類\tBeef rice\t3");
  // The second upload has an empty record between the fields; only one record counts, and it
  // replaces the first upload.
  EXPECT_EQ(client_.readReply(30000), QStringLiteral("DO35UPDPOD00000001訂單上傳完成") + kEtx);
  // The expected order number is built from 240502, S, FP and 1200; one header exists after both
  // uploads.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM PO_H WHERE OrderNo = '240502SFP1200'"), 1);
  // The price is not uploaded, so it comes from the menu: 3 × 120 = 360. POSID holds the
  // terminal's address.
  auto u = db_->rows("SELECT ListNo, Qty, Price, Amt, POSID FROM PO_I WHERE OrderNo = '240502SFP1200'");
  ASSERT_EQ(u.size(), 1);
  EXPECT_EQ(u[0].value("ListNo").toInt(), 1);
  EXPECT_EQ(u[0].value("Amt").toDouble(), 360);
  EXPECT_EQ(u[0].value("POSID").toString(), "127.0.0.1");

  // A line that cannot be stored leaves no half-written order behind.
  const long long heads = db_->count("SELECT COUNT(*) FROM PO_H");
  // Without PO_I the line insert fails; the header written before it must not remain.
  db_->exec("DROP TABLE PO_I");
  client_.send("DO35ORDERP010912345678|2024/05/01 18:30|3|P01|200;Beef rice|2|||120;1");
  EXPECT_EQ(client_.readReply(30000), QStringLiteral("DO35ORDERP12000000無法新增訂單明細") + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM PO_H"), heads);
  // Numbering that fails refuses the order instead of storing it without a number.
  db_->exec("DROP TABLE xxNO");
  // Without the numbering table no order number can be assigned, so the advance order is refused.
  client_.send("DO35ORDERP010912345678|2024/05/01 18:30|3|P01|200;Beef rice|2|||120;1");
  EXPECT_EQ(client_.readReply(30000), QStringLiteral("DO35ORDERP12000000自動編號程序錯誤") + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM PO_H"), heads);
  // The same for a table's first order.
  EXPECT_EQ(postOrder(client_, header(1, 1, "A1", 2, 50) + ";" + line("A1", "茶", "A1", 50, 1)),
            "DO35ORDERB12000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // The table's first order is refused as well and leaves no ORDERH row.
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERH WHERE TblName = 'A1'"), 0);
}

TEST_P(OrdersWire, QueryAndReturns) {
  start();
  // Unknown table: piece 1, terminator, record count 0.
  client_.send("DO35QRYODR01ZZ9");
  // Even an unknown table gets two pieces: the header (type spelled QryOdr), then the record
  // count.
  EXPECT_EQ(client_.readReply(30000), "DO35QryOdr00000000" + kEtx);
  EXPECT_EQ(client_.readReply(30000), ";RECORD_0" + kEtx);

  EXPECT_EQ(postOrder(client_, header(1, 4, "A4", 2, 440) + ";" + line("A4", "牛肉飯", "S1", 120, 3) + ";" +
                                   line("A4", "小菜", "A1", 80, 1)),
            kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");                   // the posting is stored
  db_->exec("UPDATE ORDERI SET Amt = 0 WHERE ItemName = '小菜' AND TblName = 'A4'");  // a free item
  // The total is lowered by the 80 of the item made free: 440 − 80 = 360.
  db_->exec("UPDATE ORDERH SET OrderAmt = 360 WHERE TblName = 'A4'");
  client_.send("DO35QRYODR01A4");
  const QString answer = client_.readReply(30000);
  EXPECT_EQ(client_.readReply(30000), ";RECORD_2" + kEtx);
  // chopped(1) drops the terminator. rows[0] is the header, and each record has 16 tab fields,
  // with the RNo at index 0 and the OrderPID at index 15.
  QStringList rows = answer.chopped(1).split(';');
  ASSERT_EQ(rows.size(), 3) << answer.toStdString();
  EXPECT_EQ(rows[0], "DO35QryOdr00000000");
  QStringList f = rows[1].split('\t');
  ASSERT_EQ(f.size(), 16);
  EXPECT_EQ(f[1], "A4");
  EXPECT_EQ(f[3], QStringLiteral("牛肉飯"));
  EXPECT_EQ(f[5], "120");
  EXPECT_EQ(f[6], "3");
  EXPECT_EQ(f[7], "360");
  EXPECT_EQ(f[15], "A4-1");
  const QString rno = f[0];
  const QString freeRno = rows[2].split('\t')[0];

  // Return 1 of 3, then the remaining 2.
  client_.send("DO35RTNODR01" + rno + "\t1\tP02\t");
  EXPECT_EQ(client_.readReply(30000), "DO35RTNODR00000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // In these expectations DelMark on the source line holds the running returned quantity: "1" now,
  // "3" after the rest. UpdDate is set only once the line is fully returned.
  auto src = db_->rows("SELECT DelMark, UpdDate FROM ORDERI WHERE RNo = " + rno);
  ASSERT_EQ(src.size(), 1);
  EXPECT_EQ(src[0].value(0).toString(), "1");
  EXPECT_TRUE(src[0].value(1).isNull());
  // The total drops by the 120 returned: 360 − 120 = 240.
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A4'").toDouble(), 240);
  // The fourth field is a remark, and a fifth field overrides the user stored on the return line:
  // U7 instead of P02.
  client_.send("DO35RTNODR01" + rno + "\t2\tP02\t太鹹\tU7");
  EXPECT_EQ(client_.readReply(30000), "DO35RTNODR00000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  src = db_->rows("SELECT DelMark, UpdDate FROM ORDERI WHERE RNo = " + rno);
  EXPECT_EQ(src[0].value(0).toString(), "3");
  EXPECT_FALSE(src[0].value(1).isNull());
  // Return lines carry DelMark D with negative quantity and amount: −1/−120, then −2/−240, which
  // brings the total to 240 − 240 = 0.
  auto ret = db_->rows(
      "SELECT Qty, Amt, DelMark, Remark, OrderUserID, POSID, ListNo, OrderTime FROM ORDERI "
      "WHERE TblName = 'A4' AND DelMark = 'D' ORDER BY RNo");
  ASSERT_EQ(ret.size(), 2);
  EXPECT_EQ(ret[0].value("Qty").toDouble(), -1);
  EXPECT_EQ(ret[0].value("Amt").toDouble(), -120);
  EXPECT_EQ(ret[0].value("OrderUserID").toString(), "P02");
  EXPECT_EQ(ret[1].value("Qty").toDouble(), -2);
  EXPECT_EQ(ret[1].value("Amt").toDouble(), -240);
  EXPECT_EQ(ret[1].value("Remark").toString(), QStringLiteral("太鹹"));
  EXPECT_EQ(ret[1].value("OrderUserID").toString(), "U7");
  // The second return is its own batch, so its ListNo starts at 1 again and its time differs.
  EXPECT_EQ(ret[1].value("ListNo").toInt(), 1);
  EXPECT_NE(ret[0].value("OrderTime").toString(), ret[1].value("OrderTime").toString());
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A4'").toDouble(), 0);

  // A free item returns with amount 0 and leaves the total alone.
  client_.send("DO35RTNODR01" + freeRno + "\t1\tP02\t");
  EXPECT_EQ(client_.readReply(30000), "DO35RTNODR00000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  // The free item's return has quantity −1 and amount 0.
  auto fr = db_->rows("SELECT Qty, Amt FROM ORDERI WHERE TblName = 'A4' AND DelMark = 'D' AND ItemName = '小菜'");
  ASSERT_EQ(fr.size(), 1);
  EXPECT_EQ(fr[0].value(0).toDouble(), -1);
  EXPECT_EQ(fr[0].value(1).toDouble(), 0);
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A4'").toDouble(), 0);

  // Unknown line: 32 alone; nothing changes.
  const long long lines = db_->count("SELECT COUNT(*) FROM ORDERI");
  // An RNo that matches no line gets code 32 alone, and nothing is inserted.
  client_.send("DO35RTNODR01999999\t1\tP02\t");
  EXPECT_EQ(client_.readReply(30000), "DO35RTNODR32000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->count("SELECT COUNT(*) FROM ORDERI"), lines);

  client_.send("DO35QRYODR01A4");
  client_.readReply(30000);
  // Five records: the two original lines and three return lines.
  EXPECT_EQ(client_.readReply(30000), ";RECORD_5" + kEtx);

  // A return line the database refuses leaves the source line as it was.
  if (pg()) {
    // From here on the backend refuses any inserted line marked D, so every return insert fails.
    db_->exec(
        "CREATE FUNCTION refuse_returns() RETURNS trigger AS $$ BEGIN IF NEW.delmark = 'D' THEN "
        "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    db_->exec("CREATE TRIGGER refuse_returns BEFORE INSERT ON orderi FOR EACH ROW EXECUTE FUNCTION refuse_returns()");
  } else {
    db_->exec(
        "CREATE TRIGGER refuse_returns BEFORE INSERT ON ORDERI WHEN NEW.DelMark = 'D' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // other is the free item's RNo. Its DelMark was already "1" from its return, and it must stay
  // "1" after the refused one.
  const QString other = rows[2].split('\t')[0];
  client_.send("DO35RTNODR01" + other + "\t1\tP02\t");
  EXPECT_EQ(client_.readReply(30000), "DO35RTNODR32000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->value("SELECT DelMark FROM ORDERI WHERE RNo = " + other).toString(), "1");
}

TEST_P(OrdersWire, StoreSummary) {
  // Only A1 has seats, 120 of them. The open A1-9 order has 30 guests, so the occupancy shown is
  // 30/120 = 25%.
  db_->exec("UPDATE TBLINFO SET TblSeat = 0");
  db_->exec("UPDATE TBLINFO SET TblSeat = 120 WHERE TblName = 'A1'");
  db_->exec("DELETE FROM xxCODE WHERE CodeType = 'PayType'");
  // The only PayType code is 1, with its label.
  db_->exec("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('PayType', '1', '信用卡')");
  // Two bills of the business date (one still open for the day), one of an earlier day.
  db_->exec(
      "INSERT INTO OCHECK (OPDate, CheckNo, BillTime, Tax, CheckAmt, CashAmt, PayAmt1, ShiftID, ShiftName, "
      "CustTotal) VALUES (NULL, 'C0001', '12:00', 0, 1000, 800, 200, '1', '早班', 3)");
  // The bill with a NULL OPDate counts toward the business date: 1,000 + 2,500 gives the 3,500
  // shown below.
  db_->exec(
      "INSERT INTO OCHECK (OPDate, CheckNo, BillTime, Tax, CheckAmt, CashAmt, PayAmt1, ShiftID, ShiftName, "
      "CustTotal) VALUES ('2024-05-01', 'C0002', '13:00', 0, 2500, 2500, 0, '2', '', 2)");
  // A bill of an earlier day that the business-date summary must leave out.
  db_->exec(
      "INSERT INTO OCHECK (OPDate, CheckNo, BillTime, Tax, CheckAmt, CashAmt, PayAmt1, ShiftID, ShiftName, "
      "CustTotal) VALUES ('2024-04-30', 'C0003', '13:00', 0, 7000, 7000, 0, '1', '早班', 9)");
  // An open, unbilled order of 650; it feeds the unbilled amount line and the occupancy.
  db_->exec(
      "INSERT INTO ORDERH (OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, CheckNo, BillTime, "
      "CustTotal) VALUES ('A1-9', '2024-05-01', 1, 1, 'A1', 9, 650, '', '', 30)");
  start();
  client_.send("DO35QSTORE01" + kBusinessDate);
  const QString today = client_.readReply(30000);
  // The named shift shows C0001's 1,000, and the next line shows C0002's 2,500, whose shift name
  // is empty.
  EXPECT_TRUE(today.startsWith(QStringLiteral("DO35QSTORE00000000目前收銀總金額:3,500\r\n"))) << today.toStdString();
  EXPECT_TRUE(today.contains(QStringLiteral("    支出總金額:0\r\n")));
  EXPECT_TRUE(today.contains(QStringLiteral("          早班:     1,000\r\n")));
  EXPECT_TRUE(today.contains(QStringLiteral("      當班收銀:     2,500\r\n")));
  EXPECT_TRUE(today.contains(QStringLiteral("    未買單金額:       650\r\n")));
  EXPECT_TRUE(today.contains(QStringLiteral(" 入座率(120位):  25%\r\n"))) << today.toStdString();
  EXPECT_FALSE(today.contains(QStringLiteral("預收代收金額")));

  // For the earlier day only C0003's 7,000 counts; the NULL-dated bill is not included there.
  client_.send("DO35QSTORE012024/04/30");
  const QString earlier = client_.readReply(30000);
  EXPECT_TRUE(earlier.startsWith(QStringLiteral("DO35QSTORE00000000目前收銀總金額:7,000\r\n")))
      << earlier.toStdString();
}

// Amounts reach the database and the store figures exactly: a total of
// 100,000 is no exponent form, and an amount with decimals keeps them.
TEST_P(OrdersWire, LargeAndDecimalAmountsStayExact) {
  start();
  // A5 totals 100,000 + 500 = 100,500.
  EXPECT_EQ(postOrder(client_, header(1, 5, "A5", 2, 100500) + ";" + line("A5", "宴席", "S1", 100000, 1) + ";" +
                                   line("A5", "湯", "A1", 500, 1)),
            kAck);
  // A6 totals 100,000 + 2 × 250.5 = 100,501.
  EXPECT_EQ(postOrder(client_, header(1, 6, "A6", 2, 100501) + ";" + line("A6", "宴席", "S1", 100000, 1) + ";" +
                                   line("A6", "酒", "A1", 250.5, 2)),
            kAck);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A5'").toDouble(), 100500);
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A6'").toDouble(), 100501);

  const QString soup = db_->value("SELECT RNo FROM ORDERI WHERE TblName = 'A5' AND ItemName = '湯'").toString();
  const QString wine = db_->value("SELECT RNo FROM ORDERI WHERE TblName = 'A6' AND ItemName = '酒'").toString();
  // One unit of each is returned: A5 drops by 500 to 100,000, and A6 by 250.5 to 100,250.5.
  for (const QString& rno : {soup, wine}) {
    client_.send("DO35RTNODR01" + rno + "\t1\tP02\t");
    EXPECT_EQ(client_.readReply(30000), "DO35RTNODR00000000" + kEtx);
  }
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A5'").toDouble(), 100000);
  EXPECT_EQ(db_->value("SELECT OrderAmt FROM ORDERH WHERE TblName = 'A6'").toDouble(), 100250.5);

  // The open amount of both tables: 200,250.5 shown as a whole amount.
  client_.send("DO35QSTORE01" + kBusinessDate);
  // The two open totals add up to 200,250.5, shown rounded as 200,251.
  const QString store = client_.readReply(30000);
  EXPECT_TRUE(store.contains(QStringLiteral("    未買單金額:   200,251\r\n"))) << store.toStdString();

  // The order query answers the totals as plain numbers.
  client_.send("DO35QRYODR01A6");
  const QString answer = client_.readReply(30000);
  // A6 has three records: the banquet line, the wine line and the wine return.
  EXPECT_EQ(client_.readReply(30000), ";RECORD_3" + kEtx);
  EXPECT_TRUE(answer.contains(QStringLiteral("\t宴席\tS1\t100000\t1\t100000\t"))) << answer.toStdString();
  // The return record shows quantity −1 and amount −250.5, with the decimal kept.
  EXPECT_TRUE(answer.contains(QStringLiteral("\t酒\tA1\t250.5\t-1\t-250.5\t"))) << answer.toStdString();
}

// A user-defined character (private-use area) arrives as its CP950 code, is
// stored as that character and goes back out as the same two bytes.
TEST_P(OrdersWire, UserDefinedCharacterRoundTrip) {
  // Removes customers left over from earlier runs of this test.
  db_->exec("DELETE FROM Cust WHERE CustNo LIKE 'EU%'");
  start();
  // These raw bytes are sent with sendRaw, so they reach the service exactly as written.
  const QByteArray custNo = QByteArray("EU\xfa\x40\xc0\x5c\x8e\xa1", 8);
  client_.sendRaw(QByteArray("DO35ORDERP01") + custNo + "|2024/05/01 18:30|3|P01|0;Beef rice|1|||120;1\x03");
  EXPECT_EQ(client_.readReply(30000), "DO35ORDERP00000000" + kEtx);
  EXPECT_EQ(client_.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  EXPECT_EQ(db_->value("SELECT VIPNo FROM PO_H").toString(), QStringLiteral("EU\uE000餐\uE350"));
  client_.sendRaw("DO35SELECT01Select VIPNo From PO_H\x03");
  // The SELECT answer must send back the identical bytes of custNo.
  EXPECT_EQ(client_.readReplyRaw(30000), QByteArray("DO35SELECT00000000VIPNo;DBType_C;") + custNo + ";RECORD_1\x03");
}

// Names each run after its backend: false is SQLite, true is PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, OrdersWire, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "PostgreSQL" : "SQLite"; });

// The PostgreSQL server stops and starts again while 8 terminals post. A
// posting is either stored exactly once (both of its lines) or refused with
// code 12 and not stored at all; once the server is back, postings succeed
// again without restarting the service, and so do streamed answers.
TEST(OrdersReconnect, PostgresRestartWhileEightTerminalsPost) {
  // A private server is used because this test stops and restarts it.
  std::unique_ptr<PgServer> pg = PgServer::startPrivate();
  ASSERT_TRUE(pg->ok()) << pg->error().toStdString();
  const QString dbName = pg->createDatabase(QStringLiteral("qzrc"));
  ASSERT_FALSE(dbName.isEmpty()) << pg->error().toStdString();
  TempStore store({QStringLiteral("--db"), pg->url(dbName)});
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  {
    StoreDb db;
    ASSERT_TRUE(db.openPg(pg.get(), dbName));
    db.setParam("OPDATE", kBusinessDate);
  }
  qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  constexpr int kTerminals = 8;
  std::vector<std::unique_ptr<Client>> t;
  for (int i = 0; i < kTerminals; ++i) {
    t.push_back(std::make_unique<Client>());
    ASSERT_TRUE(t.back()->connect(svc.port()));
    ASSERT_TRUE(t.back()->login());
  }
  // One posting of one round, identified by its two unique item names; stored is decided from the
  // replies.
  struct Posting {
    QString a, b;  // the item names of its two lines
    bool stored = false;
    bool afterRestart = false;
  };
  std::vector<Posting> postings;
  // One round: every terminal sends a posting, then each answer is read up to
  // an ECHOSV, whose answer follows the posting's own (and its code 12, if any).
  auto round = [&](int r, const std::function<void()>& meanwhile, bool afterRestart) {
    const size_t first = postings.size();
    for (int i = 0; i < kTerminals; ++i) {
      // Item names are unique per round and terminal, for example r2t5a, so counting ORDERI rows
      // by name finds exactly one posting.
      const QString tbl = QStringLiteral("R%1").arg(i);
      Posting p{QStringLiteral("r%1t%2a").arg(r).arg(i), QStringLiteral("r%1t%2b").arg(r).arg(i)};
      p.afterRestart = afterRestart;
      t[i]->send("DO35ORDERB01" + header(5, 60 + i, tbl, 1, 20) + ";" + line(tbl, p.a, "A1", 10, 1) + ";" +
                 line(tbl, p.b, "A1", 10, 1));
      t[i]->send(QStringLiteral("DO35ECHOSV00"));
      postings.push_back(p);
    }
    if (meanwhile) meanwhile();
    for (int i = 0; i < kTerminals; ++i) {
      const QStringList replies = t[i]->readUntilType(QStringLiteral("ECHOSV"), 60000);
      ASSERT_FALSE(replies.isEmpty()) << "round " << r << " terminal " << i;
      ASSERT_TRUE(replies.last().startsWith(QStringLiteral("DO35ECHOSV00"))) << replies.join('|').toStdString();
      postings[first + i].stored = !replies.join('|').contains(QStringLiteral("ORDERB12"));
    }
  };
  // Two rounds with the server up.
  round(0, nullptr, false);
  round(1, nullptr, false);
  // The server stops while a round is in flight, and stays down for another.
  round(
      2, [&] { ASSERT_TRUE(pg->stop()); }, false);
  // This round runs entirely while the server is down.
  round(3, nullptr, false);
  ASSERT_TRUE(pg->startAgain());
  QThread::msleep(5000);  // the longest pause between reconnect attempts
  // Rounds 4 to 6 come after the restart, and each of their postings must be stored.
  for (int r = 4; r < 7; ++r) round(r, nullptr, true);

  StoreDb db;
  ASSERT_TRUE(db.openPg(pg.get(), dbName));
  int stored = 0, refused = 0;
  for (const Posting& p : postings) {
    const long long na = db.count("SELECT COUNT(*) FROM ORDERI WHERE ItemName = '" + p.a + "'");
    const long long nb = db.count("SELECT COUNT(*) FROM ORDERI WHERE ItemName = '" + p.b + "'");
    // A stored posting has exactly one row per item name, a refused one none, and both lines
    // always agree.
    EXPECT_EQ(na, p.stored ? 1 : 0) << p.a.toStdString();
    EXPECT_EQ(nb, na) << p.b.toStdString();  // never half
    if (p.afterRestart) { EXPECT_TRUE(p.stored) << p.a.toStdString(); }
    (p.stored ? stored : refused)++;
  }
  EXPECT_GT(refused, 0);  // the outage was seen
  // At least the 5 rounds with the server up (0, 1, 4, 5 and 6) are stored: 5 × 8 = 40.
  EXPECT_GE(stored, 5 * kTerminals);
  // Streamed answers and the store's other reads work again too.
  const QString sel =
      t[0]->request(QStringLiteral("DO35SELECT00SELECT COUNT(*) AS N FROM ORDERI WHERE ItemName LIKE 'r6%'"), 30000);
  // Round 6 stored 8 terminals × 2 lines = 16 lines whose names start with r6.
  EXPECT_EQ(sel, QStringLiteral("DO35SELECT00000000N;%1;RECORD_1\x03").arg(kTerminals * 2)) << sel.toStdString();
  const QString log = store.activityLog();
  // Each of the two connection messages appears exactly once in the activity log.
  EXPECT_EQ(log.count(QStringLiteral("資料庫連線中斷, 自動重新連線")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("資料庫連線恢復")), 1) << log.toStdString();
  qunsetenv("QZ_DB_PASSWORD");
}

}  // namespace
