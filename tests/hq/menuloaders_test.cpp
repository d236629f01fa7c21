// Category update and price-change files loaded into the demo menu, in-process
// on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/logs.h"
#include "data/database.h"
#include "hq/menuloaders.h"
#include "support/storedb.h"
#include "util/cp950.h"

using qztest::Backend;
using qztest::TestStoreDb;
using namespace qz;
using namespace qz::hq;

namespace {

// Each test loads into a fresh in-process store that still holds the demo menu, in categories 1
// and 3, through one MenuLoaders. Messages the loaders report land in appLog_.
class MenuFiles : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    // Only the third callback argument, the message text, is kept.
    loaders_ = std::make_unique<MenuLoaders>(
        store_->ctx().storeDb, store_->ctx().logs,
        [this](const QString&, const QString& action, const QString& text) { appLog_ << text; },
        QStringLiteral("QZRAzizAzu"), custApp_);
  }
  // The file is truncated and written in CP950. This lets a case reuse a name such as TC.TXT with
  // new content.
  QString file(const QString& name, const QString& text) {
    const QString path = store_->root() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(toCp950(text));
    return path;
  }
  // Cells are joined with '/' and rows with ','. A failed query yields "<error>", so the
  // comparison that follows fails and shows it.
  QString rows(const QString& sql) {
    QSqlQuery q;
    QStringList out;
    if (!store_->ctx().storeDb.query(q, sql)) return QStringLiteral("<error>");
    while (q.next()) {
      QStringList r;
      for (int i = 0; i < q.record().count(); ++i) r << q.value(i).toString();
      out << r.join(QLatin1Char('/'));
    }
    return out.join(QLatin1Char(','));
  }
  QString menu() {
    // Price1 is cast to an integer so that SQLite and PostgreSQL print the same text.
    return rows(
        "SELECT TypeNo, ItemNo, ItemName, CAST(Price1 AS INTEGER) FROM MENUITEM ORDER BY TypeNo, ItemNo, ItemName");
  }

  std::unique_ptr<TestStoreDb> store_;
  std::unique_ptr<MenuLoaders> loaders_;
  QStringList appLog_;
  QString custApp_;
};

}  // namespace

TEST_P(MenuFiles, CategoryFileReplacesWholeCategories) {
  // Texts may be quoted with '#' as well as '. *delete* matches in any letter case. Category 5 is
  // added and then deleted within the same file. Each category named in MENUITEM replaces all its
  // old items.
  const QString tc = file("TC20260314.TXT",
                          "TABLECSV_MENUTYPE\r\n"
                          "TypeNo,TypeName,CtrlFlag\r\n"
                          "1,#炒飯#,#X#\r\n"
                          "2,'*delete*',\r\n"
                          "5,'臨時',\r\n"
                          "5,#*DELETE*#,\r\n"
                          "TABLECSV_MENUITEM\r\n"
                          "TypeNo,ItemNo,ItemName,ItemType,Price1\r\n"
                          "1,1,'蛋炒飯','P',90\r\n"
                          "1,2,'套餐','S1',150\r\n");
  QString msg;
  ASSERT_TRUE(loaders_->ProcTCfile(tc, "TC20260314.TXT", &msg));
  // The four category rows give the count 4. Category 5, counted twice, leaves no row.
  EXPECT_EQ(msg, QStringLiteral("異動類別數: 4"));
  EXPECT_EQ(rows("SELECT TypeNo, TypeName FROM MENUTYPE ORDER BY TypeNo"), QStringLiteral("1/炒飯,3/飲料"));
  // Deleting or replacing a category also clears its MENUNOTE rows.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MENUNOTE WHERE TypeNo IN (1, 2)"), QStringLiteral("0"));
  // Category 1 now holds only the file's two items; category 3, not in the file, keeps its demo
  // items.
  EXPECT_EQ(menu(), QStringLiteral("1/1/蛋炒飯/90,1/2/套餐/150,3/1/珍珠奶茶/60,3/2/檸檬綠茶/50"));
  EXPECT_EQ(appLog_.value(0), QStringLiteral("處理類別更新檔:TC20260314.TXT"));
}

TEST_P(MenuFiles, FailedCategoryFileLeavesTheMenuAsItWas) {
  // After every failed file, both the menu and the categories must equal this snapshot. This means
  // a file loads completely or not at all.
  const QString before = menu() + rows("SELECT TypeNo, TypeName FROM MENUTYPE ORDER BY TypeNo");
  struct Case {
    const char* what;
    QString text;
    QString lastMessage;
  } cases[] = {
      {"a failing statement after good rows",
       "TABLECSV_MENUTYPE\r\nTypeNo,TypeName\r\n1,'新'\r\nTABLECSV_MENUITEM\r\nTypeNo,NoSuchColumn\r\n1,2\r\n", ""},
      {"no TypeNo column", "TABLECSV_MENUTYPE\r\nTypeName\r\n'x'\r\n", "類別更新檔欄位名稱錯誤"},
      {"a value that is not one literal",
       "TABLECSV_MENUTYPE\r\nTypeNo,TypeName\r\n1,'a'); DELETE FROM MENUITEM; --\r\n", ""},
      {"a category number that is not a number", "TABLECSV_MENUTYPE\r\nTypeNo,TypeName\r\n1 OR 1=1,'a'\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(loaders_->ProcTCfile(file("TC.TXT", c.text), "TC.TXT"));
    EXPECT_EQ(menu() + rows("SELECT TypeNo, TypeName FROM MENUTYPE ORDER BY TypeNo"), before);
    // The message is checked only where the case names one.
    if (!c.lastMessage.isEmpty()) { EXPECT_EQ(loaders_->lastMessage(), c.lastMessage); }
  }
}

TEST_P(MenuFiles, PriceChangesLineByLine) {
  ASSERT_TRUE(store_->ctx().storeDb.exec(
      "INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Remark) VALUES (10001, 1, '湯', '合菜')"));
  const QString pc =
      file("PC20260314.TXT",
           "TypeNo,ItemNo,ItemName,ItemType,Price1,Price2,Price3,KPtype,OpenCode,ItemCode,Remark,"
           "CtrlFlag,AvailTime\r\n"
           "1,7,'宮保雞丁','P',199,0,0,'K1','','A001','','',''\r\n"  // 2: same name keeps number 1
           "1,2,'糖醋魚','P',300,0,0,'K1','','A010','','',''\r\n"    // 3: 2 is taken: 3+1
           "1,950,'三杯雞','P',230,0,0,'K1','','A002','','',''\r\n"  // 4: 900 or more replaces the number
           "2,0,'酸辣湯','P',0,0,0,'','','','','',''\r\n"            // 5: item 0 deletes
           "9,1,'無類別','P',1,0,0,'','','','','',''\r\n"            // 6: unknown category
           "1,1,'短行'\r\n"                                          // 7: wrong field count
           "\r\n"                                                    // 8: empty line
           "1,8,'合菜','S1',500,0,0,'K1','','A020','','',''\r\n"     // 9: set item: old set rows go
           "1 or 1=1,1,'x','P',1,0,0,'','','','','',''\r\n"          // 10: not a number
           "100000,5,'大類','P',80,0,0,'K1','','','','',''\r\n");    // 11: a round number kept whole
  QString msg;
  ASSERT_TRUE(loaders_->ProcPCfile(pc, "PC20260314.TXT", &msg));
  EXPECT_EQ(msg, QStringLiteral("異動品項數: 5"));
  // 糖醋魚 asked for number 2 in category 1, which holds 1 to 3 after the first line, so it gets 4.
  EXPECT_EQ(menu(), QStringLiteral("1/1/宮保雞丁/199,1/3/炒高麗菜/120,1/4/糖醋魚/300,1/8/合菜/500,1/950/三杯雞/230,"
                                   "3/1/珍珠奶茶/60,3/2/檸檬綠茶/50,100000/5/大類/80"));
  for (const char* expected :
       {"變價項目:宮保雞丁, 類別代號:1", "變價項目:大類, 類別代號:100000", "刪除項目:酸辣湯, 類別代號:2",
        "變價檔項目類別無法對應, Line:6", "變價檔資料格式錯誤, Line:7", "變價檔資料格式錯誤, Line:8",
        "變價檔資料格式錯誤, Line:10"})
    EXPECT_TRUE(appLog_.contains(QString::fromUtf8(expected))) << expected << "\n" << appLog_.join('\n').toStdString();

  // A wrong header loads nothing.
  EXPECT_FALSE(loaders_->ProcPCfile(file("PC2.TXT", "typeno,ItemNo,ItemName\r\n1,1,'x'\r\n"), "PC2.TXT"));
  // The header check is case-sensitive: "typeno" alone rejects the file.
  EXPECT_EQ(loaders_->lastMessage(), QStringLiteral("變價檔第一行欄位名稱錯誤"));
}

// A large price-change file loads in slices on the event loop: another
// connection is answered while it loads, and every line keeps its own outcome.
TEST_P(MenuFiles, LargePriceFileLetsOtherConnectionsBeServed) {
  QString text =
      "TypeNo,ItemNo,ItemName,ItemType,Price1,Price2,Price3,KPtype,OpenCode,ItemCode,Remark,CtrlFlag,"
      "AvailTime\r\n";
  // Line k + 1 holds item k + 10 at price k, so the items run from 11 to 3010.
  for (int k = 1; k <= 3000; ++k) {
    const int type = k == 1500 ? 9 : 1;  // line 1501: a category that does not exist
    text += QString("%1,%2,'品項%2','P',%3,0,0,'K1','','','','',''\r\n").arg(type).arg(k + 10).arg(k);
  }
  const QString pc = file("PC_BIG.TXT", text);

  // A local echo server stands in for another connection; it is served only while the event loop
  // runs.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* c = server.nextPendingConnection();
    QObject::connect(c, &QTcpSocket::readyRead, [c] { c->write(c->readAll()); });
  });
  QTcpSocket terminal;
  terminal.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(qztest::spinUntil([&] { return terminal.state() == QAbstractSocket::ConnectedState; }, 10000));
  bool done = false, ok = false;
  QString msg;
  int answeredWhileLoading = 0;
  // Each echo received counts once and sends the next ping. The count therefore rises only if the
  // loader returns to the event loop between slices.
  QObject::connect(&terminal, &QTcpSocket::readyRead, [&] {
    terminal.readAll();
    if (done) return;
    ++answeredWhileLoading;
    terminal.write("ECHOSV");
  });
  // The first ping goes out before loading starts.
  terminal.write("ECHOSV");
  loaders_->ProcPCfileAsync(pc, "PC_BIG.TXT", [&](bool o, const QString& m) {
    ok = o;
    msg = m;
    done = true;
  });
  // spinUntil runs the event loop until the completion callback sets done, for up to 300 s.
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 300000));
  EXPECT_TRUE(ok);
  EXPECT_GT(answeredWhileLoading, 0);
  // 3000 lines minus the one with the unknown category gives 2999.
  EXPECT_EQ(msg, QStringLiteral("異動品項數: 2999"));
  EXPECT_EQ(rows("SELECT COUNT(*), MIN(ItemNo), MAX(ItemNo) FROM MENUITEM WHERE ItemName LIKE '品項%'"),
            QStringLiteral("2999/11/3010"));
  EXPECT_TRUE(appLog_.contains(QStringLiteral("變價檔項目類別無法對應, Line:1501")));
  // No transaction is left open once the last slice is done.
  EXPECT_FALSE(store_->ctx().storeDb.inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Db, MenuFiles, qztest::allBackends(), qztest::backendName);
