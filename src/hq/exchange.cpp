/*
 * Runs the store's exchange cycle with headquarters as a chain of asynchronous steps. UpLoadData
 * sends the rows of uploadList (filled by ListDirDDfiles and ListDirPOfiles) one at a time over
 * FTP. It then fetches the PC and TC files, loads the business day's TC and PC files, imports
 * member promotion files, and finally records a RunOutcome and calls the caller's done. Each step
 * continues from the previous FTP or loader callback, so one run's state lives in a shared
 * UploadRun, and uploading_ refuses a second run until the last step clears it. DownLoadData
 * fetches one table file named in DownLoad.txt, and finishDownload either routes it to a special
 * loader or replaces that table's rows in one transaction.
 */
#include "hq/exchange.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include "core/logs.h"
#include "data/database.h"
#include "data/hqstore.h"
#include "data/xxtables.h"
#include "hq/clock.h"
#include "hq/ftp.h"
#include "platform/pathmapper.h"
#include "platform/system.h"
#include "remote/filemsgs.h"
#include "util/cp950.h"
#include "util/dates.h"
#include "util/offloop.h"
#include "util/paths.h"
#include "util/text.h"

namespace qz::hq {

namespace {

// Category under which every status line of the upload and fetch cycle is shown and written to the
// FG log.
const QString kTransfer = QStringLiteral("檔案傳送");

// Returns the bare names of the regular files directly in localDir that WildcardMatch accepts,
// sorted by name. A missing or unreadable directory gives an empty list.
QStringList filesMatching(const QString& localDir, const QString& pattern) {
  QStringList out;
  for (const QString& n : QDir(localDir).entryList(QDir::Files, QDir::Name))
    if (WildcardMatch(pattern, n)) out << n;
  return out;
}

// Moves file into dir, replacing a file of the same name there.
bool moveInto(const QString& file, const QString& dir) {
  // The existing target is removed first because QFile::rename does not overwrite. If that remove
  // fails, the rename fails too and the file stays where it was.
  const QString target = dir + QLatin1Char('/') + QFileInfo(file).fileName();
  QFile::remove(target);
  return QFile::rename(file, target);
}

// One file name as Windows would take it: no path, no drive, none of the
// characters Windows refuses in a name.
bool isPlainFileName(const QString& name) {
  // The mapper's own check comes first. The loop then also refuses control characters below 0x20
  // and any of : * ? " < > |, so a name such as "PC:1.TXT" is rejected whatever the mapper allows.
  if (!PathMapper::isPlainName(name)) return false;
  for (const QChar ch : name)
    if (ch.unicode() < 0x20 || QStringLiteral(":*?\"<>|").contains(ch)) return false;
  return true;
}

// Gives the name a processed file is renamed to: a trailing .TXT in any case is dropped and
// _OK.TXT appended. For example, "PC1.TXT" becomes "PC1_OK.TXT", while "a.dat" becomes
// "a.dat_OK.TXT".
QString okName(const QString& path) {
  QString p = path;
  if (p.endsWith(QLatin1String(".TXT"), Qt::CaseInsensitive)) p.chop(4);
  return p + QStringLiteral("_OK.TXT");
}

}  // namespace

// Decodes the bytes as CP950 and splits on LF, so both CRLF and LF files parse. Cells are split on
// every comma with no quoting, and each row is padded to at least two cells so callers can index
// the type and the directory. For example, a line "CUST" gives {"CUST", ""}, while "A,B,C" keeps
// all three cells.
QList<QStringList> parseDownloadList(const QByteArray& bytes) {
  QList<QStringList> rows;
  const QStringList lines = fromCp950(bytes).split(QLatin1Char('\n'));
  for (int i = 1; i < lines.size(); ++i) {  // the first line is the header
    QString l = lines[i];
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    if (l.trimmed().isEmpty()) continue;
    QStringList cells = l.split(QLatin1Char(','));
    while (cells.size() < 2) cells << QString();
    rows << cells;
  }
  return rows;
}

// Gives the local path that a downloaded type lands at, which is type + ".TXT" inside dirWin as
// the mapper resolves it. It is empty when the type is empty, the name is not a plain file name,
// or toLocalIn refuses; DownLoadData then downloads nothing.
QString downloadTarget(const PathMapper& paths, const QString& dirWin, const QString& type) {
  const QString file = type + QStringLiteral(".TXT");
  QString out;
  if (type.isEmpty() || !isPlainFileName(file) || !paths.toLocalIn(dirWin, file, &out)) return QString();
  return out;
}

// Holds one upload run's state, shared by every callback of the chain through a shared_ptr. v is
// the values snapshot taken at the start, so later changes do not affect a run in progress.
// failure keeps only the first error, which becomes the RunOutcome's message.
struct Exchange::UploadRun {
  ExchangeValues v;
  QSet<QString> writing;  // listed files some process holds open for writing
  QString logDir;         // local
  QString failure;        // the first transfer that failed
  std::function<void()> done;
};

// Only references are stored. The FTP client, database, logs, mapper, clock and loaders must
// outlive this object, because pending callbacks reach them through it.
Exchange::Exchange(Ftp& ftp, Database& db, Logs& logs, const PathMapper& paths, const Clock& clock,
                   MenuLoaders& loaders, ExchangeEnv env, QString programName, QObject* parent)
    : QObject(parent),
      ftp_(ftp),
      db_(db),
      logs_(logs),
      paths_(paths),
      clock_(clock),
      loaders_(loaders),
      env_(std::move(env)),
      programName_(std::move(programName)) {}

QString Exchange::local(const QString& win) const { return paths_.local(win); }

// Scales the delay by pauseFactor; for example, 4 seconds with a factor of 0.5 fires after 2000
// ms. Because the timer's context is this object, fn is not called once the Exchange has been
// destroyed.
void Exchange::after(double seconds, std::function<void()> fn) {
  QTimer::singleShot(int(seconds * 1000 * pauseFactor), this, std::move(fn));
}

// Sends the text to the status callback when one is set, then to the FG log under the category,
// then to the general log.
void Exchange::show(const QString& category, const QString& text) {
  if (env_.status) env_.status(text);
  logs_.WriteFGLog(category, text);
  logs_.WriteLog(text);
}

// Rebuilds uploadList in upload order: DD files, then PO files, then PT and LL files, each group
// sorted by name. An empty dir in a row tells uploadRow to take the file from the run's uploadDir.
// If the directory is missing, the list stays empty and PO files are not listed either.
void Exchange::ListDirDDfiles(const QString& dirWin) {
  QZ_ASSERT_LOOP_THREAD();
  uploadList.clear();
  const QString dir = local(dirWin);
  if (dir.isEmpty() || !DirExists(dir)) return;
  for (const QString& n : filesMatching(dir, QStringLiteral("DD*.txt"))) uploadList.append({n, QString(), QString()});
  ListDirPOfiles(dirWin);
  for (const QString& n : filesMatching(dir, QStringLiteral("PT*.txt"))) uploadList.append({n, QString(), QString()});
  for (const QString& n : filesMatching(dir, QStringLiteral("LL*.txt"))) uploadList.append({n, QString(), QString()});
}

void Exchange::ListDirPOfiles(const QString& dirWin) {
  QZ_ASSERT_LOOP_THREAD();
  // The configured PO directory is used only when it is set and exists locally; otherwise dirWin
  // is used. PO rows record their directory, so uploadRow reads them from there.
  QString poDir = values ? values().poDir : QString();
  if (poDir.isEmpty() || !DirExists(local(poDir))) poDir = dirWin;
  if (!DirExists(local(poDir))) return;
  // Uses the clock's date in yyMMdd form, so a test's ManualClock decides which PO file counts as
  // today's.
  const QString today = clock_.today().toString(QStringLiteral("yyMMdd"));
  for (const QString& n : filesMatching(local(poDir), QStringLiteral("PO*.txt"))) {
    if (n.contains(today)) continue;  // the day's file is still being written
    uploadList.append({n, QString(), poDir});
  }
}

void Exchange::UpLoadData(std::function<void()> done) {
  QZ_ASSERT_LOOP_THREAD();
  // Without a values callback, default values are used; their empty FTP host then ends the run at
  // once.
  const ExchangeValues v = values ? values() : ExchangeValues();
  // One run at a time; each run uploads what is listed (a finished upload
  // does not stop later ones).
  if (v.ftpHost.isEmpty() || v.ftpUser.isEmpty() || uploading_) {
    if (done) done();
    return;
  }
  // Set before any asynchronous step and cleared only where loadPriceFiles ends the run.
  uploading_ = true;
  auto run = std::make_shared<UploadRun>();
  run->v = v;
  run->done = std::move(done);
  show(kTransfer, QStringLiteral("開始上傳每日交易檔.."));
  // Uploaded files are kept in the LOG folder under the upload directory. The folder is created
  // only when the mapping gave a path.
  run->logDir = local(GetPath(v.uploadDir) + QStringLiteral("\\LOG"));
  if (!run->logDir.isEmpty()) QDir().mkpath(run->logDir);
  // One pass over the open files of the machine for the whole list.
  QStringList files;
  // Each local path is built exactly as uploadRow builds it, so the writing.contains() check there
  // compares like with like.
  for (const UploadRow& r : std::as_const(uploadList))
    files << local(AddTrailingChar(r.dir.isEmpty() ? v.uploadDir : r.dir, QLatin1Char('\\')) + r.name);
  run->writing = openForWritingAmong(files);
  uploadRow(run, 0);
}

// Handles one row and then moves to row + 1, so files go out strictly one after another. Past the
// last row, the chain goes on to fetching the headquarters files.
void Exchange::uploadRow(const std::shared_ptr<UploadRun>& run, int row) {
  if (row >= uploadList.size()) {
    show(kTransfer, QStringLiteral("每日交易檔上傳完成.."));
    show(kTransfer, QStringLiteral("開始下載總部更新檔案.."));
    fetchHeadquartersFiles(run);
    return;
  }
  const UploadRow r = uploadList[row];
  const QString dirWin = r.dir.isEmpty() ? run->v.uploadDir : r.dir;
  const QString fileWin = AddTrailingChar(dirWin, QLatin1Char('\\')) + r.name;
  const QString file = local(fileWin);
  // A missing file is marked and skipped. The next row is scheduled through a zero-delay timer
  // rather than called directly, so a long run of skipped rows does not deepen the stack.
  if (file.isEmpty() || !FileExists(file)) {
    uploadList[row].status = QStringLiteral("檔案不存在");
    QTimer::singleShot(0, this, [this, run, row] { uploadRow(run, row + 1); });
    return;
  }
  // A day file still being written waits for a later run: one that a
  // process holds open for writing, or that changed in the last moments.
  const qint64 age = QFileInfo(file).lastModified().secsTo(QDateTime::currentDateTime());
  if ((age >= 0 && age < kSettleSeconds) || run->writing.contains(file)) {
    uploadList[row].status = QStringLiteral("檔案寫入中");
    show(kTransfer, r.name + QStringLiteral("檔案寫入中, 下次再上傳"));
    QTimer::singleShot(0, this, [this, run, row] { uploadRow(run, row + 1); });
    return;
  }
  // The callback checks this pointer first and stops quietly if the Exchange was destroyed during
  // the transfer.
  QPointer<Exchange> self(this);
  ftp_.FtpPutFile(fileWin, r.name, run->v.ftpHost, run->v.ftpUser, run->v.ftpPassword, run->v.sendDir,
                  [self, run, row, file](const FtpResult& res) {
                    if (!self) return;
                    Exchange& x = *self;
                    // The name is re-read by index with a bounds check, because ListDirDDfiles can
                    // clear or rebuild uploadList while the transfer is under way.
                    const QString name = row < x.uploadList.size() ? x.uploadList[row].name : QString();
                    if (res.ok) {
                      // On success, any earlier copy of that name in LOG is removed first. The
                      // file is then deleted when DoNotGenDDFile is yes, and otherwise moved into
                      // LOG.
                      QFile::remove(run->logDir + QLatin1Char('/') + QFileInfo(file).fileName());
                      QString keep;
                      if (x.env_.param) keep = x.env_.param(QStringLiteral("DoNotGenDDFile"));
                      if (IsYes(keep)) QFile::remove(file);
                      else moveInto(file, run->logDir);
                      if (row < x.uploadList.size()) x.uploadList[row].status = QStringLiteral("上傳OK");
                      x.show(kTransfer, name + QStringLiteral("上傳OK"));
                    } else {
                      // A failed row gets the error as its status, and only the run's first
                      // failure is kept. Later rows are still attempted.
                      if (row < x.uploadList.size()) x.uploadList[row].status = res.error;
                      x.show(kTransfer, name + QStringLiteral("上傳失敗: ") + res.error);
                      if (run->failure.isEmpty()) run->failure = name + QStringLiteral("上傳失敗: ") + res.error;
                    }
                    x.uploadRow(run, row + 1);
                  });
}

// Fetches PC*.txt and then TC*.txt from the remote getDir into the upload directory. On success,
// getList receives a caption line followed by the fetched names. A failure is shown and kept if it
// is the first, and raises the pause before the next step from 1 to 4 seconds (times pauseFactor).
// Either way the chain reaches loadMenuFiles.
void Exchange::fetchHeadquartersFiles(const std::shared_ptr<UploadRun>& run) {
  QPointer<Exchange> self(this);
  const ExchangeValues& v = run->v;
  // fetch is copied into the first continuation so the second fetch can reuse it there.
  auto fetch = [self, run](const QString& pattern, const QString& okText, const QString& failText,
                           std::function<void()> next) {
    const ExchangeValues& v = run->v;
    self->ftp_.FtpGetFiles(v.uploadDir, pattern, v.ftpHost, v.ftpUser, v.ftpPassword, v.getDir,
                           [self, run, okText, failText, next](const FtpResult& res) {
                             if (!self) return;
                             double wait = 1;
                             if (res.ok) {
                               self->getList << okText;
                               self->getList << res.names;
                             } else {
                               self->show(kTransfer, failText + res.error);
                               if (run->failure.isEmpty()) run->failure = failText + res.error;
                               wait += 3;
                             }
                             self->after(wait, next);
                           });
  };
  Q_UNUSED(v);
  fetch(QStringLiteral("PC*.txt"), QStringLiteral("下載PC變價檔案(存入DAT目錄)"), QStringLiteral("下載PC變價檔案:"),
        [self, run, fetch] {
          if (!self) return;
          fetch(QStringLiteral("TC*.txt"), QStringLiteral("下載TC變價檔案(存入DAT目錄)"),
                QStringLiteral("下載TC變價檔案:"), [self, run] {
                  if (!self) return;
                  self->show(kTransfer, QStringLiteral("總部更新檔案下載完成."));
                  self->loadMenuFiles(run);
                });
        });
}

// The business day is OPDATE when that parameter parses as a date, and the clock's date otherwise.
// The day is passed to setBusinessDate and names the TC and PC files. The TC file is loaded
// synchronously and renamed to _OK whether or not the load succeeded, so it is not loaded again.
// The general PC file and then the store's own PC file go to loadPriceFiles.
void Exchange::loadMenuFiles(const std::shared_ptr<UploadRun>& run) {
  QDate day = clock_.today();
  const QString opDate = env_.param ? env_.param(QStringLiteral("OPDATE")) : QString();
  bool isDate = false;
  const QDateTime parsed = toDateTime(opDate, &isDate);
  if (isDate && parsed.isValid()) day = parsed.date();
  if (env_.setBusinessDate) env_.setBusinessDate(day.toString(QStringLiteral("yyyy/MM/dd")));
  const QString ymd = day.toString(QStringLiteral("yyyyMMdd"));
  // dir stays in Windows form; local() is applied to each file name built from it.
  const QString dir = AddTrailingChar(run->v.uploadDir, QLatin1Char('\\'));

  // The rename result is not checked. The existing target is removed first because rename does not
  // overwrite.
  auto renameOk = [this](const QString& win) {
    const QString from = local(win), to = local(okName(win));
    QFile::remove(to);
    QFile::rename(from, to);
  };
  const QString tc = dir + QStringLiteral("TC") + ymd + QStringLiteral(".TXT");
  if (FileExists(local(tc))) {
    if (loaders_.ProcTCfile(local(tc), tc)) {
      show(kTransfer, QStringLiteral("注意! 已載入類別更新檔:") + tc);
    } else {
      logs_.WriteLog(QStringLiteral("類別更新檔處理錯誤\r\n請與系統服務人員聯絡.\r\n類別更新檔名: ") + tc);
      logs_.WriteFGLog(kTransfer, QStringLiteral("類別更新檔處理錯誤,類別更新檔名: ") + tc);
    }
    renameOk(tc);
  }
  // With storeId "S1", the second file is PC<yyyyMMdd>_S1.TXT, loaded after the shared PC file of
  // the same day.
  const QStringList pcs{dir + QStringLiteral("PC") + ymd + QStringLiteral(".TXT"),
                        dir + QStringLiteral("PC") + ymd + QLatin1Char('_') + run->v.storeId + QStringLiteral(".TXT")};
  loadPriceFiles(run, pcs);
}

// Loads the given files one at a time. Missing files at the front are dropped, the first existing
// one is loaded asynchronously, renamed to _OK, and then the function calls itself with the rest.
// When nothing remains, it ends the run in this order: member promotions, status cleared,
// uploading_ cleared, lastRun_ recorded, runEnded, done.
void Exchange::loadPriceFiles(const std::shared_ptr<UploadRun>& run, QStringList pcs) {
  while (!pcs.isEmpty() && !FileExists(local(pcs.first()))) pcs.removeFirst();
  if (pcs.isEmpty()) {
    UpdateItemPromo();
    if (env_.status) env_.status(QString());
    // Cleared before runEnded and done are called, so a new run started from either of them is
    // accepted.
    uploading_ = false;
    lastRun_ = RunOutcome{QDateTime::currentDateTime(), run->failure};
    if (runEnded) runEnded(lastRun_);
    if (run->done) run->done();
    return;
  }
  const QString pc = pcs.takeFirst();
  // A large file loads in slices; terminals are served in between.
  QPointer<Exchange> self(this);
  loaders_.ProcPCfileAsync(local(pc), pc, [self, run, pcs, pc](bool ok, const QString&) {
    if (!self) return;
    Exchange& x = *self;
    if (ok) {
      x.show(kTransfer, QStringLiteral("注意! 已載入變價檔:") + pc);
    } else {
      x.logs_.WriteLog(QStringLiteral("變價檔處理錯誤\r\n請與系統服務人員聯絡.\r\n變價檔名: ") + pc);
      x.logs_.WriteFGLog(kTransfer, QStringLiteral("變價檔處理錯誤,變價檔名: ") + pc);
    }
    const QString from = x.local(pc), to = x.local(okName(pc));
    QFile::remove(to);
    QFile::rename(from, to);
    x.loadPriceFiles(run, pcs);
  });
}

// done receives 0 for an empty type (nothing done). It receives -1 when the name is not a plain
// file name or the FTP get fails. Otherwise it receives finishDownload's result: -2 for a missing
// file, -3 for an empty file, and 1 for every other outcome. The work directory defaults to the
// program directory.
void Exchange::DownLoadData(const QString& type, const QString& remoteDir, const QString& workDirWin,
                            std::function<void(int)> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (type.isEmpty()) {
    if (done) done(0);
    return;
  }
  const ExchangeValues v = values ? values() : ExchangeValues();
  const QString file = type + QStringLiteral(".TXT");
  const QString title = type + QStringLiteral("更新");
  const QString startText = QStringLiteral("開始下載資料，檔案名稱:") + file;
  logs_.WriteFGLog(title, startText);
  if (env_.appLog) env_.appLog(programName_, QStringLiteral("UpdateData"), startText);
  const QString dirWin = workDirWin.isEmpty() ? paths_.programDirWin() : workDirWin;
  const QString dir = local(dirWin);
  // The type comes from DownLoad.txt, which others can write: it names one
  // file in the download folder, never a path.
  const QString localFile = downloadTarget(paths_, dirWin, type);
  if (localFile.isEmpty() || dir.isEmpty()) {
    const QString t = QStringLiteral("下載資料名稱不是單純的檔案名稱, 不下載: ") + type;
    logs_.WriteFGLog(title, t);
    logs_.WriteLog(t);
    if (env_.appLog) env_.appLog(programName_, QStringLiteral("UpdateData"), t);
    if (done) done(-1);
    return;
  }
  // LOG holds the previous copy of each downloaded file, which the next download's size is
  // compared with.
  const QString logDir = dir + QStringLiteral("/LOG");
  QDir().mkpath(logDir);
  // The old local file is removed before fetching, so a file found afterwards comes from this
  // download.
  QFile::remove(localFile);
  QPointer<Exchange> self(this);
  ftp_.FtpGetFiles(dirWin, file, v.ftpHost, v.ftpUser, v.ftpPassword, remoteDir,
                   [self, type, title, file, dirWin, logDir, v, done](const FtpResult& res) {
                     if (!self) return;
                     Exchange& x = *self;
                     int result;
                     if (!res.ok) {
                       const QString t = QStringLiteral("無法下載檔案，錯誤訊息:") + res.error;
                       x.logs_.WriteFGLog(title, t);
                       if (x.env_.appLog) x.env_.appLog(x.programName_, QStringLiteral("UpdateData"), t);
                       result = -1;
                     } else {
                       x.logs_.WriteFGLog(title, QStringLiteral("成功下載檔案，檔案名稱:") + file);
                       // The server's spelling of the name, found again through the path mapper.
                       QString localFile;
                       // If the mapper refuses, localFile is left empty and finishDownload does
                       // not find a file.
                       if (!x.paths_.toLocalIn(dirWin, file, &localFile)) localFile.clear();
                       result = x.finishDownload(type, title, file, localFile, logDir, v);
                     }
                     if (done) done(result);
                   });
}

// Chooses by upper-cased type. CUST with a positive vipPointRate adds new customers. STOREMENU
// goes to loadStoreMenu when CanUpdateData allows it. A file the same size as the LOG copy is
// skipped. BL stays where it is. TK_H and TK_I load unless TKData_IsOld says otherwise. Any other
// type replaces the table of that name. So a CUST file with vipPointRate 0 falls through and
// replaces table CUST like any other type.
int Exchange::finishDownload(const QString& type, const QString& title, const QString& file, const QString& localFile,
                             const QString& logDir, const ExchangeValues& v) {
  if (!FileExists(localFile)) {
    logs_.WriteFGLog(title, QStringLiteral("下載的檔案不存在，檔案名稱:") + file);
    return -2;
  }
  const qint64 size = QFileInfo(localFile).size();
  if (size == 0) {
    logs_.WriteFGLog(title, QStringLiteral("下載的檔案大小為0，檔案名稱:") + file);
    return -3;
  }
  const QString up = type.toUpper();
  const QString logCopy = logDir + QLatin1Char('/') + PathMapper::matchEntry(logDir, QFileInfo(localFile).fileName());
  auto appLog = [this](const QString& prog, const QString& action, const QString& text) {
    if (env_.appLog) env_.appLog(prog, action, text);
  };
  bool load = false;
  bool committed = false;
  if (up == QLatin1String("CUST") && v.vipPointRate > 0) {
    qint64 lines = 0, added = 0, errors = 0;
    LoadCustUpdate(localFile, &lines, &added, &errors);
    const QString t =
        QStringLiteral("CUST更新, 資料筆數:%1, 新增%2筆, 新增錯誤:%3筆").arg(lines).arg(added).arg(errors);
    logs_.WriteFGLog(QStringLiteral("FTP"), t);
    appLog(QStringLiteral("QZDIRIre"), QStringLiteral("FTP"), t);
  } else if (up == QLatin1String("STOREMENU")) {
    QString fileDate;
    if (!CanUpdateData(localFile, &fileDate)) {
      appLog(programName_, QStringLiteral("UpdateData"), QStringLiteral("StoreMenu更新: 同時間檔案已更新"));
    } else if (env_.loadStoreMenu && env_.loadStoreMenu(localFile)) {
      appLog(programName_, QStringLiteral("UpdateData"), QStringLiteral("StoreMenu更新: 更新Menu作業完成."));
      // After a successful menu load, the file becomes StoreMenu_<today>_OK.TXT in LOG, and its
      // FILEDATE is stored as LastFileDate, so the same file is refused next time.
      const QString done = logDir + QStringLiteral("/StoreMenu_") +
                           clock_.today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_OK.TXT");
      QFile::remove(done);
      QFile::rename(localFile, done);
      if (env_.setParam) env_.setParam(QStringLiteral("LastFileDate"), fileDate);
    } else {
      const QString t = QStringLiteral("StoreMenu更新: 更新Menu作業失敗.");
      appLog(programName_, QStringLiteral("UpdateData"), t);
      // The failure text is appended to the day's Msg file in the mapped DAT directory.
      const QString msgFile = local(QStringLiteral("C:\\DO35\\DAT\\Msg") +
                                    clock_.today().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".TXT"));
      logs_.WriteTEXT(QStringLiteral("\r\n") + t + QStringLiteral("\r\n"), msgFile);
    }
  } else if (FileExists(logCopy) && QFileInfo(logCopy).size() == size) {
    logs_.WriteFGLog(title, QStringLiteral("檔案大小和上次下載的大小相同，不會更新到資料庫中"));
  } else if (up == QLatin1String("BL")) {
    // Returns before the move, so a BL file stays in its download directory.
    return 1;  // stays in its download directory
  } else if (up == QLatin1String("TK_H") || up == QLatin1String("TK_I")) {
    QString date;
    if (TKData_IsOld(localFile, &date)) {
      logs_.WriteFGLog(title, type + QStringLiteral("檔案是舊的,不更新到資料庫中:"));
    } else {
      load = true;
    }
  } else {
    load = true;
  }
  if (load) committed = replaceTable(type, title, file, localFile);
  // The copy in LOG is what the next download is compared with: a table load
  // that did not commit leaves the previous copy there, so the same file is
  // loaded again next time.
  if (load && !committed) return 1;
  // Every other path moves what is left into LOG, replacing the previous copy. A loaded StoreMenu
  // file was already renamed, so nothing is moved for it.
  if (FileExists(localFile)) moveInto(localFile, logDir);
  return 1;
}

// Returns true only when the delete, the load and the commit all succeed and not every counted row
// failed. For example, 10 lines with 10 errors roll back. 10 lines with 3 errors commit the 7 good
// rows. An empty file (0 lines) commits an emptied table.
bool Exchange::replaceTable(const QString& type, const QString& title, const QString& file, const QString& localFile) {
  logs_.WriteFGLog(title, QStringLiteral("清除目前資料庫的資料"));
  // Emptied and refilled in one transaction: a load that fails leaves the old rows.
  // A row the database refuses is counted and skipped; on PostgreSQL each
  // statement runs under a savepoint so one bad row does not abort the rest.
  if (!isSqlName(type) || !db_.beginTrans() || !db_.exec(db_.adapt(QStringLiteral("Delete From ") + type))) {
    if (db_.inTransaction()) db_.rollbackTrans();
    logs_.WriteFGLog(title, QStringLiteral("無法清除資料庫內的資料，資料表名稱:") + type);
    return false;
  }
  logs_.WriteFGLog(title, QStringLiteral("開始更新資料"));
  qint64 lines = 0, errors = 0;
  // Statement savepoints are on only around the load and are switched off again whatever the load
  // returns.
  db_.setStatementSavepoints(true);
  bool ok = env_.loadText && env_.loadText(localFile, type, lines, errors);
  db_.setStatementSavepoints(false);
  // A file none of whose rows loads (a header naming a missing column, a
  // file of another table) would only empty the table: the old rows stay.
  const bool nothingLoaded = ok && lines > 0 && errors >= lines;
  if (nothingLoaded) logs_.WriteFGLog(title, QStringLiteral("資料全部錯誤, 保留原有資料，檔案名稱:") + file);
  if (ok && !nothingLoaded) ok = db_.commitTrans().ok();
  else ok = false;
  // Any failure, including a failed commit, rolls back, so the table keeps its previous rows.
  if (!ok) db_.rollbackTrans();
  if (ok) {
    logs_.WriteFGLog(title, QStringLiteral("資料更新完畢，檔案名稱:") + file + QStringLiteral(" - 成功筆數:") +
                                QString::number(lines));
    if (errors > 0) logs_.WriteFGLog(title, QStringLiteral("    資料更新錯誤資料筆數: ") + QString::number(errors));
  } else {
    logs_.WriteFGLog(title, QStringLiteral("資料更新完畢，檔案名稱:") + file + QStringLiteral(" -成功筆數:") +
                                QString::number(lines) + QStringLiteral(" -錯誤筆數: ") + QString::number(errors));
  }
  return ok;
}

// Reads lines until the first one starting with FILEDATE and takes its text from the tenth
// character on. The update is allowed when no FILEDATE line exists, when LastFileDate is empty, or
// when the stored value sorts before the file's. An unreadable file is refused. The comparison is
// on text, so "9" versus "10" refuses the file. A file without FILEDATE stores an empty
// LastFileDate after loading, which lets the next file through.
bool Exchange::CanUpdateData(const QString& localPath, QString* fileDate) {
  QFile f(localPath);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QString date;
  bool found = false;
  while (!f.atEnd()) {
    const QString line = fromCp950(f.readLine()).trimmed();
    if (line.startsWith(QLatin1String("FILEDATE"))) {
      date = line.mid(9);
      found = true;
      break;
    }
  }
  if (fileDate) *fileDate = date;
  const QString last = env_.param ? env_.param(QStringLiteral("LastFileDate")) : QString();
  if (!found || last.isEmpty()) return true;
  return last < date;
}

bool Exchange::TKData_IsOld(const QString& localPath, QString* date) {
  // No date is read from ticket files: they are always loaded.
  Q_UNUSED(localPath);
  if (date) date->clear();
  return false;
}

// Header cells have their quotes stripped, and each must be a plain name or the whole load returns
// false. Every non-blank line counts in lines. A line is counted as an error when its field count
// differs, a field is not a literal, there is no CustNo column, or the insert fails. A line whose
// CustNo already exists is skipped and counted as neither added nor an error. The function returns
// true even when there are errors.
bool Exchange::LoadCustUpdate(const QString& localPath, qint64* lines, qint64* added, qint64* errors) {
  QZ_ASSERT_LOOP_THREAD();
  *lines = *added = *errors = 0;
  QFile f(localPath);
  if (!f.open(QIODevice::ReadOnly)) {
    logs_.WriteErrLog(QStringLiteral("LoadCustUpdate"), 53, QStringLiteral("cannot open ") + localPath);
    return false;
  }
  QStringList all = fromCp950(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : all)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  if (all.isEmpty()) return true;
  QStringList cols = all[0].split(QLatin1Char(','));
  int custNoPos = -1;
  for (int i = 0; i < cols.size(); ++i) {
    cols[i] = cols[i].remove(QLatin1Char('"')).remove(QLatin1Char('\'')).trimmed();
    if (!isSqlName(cols[i])) {
      logs_.WriteErrLog(QStringLiteral("LoadCustUpdate"), 5, QStringLiteral("column name: ") + cols[i]);
      return false;
    }
    if (cols[i].compare(QLatin1String("CustNo"), Qt::CaseInsensitive) == 0) custNoPos = i;
  }
  for (int li = 1; li < all.size(); ++li) {
    if (all[li].trimmed().isEmpty()) continue;
    ++*lines;
    QStringList vals = all[li].split(QLatin1Char(','));
    bool bad = vals.size() != cols.size();
    for (QString& v : vals) {
      // An empty field becomes NULL, so ",," inserts NULL. Any #...# field has every # turned into
      // a quote, so "#X#" becomes 'X'.
      if (v.isEmpty()) v = QStringLiteral("NULL");
      else if (v.size() > 1 && v.startsWith(QLatin1Char('#')) && v.endsWith(QLatin1Char('#')))
        v.replace(QLatin1Char('#'), QLatin1Char('\''));
      if (!isSqlLiteral(v)) bad = true;
    }
    const QString custNo = custNoPos >= 0 ? vals.value(custNoPos) : QString();
    const QString sql = QStringLiteral("INSERT INTO CUST ( ") + cols.join(QLatin1Char(',')) +
                        QStringLiteral(" ) VALUES ( ") + vals.join(QLatin1Char(',')) + QStringLiteral(" )");
    // The existence lookup runs only for lines that passed the literal checks, so the CustNo put
    // into it is a plain literal.
    if (!bad && custNoPos >= 0) {
      QSqlQuery q;
      if (db_.query(q, QStringLiteral("Select CustName From Cust Where CustNo = ") + custNo) && q.next())
        continue;  // already a customer
    }
    if (bad || custNoPos < 0 || !db_.exec(sql)) {
      ++*errors;
      logs_.WriteLog(QStringLiteral("無法新增客戶: ") + custNo + QStringLiteral(", SQL: ") + sql);
    } else {
      ++*added;
    }
  }
  return true;
}

// Imports each CustIP*.txt in the upload directory for this store, with the name prefix re-checked
// case-insensitively. A failed import leaves the file in place for the next run. Other files,
// including empty ones, which are not imported at all, are moved into the Log folder beside the
// upload directory.
void Exchange::UpdateItemPromo() {
  QZ_ASSERT_LOOP_THREAD();
  const ExchangeValues v = values ? values() : ExchangeValues();
  const QString dir = local(v.uploadDir);
  if (dir.isEmpty() || !DirExists(dir)) return;
  const QString logDir = local(AddTrailingChar(v.uploadDir, QLatin1Char('\\')) + QStringLiteral("..\\Log"));
  bool any = false;
  for (const QString& n : filesMatching(dir, QStringLiteral("CustIP*.txt"))) {
    if (!n.left(6).toUpper().startsWith(QLatin1String("CUSTIP"))) continue;
    if (!any) show(kTransfer, QStringLiteral("開始更新會員促銷檔"));
    any = true;
    const QString path = dir + QLatin1Char('/') + n;
    qint64 lines = 0;
    if (QFileInfo(path).size() > 0 && !ImportPromoData(path, &lines, false)) {
      logs_.WriteLog(QStringLiteral("轉入會員促銷檔失敗\r\n檔名:") + n + QStringLiteral("\r\n記錄筆數:") +
                     QString::number(lines));
      logs_.WriteFGLog(kTransfer, QStringLiteral("轉入會員促銷檔失敗,檔名:") + n);
      continue;
    }
    QDir().mkpath(logDir);
    moveInto(path, logDir);
  }
  if (any) show(kTransfer, QStringLiteral("會員促銷檔更新完成"));
}

// Takes the store from the file name after its first underscore; for example, CustIP1_S1 gives S1.
// Unless anyStore is set, another store's file returns true without being opened, so
// UpdateItemPromo moves it away. In one transaction it calls hqstore::deletePromotionsFrom for
// today and the store, then inserts the lines. Any bad line or failed statement rolls everything
// back.
bool Exchange::ImportPromoData(const QString& localPath, qint64* lines, bool anyStore) {
  QZ_ASSERT_LOOP_THREAD();
  *lines = 0;
  const ExchangeValues v = values ? values() : ExchangeValues();
  const QString base = GetFileNameNoExt(QFileInfo(localPath).fileName());
  const int us = base.indexOf(QLatin1Char('_'));
  QString store = us >= 0 ? base.mid(us + 1) : QString();
  if (anyStore) store = v.storeId;
  else if (store != v.storeId) return true;  // another store's file: nothing to load
  QFile f(localPath);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QStringList all = fromCp950(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : all)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  QStringList cols = all.value(0).split(QLatin1Char(','));
  for (QString& c : cols) {
    c = c.remove(QLatin1Char('"')).remove(QLatin1Char('\'')).trimmed();
    if (!isSqlName(c)) return false;
  }
  if (!db_.beginTrans()) return false;
  Status st = hqstore::deletePromotionsFrom(db_, clock_.today(), store);
  for (int i = 1; st && i < all.size(); ++i) {
    if (all[i].trimmed().isEmpty()) continue;
    const QStringList vals = all[i].split(QLatin1Char(','));
    bool literal = vals.size() == cols.size();
    for (const QString& x : vals)
      if (!isSqlLiteral(x)) literal = false;
    if (!literal) {
      st = Status::Error(QString());  // a line that is not plain values: nothing more to tell
      break;
    }
    ++*lines;
    // The line is inserted exactly as written, since it was checked to be literals only, with the
    // server's now appended as the FileDate value.
    st = db_.exec(QStringLiteral("insert into itempromo ( ") + cols.join(QLatin1Char(',')) +
                  QStringLiteral(",FileDate) values (") + all[i] + QLatin1Char(',') + db_.dialect().serverNow +
                  QStringLiteral(")"));
  }
  if (st) st = db_.commitTrans();
  if (!st) {
    db_.rollbackTrans();
    logs_.WriteErrLog(QStringLiteral("fmQZSendKYR_ImportPromoData"), 5, st.message());
    return false;
  }
  if (env_.appLog) env_.appLog(programName_, QStringLiteral("LoadItemPromo"), QStringLiteral("載入促銷產品資料檔OK"));
  return true;
}

// Returns an empty list when DownLoad.txt cannot be opened.
QList<QStringList> Exchange::downloadList() const {
  QFile f(downloadListPath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return parseDownloadList(f.readAll());
}

QString Exchange::downloadListPath() const {
  return paths_.programDir() + QStringLiteral("/") +
         PathMapper::matchEntry(paths_.programDir(), QStringLiteral("DownLoad.txt"));
}

// Only the first two cells of each row are written. The text goes to a .new file first, so a
// failed write leaves the current list in place. Between the remove and the rename, no list file
// exists.
bool Exchange::writeDownloadList(const QList<QStringList>& rows) {
  // The header row carries the list's captions.
  QString text = QStringLiteral("資料類型,下載目錄\r\n");
  for (const QStringList& r : rows) text += r.value(0) + QLatin1Char(',') + r.value(1) + QStringLiteral("\r\n");
  const QString path = downloadListPath();
  const QString tmp = path + QStringLiteral(".new");
  QFile f(tmp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(toCp950(text)) < 0 || !f.flush()) return false;
  f.close();
  QFile::remove(path);
  return QFile::rename(tmp, path);
}

bool Exchange::addDownloadRow(const QString& type, const QString& dir) {
  QZ_ASSERT_LOOP_THREAD();
  QList<QStringList> rows = downloadList();
  rows << QStringList{type, dir};
  return writeDownloadList(rows);
}

// Returns false for an out-of-range row. The list file is deleted before the rewrite, and when the
// last row is removed no file is written, so downloadList then returns an empty list.
bool Exchange::removeDownloadRow(int row) {
  QZ_ASSERT_LOOP_THREAD();
  QList<QStringList> rows = downloadList();
  if (row < 0 || row >= rows.size()) return false;
  rows.removeAt(row);
  const QString path = downloadListPath();
  if (QFile::exists(path) && !QFile::remove(path)) return false;
  return rows.isEmpty() || writeDownloadList(rows);
}

}  // namespace qz::hq
