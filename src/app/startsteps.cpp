#include "app/startsteps.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "data/database.h"
#include "data/initqz3.h"
#include "app/storecontext.h"
#include "data/startstore.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "hq/programstage.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kStart = QStringLiteral("啟動作業");

void skipped(StoreContext& ctx, const QString& what) {
  ctx.logs.WriteFGLog(QStringLiteral("START"), QStringLiteral("略過(未提供): ") + what);
}

QString paramValue(StoreContext& ctx, const QString& id, const QString& def = QString()) {
  QString v;
  return getParamValue(ctx, id, v) ? v : def;
}

// The xxPARAM row of an id compared upper-cased: (trimmed value, number in Remark).
bool paramPair(StoreContext& ctx, const QString& idUpper, QString* value, int* number) {
  const Result<std::optional<ParamRecord>> row = readParamUpper(ctx.storeDb, idUpper);
  if (!row || !*row) return false;
  *value = (*row)->value.trimmed();
  *number = static_cast<int>(ValInt((*row)->remark));
  return true;
}

// Runs one installer of step 01 and renames it when it ended normally. Only
// a program the service itself checked and put in place runs (its digest
// recorded then), and what runs is a private copy of those very bytes: a
// file that merely appeared in the program folder is logged and left alone.
// The store's databases are copied first, once the program is known to be
// the checked one (see StartHooks::updateBackup).
void runInstaller(StoreContext& ctx, QObject* context, const QString& local, const QString& okName,
                  std::function<void()> next) {
  const QString name = QFileInfo(local).fileName();
  const QString digest = hq::UpdateRecords(ctx.settings).installedDigest(name);
  const QString stageDir = hq::ProgramStage::dirFor(ctx.paths);
  std::function<QStringList()> copyJob = ctx.startHooks.updateBackup ? ctx.startHooks.updateBackup() : nullptr;
  struct Prepared {
    QStringList backupLines;
    Result<QString> copy = Status::Error(QString());
  };
  runOffLoop(
      context,
      [local, digest, stageDir, copyJob] {
        Prepared p;
        p.copy = hq::privateCopyIfDigest(local, digest, stageDir);
        if (p.copy && copyJob) p.backupLines = copyJob();
        return p;
      },
      [&ctx, local, okName, name, next](const Prepared& prepared) {
        for (const QString& line : prepared.backupLines) ctx.logs.WriteLog(line);
        const Result<QString>& copy = prepared.copy;
        if (!copy) {
          const QString text = QStringLiteral("更新程式未經驗證, 不執行: ") + ctx.paths.toWindows(local) +
                               QStringLiteral(" (") + copy.message() + QLatin1Char(')');
          ctx.logs.WriteFGLog(QStringLiteral("START"), text);
          ctx.logs.WriteLog(text);
          return next();
        }
        const QString runCopy = *copy;
        auto* p = new QProcess();
        p->setProgram(runCopy);
        p->setArguments({QStringLiteral("/VERYSILENT")});
        p->setWorkingDirectory(ctx.paths.programDir());
        // Runs once, on whichever comes first: the end of the installer or its failure to start.
        auto finished = std::make_shared<bool>(false);
        auto finish = [&ctx, p, local, okName, name, runCopy, next, finished](bool normal) {
          if (*finished) return;
          *finished = true;
          QDir(QFileInfo(runCopy).path()).removeRecursively();
          if (normal) {
            const QString text = QStringLiteral("自動更新程式: ") + ctx.paths.toWindows(local);
            ctx.logs.WriteFGLog(QStringLiteral("START"), text);
            ctx.logs.WriteLog(text);
            QFile::rename(local, QFileInfo(local).absolutePath() + QLatin1Char('/') + okName);
            hq::UpdateRecords(ctx.settings).forgetInstalled(name);
          }
          p->deleteLater();
          next();
        };
        QObject::connect(p, &QProcess::finished, p, [p, finish](int, QProcess::ExitStatus st) {
          finish(st == QProcess::NormalExit && p->exitCode() == 0);
        });
        QObject::connect(p, &QProcess::errorOccurred, p, [finish](QProcess::ProcessError e) {
          if (e == QProcess::FailedToStart) finish(false);  // failures of the installers are ignored
        });
        p->start();
      });
}

// Case-insensitive lookup of a file in the program directory.
QString programFile(StoreContext& ctx, const QString& name) {
  const QString dir = ctx.paths.programDir();
  const QString real = PathMapper::matchEntry(dir, name);
  const QString path = dir + QLatin1Char('/') + real;
  return QFileInfo::exists(path) ? path : QString();
}

QString withEnvPassword(const QString& text) {
  const ConnText t(text);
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
  DownloadLoop(StoreContext& ctx, std::shared_ptr<StartRun> run, std::function<void(const StepResult&)> done,
               QList<QStringList> rows)
      : ctx_(ctx), run_(std::move(run)), done_(std::move(done)), rows_(std::move(rows)) {}

  void nextRow() {
    if (!run_->alive()) return;
    if (row_ >= rows_.size()) return done_(StepResult::next());
    const QStringList row = rows_.at(row_++);
    run_->marker = row_ == 1 ? QStringLiteral("28.1") : QStringLiteral("28.2");
    const QString type = row.value(0), dir = row.value(1), up = type.toUpper();
    auto self = shared_from_this();
    StartHooks& hooks = ctx_.startHooks;
    if (up == QLatin1String("BL")) {
      hooks.downLoadData(type, dir, QStringLiteral("C:\\DO35\\DAT"), [self](int) { self->nextRow(); });
    } else if (up == QLatin1String("TK_C")) {
      hooks.downLoadData(type, dir, QString(), [self, dir](int res) {
        if (res == 1)
          self->ctx_.startHooks.downLoadData(QStringLiteral("TK_FILEDATE"), dir, QString(),
                                             [self](int) { self->nextRow(); });
        else self->nextRow();
      });
    } else {
      hooks.downLoadData(type, dir, QString(), [self, type, dir](int res) { self->afterDownload(type, dir, res); });
    }
  }

 private:
  // A failed Cust.txt is tried again after 60 s, 120 s ... while the counter stays below 3.
  void afterDownload(const QString& type, const QString& dir, int res) {
    if (type.toUpper() != QLatin1String("CUST") || res != -1 || !run_->alive()) return nextRow();
    const int n = tries_;
    ctx_.logs.WriteFGLog(QStringLiteral("下載檔案"), QStringLiteral("正在重試下載Cust.txt,次數:") + QString::number(n));
    WriteAPLog(ctx_, ctx_.globals.programName, QStringLiteral("啟動下載"),
               QStringLiteral("重試下載Cust.txt,次數:") + QString::number(n));
    auto self = shared_from_this();
    QTimer::singleShot(ctx_.startHooks.custRetryBaseMs * n, [self, type, dir] {
      ++self->tries_;
      if (self->tries_ < 3 && self->run_->alive())
        self->ctx_.startHooks.downLoadData(type, dir, QString(),
                                           [self, type, dir](int r) { self->afterDownload(type, dir, r); });
      else self->nextRow();
    });
  }

  StoreContext& ctx_;
  std::shared_ptr<StartRun> run_;
  std::function<void(const StepResult&)> done_;
  QList<QStringList> rows_;
  qsizetype row_ = 0;
  int tries_ = 1;
};

}  // namespace

namespace {

// 01. pending update installers
StepResult stepUpdateInstallers(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  auto done = run.resumer();
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
  const QString second = programFile(
      ctx, QStringLiteral("UPD") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".exe"));
  QObject* context = &env.service;
  auto runSecond = [&ctx, context, second, stamp, done] {
    if (second.isEmpty()) return done(StepResult::next());
    runInstaller(ctx, context, second, QStringLiteral("AutoUPD_") + stamp + QStringLiteral(".ok"),
                 [done] { done(StepResult::next()); });
  };
  const QString first = programFile(ctx, QStringLiteral("AutoUPD.exe"));
  if (first.isEmpty() && second.isEmpty()) return StepResult::next();
  if (first.isEmpty()) runSecond();
  else runInstaller(ctx, context, first, QStringLiteral("AutoUPD") + stamp + QStringLiteral(".ok"), runSecond);
  return StepResult::wait();
}

// 02. the store database; failing to open it ends the program.
StepResult stepStoreDatabase(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  Service* svc = &env.service;
  StartValues& v = ctx.startValues;
  const Status opened = InitINIgCNT(ctx);
  if (!opened) {
    const QString why = opened.message();
    const QString gcnt = svc->readIni(QStringLiteral("PARAM"), QStringLiteral("GCNT"));
    const QString text = QStringLiteral("連線失敗!") + QLatin1Char('\n') + QStringLiteral("請檢查修正") +
                         ctx.paths.programDirWin() + QLatin1Char('\\') + QStringLiteral("QZRAzizAzu.INI檔案設定") +
                         QLatin1Char('\n') + Logs::maskSecrets(gcnt);
    ctx.logs.WriteErrLog(QStringLiteral("cmdStart_Click_") + run.marker, 5, why);
    ctx.logs.WriteFGLog(QStringLiteral("START"), QStringLiteral("連線失敗! ") + why);
    if (OperatorUi* ui = ctx.logs.ui())
      ui->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
    svc->endProgram(false, QStringLiteral("連線失敗!") + QStringLiteral(" ") + Logs::maskSecrets(gcnt), 1);
    return StepResult::next();
  }
  ctx.logs.WriteFGLog(QStringLiteral("START"), QStringLiteral("資料庫連線: ") + ctx.dialect.kind + QStringLiteral(" ") +
                                                   ctx.storeDb.dataSource());
  const Result<QList<CodeRecord>> areas = readCodes(ctx.storeDb, QStringLiteral("AreaPrinter"));
  if (!areas) return StepResult::fail(areas.message());
  v.areaPrinters.clear();
  for (const CodeRecord& c : *areas) {
    QStringList row{c.code, c.dscp};
    row += c.remark.split(QLatin1Char(','));
    v.areaPrinters << row;
  }
  v.areaPrinterFlag = v.areaPrinters.isEmpty() ? QStringLiteral("N") : QStringLiteral("Y");
  return StepResult::next();
}

// 11. start-up parameters
StepResult stepStartParameters(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  v.startCustApp = paramValue(ctx, QStringLiteral("CustApp"), QStringLiteral("N")).toUpper();
  v.poHead = paramValue(ctx, QStringLiteral("POHead"));
  v.kpByArea = paramValue(ctx, QStringLiteral("KPbyArea"), QStringLiteral("N")).toUpper();
  v.storeId = paramValue(ctx, QStringLiteral("StoreID"), ctx.globals.custName);
  v.printPackCopy = paramValue(ctx, QStringLiteral("PrintPackCopy"), QStringLiteral("N")).toUpper();
  return StepResult::next();
}

// 12. customer and ticket host pairs
StepResult stepHostPairs(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  v.orioleHost.clear();
  v.oriolePort = 0;
  v.tkHost.clear();
  v.tkPort = 0;
  paramPair(ctx, QStringLiteral("ORIOLE"), &v.orioleHost, &v.oriolePort);
  paramPair(ctx, QStringLiteral("TKHOST"), &v.tkHost, &v.tkPort);
  return StepResult::next();
}

// 13. Octopus pay code, database host
StepResult stepPayCodeAndDbHost(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  const Result<std::optional<CodeRecord>> octopus =
      findCodeByDscp(ctx.storeDb, QStringLiteral("PayType"), QStringLiteral("八達通"));
  if (!octopus) return StepResult::fail(octopus.message());
  v.octopusPayCode = *octopus ? (*octopus)->code : QString();
  v.dbHost = databaseHost(ctx.storeDb.connectionText(), ctx.globals.computerName);
  return StepResult::next();
}

// 14. the menu database
StepResult stepMenuDatabase(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  Service* svc = &env.service;
  StartValues& v = ctx.startValues;
  // Kept as written: PostgreSQL names and passwords are case-sensitive.
  QString text = svc->readIni(QStringLiteral("PARAM"), QStringLiteral("GCNTMENU")).trimmed();
  if (text.isEmpty() && svc->settings.apid == QLatin1String("DO35")) {
    text = ctx.storeDb.connectionText();
    text.replace(QLatin1String("QZSQL"), QLatin1String("DO35MENU"), Qt::CaseInsensitive);
  }
  v.menuOpen = !text.isEmpty() && ConnectADO(ctx, withEnvPassword(text), ctx.menuDb);
  if (!v.menuOpen) ctx.menuDb.close();
  return StepResult::next();
}

// 15. the order module
StepResult stepOrderModule(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  InitQZ3(ctx);
  return StepResult::next();
}

// 21. check-in queue table
StepResult stepCheckInQueue(StartEnv& env, StartRun& /*run*/) {
  StoreContext& ctx = env.ctx;
  Service* svc = &env.service;
  if (!svc->settings.checkInHost.isEmpty()) CheckTable(ctx);
  return StepResult::next();
}

// 22.A partner queue table, 22.B kitchen printing window
StepResult stepPartnerQueueAndKitchen(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartHooks& hooks = ctx.startHooks;
  CheckTable_SendBuf(ctx);
  run.marker = QStringLiteral("22.B");
  if (hooks.loadKitchenPrintWindow) {
    if (const Status loaded = hooks.loadKitchenPrintWindow(); !loaded) return StepResult::fail(loaded.message());
  } else {
    skipped(ctx, QStringLiteral("載入廚房出單視窗"));
  }
  return StepResult::next();
}

// 23.x advance orders from headquarters
StepResult stepAdvanceOrders(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  StartHooks& hooks = ctx.startHooks;
  v.ftpHost =
      ctx.settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP")).trimmed();
  if (v.prodApp != QLatin1String("Y") || v.ftpHost.isEmpty()) return StepResult::next();
  const Result<std::optional<CodeRecord>> term = findCodeByDscp(
      ctx.storeDb, QStringLiteral("ShipTerm"), QStringLiteral("%") + v.storeId + QStringLiteral("%"), true);
  if (!term) return StepResult::fail(term.message());
  if (!*term) return StepResult::next();
  const QString shipTerm = (*term)->code;
  if (!hooks.downloadAdvanceOrders) {
    skipped(ctx, QStringLiteral("訂單下載"));
    return StepResult::next();
  }
  run.marker = QStringLiteral("23.3");
  auto done = run.resumer();
  hooks.downloadAdvanceOrders(v.ftpHost, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")), shipTerm,
                              v.storeId, [done] { done(StepResult::next()); });
  return StepResult::wait();
}

// 24.x database compaction
StepResult stepCompactDatabase(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  QString dow, dom;
  bool shrink = getParamValue(ctx, QStringLiteral("ClearOrderDOW"), dow) && !dow.trimmed().toUpper().isEmpty();
  if (!shrink) {
    run.marker = QStringLiteral("24.2");
    shrink = getParamValue(ctx, QStringLiteral("ClearOrderDOM"), dom) && Val(dom) > 0;
  }
  if (!shrink) return StepResult::next();
  run.marker = QStringLiteral("24.1");
  ctx.logs.WriteFGLog(QStringLiteral("啟動作業"), QStringLiteral("自動壓縮資料庫"));
  if (const Status st = startstore::compactStore(ctx); !st) return StepResult::fail(st.message());
  return StepResult::next();
}

// 25.x program update files from the FTP server; Kestrel's send interval
StepResult stepUpdateFiles(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  Service* svc = &env.service;
  StartValues& v = ctx.startValues;
  StartHooks& hooks = ctx.startHooks;
  SettingsStore& st = ctx.settings;
  auto ftp = [&st](const char* key) {
    return st.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QString::fromLatin1(key)).trimmed();
  };
  v.ftpHost = ftp("FtpHostIP");
  v.ftpUser = ftp("FtpUserName");
  v.ftpPassword = ftp("FtpPassword");
  v.ftpSendDir = ftp("SendDir");
  v.ftpGetDir = ftp("GetDir");
  run.marker = QStringLiteral("25.1");
  auto kestrel = [&ctx, svc, &v](StartRun& r) {
    r.marker = QStringLiteral("25.3");
    if (v.startCustApp == QLatin1String("KESTREL")) {
      svc->settings.sendDataTime = QStringLiteral("3600");
      ctx.logs.WriteFGLog(QStringLiteral("START"), QStringLiteral("Kestrel自動下載檔案設定:3600(1小時)"));
      return StepResult::jump(QStringLiteral("30.0"));
    }
    return StepResult::next();
  };
  if (svc->settings.chkNoUpdDownload || v.ftpHost.isEmpty() || v.ftpGetDir.isEmpty() || v.ftpUser.isEmpty())
    return kestrel(run);
  run.marker = QStringLiteral("25.2");
  if (!hooks.ftpDownload) {
    skipped(ctx, QStringLiteral("下載程式更新檔案"));
    return kestrel(run);
  }
  auto done = run.resumer();
  const QString progDir = ctx.paths.programDirWin();
  auto report = [&ctx](bool ok, const QStringList& names, const QString& err) {
    const QString text = ok ? QStringLiteral("下載程式更新檔案OK:") + names.join(QLatin1Char(','))
                            : QStringLiteral("下載程式更新失敗:") + err;
    ctx.logs.WriteFGLog(kStart, text);
    ctx.logs.WriteLog(text);
  };
  ctx.logs.WriteFGLog(kStart, QStringLiteral("開始下載程式更新檔案:(FTP根目錄)"));
  auto r = run.handle();
  hooks.ftpDownload(
      QString(), QStringLiteral("UPD*.EXE"), progDir,
      [&ctx, &v, &hooks, done, report, progDir, kestrel, r](bool ok, const QStringList& names, const QString& err) {
        report(ok, names, err);
        ctx.logs.WriteFGLog(kStart, QStringLiteral("開始下載程式更新檔案:") + v.ftpGetDir);
        hooks.ftpDownload(v.ftpGetDir, QStringLiteral("UPD*.EXE"), progDir,
                          [done, report, kestrel, r](bool ok2, const QStringList& n2, const QString& e2) {
                            report(ok2, n2, e2);
                            done(kestrel(*r));
                          });
      });
  return StepResult::wait();
}

// 26.x batch key row; whether today's downloads already ran
StepResult stepBatchKeyAndSendDate(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  Service* svc = &env.service;
  StartHooks& hooks = ctx.startHooks;
  const QString batchKey = paramValue(ctx, QStringLiteral("BatchKey")).trimmed();
  if (!batchKey.isEmpty()) {
    run.marker = QStringLiteral("26.1");
    if (hooks.downloadList && hooks.addDownloadRow) {
      bool has = false;
      for (const QStringList& row : hooks.downloadList())
        if (!row.isEmpty() && row.first() == QLatin1String("BL")) has = true;
      if (!has) hooks.addDownloadRow(QStringLiteral("BL"), QStringLiteral("update"));
    } else {
      skipped(ctx, QStringLiteral("下載清單"));
    }
  }
  if (svc->settings.chkNoSendData) return StepResult::jump(QStringLiteral("30.0"));
  run.marker = QStringLiteral("26.2");
  const QString sd = ctx.settings.get(QStringLiteral("Kesmar"), Service::programName(), QStringLiteral("SendDate"));
  bool isDate = false;
  const QDateTime dt = toDateTime(sd, &isDate);
  if (isDate) {
    run.marker = QStringLiteral("26.3=>SendDate:") + sd;
    if (dt.date() == QDate::currentDate() && svc->settings.chkDaily) return StepResult::jump(QStringLiteral("30.0"));
  }
  return StepResult::next();
}

// 27.x EasyCard black list
StepResult stepEasyCardBlackList(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  StartHooks& hooks = ctx.startHooks;
  const QString host = paramValue(ctx, QStringLiteral("UCard_TCPHostIP")).trimmed();
  if (host.isEmpty() || v.easyCardPayCode.isEmpty()) return StepResult::next();
  run.marker = QStringLiteral("27.1");
  const QString cat = QStringLiteral("悠遊卡黑名單");
  const QString start = QStringLiteral("開始下載悠遊卡黑名單資料，檔案名稱:BLC*.bin");
  ctx.logs.WriteFGLog(cat, start);
  WriteAPLog(ctx, ctx.globals.programName, cat, start);
  if (!hooks.ftpDownload) {
    skipped(ctx, QStringLiteral("下載悠遊卡黑名單"));
    return StepResult::next();
  }
  auto done = run.resumer();
  hooks.ftpDownload(v.ftpGetDir, QStringLiteral("BLC*.BIN"), QStringLiteral("C:\\DO35\\DAT"),
                    [&ctx, done, cat](bool ok, const QStringList& names, const QString& err) {
                      if (ok) {
                        ctx.logs.WriteFGLog(cat,
                                            QStringLiteral("成功下載檔案，檔案名稱:") + names.join(QLatin1Char(',')));
                      } else {
                        const QString t = QStringLiteral("無法下載檔案，錯誤訊息:") + err;
                        ctx.logs.WriteFGLog(cat, t);
                        WriteAPLog(ctx, ctx.globals.programName, cat, t);
                      }
                      done(StepResult::next());
                    });
  return StepResult::wait();
}

// 28.x master data downloads
StepResult stepMasterDataDownloads(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  StartHooks& hooks = ctx.startHooks;
  v.busyDownloading = true;
  if (v.ftpHost.isEmpty()) {
    ctx.logs.WriteFGLog(QStringLiteral("檔案傳送"), QStringLiteral("未設定FTP主機的IP"));
    return StepResult::jump(QStringLiteral("30.0"));
  }
  if (!hooks.downLoadData || !hooks.downloadList) {
    skipped(ctx, QStringLiteral("下載資料檔"));
    return StepResult::next();
  }
  auto loop = std::make_shared<DownloadLoop>(ctx, run.handle(), run.resumer(), hooks.downloadList());
  loop->nextRow();
  return StepResult::wait();
}

// 29.x day files upload, SendDate
StepResult stepDayFilesUpload(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartHooks& hooks = ctx.startHooks;
  auto saveDate = [&ctx] {
    ctx.settings.set(QStringLiteral("Kesmar"), Service::programName(), QStringLiteral("SendDate"),
                     QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
  };
  if (paramValue(ctx, QStringLiteral("QZSendKYR")).toUpper() != QLatin1String("Y")) {
    run.marker = QStringLiteral("29.2");
    saveDate();
    return StepResult::next();
  }
  run.marker = QStringLiteral("29.1");
  if (!hooks.upLoadData) {
    skipped(ctx, QStringLiteral("上傳資料檔"));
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
}

// 30.x UpdNextDay and the software update
StepResult stepSoftwareUpdate(StartEnv& env, StartRun& run) {
  StoreContext& ctx = env.ctx;
  StartValues& v = ctx.startValues;
  StartHooks& hooks = ctx.startHooks;
  QString upd;
  bool exists = false;
  {
    const Result<std::optional<ParamRecord>> row = readParam(ctx, QStringLiteral("UpdNextDay"));
    if (!row) return StepResult::fail(row.message());
    if (*row) {
      exists = true;
      upd = (*row)->value.toUpper();
    }
  }
  if (!exists && !SetParamValue(ctx, QStringLiteral("UpdNextDay"), QString())) {
    ctx.logs.WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("新增UpdNextDay參數失敗"));
    ctx.logs.WriteLog(QStringLiteral("新增UpdNextDay參數失敗"));
  }
  run.marker = QStringLiteral("30.1");
  auto after = [&ctx, &v](bool updated, const QString& left) {
    if (updated) {
      ctx.logs.WriteFGLog(QStringLiteral("啟動服務"), QStringLiteral("自動更新OK"));
      ctx.logs.WriteLog(QStringLiteral("自動更新OK"));
    }
    // Program files that could not be put in place are fetched at the next start.
    SetParamValue(ctx, QStringLiteral("UpdNextDay"), left);
    v.busyDownloading = false;
  };
  if (!hooks.softwareUpdate) {
    skipped(ctx, QStringLiteral("軟體更新檢查"));
    after(false, QString());
    return StepResult::next();
  }
  auto done = run.resumer();
  hooks.softwareUpdate(v.startCustApp, upd, [done, after](bool updated, const QString& left) {
    after(updated, left);
    done(StepResult::next());
  });
  return StepResult::wait();
}

// The start sequence, in order. Each step is a named function; a step that
// waits (work off the event loop) returns StepResult::wait() and ends through
// the run's resumer.
const StartStepDef kStartSteps[] = {
    {"01.", stepUpdateInstallers},
    {"02.", stepStoreDatabase},
    {"11.", stepStartParameters},
    {"12.", stepHostPairs},
    {"13.", stepPayCodeAndDbHost},
    {"14.", stepMenuDatabase},
    {"15.", stepOrderModule},
    {"21.", stepCheckInQueue},
    {"22.A", stepPartnerQueueAndKitchen},
    {"23.1", stepAdvanceOrders},
    {"24.0", stepCompactDatabase},
    {"25.0", stepUpdateFiles},
    {"26.0", stepBatchKeyAndSendDate},
    {"27.0", stepEasyCardBlackList},
    {"28.0", stepMasterDataDownloads},
    {"29.0", stepDayFilesUpload},
    {"30.0", stepSoftwareUpdate},
};

}  // namespace

void registerStartSequence(StoreContext& ctx, Service& service) {
  QZ_ASSERT_LOOP_THREAD();
  auto env = std::make_shared<StartEnv>(StartEnv{ctx, service});
  for (const StartStepDef& def : kStartSteps) {
    const auto fn = def.run;
    service.startSteps.push_back({QString::fromLatin1(def.marker), [env, fn](StartRun& run) { return fn(*env, run); }});
  }
  StoreContext* cx = &ctx;
  service.afterStart.push_back([cx] {
    cx->startValues.busyDownloading = false;
    // 30.3: the order-slip printing window; a failure is ignored.
    if (cx->startHooks.loadOrderPrintWindow) cx->startHooks.loadOrderPrintWindow();
    else skipped(*cx, QStringLiteral("載入點單列印視窗"));
  });
}

void registerDataSubsystem(StoreContext& ctx, Service& service) {
  QZ_ASSERT_LOOP_THREAD();
  registerStartSequence(ctx, service);
  StoreContext* cx = &ctx;
  service.tcpcntDbKinds = [cx] { return dbKindsText(*cx); };
  service.onEnd.push_back([cx] {
    // Terminals' statements still running end now, while their connections' server can be asked to.
    cx->sqlRuns.interruptAll();
    cx->menuDb.close();
    cx->storeDb.close();
  });
}

}  // namespace qz
