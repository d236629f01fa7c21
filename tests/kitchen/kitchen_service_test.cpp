// Kitchen printing in the real service: a new store prints an ORDERB on its
// demo file: printers, and printer-sim printers on loopback receive the
// kitchen (PK), bar (PB) and kitchen-list slips of a terminal's posting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "platform/pathmapper.h"
#include "platform/print/escposdecode.h"
#include "printtest.h"
#include "support/testsupport.h"
#include "util/cp950.h"
#include "util/ini.h"

using namespace qztest;

namespace {

// Builds the tab-separated fields of one posted item. The amount field is price x qty, so 60 x 2
// gives "120". kport picks the port that prints the item and kpType its department, as the counts
// in both tests show.
QString orderLine(const QString& tbl, const QString& name, const QString& kport, const QString& kpType, int qty,
                  int price) {
  return QStringList{tbl,
                     "1",
                     name,
                     "P",
                     QString::number(price),
                     QString::number(qty),
                     QString::number(price * qty),
                     "1",
                     "",
                     kport,
                     "P01",
                     "",
                     "",
                     "C1",
                     kpType}
      .join('\t');
}

// Builds a header for the table, then three item lines joined by ';'. Two items use port PK and
// one uses PB, so a posting gives two kitchen item slips and one bar item slip. The header total
// of 520 is 180 + 220 + 2 x 60.
QString orderB(const QString& tbl) {
  return QStringLiteral("DO35ORDERB011\t1\t%1\t3\t520\tW01\tP01;").arg(tbl) +
         QStringList{orderLine(tbl, "宮保雞丁", "PK", "K1", 1, 180), orderLine(tbl, "三杯雞", "PK", "K1", 1, 220),
                     orderLine(tbl, "珍珠奶茶", "PB", "B1", 2, 60)}
             .join(';');
}

// The store's SQLite database, opened beside the running service.
class StoreFile {
 public:
  // Opens a separate connection to the database file the service is writing. The busy timeout lets
  // a read wait up to 30000 ms for a lock instead of failing.
  explicit StoreFile(const TempStore& store) {
    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    db_.setDatabaseName(store.root() + "/C/DO35/DAT/QZSQL.db");
    db_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
    db_.open();
  }
  // The handle is closed and replaced by an empty QSqlDatabase before removeDatabase runs. Qt
  // keeps a connection that a live handle still refers to.
  ~StoreFile() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  // Returns the first column of every row as strings. A failed statement is a non-fatal failure
  // and gives an empty list.
  QStringList column(const QString& sql) {
    QSqlQuery q(db_);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
  }

 private:
  // A new UUID for each instance keeps this connection name apart from every other name in Qt's
  // global connection list.
  QString name_ = QUuid::createUuid().toString();
  QSqlDatabase db_;
};

// Counts matching plain files. A directory that does not exist yet counts as zero, so the polling
// below keeps waiting instead of failing.
int filesIn(const QString& dir, const QString& pattern) {
  return static_cast<int>(QDir(dir).entryList({pattern}, QDir::Files).size());
}

}  // namespace

TEST(KitchenService, NewStorePrintsOnItsDemoPrinters) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000)) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  // The reply only acknowledges the posting. The slips are written afterwards, which is why the
  // file counts are polled.
  EXPECT_TRUE(c.request(orderB("A1"), 10000).startsWith("DO35SELECT00"));
  const QString out = store.root() + "/C/DO35/PRINTOUT/";
  // Kitchen: kitchen list, list slip, two item slips; bar: list slip, one item slip.
  // Each job is its bytes, a readable listing and a picture.
  EXPECT_TRUE(spinUntil(
      [&] {
        // All three file kinds must reach the exact counts at once, 4 in KITCHEN and 2 in BAR. A
        // job whose picture or listing is still missing keeps the loop waiting.
        for (const char* ext : {"*.bin", "*.txt", "*.png"})
          if (filesIn(out + "KITCHEN", ext) != 4 || filesIn(out + "BAR", ext) != 2) return false;
        return true;
      },
      30000))
      << svc.output().toStdString();
  QString listings;
  // Listings are read in name order and joined, so both header checks search every kitchen job
  // wherever it landed.
  for (const QString& f : QDir(out + "KITCHEN").entryList({"*.txt"}, QDir::Files, QDir::Name)) {
    QFile t(out + "KITCHEN/" + f);
    if (t.open(QIODevice::ReadOnly)) listings += QString::fromUtf8(t.readAll());
  }
  EXPECT_TRUE(listings.contains("[菜口單][出單機_KITCHEN][桌次_A1-1]")) << listings.left(400).toStdString();
  EXPECT_TRUE(listings.contains("[出單機_KITCHEN][部門_熱炒][桌次_A1-1] 總單號:0001"));
  StoreFile db(store);
  // Each port's list serial starts at 0001, so all three rows carry 0001. Item serials run per
  // port in ListNo order: the two PK items get 0001 and 0002, and the PB item starts again at
  // 0001.
  EXPECT_EQ(db.column("SELECT KPMark FROM ORDERI ORDER BY ListNo"), (QStringList{"0001", "0001", "0001"}));
  EXPECT_EQ(db.column("SELECT KSMark FROM ORDERI ORDER BY ListNo"), (QStringList{"0001", "0002", "0001"}));
}

TEST(KitchenService, TerminalPostingReachesPrinterSimPrinters) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  PrinterSim kitchen, bar, list;
  ASSERT_TRUE(kitchen.ok() && bar.ok() && list.ok());
  // The registry is written before the service starts, so the service finds these devices when it
  // starts. Its text is cp950 bytes, and KITCHEN is marked two-colour.
  QFile reg(store.programDir() + "/Printers.ini");
  ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
  reg.write(qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\nTwoColour=Y\r\n"
                                       "[Printer:BAR]\r\nDevice=%2\r\n"
                                       "[Printer:LIST]\r\nDevice=%3\r\n"
                                       "[Spool]\r\nRetryMin=200\r\nRetryMax=1000\r\n")
                            .arg(kitchen.uri(), bar.uri(), list.uri())));
  reg.close();
  // Setting OPrinter2 to LIST sends the kitchen list to the LIST printer, which is why KITCHEN
  // expects 3 jobs here against 4 files in the demo test.
  store.setSetting("QZ3", "KP", "OPrinter2", "LIST");
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000)) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  EXPECT_TRUE(c.request(orderB("A2"), 10000).startsWith("DO35SELECT00"));
  // The counts are 3 kitchen jobs (list slip and two item slips), 2 bar jobs (list slip and one
  // item slip) and 1 on LIST (the kitchen list).
  EXPECT_TRUE(spinUntil([&] { return kitchen.jobCount() == 3 && bar.jobCount() == 2 && list.jobCount() == 1; }, 30000))
      << kitchen.jobCount() << bar.jobCount() << list.jobCount() << svc.output().toStdString();
  // The list slip: raster lines, the buzzer once, one cut.
  const QList<QByteArray> jobs = kitchen.jobs();
  ASSERT_EQ(jobs.size(), 3);
  qz::EscPosDecodeOptions opt;
  // Paper rendering is turned off. Only the raster, cut and buzzer counts of the decode are
  // checked.
  opt.renderPaper = false;
  const qz::EscPosDecoded first = qz::DecodeEscPos(jobs[0], opt);
  EXPECT_GT(first.rasters.size(), 3);
  EXPECT_EQ(first.cuts, 1);
  EXPECT_EQ(first.buzzers, 1);
  EXPECT_EQ(qz::DecodeEscPos(jobs[1], opt).buzzers, 0);  // once per posting and port
  StoreFile db(store);
  EXPECT_EQ(db.column("SELECT KPMark FROM ORDERI ORDER BY ListNo"), (QStringList{"0001", "0001", "0001"}));
  EXPECT_EQ(db.column("SELECT KSMark FROM ORDERI ORDER BY ListNo"), (QStringList{"0001", "0002", "0001"}));

  // The same table again: its own serials, the kitchen's second list slip.
  EXPECT_TRUE(c.request(orderB("A2"), 10000).startsWith("DO35SELECT00"));
  // A second identical posting doubles every count. The PK rows then hold two distinct list
  // serials, because each posting draws its own serial even for the same table.
  EXPECT_TRUE(spinUntil([&] { return kitchen.jobCount() == 6 && bar.jobCount() == 4 && list.jobCount() == 2; }, 30000));
  EXPECT_EQ(db.column("SELECT DISTINCT KPMark FROM ORDERI WHERE KPort = 'PK' ORDER BY KPMark"),
            (QStringList{"0001", "0002"}));
}
