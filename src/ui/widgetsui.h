#pragma once
// The window implementation of the operator UI: grid rows reach the service
// window's log table, status lines its message area, and boxes are frmSure
// dialogs that never block the event loop.
//
// Loop-only. A question asked through messageBox() cannot wait for the
// operator without a nested event loop, so it is logged and answered with its
// default, as headless; questions that need the operator go through ask().
#include <QAbstractTableModel>
#include <QPointer>
#include <memory>

#include "core/operatorui.h"

class QWidget;

namespace qz {

class Logs;

namespace ui {

// The log grid as a table model over the rows the logs keep (no copy): each
// new row is announced as an insert, a cleared grid as a reset.
class LogGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit LogGridModel(Logs& logs, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  // The column captions: in the grid, the saved file and the printed page.
  static const QStringList& captions();
  void rowAppended();
  void cleared();
  // Header and rows as comma-separated lines (CR LF ends).
  QString toCsv() const;

 private:
  Logs& logs_;
  int shown_ = 0;
};

class WidgetsUi : public OperatorUi {
 public:
  explicit WidgetsUi(Logs& logs, QString passwordEnv = QStringLiteral("QZ_DB_PASSWORD"));
  ~WidgetsUi() override;

  // The window that boxes belong to and that shows status lines.
  void setWindow(QWidget* window);
  LogGridModel& logModel() { return *model_; }
  // Shown in the window's message area (DispElaMsg).
  std::function<void(const QString&)> showStatus;
  // Shown in the printer-state table of the "其它" page.
  std::function<void(const QString&, const QString&)> showPrinterState;

  void gridRow(const QDateTime& when, const QString& category, const QString& message) override;
  void gridCleared() override;
  void status(const QString& text) override;
  void printerState(const QString& printer, const QString& line) override;
  Answer messageBox(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer) override;
  void ask(const QString& title, const QString& text, Buttons buttons, Answer defaultAnswer,
           std::function<void(Answer)> done) override;
  bool numKey(const QString&, const QString&, QString*) override { return false; }
  bool alphaNumKey(const QString&, const QString&, QString*) override { return false; }
  bool enterPassword(QString*) override { return false; }
  bool pickList(const QStringList&, const QList<QStringList>&, QString*, QString*) override { return false; }
  bool databasePassword(const QString& connectionLabel, QString* out) override;
  bool headless() const override { return false; }

 private:
  Logs& logs_;
  QString passwordEnv_;
  std::unique_ptr<LogGridModel> model_;
  QPointer<QWidget> window_;
};

}  // namespace ui
}  // namespace qz
