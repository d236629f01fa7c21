/*
 * Builds the service's start-up sequence as ordered, labelled steps appended to
 * Service::startSteps, along with the helpers those steps use. Steps read parameters from xxPARAM
 * and xxCODE in the store and fill the shared StartValues. Each returns next, a jump to a label,
 * fail or wait. A waiting step takes run.resumer() and calls it when its asynchronous work ends,
 * such as installers or FTP and data downloads through the optional StartHooks. A hook that is not
 * set is logged as skipped and the step carries on. registerDataSubsystem installs the sequence
 * and closes both databases when the service ends.
 */
#include "data/startsteps.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <memory>

#include "core/coremsgs.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/database.h"
#include "data/initqz3.h"
#include "data/starthooks.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

// A function-local static: it is created on first use and is one instance shared by all steps and
// by the code that reads the values later.
StartValues& startValues() {
  static StartValues v;
  return v;
}

StartHooks& startHooks() {
  static StartHooks h;
  return h;
}

namespace {

const QString kStart = QStringLiteral("啟動作業");

void skipped(const QString& what) {
  logs().WriteFGLog(QStringLiteral("START"), QStringLiteral("略過(未提供): ") + what);
}

QString paramValue(const QString& id, const QString& def = QString()) {
  QString v;
  // def is returned only when getParamValue reports failure.
  return getParamValue(id, v) ? v : def;
}

// The xxPARAM row of an id compared upper-cased: (trimmed value, number in Remark).
bool paramPair(const QString& idUpper, QString* value, int* number) {
  QSqlQuery q;
  // ParamID is upper-cased in the query, so the caller passes an upper-case id and a row stored in
  // any case matches. QuotStr makes the id a quoted literal.
  if (!storeDb().query(q, QStringLiteral("Select * From xxPARAM Where upper(ParamID) = ") + QuotStr(idUpper)))
    return false;
  if (!q.next()) return false;
  const QSqlRecord r = q.record();
  *value = q.value(r.indexOf(QStringLiteral("ParamValue"))).toString().trimmed();
  *number = static_cast<int>(ValInt(q.value(r.indexOf(QStringLiteral("Remark"))).toString()));
  return true;
}

// Runs one installer of step 01 and renames it when it ended normally.
void runInstaller(const QString& local, const QString& okName, std::function<void()> next) {
  // The process has no parent. It is freed by deleteLater in the finish handler, once it has ended
  // or failed to start.
  auto* p = new QProcess();
  p->setProgram(local);
  p->setArguments({QStringLiteral("/VERYSILENT")});
  p->setWorkingDirectory(pathMapper().programDir());
  // finish is shared by both signal handlers and emptied on first use, so next runs exactly once.
  // errorOccurred is handled only for FailedToStart, because that is the case in which finished is
  // never emitted.
  auto finish = std::make_shared<std::function<void(bool)>>();
  *finish = [p, local, okName, next](bool normal) {
    if (normal) {
      const QString text = QStringLiteral("自動更新程式: ") + pathMapper().toWindows(local);
      logs().WriteFGLog(QStringLiteral("START"), text);
      logs().WriteLog(text);
      // Renaming to okName means programFile no longer finds the installer, so it is not run again
      // on the next start.
      QFile::rename(local, QFileInfo(local).absolutePath() + QLatin1Char('/') + okName);
    }
    p->deleteLater();
    next();
  };
  QObject::connect(p, &QProcess::finished, p, [p, finish](int, QProcess::ExitStatus st) {
    if (!*finish) return;
    auto f = std::move(*finish);
    *finish = nullptr;
    // Only a normal exit with code 0 counts as success. Otherwise the file keeps its name and the
    // sequence still goes on.
    f(st == QProcess::NormalExit && p->exitCode() == 0);
  });
  QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart || !*finish) return;
    auto f = std::move(*finish);
    *finish = nullptr;
    f(false);  // failures of the installers are ignored
  });
  p->start();
}

// Case-insensitive lookup of a file in the program directory.
QString programFile(const QString& name) {
  const QString dir = pathMapper().programDir();
  const QString real = PathMapper::matchEntry(dir, name);
  const QString path = dir + QLatin1Char('/') + real;
  // An empty result means no such file, which step 01 reads as nothing to install.
  return QFileInfo::exists(path) ? path : QString();
}

QString withEnvPassword(const QString& text) {
  const ConnText t(text);
  // Only a PostgreSQL text that names a server but has no password gets QZ_DB_PASSWORD appended.
  // For example, "Server=h;Database=d" with the variable set to pw becomes
  // "Server=h;Database=d;Password=pw;".
  if (!dialectForKey(dbTypeKey(t.provider(), text)).isPg()) return text;
  if (!t.value(QStringList{QStringLiteral("Password"), QStringLiteral("PWD")}).isEmpty()) return text;
  if (t.value(QStringList{QStringLiteral("Server"), QStringLiteral("Host")}).isEmpty()) return text;
  const QByteArray env = qgetenv("QZ_DB_PASSWORD");
  return env.isEmpty() ? text : text + QStringLiteral(";Password=") + QString::fromUtf8(env) + QLatin1Char(';');
}

// Step 28's walk over the download list. The Cust.txt retry counter lives
// for the whole walk (it is not reset between rows).
class DownloadLoop : public std::enable_shared_from_this<DownloadLoop> {
 public:
  // Each callback captures shared_from_this(), which keeps the loop alive while a download or
  // retry timer is pending. The caller may therefore drop its own pointer.
  DownloadLoop(std::shared_ptr<StartRun> run, std::function<void(const StepResult&)> done, QList<QStringList> rows)
      : run_(std::move(run)), done_(std::move(done)), rows_(std::move(rows)) {}

  void nextRow() {
    // A run that is no longer alive stops here without calling done.
    if (!run_->alive()) return;
    if (row_ >= rows_.size()) return done_(StepResult::next());
    const QStringList row = rows_.at(row_++);
    run_->marker = row_ == 1 ? QStringLiteral("28.1") : QStringLiteral("28.2");
    const QString type = row.value(0), dir = row.value(1), up = type.toUpper();
    auto self = shared_from_this();
    StartHooks& hooks = startHooks();
    if (up == QLatin1String("BL")) {
      // BL rows download into a fixed directory, and their result is ignored.
      hooks.downLoadData(type, dir, QStringLiteral("C:\\DO35\\DAT"), [self](int) { self->nextRow(); });
    } else if (up == QLatin1String("TK_C")) {
      // A TK_C download that returns 1 is followed by TK_FILEDATE from the same directory before
      // the walk moves on.
      hooks.downLoadData(type, dir, QString(), [self, dir](int res) {
        if (res == 1)
          startHooks().downLoadData(QStringLiteral("TK_FILEDATE"), dir, QString(), [self](int) { self->nextRow(); });
        else self->nextRow();
      });
    } else {
      hooks.downLoadData(type, dir, QString(), [self, type, dir](int res) { self->afterDownload(type, dir, res); });
    }
  }

 private:
  // A failed Cust.txt is tried again after 60 s, 120 s ... while the counter stays below 3.
  void afterDownload(const QString& type, const QString& dir, int res) {
    // Only a CUST row whose download returned -1 is retried. Any other type or result goes
    // straight to the next row.
    if (type.toUpper() != QLatin1String("CUST") || res != -1 || !run_->alive()) return nextRow();
    const int n = tries_;
    logs().WriteFGLog(QStringLiteral("下載檔案"), QStringLiteral("正在重試下載Cust.txt,次數:") + QString::number(n));
    WriteAPLog(globals().programName, QStringLiteral("啟動下載"),
               QStringLiteral("重試下載Cust.txt,次數:") + QString::number(n));
    auto self = shared_from_this();
    // With a base of 60000 ms, the first failure waits 60000 ms and tries_ becomes 2, then it is
    // retried. The second failure waits 120000 ms and tries_ becomes 3, so the walk moves on. A
    // later CUST failure in the same walk waits 180000 ms and then moves on without a retry.
    QTimer::singleShot(startHooks().custRetryBaseMs * n, [self, type, dir] {
      ++self->tries_;
      if (self->tries_ < 3 && self->run_->alive())
        startHooks().downLoadData(type, dir, QString(),
                                  [self, type, dir](int r) { self->afterDownload(type, dir, r); });
      else self->nextRow();
    });
  }

  std::shared_ptr<StartRun> run_;
  std::function<void(const StepResult&)> done_;
  QList<QStringList> rows_;
  qsizetype row_ = 0;
  // tries_ starts at 1, so the first delay is one base interval.
  int tries_ = 1;
};

}  // namespace

void CheckTable() {
  Database& db = storeDb();
  // The probe "Where 1 <> 1" returns no rows. Success only means the table exists; a failure leads
  // to creating it.
  if (db.exec(QStringLiteral("Select  * from KYR_SendBuf ") + QStringLiteral(" Where 1 <> 1 "))) return;
  QString sql;
  // Each engine gets its own form of an auto-numbered RNo key.
  if (db.engineIsSqlite()) {
    sql = QStringLiteral(
        "CREATE TABLE KYR_SendBuf (RNo INTEGER PRIMARY KEY AUTOINCREMENT, MsgType varchar(12), "
        "SendMsg varchar(200), SendTime datetime NULL, filedate datetime NULL)");
  } else if (db.engineIsPg()) {
    sql = QStringLiteral(
        "CREATE TABLE KYR_SendBuf (RNo SERIAL PRIMARY KEY, MsgType varchar(12), SendMsg varchar(200), "
        "SendTime timestamp NULL, filedate timestamp NULL)");
  } else {
    sql = QStringLiteral("  CREATE TABLE KYR_SendBuf (") + QStringLiteral("    RNo int IDENTITY (1, 1) NOT NULL ,") +
          QStringLiteral("    MsgType varchar (12)  ,") + QStringLiteral("    SendMsg varchar (200)  ,") +
          QStringLiteral("    SendTime datetime NULL  ,") + QStringLiteral("    filedate datetime NULL ") +
          QStringLiteral(" CONSTRAINT [PKey_KYR_SendBuf] PRIMARY KEY ([RNo]) )");
  }
  db.exec(sql);  // errors are ignored
}

void CheckTable_SendBuf() {
  Database& db = storeDb();
  if (db.exec(QStringLiteral("Select  * from KYRSendBuf ") + QStringLiteral(" Where 1 <> 1 "))) return;
  QString sql;
  if (db.engineIsSqlite()) {
    sql = QStringLiteral(
        "CREATE TABLE KYRSendBuf (RNo INTEGER PRIMARY KEY AUTOINCREMENT, ServType varchar(20), "
        "MsgType varchar(12), SendMsg varchar(500), Remark varchar(40), F1 varchar(40), F2 varchar(40), "
        "SendTime datetime NULL, filedate datetime NULL)");
  } else if (db.engineIsPg()) {
    sql = QStringLiteral(
        "CREATE TABLE KYRSendBuf (RNo SERIAL PRIMARY KEY, ServType varchar(20), MsgType varchar(12), "
        "SendMsg varchar(500), Remark varchar(40), F1 varchar(40), F2 varchar(40), "
        "SendTime timestamp NULL, filedate timestamp NULL)");
  } else {
    sql = QStringLiteral("  CREATE TABLE KYRSendBuf (") + QStringLiteral("    RNo int IDENTITY (1, 1) NOT NULL ,") +
          QStringLiteral("    ServType varchar (20)  ,") + QStringLiteral("    MsgType varchar (12)  ,") +
          QStringLiteral("    SendMsg nvarchar (500)  ,") + QStringLiteral("    Remark nvarchar (40)  ,") +
          QStringLiteral("    F1 nvarchar (40)  ,") + QStringLiteral("    F2 nvarchar (40)  ,") +
          QStringLiteral("    SendTime datetime NULL  ,") + QStringLiteral("    filedate datetime NULL ") +
          QStringLiteral(" CONSTRAINT [PKey_KYR_SendBuf] PRIMARY KEY ([RNo]) )");
  }
  // As in CheckTable, a failure to create the table is ignored.
  db.exec(sql);
}

QString databaseHost(const QString& connectionText) {
  const ConnText t(connectionText);
  const QString ds = t.value(QStringLiteral("Data Source"));
  // For an SQLOLEDB provider, Data Source names the server itself. A UNC source such as
  // \\POS1\data\qz.db gives POS1. Anything else gives this computer's name.
  if (t.provider().left(7).toUpper() == QLatin1String("SQLOLED")) return ds;
  if (ds.startsWith(QLatin1String("\\\\"))) {
    const QString rest = ds.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('\\'));
    return slash < 0 ? rest : rest.left(slash);
  }
  return globals().computerName;
}

void registerStartSequence(Service& service) {
  // Steps run in the order they are pushed. Their labels are the targets of StepResult::jump and
  // start each run.marker.
  auto& steps = service.startSteps;
  Service* svc = &service;
  StartValues& v = startValues();
  StartHooks& hooks = startHooks();

  // 01. pending update installers
  steps.push_back({QStringLiteral("01."), [](StartRun& run) {
                     // The resumer is taken before any installer starts, so the step can return
                     // wait and be resumed from a process signal.
                     auto done = run.resumer();
                     const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
                     const QString second =
                         programFile(QStringLiteral("UPD") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                     QStringLiteral(".exe"));
                     auto runSecond = [second, stamp, done] {
                       if (second.isEmpty()) return done(StepResult::next());
                       runInstaller(second, QStringLiteral("AutoUPD_") + stamp + QStringLiteral(".ok"),
                                    [done] { done(StepResult::next()); });
                     };
                     const QString first = programFile(QStringLiteral("AutoUPD.exe"));
                     // AutoUPD.exe runs first, then UPD followed by today's yyyyMMdd and .exe.
                     // When neither file exists, the step goes on without waiting.
                     if (first.isEmpty() && second.isEmpty()) return StepResult::next();
                     if (first.isEmpty()) runSecond();
                     else runInstaller(first, QStringLiteral("AutoUPD") + stamp + QStringLiteral(".ok"), runSecond);
                     return StepResult::wait();
                   }});

  // 02. the store database; failing to open it ends the program.
  steps.push_back(
      {QStringLiteral("02."), [svc, &v](StartRun& run) {
         QString why;
         // A failed store connection shows the masked GCNT setting and ends the program through
         // endProgram. Returning next only hands control back to the runner.
         if (!InitINIgCNT(&why)) {
           const QString gcnt = svc->readIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"));
           const QString text = QStringLiteral("連線失敗!") + QLatin1Char('\n') + QStringLiteral("請檢查修正") +
                                pathMapper().programDirWin() + QLatin1Char('\\') +
                                QStringLiteral("QZRAzizAzu.INI檔案設定") + QLatin1Char('\n') + Logs::maskSecrets(gcnt);
           logs().WriteErrLog(QStringLiteral("cmdStart_Click_") + run.marker, 5, why);
           logs().WriteFGLog(QStringLiteral("START"), QStringLiteral("連線失敗! ") + why);
           if (OperatorUi* ui = logs().ui())
             ui->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
           svc->endProgram(false, QStringLiteral("連線失敗!") + QStringLiteral(" ") + Logs::maskSecrets(gcnt), 1);
           return StepResult::next();
         }
         logs().WriteFGLog(QStringLiteral("START"), QStringLiteral("資料庫連線: ") + dialect().kind +
                                                        QStringLiteral(" ") + storeDb().dataSource());
         QSqlQuery q;
         QString err;
         if (!storeDb().query(q,
                              QStringLiteral("select code , Dscp  , Remark from xxcode ") +
                                  QStringLiteral(" where codetype = 'AreaPrinter' "),
                              &err))
           return StepResult::fail(err);
         v.areaPrinters.clear();
         while (q.next()) {
           // Each row is code, Dscp, and then Remark split on commas. For example, Remark "P1,P2"
           // gives [code, dscp, P1, P2].
           QStringList row{q.value(0).toString(), q.value(1).toString()};
           row += q.value(2).toString().split(QLatin1Char(','));
           v.areaPrinters << row;
         }
         // The flag is "Y" when at least one AreaPrinter row exists.
         v.areaPrinterFlag = v.areaPrinters.isEmpty() ? QStringLiteral("N") : QStringLiteral("Y");
         return StepResult::next();
       }});

  // 11. start-up parameters
  steps.push_back({QStringLiteral("11."), [&v](StartRun&) {
                     // Flags default to "N" and are upper-cased for later comparisons, such as
                     // CustApp against KESTREL in step 25. StoreID falls back to the customer
                     // name.
                     v.startCustApp = paramValue(QStringLiteral("CustApp"), QStringLiteral("N")).toUpper();
                     v.poHead = paramValue(QStringLiteral("POHead"));
                     v.kpByArea = paramValue(QStringLiteral("KPbyArea"), QStringLiteral("N")).toUpper();
                     v.storeId = paramValue(QStringLiteral("StoreID"), globals().custName);
                     v.printPackCopy = paramValue(QStringLiteral("PrintPackCopy"), QStringLiteral("N")).toUpper();
                     return StepResult::next();
                   }});

  // 12. customer and ticket host pairs
  steps.push_back({QStringLiteral("12."), [&v](StartRun&) {
                     // The values are cleared first, so a missing parameter row leaves an empty
                     // host and port 0 rather than values from an earlier start.
                     v.orioleHost.clear();
                     v.oriolePort = 0;
                     v.tkHost.clear();
                     v.tkPort = 0;
                     paramPair(QStringLiteral("ORIOLE"), &v.orioleHost, &v.oriolePort);
                     paramPair(QStringLiteral("TKHOST"), &v.tkHost, &v.tkPort);
                     return StepResult::next();
                   }});

  // 13. Octopus pay code, database host
  steps.push_back(
      {QStringLiteral("13."), [&v](StartRun&) {
         QSqlQuery q;
         QString err;
         if (!storeDb().query(
                 q, QStringLiteral("Select Code From xxCODE Where CodeType = 'PayType' And Dscp = '八達通'"), &err))
           return StepResult::fail(err);
         v.octopusPayCode = q.next() ? q.value(0).toString() : QString();
         // The host is taken from the store's connection text by databaseHost.
         v.dbHost = databaseHost(storeDb().connectionText());
         return StepResult::next();
       }});

  // 14. the menu database
  steps.push_back({QStringLiteral("14."), [svc, &v](StartRun&) {
                     // Kept as written: PostgreSQL names and passwords are case-sensitive.
                     QString text = svc->readIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU")).trimmed();
                     // For DO35 with no GCNTMENU, the menu connection is derived from the store's
                     // by replacing QZSQL with DO35MENU, in any case.
                     if (text.isEmpty() && svc->settings.apid == QLatin1String("DO35")) {
                       text = storeDb().connectionText();
                       text.replace(QLatin1String("QZSQL"), QLatin1String("DO35MENU"), Qt::CaseInsensitive);
                     }
                     v.menuOpen = !text.isEmpty() && ConnectADO(withEnvPassword(text), menuDb());
                     // menuDb is closed whenever menuOpen is false, including after a failed
                     // connect.
                     if (!v.menuOpen) menuDb().close();
                     return StepResult::next();
                   }});

  // 15. the order module
  steps.push_back({QStringLiteral("15."), [](StartRun&) {
                     InitQZ3();
                     return StepResult::next();
                   }});

  // 21. check-in queue table
  steps.push_back({QStringLiteral("21."), [svc](StartRun&) {
                     // The check-in queue table is made only when a check-in host is configured.
                     if (!svc->settings.checkInHost.isEmpty()) CheckTable();
                     return StepResult::next();
                   }});

  // 22.A partner queue table, 22.B kitchen printing window
  steps.push_back({QStringLiteral("22.A"), [&hooks](StartRun& run) {
                     CheckTable_SendBuf();
                     // The marker changes before the window loads, so a failure there is reported
                     // under 22.B.
                     run.marker = QStringLiteral("22.B");
                     if (hooks.loadKitchenPrintWindow) {
                       QString err;
                       if (!hooks.loadKitchenPrintWindow(err)) return StepResult::fail(err);
                     } else {
                       skipped(QStringLiteral("載入廚房出單視窗"));
                     }
                     return StepResult::next();
                   }});

  // 23.x advance orders from headquarters
  steps.push_back({QStringLiteral("23.1"), [&v, &hooks](StartRun& run) {
                     v.ftpHost =
                         settingsStore()
                             .get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP"))
                             .trimmed();
                     // prodApp is not set in these steps. The download needs it to be "Y" and an
                     // FTP host to be configured.
                     if (v.prodApp != QLatin1String("Y") || v.ftpHost.isEmpty()) return StepResult::next();
                     QSqlQuery q;
                     QString err;
                     if (!storeDb().query(q,
                                          QStringLiteral("Select * From xxCode Where CodeType = 'ShipTerm' ") +
                                              QStringLiteral(" And Dscp Like ") +
                                              QuotStr(QStringLiteral("%") + v.storeId + QStringLiteral("%")),
                                          &err))
                       return StepResult::fail(err);
                     if (!q.next()) return StepResult::next();
                     const QString shipTerm = q.value(q.record().indexOf(QStringLiteral("Code"))).toString();
                     if (!hooks.downloadAdvanceOrders) {
                       skipped(QStringLiteral("訂單下載"));
                       return StepResult::next();
                     }
                     run.marker = QStringLiteral("23.3");
                     auto done = run.resumer();
                     // Today's date is passed as yyyy/MM/dd. The completion callback ignores the
                     // outcome and always goes on.
                     hooks.downloadAdvanceOrders(v.ftpHost, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")),
                                                 shipTerm, v.storeId, [done] { done(StepResult::next()); });
                     return StepResult::wait();
                   }});

  // 24.x database compaction
  steps.push_back({QStringLiteral("24.0"), [](StartRun& run) {
                     QString dow, dom;
                     // Compaction runs when ClearOrderDOW holds any non-blank text or, failing
                     // that, when ClearOrderDOM is a positive number. The marker shows which of
                     // the two was checked last.
                     bool shrink =
                         getParamValue(QStringLiteral("ClearOrderDOW"), dow) && !dow.trimmed().toUpper().isEmpty();
                     if (!shrink) {
                       run.marker = QStringLiteral("24.2");
                       shrink = getParamValue(QStringLiteral("ClearOrderDOM"), dom) && Val(dom) > 0;
                     }
                     if (!shrink) return StepResult::next();
                     run.marker = QStringLiteral("24.1");
                     logs().WriteFGLog(QStringLiteral("啟動作業"), QStringLiteral("自動壓縮資料庫"));
                     Database& db = storeDb();
                     QString err;
                     if (dialect().isMsSql()) {
                       // On SQL Server it shrinks the QZSQL database, leaving 1 percent free
                       // space, and a failure fails the step. On SQLite and PostgreSQL a failed
                       // VACUUM is only logged.
                       if (!db.exec(QStringLiteral("DBCC SHRINKDATABASE(QZSQL, 1)"), &err))
                         return StepResult::fail(err);
                     } else if (db.engineIsSqlite() || db.engineIsPg()) {
                       // The engine's own compaction; a busy database only delays it to the next start.
                       if (!db.exec(QStringLiteral("VACUUM"), &err)) logs().WriteLog(QStringLiteral("VACUUM: ") + err);
                     }
                     return StepResult::next();
                   }});

  // 25.x program update files from the FTP server; Kestrel's send interval
  steps.push_back(
      {QStringLiteral("25.0"), [svc, &v, &hooks](StartRun& run) {
         SettingsStore& st = settingsStore();
         auto ftp = [&st](const char* key) {
           return st.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QString::fromLatin1(key)).trimmed();
         };
         v.ftpHost = ftp("FtpHostIP");
         v.ftpUser = ftp("FtpUserName");
         v.ftpPassword = ftp("FtpPassword");
         v.ftpSendDir = ftp("SendDir");
         v.ftpGetDir = ftp("GetDir");
         run.marker = QStringLiteral("25.1");
         // This is the shared end of step 25. When CustApp is KESTREL, it sets the send interval
         // to 3600 seconds and jumps to 30.0, skipping steps 26 to 29.
         auto kestrel = [svc, &v](StartRun& r) {
           r.marker = QStringLiteral("25.3");
           if (v.startCustApp == QLatin1String("KESTREL")) {
             svc->settings.sendDataTime = QStringLiteral("3600");
             logs().WriteFGLog(QStringLiteral("START"), QStringLiteral("Kestrel自動下載檔案設定:3600(1小時)"));
             return StepResult::jump(QStringLiteral("30.0"));
           }
           return StepResult::next();
         };
         // The program-update download is skipped when it is turned off or when the host, GetDir
         // or user name is missing.
         if (svc->settings.chkNoUpdDownload || v.ftpHost.isEmpty() || v.ftpGetDir.isEmpty() || v.ftpUser.isEmpty())
           return kestrel(run);
         run.marker = QStringLiteral("25.2");
         if (!hooks.ftpDownload) {
           skipped(QStringLiteral("下載程式更新檔案"));
           return kestrel(run);
         }
         auto done = run.resumer();
         const QString progDir = pathMapper().programDirWin();
         auto report = [](bool ok, const QStringList& names, const QString& err) {
           const QString text = ok ? QStringLiteral("下載程式更新檔案OK:") + names.join(QLatin1Char(','))
                                   : QStringLiteral("下載程式更新失敗:") + err;
           logs().WriteFGLog(kStart, text);
           logs().WriteLog(text);
         };
         logs().WriteFGLog(kStart, QStringLiteral("開始下載程式更新檔案:(FTP根目錄)"));
         // The handle keeps the run reachable from the FTP callbacks, which run after this lambda
         // has returned.
         auto r = run.handle();
         // Two downloads run one after the other, UPD*.EXE from the FTP root and then from GetDir,
         // both into the program directory. Their results are only logged before the Kestrel check
         // decides between next and a jump.
         hooks.ftpDownload(
             QString(), QStringLiteral("UPD*.EXE"), progDir,
             [&v, &hooks, done, report, progDir, kestrel, r](bool ok, const QStringList& names, const QString& err) {
               report(ok, names, err);
               logs().WriteFGLog(kStart, QStringLiteral("開始下載程式更新檔案:") + v.ftpGetDir);
               hooks.ftpDownload(v.ftpGetDir, QStringLiteral("UPD*.EXE"), progDir,
                                 [done, report, kestrel, r](bool ok2, const QStringList& n2, const QString& e2) {
                                   report(ok2, n2, e2);
                                   done(kestrel(*r));
                                 });
             });
         return StepResult::wait();
       }});

  // 26.x batch key row; whether today's downloads already ran
  steps.push_back({QStringLiteral("26.0"), [svc, &hooks](StartRun& run) {
                     const QString batchKey = paramValue(QStringLiteral("BatchKey")).trimmed();
                     if (!batchKey.isEmpty()) {
                       run.marker = QStringLiteral("26.1");
                       if (hooks.downloadList && hooks.addDownloadRow) {
                         bool has = false;
                         // A BL "update" row is added only when the download list has no BL row
                         // yet.
                         for (const QStringList& row : hooks.downloadList())
                           if (!row.isEmpty() && row.first() == QLatin1String("BL")) has = true;
                         if (!has) hooks.addDownloadRow(QStringLiteral("BL"), QStringLiteral("update"));
                       } else {
                         skipped(QStringLiteral("下載清單"));
                       }
                     }
                     // With sending turned off, steps 27 to 29 are skipped.
                     if (svc->settings.chkNoSendData) return StepResult::jump(QStringLiteral("30.0"));
                     run.marker = QStringLiteral("26.2");
                     const QString sd = settingsStore().get(QStringLiteral("Kesmar"), Service::programName(),
                                                            QStringLiteral("SendDate"));
                     bool isDate = false;
                     const QDateTime dt = toDateTime(sd, &isDate);
                     if (isDate) {
                       run.marker = QStringLiteral("26.3=>SendDate:") + sd;
                       // When SendDate is today and daily mode is on, today's transfers already
                       // ran, so the sequence jumps to 30.0. A SendDate that is not a date lets
                       // the downloads run.
                       if (dt.date() == QDate::currentDate() && svc->settings.chkDaily)
                         return StepResult::jump(QStringLiteral("30.0"));
                     }
                     return StepResult::next();
                   }});

  // 27.x EasyCard black list
  steps.push_back({QStringLiteral("27.0"), [&v, &hooks](StartRun& run) {
                     const QString host = paramValue(QStringLiteral("UCard_TCPHostIP")).trimmed();
                     // Both the card host parameter and easyCardPayCode must be set.
                     // easyCardPayCode is not filled by these steps.
                     if (host.isEmpty() || v.easyCardPayCode.isEmpty()) return StepResult::next();
                     run.marker = QStringLiteral("27.1");
                     const QString cat = QStringLiteral("悠遊卡黑名單");
                     const QString start = QStringLiteral("開始下載悠遊卡黑名單資料，檔案名稱:BLC*.bin");
                     logs().WriteFGLog(cat, start);
                     WriteAPLog(globals().programName, cat, start);
                     if (!hooks.ftpDownload) {
                       skipped(QStringLiteral("下載悠遊卡黑名單"));
                       return StepResult::next();
                     }
                     auto done = run.resumer();
                     hooks.ftpDownload(v.ftpGetDir, QStringLiteral("BLC*.BIN"), QStringLiteral("C:\\DO35\\DAT"),
                                       [done, cat](bool ok, const QStringList& names, const QString& err) {
                                         if (ok) {
                                           logs().WriteFGLog(cat, QStringLiteral("成功下載檔案，檔案名稱:") +
                                                                      names.join(QLatin1Char(',')));
                                         } else {
                                           const QString t = QStringLiteral("無法下載檔案，錯誤訊息:") + err;
                                           logs().WriteFGLog(cat, t);
                                           WriteAPLog(globals().programName, cat, t);
                                         }
                                         done(StepResult::next());
                                       });
                     return StepResult::wait();
                   }});

  // 28.x master data downloads
  steps.push_back({QStringLiteral("28.0"), [&v, &hooks](StartRun& run) {
                     // busyDownloading stays true until step 30's after() or afterStart clears it.
                     v.busyDownloading = true;
                     // With no FTP host the sequence jumps to 30.0, skipping the upload of step 29
                     // too.
                     if (v.ftpHost.isEmpty()) {
                       logs().WriteFGLog(QStringLiteral("檔案傳送"), QStringLiteral("未設定FTP主機的IP"));
                       return StepResult::jump(QStringLiteral("30.0"));
                     }
                     if (!hooks.downLoadData || !hooks.downloadList) {
                       skipped(QStringLiteral("下載資料檔"));
                       return StepResult::next();
                     }
                     // The loop's done callback is the step's resumer, so the sequence continues
                     // when the last row has been handled.
                     auto loop = std::make_shared<DownloadLoop>(run.handle(), run.resumer(), hooks.downloadList());
                     loop->nextRow();
                     return StepResult::wait();
                   }});

  // 29.x day files upload, SendDate
  steps.push_back({QStringLiteral("29.0"), [&hooks](StartRun& run) {
                     auto saveDate = [] {
                       settingsStore().set(QStringLiteral("Kesmar"), Service::programName(), QStringLiteral("SendDate"),
                                           QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
                     };
                     // Only QZSendKYR = "Y" triggers the upload. SendDate is saved to today on
                     // every path out of this step.
                     if (paramValue(QStringLiteral("QZSendKYR")).toUpper() != QLatin1String("Y")) {
                       run.marker = QStringLiteral("29.2");
                       saveDate();
                       return StepResult::next();
                     }
                     run.marker = QStringLiteral("29.1");
                     if (!hooks.upLoadData) {
                       skipped(QStringLiteral("上傳資料檔"));
                       run.marker = QStringLiteral("29.2");
                       saveDate();
                       return StepResult::next();
                     }
                     auto done = run.resumer();
                     auto r = run.handle();
                     hooks.upLoadData([done, saveDate, r] {
                       r->marker = QStringLiteral("29.2");
                       saveDate();
                       done(StepResult::next());
                     });
                     return StepResult::wait();
                   }});

  // 30.x UpdNextDay and the software update
  steps.push_back({QStringLiteral("30.0"), [&v, &hooks](StartRun& run) {
                     QString upd;
                     bool exists = false;
                     {
                       QSqlQuery q;
                       // On PostgreSQL the id is compared upper-cased because string comparison
                       // there is case-sensitive. Elsewhere the literal relies on the column's
                       // case-insensitive collation.
                       const QString where = dialect().isPg() ? QStringLiteral(" Where upper(ParamID) = 'UPDNEXTDAY'")
                                                              : QStringLiteral(" Where ParamID = 'UpdNextDay'");
                       QString err;
                       if (!storeDb().query(q, QStringLiteral("Select ParamValue From xxPARAM") + where, &err))
                         return StepResult::fail(err);
                       if (q.next()) {
                         exists = true;
                         upd = q.value(0).toString().toUpper();
                       }
                     }
                     // A missing UpdNextDay row is created empty. A failure to create it is only
                     // logged.
                     if (!exists && !SetParamValue(QStringLiteral("UpdNextDay"), QString())) {
                       logs().WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("新增UpdNextDay參數失敗"));
                       logs().WriteLog(QStringLiteral("新增UpdNextDay參數失敗"));
                     }
                     run.marker = QStringLiteral("30.1");
                     auto after = [&v](bool updated) {
                       if (updated) {
                         logs().WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("自動更新OK"));
                         logs().WriteLog(QStringLiteral("自動更新OK"));
                       }
                       // after() always resets UpdNextDay to empty and clears busyDownloading,
                       // whether the update ran, did nothing or the hook was missing.
                       SetParamValue(QStringLiteral("UpdNextDay"), QString());
                       v.busyDownloading = false;
                     };
                     if (!hooks.softwareUpdate) {
                       skipped(QStringLiteral("軟體更新檢查"));
                       after(false);
                       return StepResult::next();
                     }
                     auto done = run.resumer();
                     hooks.softwareUpdate(v.startCustApp, upd, [done, after](bool updated) {
                       after(updated);
                       done(StepResult::next());
                     });
                     return StepResult::wait();
                   }});

  // afterStart actions run once the sequence is over. busyDownloading is cleared here too.
  service.afterStart.push_back([&v, &hooks] {
    v.busyDownloading = false;
    // 30.3: the order-slip printing window; a failure is ignored.
    if (hooks.loadOrderPrintWindow) hooks.loadOrderPrintWindow();
    else skipped(QStringLiteral("載入點單列印視窗"));
  });
}

void registerDataSubsystem(Service& service) {
  registerStartSequence(service);
  // dbKindsText is wrapped in a callable rather than evaluated now.
  tcpcntDbKinds() = [] { return dbKindsText(); };
  // At the service's end the menu database is closed before the store.
  service.onEnd.push_back([] {
    menuDb().close();
    storeDb().close();
  });
}

}  // namespace qz
