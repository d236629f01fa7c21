// Order documents in the running service, over loopback: a new store prints
// order and pack slips on its demo counter printer; a posting reaches
// printer-sim printers and pseudo-terminals standing in for LPT1 and COM1
// (kitchen list, order slip, pack slips, kitchen slips, each once); a return
// on a take-out table prints its to-go slip before the order slip; ORDERP
// prints the accounting and customer copies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include "platform/print/escposdecode.h"
#include "printtest.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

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

// A posting of the take-out table (area 90, table 0).
QString orderB(const QString& tbl) {
  return QStringLiteral("DO35ORDERB0190\t0\t%1\t3\t520\tW01\tP01;").arg(tbl) +
         QStringList{orderLine(tbl, "宮保雞丁", "PK", "K1", 1, 180), orderLine(tbl, "三杯雞", "PK", "K1", 1, 220),
                     orderLine(tbl, "珍珠奶茶", "PB", "B1", 2, 60)}
             .join(';');
}

class StoreFile {
 public:
  explicit StoreFile(const TempStore& store) {
    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    db_.setDatabaseName(store.root() + "/C/DO35/DAT/QZSQL.db");
    db_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=30000");
    db_.open();
  }
  ~StoreFile() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  QStringList column(const QString& sql) {
    QSqlQuery q(db_);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
  }
  bool exec(const QString& sql) {
    QSqlQuery q(db_);
    return q.exec(sql);
  }

 private:
  QString name_ = QUuid::createUuid().toString();
  QSqlDatabase db_;
};

// A pseudo-terminal in raw mode: the service writes to its slave path, the
// test reads what arrived at the master.
class PortDevice {
 public:
  PortDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = QString::fromLocal8Bit(ptsname(master_));
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ok_ = true;
  }
  ~PortDevice() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return ok_; }
  QString uri() const { return QStringLiteral("dev:") + path_; }
  // Everything received so far.
  const QByteArray& bytes() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, n);
    }
    return got_;
  }
  int count(const QString& text) { return static_cast<int>(bytes().count(qz::toCp950(text))); }

 private:
  int master_ = -1, slave_ = -1;
  QString path_;
  QByteArray got_;
  bool ok_ = false;
};

int filesIn(const QString& dir, const QString& pattern) {
  return static_cast<int>(QDir(dir).entryList({pattern}, QDir::Files).size());
}

QString listings(const QString& dir) {
  QString out;
  for (const QString& f : QDir(dir).entryList({"*.txt"}, QDir::Files, QDir::Name)) {
    QFile t(dir + "/" + f);
    if (t.open(QIODevice::ReadOnly)) out += QString::fromUtf8(t.readAll());
  }
  return out;
}

void writeRegistry(const TempStore& store, const QString& body) {
  QFile reg(store.programDir() + "/Printers.ini");
  ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
  reg.write(qz::toCp950(body + QStringLiteral("[Spool]\r\nRetryMin=200\r\nRetryMax=1000\r\n")));
}

// With QZ_UI_SHOTS set, the service's own pictures of its slips go there.
void keepPictures(const QString& dir, const QString& prefix) {
  const QByteArray shots = qgetenv("QZ_UI_SHOTS");
  if (shots.isEmpty()) return;
  const QString to = QString::fromLocal8Bit(shots) + "/docs";
  QDir().mkpath(to);
  int i = 0;
  for (const QString& f : QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name)) {
    QFile::remove(QStringLiteral("%1/%2-%3.png").arg(to, prefix).arg(++i));
    QFile::copy(dir + "/" + f, QStringLiteral("%1/%2-%3.png").arg(to, prefix).arg(i));
  }
}

}  // namespace

TEST(OrderPrintService, NewStorePrintsOrderAndPackSlipsOnItsCounterPrinter) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  store.setSetting("QZ3", "KP", "CPrinter", "CPrinter");  // ORDERP prints its copies there
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000)) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  EXPECT_TRUE(c.request(orderB("外帶"), 10000).startsWith("DO35SELECT00"));
  const QString counter = store.root() + "/C/DO35/PRINTOUT/CPrinter";
  // The order slip and the pack slip (take-out table: every line packed), each with its listing and picture.
  EXPECT_TRUE(spinUntil(
      [&] {
        for (const char* ext : {"*.bin", "*.txt", "*.png"})
          if (filesIn(counter, ext) != 2) return false;
        return true;
      },
      30000))
      << svc.output().toStdString();
  const QString text = listings(counter);
  EXPECT_TRUE(text.contains("Document: 點菜單 外帶-1")) << text.left(600).toStdString();
  EXPECT_TRUE(text.contains("Document: 打包單 外帶-1"));
  EXPECT_LT(text.indexOf("點菜單 外帶-1"), text.indexOf("打包單 外帶-1"));
  keepPictures(counter, "demo-counter");

  // ORDERP with CPrinter set: the accounting and the customer copy.
  c.send("DO35ORDERP010912345678|2024/05/01 18:30|1|P01|200;宮保雞丁|2|||180;1");
  EXPECT_EQ(c.readReply(30000), QStringLiteral("DO35ORDERP00000000\x03"));
  EXPECT_TRUE(spinUntil([&] { return filesIn(counter, "*.bin") == 4; }, 30000));
  const QString all = listings(counter);
  EXPECT_TRUE(all.contains("會計聯")) << all.right(800).toStdString();
  EXPECT_TRUE(all.contains("顧客聯"));
  EXPECT_LT(all.indexOf("會計聯"), all.indexOf("顧客聯"));
  EXPECT_TRUE(spinUntil([&] { return store.activityLog().contains("己列印訂單(TM)"); }, 10000));
}

TEST(OrderPrintService, PostingReachesPrinterSimsAndPortDevices) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  PrinterSim kitchen, list;
  PortDevice lpt1, lpt2, com1;
  ASSERT_TRUE(kitchen.ok() && list.ok());
  ASSERT_TRUE(lpt1.ok() && lpt2.ok() && com1.ok());
  writeRegistry(store, QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\n[Printer:LIST]\r\nDevice=%2\r\n"
                                      "[Ports]\r\nLPT1=%3\r\nLPT2=%4\r\nCOM1=%5\r\n")
                           .arg(kitchen.uri(), list.uri(), lpt1.uri(), lpt2.uri(), com1.uri()));
  // Kitchen list and PK slips on printer-sims; the order and to-go slips on
  // LPT1, the pack slips on LPT2, the PB slips on COM1.
  store.setSetting("QZ3", "KP", "OPrinter2", "LIST");
  store.setSetting("QZ3", "KP", "PrintOrder", "LPT1");
  store.setSetting("QZ3", "KP", "PrintTOGO", "LPT1");
  store.setSetting("QZ3", "KP", "PrintPack", "LPT2");
  store.setSetting("QZ3", "KP", "BPrinterType", "COM1");
  {
    StoreFile db(store);
    ASSERT_TRUE(db.exec("UPDATE xxPARAM SET ParamValue = 'Y' WHERE ParamID = 'PrintPackCopy'"));
  }
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(30000)) << svc.output().toStdString();
  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  EXPECT_TRUE(c.request(orderB("外帶"), 10000).startsWith("DO35SELECT00"));
  EXPECT_TRUE(spinUntil(
      [&] {
        return list.jobCount() >= 1 && kitchen.jobCount() >= 3 && lpt1.count("點單* 外帶 - 1") >= 1 &&
               lpt2.count("<打包單>") >= 2 && com1.count("出菜單號") >= 1;
      },
      30000))
      << list.jobCount() << kitchen.jobCount() << svc.output().toStdString();
  QThread::msleep(500);              // nothing more may come
  EXPECT_EQ(list.jobCount(), 1);     // the kitchen list
  EXPECT_EQ(kitchen.jobCount(), 3);  // PK list slip, two item slips
  EXPECT_EQ(lpt1.count("點單* 外帶 - 1"), 1);
  EXPECT_TRUE(lpt1.bytes().endsWith(QByteArray::fromHex("1B64041B6901")));
  EXPECT_EQ(lpt2.count("<打包單>"), 2);
  EXPECT_EQ(lpt2.count("宮保雞丁"), 2);
  EXPECT_EQ(com1.count(" <<PB出菜單-0001>>"), 1);
  EXPECT_EQ(com1.count("珍珠奶茶 x2"), 2);  // list slip and item slip
  EXPECT_FALSE(com1.bytes().contains(qz::toCp950("宮保雞丁")));
  StoreFile db(store);
  EXPECT_EQ(db.column("SELECT KPMark FROM ORDERI ORDER BY ListNo"), (QStringList{"0001", "0001", "0001"}));

  // A return on the take-out table: its to-go slip, then its order slip.
  const QString rno = db.column("SELECT RNo FROM ORDERI WHERE ItemName = '三杯雞'").value(0);
  const qsizetype before = lpt1.bytes().size();
  c.send("DO35RTNODR01" + rno + "\t1\tP01\t");
  EXPECT_EQ(c.readReply(30000), QStringLiteral("DO35RTNODR00000000\x03"));
  EXPECT_TRUE(spinUntil([&] { return lpt1.count("<號碼單>") == 1 && lpt1.count("點單* 外帶 - 1") == 2; }, 30000))
      << svc.output().toStdString();
  const QByteArray after = lpt1.bytes().mid(before);
  EXPECT_LT(after.indexOf(qz::toCp950("<號碼單>")), after.indexOf(qz::toCp950("點單* 外帶")));
  EXPECT_TRUE(after.contains(qz::toCp950(" 三杯雞  x -1")));
  EXPECT_FALSE(after.contains(qz::toCp950("宮保雞丁")));  // only the return line
}
