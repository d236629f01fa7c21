/*
 * Keeps the log grid in memory and writes the activity and error logs as CP950 files. Every file
 * write and path change happens under one mutex, so rotation and appends never interleave. Grid
 * rows are added only on the application thread, and the attached OperatorUi is told of each row
 * and of each clear. Secrets are masked and control characters escaped before any text reaches a
 * file.
 */
#include "core/logs.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "core/operatorui.h"
#include "util/cp950.h"
#include "util/report.h"

namespace qz {

Logs::~Logs() = default;

void Logs::setUi(OperatorUi* ui) {
  // The previous UI is unhooked so its headless boxes no longer land here.
  if (ui_ && ui_ != ui) ui_->setLogs(nullptr);
  ui_ = ui;
  if (ui_) ui_->setLogs(this);
}

UtilReport Logs::report() {
  UtilReport r;
  r.activity = [this](const QString& text) { WriteLog(text); };
  r.warning = [this](const QString& text) {
    // With no UI a warning becomes a plain activity line; a headless UI gets a "[warning]" prefix;
    // otherwise an Ok box is shown.
    if (!ui_) return WriteLog(text);
    if (ui_->headless()) return WriteLog(QStringLiteral("[warning] ") + text);
    ui_->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
  };
  return r;
}

void Logs::setPaths(const QString& activityLog, const QString& errorLog) {
  MutexLock lock(&mutex_);
  logPath_ = activityLog;
  errPath_ = errorLog;
}

// The cheap substring test spares the regex for most texts.
QString Logs::maskSecrets(const QString& text) {
  if (!text.contains(QLatin1String("PWD"), Qt::CaseInsensitive) &&
      !text.contains(QLatin1String("Password"), Qt::CaseInsensitive))
    return text;
  // Keeps the key and '=' and replaces the value up to the next ';': "Server=x;PWD=abc;Uid=u"
  // becomes "Server=x;PWD=****;Uid=u".
  static const QRegularExpression re(QStringLiteral("((?:Password|PWD)\\s*=)([^;]*)"),
                                     QRegularExpression::CaseInsensitiveOption);
  QString out = text;
  out.replace(re, QStringLiteral("\\1****"));
  return out;
}

void Logs::WriteFGLog(const QString& category, const QString& message) {
  QCoreApplication* app = QCoreApplication::instance();
  // A call from another thread is re-posted to the application thread, so the grid and UI change
  // only there; with no application instance it runs in place.
  if (app && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(
        app, [this, category, message] { WriteFGLog(category, message); }, Qt::QueuedConnection);
    return;
  }
  GridRow row{QDateTime::currentDateTime(), category, maskSecrets(message)};
  bool cleared = false;
  {
    MutexLock lock(&mutex_);
    // The grid is emptied as a whole once it holds more than kGridLimit rows. With 1001 rows
    // present, the clear leaves the new row alone at index 0.
    if (grid_.size() > kGridLimit) {
      grid_.clear();
      cleared = true;
    }
    grid_.append(row);
  }
  // The UI reads the rows back (gridRowAt), so it is told outside the lock.
  if (ui_ && cleared) ui_->gridCleared();
  // Sent after the clear notice, so the UI shows the new row on an empty grid.
  if (ui_) ui_->gridRow(row.when, row.category, row.message);
}

QList<GridRow> Logs::gridRows() const {
  MutexLock lock(&mutex_);
  return grid_;
}

int Logs::gridCount() const {
  MutexLock lock(&mutex_);
  return static_cast<int>(grid_.size());
}

GridRow Logs::gridRowAt(int index) const {
  MutexLock lock(&mutex_);
  // An out-of-range index yields an empty row rather than failing.
  return index >= 0 && index < grid_.size() ? grid_.at(index) : GridRow{};
}

void Logs::clearGrid() {
  {
    MutexLock lock(&mutex_);
    grid_.clear();
  }
  if (ui_) ui_->gridCleared();
}

void Logs::setRotation(const LogRotation& rotation) {
  MutexLock lock(&mutex_);
  rotation_ = rotation;
}

void Logs::addRotated(const QString& path) {
  MutexLock lock(&mutex_);
  if (!extraRotated_.contains(path)) extraRotated_ << path;
}

LogRotation Logs::rotationFrom(const QString& mode, const QString& maxKb, const QString& keep) {
  LogRotation r;
  const QString m = mode.trimmed().toLower();
  bool ok = false;
  const qint64 kb = maxKb.trimmed().toLongLong(&ok);
  // An unparsable or non-positive LogMaxKB keeps the default 1024000 bytes; "500" gives 512000.
  if (ok && kb > 0) r.maxBytes = kb * 1024;
  const int n = keep.trimmed().toInt(&ok);
  // An empty or invalid LogKeep keeps 10; larger values stop at 999.
  if (ok && n >= 0) r.keep = qMin(n, 999);
  if (m == QLatin1String("day")) {
    r.daily = true;
    // "day" with no LogMaxKB rotates only by date. ("day", "", "5") gives daily, maxBytes 0, keep
    // 5; with a size given, both limits apply.
    if (maxKb.trimmed().isEmpty()) r.maxBytes = 0;
  } else if (m == QLatin1String("n") || m == QLatin1String("no") || m == QLatin1String("none")) {
    // keep 0 turns rotation off (see rotated()).
    r.keep = 0;
  }
  return r;
}

bool Logs::rotated(const QString& file) const {
  // Only the two log paths and the added files rotate, and only while keep is above 0.
  return rotation_.keep > 0 && !file.isEmpty() &&
         (file == logPath_ || file == errPath_ || extraRotated_.contains(file));
}

void Logs::rotate(const QString& file) {
  // With keep 3: NAME.3 is deleted, NAME.2 becomes NAME.3, NAME.1 becomes NAME.2, and NAME becomes
  // NAME.1. Missing numbers are skipped.
  QFile::remove(file + QLatin1Char('.') + QString::number(rotation_.keep));
  for (int i = rotation_.keep - 1; i >= 1; --i) {
    const QString from = file + QLatin1Char('.') + QString::number(i);
    if (QFile::exists(from)) QFile::rename(from, file + QLatin1Char('.') + QString::number(i + 1));
  }
  QFile::rename(file, file + QStringLiteral(".1"));
}

// With the mutex held, so a rotation never falls between two writers.
bool Logs::append(const QString& file, const QByteArray& bytes) {
  if (file.isEmpty()) return false;
  const bool rotating = rotated(file);
  if (rotating && rotation_.daily) {
    const QFileInfo fi(file);
    // The check comes before the write, so the first line of a new day moves yesterday's file
    // away; an empty file is never rotated by date.
    if (fi.exists() && fi.size() > 0 && fi.lastModified().date() < QDate::currentDate()) rotate(file);
  }
  QFile f(file);
  // A failed open or short write returns false; the callers then record it in the error log.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const bool ok = f.write(bytes) == bytes.size();
  const qint64 size = f.size();
  f.close();
  // The size check comes after the write, so the line that crosses maxBytes ends the old file
  // whole and the next write starts the new one.
  if (rotating && rotation_.maxBytes > 0 && size >= rotation_.maxBytes) rotate(file);
  return ok;
}

namespace {

// Text from outside (a terminal's message, a server's answer) stays on its
// line of the block: control characters are written as \xNN, as in the traces.
QString oneLine(const QString& text, bool keepTabs = false) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    // Characters below 0x20 and DEL become two-digit hex, so a line feed is written as \x0a; a tab
    // survives only with keepTabs.
    if ((c.unicode() < 0x20 && !(keepTabs && c == QLatin1Char('\t'))) || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

}  // namespace

void Logs::WriteLog(const QString& text, const QString& file) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  MutexLock lock(&mutex_);
  // An empty file argument means the activity log.
  const QString target = file.isEmpty() ? logPath_ : file;
  // One entry, one line: a line break in a terminal's text cannot make up
  // another entry (tabs stay: traced answers are tab-separated).
  if (!append(target,
              toCp950(stamp + QLatin1String(" => ") + oneLine(maskSecrets(text), true) + QLatin1String("\r\n")))) {
    // A failed line becomes an error block with code 75; if the error log also fails, nothing more
    // is tried.
    append(errPath_, toCp950(errorBlock(QStringLiteral("WriteLog"), 75, QStringLiteral("無法寫入檔案: ") + target)));
  }
}

void Logs::WriteTEXT(const QString& text, const QString& file) {
  MutexLock lock(&mutex_);
  // An empty file cannot be opened, so it too ends as a code 75 block naming the target.
  if (!append(file, toCp950(text + QLatin1String("\r\n"))))
    append(errPath_, toCp950(errorBlock(QStringLiteral("WriteTEXT"), 75, QStringLiteral("無法寫入檔案: ") + file)));
}

QString Logs::errorBlock(const QString& label, int code, const QString& description) const {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd, HH:mm:ss"));
  // Label and description are flattened by oneLine so outside text cannot add lines to the block,
  // and the description is masked.
  return QStringLiteral("**記錄時間 - ") + stamp + QLatin1String(" \r\n") + QStringLiteral("處理程序: (") +
         oneLine(label) + QLatin1String(")\r\n") + QStringLiteral("執行錯誤, 代碼: ") + QString::number(code) +
         QLatin1String("\r\n") + QStringLiteral("訊息: ") + QLatin1String("\r\n") + QLatin1String("     ") +
         oneLine(maskSecrets(description)) + QLatin1String("\r\n\r\n");
}

void Logs::WriteErrLog(const QString& label, int code, const QString& description) {
  {
    MutexLock lock(&mutex_);
    append(errPath_, toCp950(errorBlock(label, code, description)));
  }
  // The UI gets a one-line form: simplified() collapses line breaks and runs of spaces.
  if (ui_)
    ui_->errorLine(label + QStringLiteral(" 代碼 ") + QString::number(code) + QStringLiteral(": ") +
                   maskSecrets(description).simplified());
}

void Logs::ShowErrLog(const QString& label, int code, const QString& description) {
  WriteErrLog(label, code, description);
  if (!ui_) return;
  const QString text = QStringLiteral("處理程序: (") + label + QLatin1String(")\n") +
                       QStringLiteral("執行錯誤, 代碼: ") + QString::number(code) + QLatin1Char('\n') +
                       QStringLiteral("訊息: ") + QLatin1Char('\n') + QLatin1String("     ") + maskSecrets(description);
  // A headless UI gets a flattened activity-log line instead of a box; the error block is already
  // written above.
  if (ui_->headless()) {
    WriteLog(QStringLiteral("[warning] ") + text.simplified());
    return;
  }
  ui_->messageBox(QStringLiteral("通訊服務"), text, OperatorUi::Buttons::Ok, OperatorUi::Answer::Ok);
}

void Logs::TrimActivityLog(const QString& path) {
  QFileInfo fi(path);
  // Only a file strictly larger than kTrimSize is trimmed. The activity log replaces any old .Bak
  // copy before it is removed; the error log is simply deleted.
  if (fi.exists() && fi.size() > kTrimSize) {
    const QString bak = path + QLatin1String(".Bak");
    QFile::remove(bak);
    QFile::copy(path, bak);
    QFile::remove(path);
  }
}

void Logs::TrimErrorLog(const QString& path) {
  QFileInfo fi(path);
  if (fi.exists() && fi.size() > kTrimSize) QFile::remove(path);
}

}  // namespace qz
