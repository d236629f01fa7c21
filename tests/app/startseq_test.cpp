// The start sequence in process: the order of its steps and hooks, the jumps
// to step 30.0, the Cust.txt retries, and a failing step.
#include <QDate>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/database.h"
#include "core/starthooks.h"
#include "app/startsteps.h"
#include "app/storecontext.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "support/storedb.h"
#include "util/globals.h"
#include "util/ini.h"

namespace {

// Fixture that runs the real start sequence against a SQLite test store. Every outside step is
// replaced by a hook: the print windows, FTP, downloads, upload and software update. Each hook
// appends a tag to calls_, so a test can compare the exact order of the steps that ran.
class StartSeq : public ::testing::Test {
 protected:
  void SetUp() override {
    // The UI is attached before the test store is built, because TestStoreDb receives &ctx_ and
    // works through it.
    ctx_.setUi(&ui_);
    store_ = std::make_unique<qztest::TestStoreDb>(qztest::Backend::Sqlite, &ctx_);
    ASSERT_TRUE(store_->ok()) << qPrintable(store_->error());
    gcnt_ = store_->connectionText();
    // Both databases are closed after their connection text is saved. The sequence then has to
    // reopen the store from the GCNT value written to the INI below.
    ctx_.storeDb.close();
    ctx_.menuDb.close();
    ini_ = ctx_.paths.local(ctx_.globals.iniPath);
    qz::WriteINI(ini_, QStringLiteral("PARAM"), QStringLiteral("GCNT"), gcnt_);
    service_ = std::make_unique<qz::Service>(ctx_);
    // A free port keeps the listener started by the sequence from colliding with another run.
    service_->settings.portNo = QString::number(qztest::freePort());
    // Hooks are reset to their defaults so nothing remains from an earlier test. The 20 ms retry
    // base keeps the CUST retries in DownloadsRetriesAndTheDailySkip short.
    ctx_.startHooks = qz::StartHooks();
    ctx_.startHooks.custRetryBaseMs = 20;
    qz::registerDataSubsystem(ctx_, *service_);
    auto& h = ctx_.startHooks;
    // Fails with an empty error text when kitchenOk_ is false, which
    // AFailingStepStopsTheSequenceButLoadsTheOrderWindow relies on.
    h.loadKitchenPrintWindow = [this] {
      calls_ << QStringLiteral("kitchen");
      return kitchenOk_ ? qz::Status::Ok() : qz::Status::Error(QString());
    };
    h.loadOrderPrintWindow = [this] { calls_ << QStringLiteral("order"); };
    // Records the remote dir, pattern and local dir, then always reports success with the single
    // file UPD1.EXE.
    h.ftpDownload = [this](const QString& dir, const QString& pattern, const QString& local,
                           std::function<void(bool, const QStringList&, const QString&)> done) {
      calls_ << QStringLiteral("ftp:") + dir + QLatin1Char(':') + pattern + QLatin1Char(':') + local;
      done(true, {QStringLiteral("UPD1.EXE")}, QString());
    };
    // downloadList re-reads rows_ and addDownloadRow appends to it, so a row added during the
    // start (the BatchKey row) is seen by the later download steps.
    h.downloadList = [this] { return rows_; };
    h.addDownloadRow = [this](const QString& t, const QString& d) { rows_ << QStringList{t, d}; };
    // The result is -1 for CUST, 1 for TK_C and 0 otherwise. The expected list shows CUST tried
    // twice and TK_C followed by TK_FILEDATE.
    h.downLoadData = [this](const QString& type, const QString& dir, const QString& work,
                            std::function<void(int)> done) {
      calls_ << QStringLiteral("dl:") + type + QLatin1Char(':') + dir + QLatin1Char(':') + work;
      done(type == QLatin1String("CUST") ? -1 : type == QLatin1String("TK_C") ? 1 : 0);
    };
    h.upLoadData = [this](std::function<void()> done) {
      calls_ << QStringLiteral("upload");
      done();
    };
    // Always reports failure, with updLeft_ as the text of what was left;
    // UpdNextDayKeepsWhatIsLeft checks that this text is stored.
    h.softwareUpdate = [this](const QString& cust, const QString& upd, std::function<void(bool, const QString&)> done) {
      calls_ << QStringLiteral("update:") + cust + QLatin1Char(':') + upd;
      done(false, updLeft_);
    };
  }
  // The service is stopped before it is destroyed. The hooks, which capture this, are cleared
  // before the store goes.
  void TearDown() override {
    if (service_) service_->cmdStop_Click();
    service_.reset();
    ctx_.startHooks = qz::StartHooks();
    store_.reset();
  }
  // Gives the sequence an FTP host, user and get dir; without a host it logs the missing host and
  // goes on to the update, as the first test shows.
  void setFtp() {
    qz::SettingsStore& st = ctx_.settings;
    st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP"),
           QStringLiteral("127.0.0.1"));
    st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpUserName"), QStringLiteral("u"));
    st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("GetDir"), QStringLiteral("get"));
  }
  // Starts and waits until the sequence has ended (listening or not).
  void start() {
    // Cleared here, so a second start in the same test is compared on its own calls.
    calls_.clear();
    service_->cmdStart_Click();
    // Waits up to 30 s for the state to leave Starting, whether it ends in Running or Stopped.
    ASSERT_TRUE(qztest::spinUntil([this] { return service_->state() != qz::Service::State::Starting; }, 30000));
  }
  // Sets a parameter on the store database (opened by the start).
  void param(const char* id, const char* value) {
    // Opens its own connection from gcnt_, so it also works before start() has opened the store.
    // The delete before the insert makes the new value replace any existing row.
    qz::Database db(&ctx_.paths);
    ASSERT_TRUE(db.open(gcnt_));
    QSqlQuery q;
    ASSERT_TRUE(db.execPrepared(q, QStringLiteral("DELETE FROM xxPARAM WHERE ParamID = ?"), {QString::fromLatin1(id)}));
    ASSERT_TRUE(db.execPrepared(q, QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES (?, ?)"),
                                {QString::fromLatin1(id), QString::fromUtf8(value)}));
  }

  // Declared before ctx_, so it is built before the context that points at it and destroyed after
  // it.
  qz::HeadlessUi ui_{QStringLiteral("QZ_DB_PASSWORD"), true};
  qz::StoreContext ctx_;
  std::unique_ptr<qztest::TestStoreDb> store_;
  // Declared after ctx_, so the service is destroyed before the context it was built with.
  std::unique_ptr<qz::Service> service_;
  QString gcnt_, ini_;
  QStringList calls_;
  QString updLeft_;  // what the update hook reports left of UpdNextDay
  QList<QStringList> rows_;
  bool kitchenOk_ = true;
};

// With no FTP host, only the kitchen window, the update (customer N, nothing pending) and the
// order window run, and the service ends Running. The start values loaded from the test store are
// then checked, with the operating date as today in yyyy/MM/dd form.
TEST_F(StartSeq, NoFtpHostGoesFromStep28ToTheUpdate) {
  start();
  EXPECT_EQ(service_->state(), qz::Service::State::Running);
  EXPECT_EQ(calls_, (QStringList{QStringLiteral("kitchen"), QStringLiteral("update:N:"), QStringLiteral("order")}));
  EXPECT_TRUE(ctx_.logs.gridRows().last().message.size() > 0);
  bool noHost = false;
  // All grid rows are scanned, since the missing-host message is not the last row written.
  for (const qz::GridRow& r : ctx_.logs.gridRows()) noHost = noHost || r.message == QStringLiteral("未設定FTP主機的IP");
  EXPECT_TRUE(noHost);
  const qz::StartValues& v = ctx_.startValues;
  EXPECT_EQ(v.storeId, QStringLiteral("S001"));
  EXPECT_EQ(v.areaPrinterFlag, QStringLiteral("N"));
  EXPECT_TRUE(v.menuOpen);
  EXPECT_FALSE(v.busyDownloading);
  EXPECT_EQ(v.opDate, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
}

// UpdNextDay keeps the program files the update could not put in place.
TEST_F(StartSeq, UpdNextDayKeepsWhatIsLeft) {
  // The parameter is given in lower case. The update hook is expected to receive it upper-cased,
  // as A.EXE/B.EXE.
  param("UpdNextDay", "a.exe/b.exe");
  updLeft_ = QStringLiteral("B.EXE");
  start();
  EXPECT_TRUE(calls_.contains(QStringLiteral("update:N:A.EXE/B.EXE")));
  // After the failed update, the stored UpdNextDay holds exactly what the hook reported left,
  // B.EXE.
  EXPECT_EQ(
      ctx_.storeDb.scalar(QStringLiteral("SELECT ParamValue FROM xxPARAM WHERE ParamID = 'UpdNextDay'"))->toString(),
      QStringLiteral("B.EXE"));
}

// With FTP set, QZSendKYR=y and BatchKey=K1, the program updates are fetched twice: once from the
// empty dir, then from the get dir. CUST is tried twice, TK_C is followed by TK_FILEDATE, and the
// BL row added for BatchKey goes into the data dir. Upload, update and order window follow.
TEST_F(StartSeq, DownloadsRetriesAndTheDailySkip) {
  setFtp();
  param("QZSendKYR", "y");
  param("BatchKey", "K1");
  rows_ = {{QStringLiteral("CUST"), QStringLiteral("c")}, {QStringLiteral("TK_C"), QStringLiteral("t")}};
  start();
  EXPECT_EQ(service_->state(), qz::Service::State::Running);
  const QString progDir = QStringLiteral("C:\\DO35\\EXE");
  const QStringList expected{
      QStringLiteral("kitchen"),
      QStringLiteral("ftp::UPD*.EXE:") + progDir,
      QStringLiteral("ftp:get:UPD*.EXE:") + progDir,
      QStringLiteral("dl:CUST:c:"),
      QStringLiteral("dl:CUST:c:"),  // one retry: tried twice in all
      QStringLiteral("dl:TK_C:t:"),
      QStringLiteral("dl:TK_FILEDATE:t:"),
      QStringLiteral("dl:BL:update:C:\\DO35\\DAT"),  // the row BatchKey added
      QStringLiteral("upload"),
      QStringLiteral("update:N:"),
      QStringLiteral("order"),
  };
  EXPECT_EQ(calls_, expected);
  // Today's SendDate is what makes the second start below a same-day run.
  EXPECT_EQ(ctx_.settings.get(QStringLiteral("Kesmar"), QStringLiteral("QZRAzizAzu"), QStringLiteral("SendDate")),
            QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));

  // Same day again with chkDaily: no downloads or upload, only the program updates.
  service_->cmdStop_Click();
  // chkDaily together with today's SendDate makes the sequence skip the downloads and the upload.
  service_->settings.chkDaily = true;
  start();
  EXPECT_EQ(calls_, (QStringList{QStringLiteral("kitchen"), QStringLiteral("ftp::UPD*.EXE:") + progDir,
                                 QStringLiteral("ftp:get:UPD*.EXE:") + progDir, QStringLiteral("update:N:"),
                                 QStringLiteral("order")}));
}

// chkNoSendData skips every download. Then CustApp=Kestrel raises sendDataTime from 600 to 3600,
// also skips the downloads, and passes KESTREL as the customer to the update hook.
TEST_F(StartSeq, NoSendDataAndKestrelJumpToTheUpdate) {
  setFtp();
  rows_ = {{QStringLiteral("CUST"), QStringLiteral("c")}};
  service_->settings.chkNoSendData = true;
  start();
  EXPECT_FALSE(calls_.join(',').contains(QStringLiteral("dl:")));
  EXPECT_TRUE(calls_.contains(QStringLiteral("update:N:")));

  service_->cmdStop_Click();
  service_->settings.chkNoSendData = false;
  service_->settings.sendDataTime = QStringLiteral("600");
  param("CustApp", "Kestrel");
  start();
  EXPECT_EQ(service_->settings.sendDataTime, QStringLiteral("3600"));
  EXPECT_FALSE(calls_.join(',').contains(QStringLiteral("dl:")));
  EXPECT_TRUE(calls_.contains(QStringLiteral("update:KESTREL:")));
}

// The kitchen step failing stops the sequence in Stopped, yet the order window is still loaded.
// The error log names the step label cmdStart_Click_22.B.
TEST_F(StartSeq, AFailingStepStopsTheSequenceButLoadsTheOrderWindow) {
  kitchenOk_ = false;
  start();
  EXPECT_EQ(service_->state(), qz::Service::State::Stopped);
  EXPECT_EQ(calls_, (QStringList{QStringLiteral("kitchen"), QStringLiteral("order")}));
  EXPECT_TRUE(store_->errorLog().contains(QStringLiteral("cmdStart_Click_22.B")));
}

}  // namespace
