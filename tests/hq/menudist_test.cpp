// DDMENU and DLMENU over the wire against the real service, on SQLite and on
// a real PostgreSQL server; the data-file value writer in-process.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>

#include "core/logs.h"
#include "data/database.h"
#include "hq/menudist.h"
#include "platform/pathmapper.h"
#include "support/pgserver.h"
#include "support/storedb.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

// Every reply the service sends ends with this character, so each expected reply below is built
// with it appended and compared whole.
const QString kEtx = QStringLiteral("\x03");
// A successful DLMENU reply starts with this text: the result field, then the column names
// separated by tabs, then ';'. Item lines follow in the same tab-and-semicolon form, and the reply
// ends with RECORD_ and the count.
const QString kHeading = QStringLiteral("DO35DLMenu00000000類別號\t類別名稱\t排序號\t產品名稱;");

// A missing or unreadable file reads as an empty array, so comparing it with any non-empty
// dataFile fails as a plain mismatch instead of an error.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines joined with CR LF after each, in CP950: a table data file.
QByteArray dataFile(const QStringList& lines) { return qz::toCp950(lines.join(QStringLiteral("\r\n")) + "\r\n"); }

// A small store: every table of the menu file, one empty (MATLIST).
const QStringList kSmallStore = {
    "INSERT INTO TBLAREA (AreaNo, AreaName) VALUES (2, '二樓')",
    "INSERT INTO TBLAREA (AreaNo, AreaName, Remark) VALUES (1, '大廳', '靠窗')",
    "INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblType, TblSeat, SeqCount, DispTop, DispLeft, DispWidth, DispHeight)"
    " VALUES (1, 2, 'A2', 'T', 4, 7, 10, 20, 30, 40)",
    "INSERT INTO KPORT (KPort, KPortType, KPortName, PrintList, PrintItem) VALUES ('PK', 'EPSON', '廚房', 'Y', 'N')",
    "INSERT INTO xxPARAM (ParamID, ParamName, ParamValue) VALUES ('StoreID', '分店代號', 'S01')",
    "INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE) VALUES (1, '午餐', '11:00', '14:00')",
    "INSERT INTO MENUTYPE (TypeNo, TypeName, Price1Cap, Discount) VALUES (3, '飲料', '小', 'Y')",
    "INSERT INTO MENUTYPE (TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark) "
    "VALUES (1, '主餐', '小', '中', '大', 'N', '套餐/單點')",
    "INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPtype, OpenCode, "
    "Remark) VALUES (1, 2, '牛肉麵', 'A002', 'P', 120.5, 0, NULL, 'A', '', 'O''Neil')",
    "INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Price1) VALUES (1, 1, '餐包', 30)",
    "INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Price1, KPtype) VALUES (3, 1, '紅茶', 25, 'B')",
    "INSERT INTO MENUNOTE (TypeNo, ListNo, ItemNote) VALUES (1, 1, '不要蔥')",
    "INSERT INTO MATUSAGE (MatName, ItemName, UQty1, UQty2, UQty3) VALUES ('麵條', '牛肉麵', 0.125, 1, NULL)",
    "INSERT INTO SHIFT (ShiftID, ShiftName, TimeB, TimeE) VALUES ('1', '早班', '08:00', '16:00')",
    "INSERT INTO xxCODETYPE (CodeType, CodeDscp, SysFlag, CodeLen) VALUES ('PAY', '付款方式', 'Y', 2)",
    "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('PAY', '01', '現金')",
};

// These blocks are written only in full mode ("F") and come before the menu blocks. Rows are
// ordered by key, so area 1 comes before area 2 although area 2 was inserted first. A NULL Remark
// is written as '', and SeqCount is expected as 0 although the small store holds 7.
const QStringList kFullBlocks = {
    "TABLECSV_TBLAREA",
    "AreaNo,AreaName,Remark",
    "1,'大廳','靠窗'",
    "2,'二樓',''",
    "TABLECSV_TBLINFO",
    "AreaNo,TblNo,TblName,TblType,TblSeat,SeqCount,DispTop,DispLeft,DispWidth,DispHeight,Remark",
    "1,2,'A2','T',4,0,10,20,30,40,''",
    "TABLECSV_KPORT",
    "KPort,KPortType,KPortName,PrintList,PrintItem,Remark",
    "'PK','EPSON','廚房','Y','N',''",
    "TABLECSV_xxPARAM",
    "ParamID,ParamName,ParamValue,Remark",
    "'StoreID','分店代號','S01',''",
    "TABLECSV_RPTTIMESET",
    "ListNo,RptTimeName,TimeB,TimeE,Remark",
    "1,'午餐','11:00','14:00',''",
};

// These blocks are written in every mode. Rows are in key order: items 1/1, 1/2, 3/1. A NULL or
// missing number such as Price3 or UQty3 becomes 0, a missing text becomes '', and the quote in
// O'Neil stays doubled. MATLIST is empty, so it has no block at all, not even a header.
const QStringList kMenuBlocks = {
    "TABLECSV_MENUTYPE",
    "TypeNo,TypeName,Price1Cap,Price2Cap,Price3Cap,Discount,Remark",
    "1,'主餐','小','中','大','N','套餐/單點'",
    "3,'飲料','小','','','Y',''",
    "TABLECSV_MENUITEM",
    "TypeNo,ItemNo,ItemName,ItemCode,ItemType,Price1,Price2,Price3,KPtype,OpenCode,ImgFile,Remark",
    "1,1,'餐包','','',30,0,0,'','','',''",
    "1,2,'牛肉麵','A002','P',120.5,0,0,'A','','','O''Neil'",
    "3,1,'紅茶','','',25,0,0,'B','','',''",
    "TABLECSV_MENUNOTE",
    "TypeNo,ListNo,ItemNote,Remark",
    "1,1,'不要蔥',''",
    "TABLECSV_MATUSAGE",
    "MatName,ItemName,UQty1,UQty2,UQty3,Remark",
    "'麵條','牛肉麵',0.125,1,0,''",
    "TABLECSV_SHIFT",
    "ShiftID,ShiftName,TimeB,TimeE,Remark",
    "'1','早班','08:00','16:00',''",
    "TABLECSV_xxCODETYPE",
    "CodeType,CodeDscp,SysFlag,CodeLen",
    "'PAY','付款方式','Y',2",
    "TABLECSV_xxCODE",
    "CodeType,Code,Dscp,Remark",
    "'PAY','01','現金',''",
};

// Each test gets a fresh temporary store, on SQLite or on a new database of the shared PostgreSQL
// server. It then talks to a separately started service through one logged-in client.
class MenuWire : public ::testing::TestWithParam<Backend> {
 protected:
  // A PostgreSQL server that is not usable fails the test rather than skipping it. ASSERT_* here
  // ends SetUp, and gtest then does not run the test body.
  void SetUp() override {
    pg_ = GetParam() == Backend::Postgres;
    QStringList initArgs;
    if (pg_) {
      PgServer* pg = PgServer::shared();
      if (!pg->ok()) GTEST_FAIL() << pg->error().toStdString();
      // A fresh database per test; the store is initialised against it through --db, with the
      // password passed in the environment.
      pgDb_ = pg->createDatabase(QStringLiteral("qzmenu"));
      ASSERT_FALSE(pgDb_.isEmpty());
      initArgs << QStringLiteral("--db") << pg->url(pgDb_);
      qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
    }
    store_.reset(new TempStore(initArgs));
    ASSERT_TRUE(store_->ok()) << store_->initOutput().toStdString();
  }
  // The service is stopped before its database is dropped. PostgreSQL refuses to drop a database
  // that still has open connections.
  void TearDown() override {
    svc_.reset();
    if (pg_ && PgServer::shared()->ok()) PgServer::shared()->dropDatabase(pgDb_);
  }
  // Starts the service and replaces the demo data with the small store.
  void start(const QString& loadKPType = QString(), bool debug = false) {
    // This is written to the settings before the service starts, which is when the service picks
    // it up.
    if (!loadKPType.isEmpty()) store_->setSetting("Kesmar", "QZRAzizAzu", "LoadKPType", loadKPType);
    // Debug Y makes the service write the trace file that DlmenuKitchenTypeFilter reads back.
    if (debug) store_->setIni("PARAM", "Debug", "Y");
    svc_.reset(new ServiceProcess(*store_));
    ASSERT_TRUE(svc_->waitListening(60000)) << svc_->output().toStdString();
    ASSERT_TRUE(c_.connect(svc_->port()));
    ASSERT_TRUE(c_.login());
    // Every table the menu file can contain is emptied, including MATLIST, which the small store
    // never fills. This keeps demo rows out of the expected blocks.
    for (const char* t : {"TBLAREA", "TBLINFO", "KPORT", "xxPARAM", "RPTTIMESET", "MENUTYPE", "MENUITEM", "MENUNOTE",
                          "MATLIST", "MATUSAGE", "SHIFT", "xxCODETYPE", "xxCODE"})
      server(QStringLiteral("DELETE FROM ") + t);
    for (const QString& sql : kSmallStore) server(sql);
  }
  // A request is "DO35", the six-letter type, "00" and the body. For example, req("DDMENU",
  // "000000C:\\DO35\\MENU,N") sends "DO35DDMENU00000000C:\\DO35\\MENU,N".
  QString req(const QString& type, const QString& body, int timeoutMs = 20000) {
    return c_.request(QStringLiteral("DO35") + type + QStringLiteral("00") + body, timeoutMs);
  }
  // A rejected statement fails here with the statement and the reply. Because ASSERT_* only leaves
  // this helper, the calling test keeps running after the failure.
  void server(const QString& sql) {
    const QString r = req(QStringLiteral("SERVER"), sql);
    ASSERT_TRUE(r.startsWith(QStringLiteral("DO35SERVER00"))) << sql.toStdString() << " -> " << r.toStdString();
  }

  bool pg_ = false;
  QString pgDb_;
  std::unique_ptr<TempStore> store_;
  std::unique_ptr<ServiceProcess> svc_;
  Client c_;
};

}  // namespace

// File names by the per-store flag and StoreID, full and menu-only content,
// and every failure of DDMENU, one request after the other on one store.
TEST_P(MenuWire, DdmenuFilesAndFailures) {
  start();
  // The Windows-style directory used in the requests, C:\DO35\MENU, lands under the store root as
  // /C/DO35/MENU on disk.
  const QString dir = store_->root() + QStringLiteral("/C/DO35/MENU/");
  // The cases run in order on one store, and each setup statement stays in effect. For example,
  // after xxPARAM is emptied, every later case writes DDMENU.txt. After MATUSAGE is dropped, the
  // separator case still reports MENUITEM, because the MENUITEM block comes first; its third row
  // is 紅茶, item 3/1 in key order.
  struct Case {
    const char* what;
    const char* setup;  // a statement run first (or null)
    QString params;
    QString reply;     // after "DO35DDMENU"
    const char* file;  // the file expected (or absent after a failure)
    QStringList lines;
  } cases[] = {
      {"per store, full", nullptr, "C:\\DO35\\MENU,Y,F", "00000000C:\\DO35\\MENU\\DDMENU_S01.txt", "DDMENU_S01.txt",
       kFullBlocks + kMenuBlocks},
      {"flag and mode upper-cased, the old file replaced", nullptr, "C:\\DO35\\MENU\\ , y , ",
       "00000000C:\\DO35\\MENU\\DDMENU_S01.txt", "DDMENU_S01.txt", kMenuBlocks},
      {"not per store", nullptr, "C:\\DO35\\MENU,N", "00000000C:\\DO35\\MENU\\DDMENU.txt", "DDMENU.txt", kMenuBlocks},
      {"per store without StoreID", "DELETE FROM xxPARAM", "C:\\DO35\\MENU,Y", "00000000C:\\DO35\\MENU\\DDMENU.txt",
       "DDMENU.txt", kMenuBlocks},
      {"new directory", nullptr, "C:\\DO35\\NEW\\SUB,N", "00000000C:\\DO35\\NEW\\SUB\\DDMENU.txt", nullptr, {}},
      {"full mode without table areas",
       "DELETE FROM TBLAREA",
       "C:\\DO35\\MENU,N,F",
       "24000000無法產生DDMENU檔",
       "DDMENU.txt",
       {}},
      {"a table that cannot be read: no half-written file",
       "DROP TABLE MATUSAGE",
       "C:\\DO35\\MENU,N",
       "24000000無法產生DDMENU檔",
       "DDMENU.txt",
       {}},
      {"a text holding the separator: refused, no file",
       "UPDATE MENUITEM SET Remark = '少冰,半糖' WHERE ItemName = '紅茶'",
       "C:\\DO35\\MENU,N",
       "24000000無法產生DDMENU檔: MENUITEM 第3筆 欄位Remark 含有逗號或換行",
       "DDMENU.txt",
       {}},
      {"one parameter", nullptr, "C:\\DO35\\MENU", "24000000參數錯誤", nullptr, {}},
      {"directory below a file",
       nullptr,
       "C:\\DO35\\EXE\\QZRAzizAzu.INI\\X,N",
       "24000000C:\\DO35\\EXE\\QZRAzizAzu.INI\\X無法建立",
       nullptr,
       {}},
      {"directory outside the store root",
       nullptr,
       "C:\\..\\..\\tmp,N",
       "24000000C:\\..\\..\\tmp無法建立",
       nullptr,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setup) server(QString::fromUtf8(c.setup));
    // The parameters follow a six-character field. The whole reply, result field and ETX included,
    // must match exactly.
    EXPECT_EQ(req(QStringLiteral("DDMENU"), QStringLiteral("000000") + c.params), "DO35DDMENU" + c.reply + kEtx);
    // Cases with no file named only check the reply. The file of "new directory" is checked after
    // the loop instead.
    if (!c.file) continue;
    const QString path = dir + QString::fromLatin1(c.file);
    // An empty line list means the file must be absent. Since the earlier "not per store" case
    // wrote DDMENU.txt, this shows that a failed request removes the old file rather than leaving
    // it or a partial one.
    if (c.lines.isEmpty()) EXPECT_FALSE(QFile::exists(path));
    else EXPECT_EQ(readFile(path), dataFile(c.lines));
  }
  // The later cases all write under C:\DO35\MENU, so this file still holds the menu-only content
  // from the "new directory" case, which also shows the directory was created.
  EXPECT_EQ(readFile(store_->root() + QStringLiteral("/C/DO35/NEW/SUB/DDMENU.txt")), dataFile(kMenuBlocks));
}

// A store of three items: the heading, three lines in category and item
// order and the count.
TEST_P(MenuWire, DlmenuThreeItems) {
  start();
  // Lines go by TypeNo and then ItemNo: 1/1 餐包, 1/2 牛肉麵, 3/1 紅茶. The count follows the last ';'.
  EXPECT_EQ(req(QStringLiteral("DLMENU"), QString()),
            kHeading + QStringLiteral("1\t主餐\t1\t餐包;1\t主餐\t2\t牛肉麵;3\t飲料\t1\t紅茶;RECORD_3") + kEtx);
}

// LoadKPType "A, B" keeps items of those kitchen-print types (a quote in the
// setting stays inside its text); the debug trace gets every line; no
// matching item answers the count 0; no category fails.
TEST_P(MenuWire, DlmenuKitchenTypeFilter) {
  // The setting is split at commas with spaces trimmed, giving A, B and one more type. The
  // expected two lines show that the third part acts only as a type name that no item carries, not
  // as extra filter text.
  start(QStringLiteral("A, B,x') OR 1=1 --"), true);
  // Both new items have type C and are dropped. Category 2 then has no kept items and gets no
  // line.
  server(QStringLiteral("INSERT INTO MENUTYPE (TypeNo, TypeName) VALUES (2, '點心')"));
  server(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, KPtype) VALUES (2, 1, '蛋塔', 'C')"));
  server(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, KPtype) VALUES (1, 3, '滷蛋', 'C')"));
  // 餐包 has no KPtype, so only the A and B items remain.
  const QString lines = QStringLiteral("1\t主餐\t2\t牛肉麵;3\t飲料\t1\t紅茶;");
  EXPECT_EQ(req(QStringLiteral("DLMENU"), QString()), kHeading + lines + QStringLiteral("RECORD_2") + kEtx);
  QFile trace(store_->programDir() + QStringLiteral("/KYRTCP.LOG"));
  ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
  const QString t = qz::fromCp950(trace.readAll());
  // The trace records each line sent, after " => " and ending in CR LF.
  EXPECT_TRUE(t.contains(QStringLiteral(" => 1\t主餐\t2\t牛肉麵;\r\n"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral(" => RECORD_2\r\n"))) << t.toStdString();

  // With every item filtered out, the reply is still a success: the heading and RECORD_0.
  server(QStringLiteral("UPDATE MENUITEM SET KPtype = 'C'"));
  EXPECT_EQ(req(QStringLiteral("DLMENU"), QString()), kHeading + QStringLiteral("RECORD_0") + kEtx);
  server(QStringLiteral("DELETE FROM MENUTYPE"));
  // Without any category the request fails with its own result field and no heading.
  EXPECT_EQ(req(QStringLiteral("DLMENU"), QString()), QStringLiteral("DO35DLMENU28000000未設定產品類別檔") + kEtx);
}

// A long menu goes out in chunks as the terminal reads, in order, while a
// second terminal is served.
TEST_P(MenuWire, DlmenuLongMenuStreams) {
  start();
  // There are far more lines than fit in one write, so the reply has to go out in parts.
  const int kItems = 20000;
  server(QStringLiteral("DELETE FROM MENUITEM"));
  // TypeNo is 1 + g % 2 * 2, so even numbers land in category 1 (g = 2 gives 1) and odd numbers in
  // category 3 (g = 1 gives 3). Each category then holds 10000 items.
  if (pg_)
    server(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName) "
                          "SELECT 1 + g % 2 * 2, g, 'item' || g FROM generate_series(1, %1) g")
               .arg(kItems));
  else
    server(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName) "
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                          "SELECT 1 + x % 2 * 2, x, 'item' || x FROM c")
               .arg(kItems));
  // This is sent without reading, so the service cannot finish its answer while this client waits.
  c_.send(QStringLiteral("DO35DLMENU00"));
  QThread::msleep(300);  // the answer is under way and this terminal reads nothing yet
  Client other;
  ASSERT_TRUE(other.connect(svc_->port()));
  ASSERT_TRUE(other.login());
  // A second terminal is answered within 10 s while the first reply is still pending. This shows
  // the long answer does not hold up the service.
  EXPECT_EQ(other.request(QStringLiteral("DO35ECHOSV00"), 10000), QStringLiteral("DO35ECHOSV00000000127.0.0.1") + kEtx);

  const QString text = qz::fromCp950(c_.readReplyRaw(120000));
  ASSERT_TRUE(text.endsWith(QStringLiteral(";RECORD_%1").arg(kItems) + kEtx));
  // Dropping the ETX and splitting at ';' gives the heading, 20000 item lines and RECORD_20000, so
  // kItems + 2 parts.
  const QStringList lines = text.chopped(1).split(QLatin1Char(';'));
  ASSERT_EQ(lines.size(), kItems + 2);
  // Item numbers sort as numbers, not text. Category 1 fills lines[1] through lines[10000],
  // running from item2 to item20000. Category 3 starts at lines[10001] with item1 and ends at
  // lines[20000] with item19999.
  EXPECT_EQ(lines[1], QStringLiteral("1\t主餐\t2\titem2"));
  EXPECT_EQ(lines[kItems / 2], QStringLiteral("1\t主餐\t%1\titem%1").arg(kItems));
  EXPECT_EQ(lines[kItems / 2 + 1], QStringLiteral("3\t飲料\t1\titem1"));
  EXPECT_EQ(lines[kItems], QStringLiteral("3\t飲料\t%1\titem%1").arg(kItems - 1));
}

INSTANTIATE_TEST_SUITE_P(Db, MenuWire, allBackends(), backendName);

// The data-file value writer: a leading RNo left out, texts quoted, dates
// formatted or NULL, numbers in their shortest form or 0, an expression
// column by its value; an empty result writes nothing.
class MenuFileValues : public ::testing::TestWithParam<Backend> {};

TEST_P(MenuFileValues, ValuesByColumnType) {
  TestStoreDb store(GetParam());
  ASSERT_TRUE(store.ok()) << qPrintable(store.error());
  qz::Database& db = store.ctx().storeDb;
  ASSERT_TRUE(db.exec("DELETE FROM MENUITEM"));
  ASSERT_TRUE(
      db.exec("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Price1, Price2, FileDate, UpdDate, Remark) "
              "VALUES (1, 1, ' O''Neil ', 12.50, NULL, '2024-01-31 08:05:09', NULL, NULL)"));
  ASSERT_TRUE(
      db.exec("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Price1, FileDate) "
              "VALUES (1, 2, '炒飯/大', 1234567.25, '2024-02-01 00:00:00')"));
  // The two callbacks only return empty values; this test calls SaveRST2CSV alone.
  qz::hq::MenuDistribution menus(
      db, store.ctx().logs, store.ctx().paths, [] { return qz::hq::MenuDistValues{}; },
      [](const QString&) { return QString(); });
  const QString file = store.root() + QStringLiteral("/values.txt");
  // The query is forward-only, as in the service, so the writer gets each row once in a single
  // pass.
  auto save = [&](const QString& sql, bool append) {
    QSqlQuery q = db.newQuery();
    q.setForwardOnly(true);
    EXPECT_TRUE(db.run(q, sql));
    return menus.SaveRST2CSV(q, file, append);
  };
  const QString sql = QStringLiteral(
      "SELECT RNo, ItemName, Price1, Price2, FileDate, UpdDate, Remark, 7 AS Seven FROM MENUITEM ORDER BY ItemNo");
  // First row: the spaces around O'Neil are trimmed and its quote doubled. 12.50 is written as
  // 12.5, and the NULL Price2 becomes 0. FileDate is written as 'yyyy/MM/dd HH:mm:ss', while the
  // NULL UpdDate stays an unquoted NULL. The NULL Remark becomes '', and 7 AS Seven gives 7. The
  // leading RNo appears in neither the header nor the rows.
  ASSERT_TRUE(save(sql, false));
  // Here RNo is not the first column, so it is kept. The appended result writes its own header
  // line. The expected RNo is read back from the database because the database assigns it.
  ASSERT_TRUE(save(QStringLiteral("SELECT ItemNo, RNo FROM MENUITEM WHERE ItemNo = 2"), true));
  // An empty result returns false and appends nothing, so the file content checked next is
  // unchanged.
  EXPECT_FALSE(save(QStringLiteral("SELECT RNo, ItemName FROM MENUITEM WHERE ItemNo = 3"), true));
  EXPECT_EQ(readFile(file),
            dataFile({"ItemName,Price1,Price2,FileDate,UpdDate,Remark,Seven",
                      "'O''Neil',12.5,0,'2024/01/31 08:05:09',NULL,'',7",
                      "'炒飯/大',1234567.25,0,'2024/02/01 00:00:00',NULL,'',7", "ItemNo,RNo",
                      "2," + QString::number(db.scalar("SELECT RNo FROM MENUITEM WHERE ItemNo = 2")->toInt())}));
  // A new file replaces what was there; an empty result leaves no file.
  ASSERT_TRUE(save(QStringLiteral("SELECT ItemNo FROM MENUITEM WHERE ItemNo = 1"), false));
  EXPECT_EQ(readFile(file), dataFile({"ItemNo", "1"}));
  QFile::remove(file);
  // An empty result with a new file returns false and does not create the file.
  EXPECT_FALSE(save(QStringLiteral("SELECT ItemNo FROM MENUITEM WHERE ItemNo = 3"), false));
  EXPECT_FALSE(QFile::exists(file));

  // The format has no escape: a text holding "," or a line break is refused, by table, row and column.
  for (const char* remark : {"少冰,半糖", "兩行\r\n"}) {
    SCOPED_TRACE(remark);
    ASSERT_TRUE(
        db.exec(QStringLiteral("UPDATE MENUITEM SET Remark = '%1' WHERE ItemNo = 2").arg(QString::fromUtf8(remark))));
    QSqlQuery q = db.newQuery();
    q.setForwardOnly(true);
    // The order by ItemNo makes item 2 the second row, which is the "第2筆" in the message.
    ASSERT_TRUE(db.run(q, QStringLiteral("SELECT ItemNo, Remark FROM MENUITEM ORDER BY ItemNo")));
    QString why;
    // The table name is passed in only to build the refusal message in why.
    EXPECT_FALSE(menus.SaveRST2CSV(q, file, false, QStringLiteral("MENUITEM"), &why));
    EXPECT_EQ(why, QStringLiteral("MENUITEM 第2筆 欄位Remark 含有逗號或換行"));
  }
}

// MenuFileValues runs on every backend, as MenuWire does.
INSTANTIATE_TEST_SUITE_P(Db, MenuFileValues, allBackends(), backendName);
