// The bytes of every slip a fixed set of postings prints, under a table of
// store settings (kitchen layouts, list variants, port and drawn forms of
// the order documents), compared with the bytes recorded in slipbytes.golden.
// A change to how slips are read or laid out that moves a single dot shows
// here. The service runs with its wall clock fixed (libfaketime), so the
// times printed on slips are the same in every run.
//
// Raster jobs depend on the fonts and Qt's text layout; the golden file keeps
// a fingerprint of both, and where it differs only the text (port) jobs are
// compared. QZ_GOLDEN_WRITE=1 writes the file anew from this run.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QtGlobal>

#include <iostream>

#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

struct Setting {
  const char* id;
  const char* value;
};

// One store configuration: xxPARAM values, [QZ3\KP] settings, and whether
// the order documents go to ports (their text forms) or to drawn printers.
struct Config {
  const char* name;
  QList<Setting> params;
  QList<Setting> kp;
  bool ports = false;
};

QList<Config> configs() {
  return {
      {"default", {{"PrintPackCopy", "Y"}}, {}},
      {"red-english",
       {{"PrintKListENG", "Y"},
        {"KPItemRed2", "Y"},
        {"KPTakeOutRED", "Y"},
        {"KPPrintMenuRemark", "Y"},
        {"KPPrintPrice", "Y"},
        {"KPAddTblName", "Y"},
        {"KPListFontBold", "Y"},
        {"KPAlertQty", "Y"}},
       {{"chkPrintKPItemRED", "Y"},
        {"chkPrintKPremark", "Y"},
        {"chkPrintKPortCust", "Y"},
        {"chkKPortItemTime", "Y"},
        {"chkKListNoAmt", "Y"}}},
      {"thrush", {{"KPCustStyle", "Thrush"}, {"HideTimeMark", "P"}}, {}},
      {"addons", {{"KP_A1PS", "Y"}, {"KPSlipA1Line", "Y"}, {"KPSortByType", "Y"}}, {}},
      {"finch", {{"CustApp", "Finch"}}, {}},
      {"wren", {{"CustApp", "Wren"}, {"KPTakeOutSplit", "Y"}}, {}},
      {"tk", {{"CustApp", "TK"}, {"TKSlipRemark", "請盡快"}}, {}},
      {"kestrel", {{"CustApp", "Kestrel"}, {"HideTimeMark", "Y"}}, {}},
      {"long", {{"KPLongSize", "Y"}, {"KPSplitS1item", "Y"}}, {}},
      {"ports", {{"PrintPackCopy", "Y"}, {"KPPrintESC", "Y"}, {"KPESC_CUT", "Y"}}, {}, true},
      {"sorted-totals",
       {{"PackSumKPTYPE", "Y"},
        {"PrintPackAddr", "Y"},
        {"CalcService", "Y"},
        {"PrintOrderAddNo", "Y"},
        {"KPSortByType", "NAME"}},
       {{"ChkOrderSort", "Y"}, {"chkPrintOrderTotal", "Y"}, {"chkPrintOrderSVC", "Y"}, {"chkPrintTableAgain", "Y"}}},
      {"sorted-ports",
       {{"PackSumKPTYPE", "Y"}, {"PrintPackAddr", "Y"}, {"CalcService", "Y"}, {"PrintOrderCopy", "Y"}},
       {{"ChkOrderSort", "Y"}, {"chkPrintOrderTotal", "Y"}, {"chkPrintOrderSVC", "Y"}},
       true},
      {"framed", {}, {{"PrintOrder", "TM-88II"}}},
      {"mm58", {{"PrintOrderCopy", "Y"}}, {{"chkPrintCheck58", "Y"}}},
  };
}

QString orderLine(const QString& tbl, const QString& name, const QString& kport, const QString& kpType, int qty,
                  int price, const QString& remark = QString()) {
  return QStringList{tbl,
                     "1",
                     name,
                     "P",
                     QString::number(price),
                     QString::number(qty),
                     QString::number(price * qty),
                     "1",
                     remark,
                     kport,
                     "P01",
                     "",
                     "",
                     "C1",
                     kpType}
      .join('\t');
}

QString orderB(const QString& area, const QString& tno, const QString& tbl, int guests, const QStringList& lines) {
  int total = 0;
  for (const QString& l : lines) total += l.split('\t').value(6).toInt();
  return QStringLiteral("DO35ORDERB01%1\t%2\t%3\t%4\t%5\tW01\tP01;").arg(area, tno, tbl).arg(guests).arg(total) +
         lines.join(';');
}

QStringList postings() {
  return {
      orderB(
          "1", "1", "A1", 4,
          {orderLine("A1", "宮保雞丁", "PK", "K1", 1, 180, "少辣"), orderLine("A1", "三杯雞", "PK", "K1", 2, 220),
           orderLine("A1", "珍珠奶茶", "PB", "B1", 2, 60, "去冰"), orderLine("A1", "紅燒牛肉麵", "PK", "TK", 1, 150)}),
      orderB("90", "0", "外帶", 1,
             {orderLine("外帶", "滷肉飯", "PK", "K1", 3, 35), orderLine("外帶", "青菜", "PK", "K1", 1, 40),
              orderLine("外帶", "紅茶", "PB", "B1", 1, 25)}),
      orderB("1", "1", "A1", 4, {orderLine("A1", "炒飯", "PK", "K1", 1, 120, "加蛋")}),
  };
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
  bool setParam(const QString& id, const QString& value) {
    QSqlQuery del(db_);
    del.prepare("DELETE FROM xxPARAM WHERE ParamID = ?");
    del.addBindValue(id);
    QSqlQuery ins(db_);
    ins.prepare("INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, Remark) VALUES (?, ?, ?, '')");
    ins.addBindValue(id);
    ins.addBindValue(id);
    ins.addBindValue(value);
    return del.exec() && ins.exec();
  }
  QString scalar(const QString& sql) {
    QSqlQuery q(db_);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
  }

 private:
  QString name_ = QUuid::createUuid().toString();
  QSqlDatabase db_;
};

void writeRegistry(const TempStore& store, bool ports) {
  const QString out = store.root() + "/C/DO35/PRINTOUT/";
  QString body;
  for (const char* p : {"KITCHEN", "BAR", "LIST", "CPrinter", "REPORT", "LPT1", "LPT2", "COM1"})
    body += QStringLiteral("[Printer:%1]\r\nDevice=file:%2%1\r\nDpi=203\r\nWidthDots=576\r\n").arg(p, out);
  if (ports) body += "[Ports]\r\nLPT1=LPT1\r\nLPT2=LPT2\r\nCOM1=COM1\r\n";
  body += "[Spool]\r\nRetryMin=200\r\nRetryMax=1000\r\n";
  QFile reg(store.programDir() + "/Printers.ini");
  ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
  reg.write(qz::toCp950(body));
}

// Every job file under PRINTOUT, by printer and in the order printed.
QStringList jobFiles(const QString& root) {
  QStringList out;
  const QString base = root + "/C/DO35/PRINTOUT";
  for (const QString& printer : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QFileInfoList files = QDir(base + "/" + printer).entryInfoList({"*.bin"}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) out << printer + "/" + f.fileName();
  }
  return out;
}

bool isRaster(const QByteArray& job) { return job.contains(QByteArray("\x1d\x76\x30", 3)); }

// What raster output depends on besides the code: the font files and Qt.
QString fingerprint() {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(QByteArray(qVersion()));
  QStringList fonts;
  QDirIterator it("/usr/share/fonts", QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo f(it.next());
    fonts << f.filePath() + ":" + QString::number(f.size());
  }
  fonts.sort();
  h.addData(fonts.join('\n').toUtf8());
  return QString::fromLatin1(h.result().toHex().left(16));
}

// Runs one configuration; returns "config printer#n kind sha" lines.
QStringList runConfig(const Config& cfg) {
  TempStore store;
  EXPECT_TRUE(store.ok()) << store.initOutput().toStdString();
  if (!store.ok()) return {};
  writeRegistry(store, cfg.ports);
  store.setSetting("QZ3", "KP", "OPrinter2", "LIST");
  store.setSetting("QZ3", "KP", "CPrinter", "CPrinter");
  if (cfg.ports) {
    store.setSetting("QZ3", "KP", "PrintOrder", "LPT1");
    store.setSetting("QZ3", "KP", "PrintTOGO", "LPT1");
    store.setSetting("QZ3", "KP", "PrintPack", "LPT2");
    store.setSetting("QZ3", "KP", "BPrinterType", "COM1");
  }
  for (const Setting& s : cfg.kp) store.setSetting("QZ3", "KP", s.id, s.value);
  {
    StoreFile db(store);
    for (const Setting& s : cfg.params) EXPECT_TRUE(db.setParam(s.id, QString::fromUtf8(s.value))) << s.id;
  }

  qputenv("LD_PRELOAD", kFakeTime);
  qputenv("FAKETIME", "2024-05-01 18:30:00");
  qputenv("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  ServiceProcess svc(store);
  qunsetenv("LD_PRELOAD");
  qunsetenv("FAKETIME");
  qunsetenv("FAKETIME_DONT_FAKE_MONOTONIC");
  EXPECT_TRUE(svc.waitListening(30000)) << svc.output().toStdString();
  Client c;
  EXPECT_TRUE(c.connect(svc.port()));
  EXPECT_TRUE(c.login());

  // Each posting's slips are printed before the next is sent, so the order
  // of jobs on a printer is the order of the postings.
  auto settle = [&] {
    QStringList last;
    int same = 0;
    for (int i = 0; i < 300 && same < 8; ++i) {
      QThread::msleep(100);
      const QStringList now = jobFiles(store.root());
      same = now == last ? same + 1 : 0;
      last = now;
    }
  };
  for (const QString& p : postings()) {
    EXPECT_TRUE(c.request(p, 15000).startsWith("DO35SELECT00")) << cfg.name;
    settle();
  }
  {
    StoreFile db(store);
    const QString rno = db.scalar("SELECT RNo FROM ORDERI WHERE ItemName = '三杯雞'");
    c.send("DO35RTNODR01" + rno + "\t1\tP01\t");
    EXPECT_EQ(c.readReply(30000), QStringLiteral("DO35RTNODR00000000\x03")) << cfg.name;
  }
  settle();
  c.send("DO35ORDERP010912345678|2024/05/01 19:30|2|P01|400;宮保雞丁|2|少辣||180;紅茶|1|||40;2");
  EXPECT_EQ(c.readReply(30000), QStringLiteral("DO35ORDERP00000000\x03")) << cfg.name << svc.output().toStdString();
  settle();

  const QByteArray keep = qgetenv("QZ_SLIPBYTES_KEEP");  // a folder to keep the jobs and their listings in
  if (!keep.isEmpty()) {
    const QString base = store.root() + "/C/DO35/PRINTOUT/";
    for (const QString& f : jobFiles(store.root()))
      for (const char* ext : {".bin", ".txt", ".png"}) {
        const QString to = QString::fromLocal8Bit(keep) + "/" + cfg.name + "/" + f;
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(base + f.chopped(4) + ext, to.chopped(4) + ext);
      }
  }
  QStringList out;
  QMap<QString, int> count;
  for (const QString& f : jobFiles(store.root())) {
    QFile job(store.root() + "/C/DO35/PRINTOUT/" + f);
    EXPECT_TRUE(job.open(QIODevice::ReadOnly)) << f.toStdString();
    const QByteArray bytes = job.readAll();
    const QString printer = f.section('/', 0, 0);
    out << QStringLiteral("%1 %2#%3 %4 %5")
               .arg(QString::fromLatin1(cfg.name), printer)
               .arg(++count[printer])
               .arg(isRaster(bytes) ? "raster" : "text",
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24)));
  }
  return out;
}

QString goldenPath() { return QStringLiteral(QZ_SLIPBYTES_GOLDEN); }

}  // namespace

TEST(SlipBytes, FixedPostingsPrintTheRecordedBytes) {
  if (!QFile::exists(kFakeTime)) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps.sh)";
  QStringList got{"fingerprint " + fingerprint()};
  const QByteArray only = qgetenv("QZ_SLIPBYTES_ONLY");  // one configuration, when looking into one
  for (const Config& cfg : configs())
    if (only.isEmpty() || only == cfg.name) got << runConfig(cfg);

  if (qEnvironmentVariableIsSet("QZ_GOLDEN_WRITE")) {
    QFile f(goldenPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((got.join('\n') + '\n').toUtf8());
    GTEST_SKIP() << "written " << goldenPath().toStdString();
  }
  QFile f(goldenPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no " << goldenPath().toStdString() << " (QZ_GOLDEN_WRITE=1 writes it)";
  QStringList want = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  const bool sameFonts = want.value(0) == got.value(0);
  if (!sameFonts) {
    // Other fonts or another Qt: compare the text jobs and the number of jobs.
    auto textOnly = [](QStringList l) {
      l.removeFirst();
      for (QString& s : l)
        if (s.contains(" raster ")) s = s.section(' ', 0, 2);
      return l;
    };
    std::cerr << "raster jobs not compared: fonts or Qt differ from when slipbytes.golden was written\n";
    want = textOnly(want);
    got = textOnly(got);
  }
  EXPECT_EQ(got.size(), want.size());
  for (int i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(got.value(i).toStdString(), want.value(i).toStdString()) << "job " << i;
}
