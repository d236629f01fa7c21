/*
 * Serves the service log grid from Logs and routes the operator interface's calls to the window,
 * dialogs or environment. The table model copies no rows: it reads each one from Logs on demand
 * and only grows or resets when gridRow or gridCleared tells it to. Status and printer-state lines
 * go to callbacks the window sets. Message boxes and questions open SureDialog over the widget
 * given to setWindow. The database password comes from an environment variable.
 */
#include "ui/widgetsui.h"

#include <QWidget>

#include "core/logs.h"
#include "ui/dialogs.h"

namespace qz::ui {

// --- LogGridModel ----------------------------------------------------------------

LogGridModel::LogGridModel(Logs& logs, QObject* parent) : QAbstractTableModel(parent), logs_(logs) {
  // Starting at the rows Logs already holds lets a newly opened view show the existing log at
  // once.
  shown_ = logs_.gridCount();
}

int LogGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }
int LogGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant LogGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Rows beyond shown_ have not been announced to the view yet, so they read as empty even if Logs
  // already has them.
  if (!index.isValid() || index.row() >= shown_) return {};
  const GridRow r = logs_.gridRowAt(index.row());
  switch (index.column()) {
    case 0:
      return r.when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case 1:
      return r.category;
    default:
      return r.message;
  }
}

const QStringList& LogGridModel::captions() {
  static const QStringList names{QStringLiteral("時  間"), QStringLiteral("作業別"), QStringLiteral("作  業  訊  息")};
  return names;
}

QVariant LogGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= 3) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  if (role != Qt::DisplayRole) return {};
  return captions().at(section);
}

void LogGridModel::rowAppended() {
  const int n = logs_.gridCount();
  // A lower count means the log shrank, for example after a clear. Shrinking needs a reset: with
  // shown_=5 and n=2, the model resets to 2 rows.
  if (n < shown_) return cleared();
  if (n == shown_) return;
  // With shown_=3 and n=5, rows 3..4 are inserted. shown_ has to change between begin and end so
  // that the view sees the new count.
  beginInsertRows({}, shown_, n - 1);
  shown_ = n;
  endInsertRows();
}

void LogGridModel::cleared() {
  beginResetModel();
  shown_ = logs_.gridCount();
  endResetModel();
}

QString LogGridModel::toCsv() const {
  auto cell = [](QString t) {
    // A cell holding a comma, quote or newline is quoted, with its quotes doubled: a"b,c becomes
    // "a""b,c". The header captions are written unquoted.
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))) {
      t.replace(QLatin1String("\""), QLatin1String("\"\""));
      t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
  };
  QString out;
  QStringList head;
  for (int c = 0; c < columnCount(); ++c) head << headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  out += head.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  for (int r = 0; r < shown_; ++r) {
    QStringList cells;
    for (int c = 0; c < columnCount(); ++c) cells << cell(data(index(r, c), Qt::DisplayRole).toString());
    out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  }
  return out;
}

// --- WidgetsUi ----------------------------------------------------------------------

WidgetsUi::WidgetsUi(Logs& logs, QString passwordEnv)
    : logs_(logs), passwordEnv_(std::move(passwordEnv)), model_(std::make_unique<LogGridModel>(logs)) {}

WidgetsUi::~WidgetsUi() = default;

void WidgetsUi::setWindow(QWidget* window) { window_ = window; }

// The arguments are unused because the model reads the new row back from Logs.
void WidgetsUi::gridRow(const QDateTime&, const QString&, const QString&) { model_->rowAppended(); }

void WidgetsUi::gridCleared() { model_->cleared(); }

void WidgetsUi::status(const QString& text) {
  if (showStatus) showStatus(text);
}

void WidgetsUi::printerState(const QString& printer, const QString& line) {
  if (showPrinterState) showPrinterState(printer, line);
}

OperatorUi::Answer WidgetsUi::messageBox(const QString& title, const QString& text, Buttons buttons,
                                         Answer defaultAnswer) {
  // Only plain Ok boxes are shown. A question is written to the log on one line and answered with
  // its default at once, so the caller never waits.
  if (buttons != Buttons::Ok) {
    logs_.WriteLog(QStringLiteral("[") + title + QStringLiteral("] ") + QString(text).replace('\n', ' '));
    return defaultAnswer;
  }
  // The box is shown without waiting, so Ok is returned before the operator closes it.
  ask(title, text, buttons, defaultAnswer, nullptr);
  return Answer::Ok;
}

void WidgetsUi::ask(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer,
                    std::function<void(Answer)> done) {
  auto* box = new SureDialog(window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  SureDialog::Options o;
  o.shortSize = true;
  if (buttons == Buttons::Ok) o.returnFlag = QStringLiteral("N");
  if (buttons == Buttons::YesNo) {
    o.okCaption = QStringLiteral("是");
    o.cancelCaption = QStringLiteral("否");
  }
  // Yes/No questions map the dialog's ok flag to Yes or No, and other buttons map it to Ok or
  // Cancel. The second flag is ignored, and a null done reports nothing.
  box->SHOWMSG(text, title, o, [buttons, done](bool ok, bool) {
    if (!done) return;
    if (buttons == Buttons::YesNo) done(ok ? Answer::Yes : Answer::No);
    else done(ok ? Answer::Ok : Answer::Cancel);
  });
}

bool WidgetsUi::databasePassword(const QString&, QString* out) {
  const QByteArray v = qgetenv(passwordEnv_.toUtf8().constData());
  // When the variable named by passwordEnv_ is unset, the call returns false and leaves out
  // unchanged.
  if (v.isNull()) return false;
  *out = QString::fromUtf8(v);
  return true;
}

}  // namespace qz::ui
