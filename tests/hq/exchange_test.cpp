// The data exchange against a real FTP server on loopback, in-process on the
// SQLite test store: day files up and into LOG, PC and TC files down and
// loaded, member promotions, master-data downloads, and a server that goes
// away in the middle of an upload.
#include <gtest/gtest.h>

#include <atomic>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include "core/logs.h"
#include "data/database.h"
#include "data/xxtables.h"
#include "hq/clock.h"
#include "hq/exchange.h"
#include "hq/ftp.h"
#include "hq/ftpworker.h"
#include "hq/menuloaders.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "remote/datafile.h"
#include "support/ftpserver.h"
#include "support/storedb.h"
#include "util/cp950.h"

using namespace qz;
using namespace qz::hq;
using qztest::FtpServer;

namespace {

class ExchangeTest : public ::testing::Test {
 protected:
  virtual qztest::Backend backend() const { return qztest::Backend::Sqlite; }
  void SetUp() override {
    store_ = std::make_unique<qztest::TestStoreDb>(backend());
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    root_ = store_->root();
    settings_ = std::make_unique<SettingsStore>(root_ + "/settings.ini");
    clock_.set(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    ftp_ = std::make_unique<Ftp>(worker_, *settings_, store_->ctx().paths, store_->ctx().logs, clock_, "QZRAzizAzu");
    loaders_ = std::make_unique<MenuLoaders>(
        store_->ctx().storeDb, store_->ctx().logs,
        [this](const QString&, const QString&, const QString& t) { appLog_ << t; }, "QZRAzizAzu", QString());
    ExchangeEnv env;
    env.param = [this](const QString& id) {
      QString v;
      getParamValue(store_->ctx(), id, v);
      return v;
    };
    env.setParam = [this](const QString& id, const QString& v) { return SetParamValue(store_->ctx(), id, v); };
    env.appLog = [this](const QString&, const QString&, const QString& t) { appLog_ << t; };
    env.loadStoreMenu = [this](const QString& p) { return LoadStoreMenu(store_->ctx(), p); };
    env.loadText = [this](const QString& p, const QString& t, qint64& l, qint64& e) {
      return LoadText2DB(store_->ctx(), p, t, store_->ctx().storeDb, l, e);
    };
    exchange_ = std::make_unique<Exchange>(*ftp_, store_->ctx().storeDb, store_->ctx().logs, store_->ctx().paths,
                                           clock_, *loaders_, env, "QZRAzizAzu");
    exchange_->pauseFactor = 0.01;
    exchange_->values = [this] { return values_; };
    values_.uploadDir = "C:\\DO35\\SEND";
    values_.poDir = "C:\\DO35\\PO";
    values_.sendDir = "in";
    values_.getDir = "hq";
    values_.storeId = "0001";
  }
  void useServer(const FtpServer& s) {
    settings_->set("QZSendKYR", "FTP", "FtpPort", QString::number(s.port()));
    settings_->set("QZ3", "QZSendKYR", "chkPassiveMode", "Y");
    values_.ftpHost = "127.0.0.1";
    values_.ftpUser = s.user();
    values_.ftpPassword = s.password();
    QDir().mkpath(s.root() + "/in");
    QDir().mkpath(s.root() + "/hq");
  }
  QString path(const QString& rel) const { return root_ + "/C/DO35/" + rel; }
  // Written an hour ago (finished) unless fresh: a file still being written.
  void write(const QString& rel, const QByteArray& data, bool fresh = false) {
    QDir().mkpath(QFileInfo(path(rel)).path());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.flush();
    if (!fresh) f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
  }
  static QByteArray readFile(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool exists(const QString& rel) const { return QFileInfo::exists(path(rel)); }
  void upload() {
    exchange_->ListDirDDfiles(values_.uploadDir);
    bool done = false;
    exchange_->UpLoadData([&] { done = true; });
    ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 120000));
  }
  int download(const QString& type, const QString& dir = "hq") {
    int result = 99;
    exchange_->DownLoadData(type, dir, QString(), [&](int r) { result = r; });
    EXPECT_TRUE(qztest::spinUntil([&] { return result != 99; }, 60000));
    return result;
  }
  QString rows(const QString& sql) {
    QSqlQuery q;
    QStringList out;
    if (!store_->ctx().storeDb.query(q, sql)) return "<error>";
    while (q.next()) {
      QStringList r;
      for (int i = 0; i < q.record().count(); ++i) r << q.value(i).toString();
      out << r.join('/');
    }
    return out.join(',');
  }
  QString statuses() const {
    QStringList s;
    for (const UploadRow& r : exchange_->uploadList) s << r.name + "=" + r.status;
    return s.join(' ');
  }

  std::unique_ptr<qztest::TestStoreDb> store_;
  QString root_;
  std::unique_ptr<SettingsStore> settings_;
  ManualClock clock_;
  FtpWorker worker_;
  std::unique_ptr<Ftp> ftp_;
  std::unique_ptr<MenuLoaders> loaders_;
  std::unique_ptr<Exchange> exchange_;
  ExchangeValues values_;
  QStringList appLog_;
};

}  // namespace

TEST_F(ExchangeTest, UploadRunSendsDayFilesAndLoadsHeadquartersFiles) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  write("SEND/DD0313.txt", "dd");
  write("SEND/PT0313.txt", "pt");
  write("SEND/LL0313.txt", "ll");
  write("PO/PO260313.txt", "po");
  write("PO/PO260314.txt", "today's, still open");
  write("SEND/CustIP_0099.txt", "StoreID,PromoID\r\n'0099','P1'\r\n");
  server.put("hq/PC20260314.TXT",
             toCp950("TypeNo,ItemNo,ItemName,ItemType,Price1,Price2,Price3,KPtype,OpenCode,ItemCode,Remark,CtrlFlag,"
                     "AvailTime\r\n1,1,'宮保雞丁','P',199,0,0,'K1','','A001','','',''\r\n"));
  server.put("hq/TC20260314.TXT", toCp950("TABLECSV_MENUTYPE\r\nTypeNo,TypeName\r\n4,'甜點'\r\n"));

  exchange_->ListDirDDfiles(values_.uploadDir);
  EXPECT_EQ(statuses(), "DD0313.txt= PO260313.txt= PT0313.txt= LL0313.txt=");
  QFile::remove(path("SEND/LL0313.txt"));  // vanishes before its turn
  bool done = false;
  exchange_->UpLoadData([&] { done = true; });
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 120000));

  EXPECT_EQ(statuses(), "DD0313.txt=上傳OK PO260313.txt=上傳OK PT0313.txt=上傳OK LL0313.txt=檔案不存在");
  for (const char* f : {"DD0313.txt", "PO260313.txt", "PT0313.txt"}) {
    EXPECT_TRUE(server.has(QString("in/") + f)) << f;
    EXPECT_TRUE(exists(QString("LOG/") + f)) << f;
  }
  EXPECT_FALSE(exists("SEND/DD0313.txt"));
  EXPECT_TRUE(exists("PO/PO260314.txt"));
  // PC and TC files fetched, loaded and renamed.
  EXPECT_TRUE(exists("SEND/PC20260314_OK.TXT"));
  EXPECT_TRUE(exists("SEND/TC20260314_OK.TXT"));
  EXPECT_EQ(rows("SELECT CAST(Price1 AS INTEGER) FROM MENUITEM WHERE ItemName = '宮保雞丁'"), "199");
  EXPECT_EQ(rows("SELECT TypeName FROM MENUTYPE WHERE TypeNo = 4"), "甜點");
  EXPECT_TRUE(exchange_->getList.contains("下載PC變價檔案(存入DAT目錄)"));
  // Another store's promotion file is not loaded but moved away.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM itempromo"), "0");
  EXPECT_TRUE(exists("LOG/CustIP_0099.txt"));

  // The next run uploads again; with DoNotGenDDFile "Y" the sent file is deleted.
  ASSERT_TRUE(SetParamValue(store_->ctx(), "DoNotGenDDFile", "Y"));
  write("SEND/DD0314.txt", "dd2");
  upload();
  EXPECT_EQ(server.get("in/DD0314.txt"), QByteArray("dd2"));
  EXPECT_FALSE(exists("SEND/DD0314.txt"));
  EXPECT_FALSE(exists("LOG/DD0314.txt"));
}

// Day files still being written wait for a later run: one changed moments
// ago, and one that a process holds open for writing.
TEST_F(ExchangeTest, FilesStillBeingWrittenAreNotUploaded) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  write("SEND/DD0313.txt", "finished");
  write("SEND/DD0314.txt", "just written", true);
  write("SEND/PT0314.txt", "held open");
  QFile writer(path("SEND/PT0314.txt"));
  ASSERT_TRUE(writer.open(QIODevice::Append));
  QFile reader(path("SEND/DD0313.txt"));  // a reader does not hold it back
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  upload();
  EXPECT_EQ(statuses(), "DD0313.txt=上傳OK DD0314.txt=檔案寫入中 PT0314.txt=檔案寫入中");
  EXPECT_FALSE(server.has("in/DD0314.txt"));
  EXPECT_FALSE(server.has("in/PT0314.txt"));
  EXPECT_TRUE(exists("SEND/DD0314.txt"));
  EXPECT_TRUE(exists("SEND/PT0314.txt"));

  // Closed and settled: the next run takes it.
  writer.close();
  reader.close();
  QFile settled(path("SEND/PT0314.txt"));
  ASSERT_TRUE(settled.open(QIODevice::ReadWrite));
  ASSERT_TRUE(settled.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  settled.close();
  upload();
  EXPECT_EQ(server.get("in/PT0314.txt"), QByteArray("held open"));
  EXPECT_TRUE(exists("LOG/PT0314.txt"));
}

TEST_F(ExchangeTest, UploadCutOffLeavesTheFileForTheNextRun) {
  FtpServer::Options opt;
  opt.rate = 256 * 1024;
  FtpServer server(opt);
  ASSERT_TRUE(server.ok());
  useServer(server);
  const QByteArray big(3 * 1024 * 1024, 'd');
  write("SEND/DD0313.txt", big);
  std::atomic<qint64> sent{0};
  ftp_->countBytes = [&](qint64 s, qint64) { sent += s; };
  EXPECT_FALSE(exchange_->lastRun().endedAt.isValid());
  exchange_->ListDirDDfiles(values_.uploadDir);
  bool done = false;
  exchange_->UpLoadData([&] { done = true; });
  QTimer::singleShot(1500, [&] { server.stop(); });
  ASSERT_TRUE(qztest::spinUntil([&] { return done; }, 120000));
  EXPECT_NE(exchange_->uploadList.value(0).status, QStringLiteral("上傳OK"));
  EXPECT_EQ(QFileInfo(path("SEND/DD0313.txt")).size(), big.size());
  EXPECT_FALSE(exists("LOG/DD0313.txt"));
  // The run is over and says which transfer failed.
  EXPECT_TRUE(exchange_->lastRun().endedAt.isValid());
  EXPECT_TRUE(exchange_->lastRun().failure.startsWith(QStringLiteral("DD0313.txt上傳失敗: ")))
      << exchange_->lastRun().failure.toStdString();
  const qint64 sentBefore = sent;
  EXPECT_GT(sentBefore, 0);  // what went before the cut counts too

  ASSERT_TRUE(server.start());
  upload();
  EXPECT_EQ(exchange_->uploadList.value(0).status, QStringLiteral("上傳OK"));
  EXPECT_EQ(server.get("in/DD0313.txt"), big);
  EXPECT_TRUE(exists("LOG/DD0313.txt"));
  EXPECT_EQ(exchange_->lastRun().failure, QString());
  EXPECT_GE(sent - sentBefore, big.size());
}

TEST_F(ExchangeTest, MasterDataDownloads) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  const QByteArray menu = toCp950("TypeNo,ItemNo,ItemName\r\n1,1,'白飯'\r\n1,2,'滷肉飯'\r\n");
  server.put("hq/MENUITEM.TXT", menu);
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯,滷肉飯");
  EXPECT_TRUE(exists("EXE/LOG/MENUITEM.TXT"));
  EXPECT_FALSE(exists("EXE/MENUITEM.TXT"));

  // Same size as the copy in LOG: fetched, not loaded.
  ASSERT_TRUE(store_->ctx().storeDb.exec("DELETE FROM MENUITEM WHERE ItemNo = 2"));
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯");

  // A load that fails leaves the rows that were there.
  server.put("hq/MENUITEM.TXT", toCp950("TypeNo,Item No,ItemName\r\n1,1,'粥'\r\n"));
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯");

  // StoreMenu only when newer than the last one loaded.
  server.put("hq/StoreMenu.TXT",
             toCp950("FILEDATE:2026/03/14 08:00\r\nTABLECSV_MENUNOTE\r\nTypeNo,ListNo,ItemNote\r\n1,1,'加蛋'\r\n"));
  EXPECT_EQ(download("StoreMenu"), 1);
  EXPECT_EQ(rows("SELECT ItemNote FROM MENUNOTE"), "加蛋");
  QString last;
  getParamValue(store_->ctx(), "LastFileDate", last);
  EXPECT_EQ(last, "2026/03/14 08:00");
  EXPECT_TRUE(exists("EXE/LOG/StoreMenu_20260314_OK.TXT"));
  ASSERT_TRUE(store_->ctx().storeDb.exec("DELETE FROM MENUNOTE"));
  EXPECT_EQ(download("StoreMenu"), 1);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MENUNOTE"), "0");
  EXPECT_TRUE(appLog_.contains("StoreMenu更新: 同時間檔案已更新"));

  EXPECT_EQ(download(""), 0);
  EXPECT_EQ(download("TK_C"), -2);
  server.put("hq/EMPTY.TXT", "");
  EXPECT_EQ(download("EMPTY"), -3);
  server.stop();
  EXPECT_EQ(download("CUST"), -1);
}

class ExchangeOn : public ExchangeTest, public ::testing::WithParamInterface<qztest::Backend> {
 protected:
  qztest::Backend backend() const override { return GetParam(); }
};

// A row the database refuses is counted and skipped; the good rows of the
// same file load on either engine, and a file whose load did not commit is
// not taken as the last copy (the same file is loaded again next time).
TEST_P(ExchangeOn, BadRowInADownloadedTableSkipsOnlyThatRow) {
  FtpServer server;
  ASSERT_TRUE(server.ok());
  useServer(server);
  ASSERT_TRUE(store_->ctx().storeDb.exec("DELETE FROM MENUITEM"));
  ASSERT_TRUE(store_->ctx().storeDb.exec("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName) VALUES (1, 9, '舊的')"));
  const QByteArray file = toCp950("TypeNo,ItemNo,ItemName\r\n1,1,'白飯'\r\n1,2,\r\n1,3,'滷肉飯'\r\n");
  server.put("hq/MENUITEM.TXT", file);
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯,滷肉飯");
  EXPECT_EQ(readFile(path("EXE/LOG/MENUITEM.TXT")), file);

  // A load that does not commit keeps the old rows and the last loaded copy.
  server.put("hq/MENUITEM.TXT", toCp950("TypeNo,Item No,ItemName\r\n1,1,'粥'\r\n"));
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯,滷肉飯");
  EXPECT_EQ(readFile(path("EXE/LOG/MENUITEM.TXT")), file);

  // A file none of whose rows loads (a column the table lacks) does not empty it.
  server.put("hq/MENUITEM.TXT", toCp950("TypeNo,ItemNo,ItemNamex\r\n1,1,'粥'\r\n1,2,'麵'\r\n"));
  EXPECT_EQ(download("MENUITEM"), 1);
  EXPECT_EQ(rows("SELECT ItemName FROM MENUITEM ORDER BY ItemNo"), "白飯,滷肉飯");
  EXPECT_EQ(readFile(path("EXE/LOG/MENUITEM.TXT")), file);
}

INSTANTIATE_TEST_SUITE_P(Db, ExchangeOn, qztest::allBackends(), qztest::backendName);

TEST_F(ExchangeTest, DownloadListFile) {
  EXPECT_TRUE(exchange_->downloadList().isEmpty());
  ASSERT_TRUE(exchange_->addDownloadRow("CUST", "hq"));
  ASSERT_TRUE(exchange_->addDownloadRow("BL", "update"));
  EXPECT_EQ(exchange_->downloadList(), (QList<QStringList>{{"CUST", "hq"}, {"BL", "update"}}));
  // The file's header row is the list's captions.
  EXPECT_EQ(fromCp950(readFile(path("EXE/DownLoad.txt"))),
            QStringLiteral("資料類型,下載目錄\r\nCUST,hq\r\nBL,update\r\n"));
}
