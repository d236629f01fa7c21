#pragma once
// The printer choice of the preview's "指定印表機": the store's printers
// (Printers.ini in file order, then the CUPS destinations the service
// reaches), each with where it prints and how, the document's current
// printer selected. The answer is the name chosen; cancelling chooses none.
//
// Loop-only; opens without waiting, like the other dialogs.
#include <QString>
#include <functional>

#include "ui/dialogs.h"

class QLabel;
class QTableWidget;

namespace qz {

class PrintSystem;

namespace ui {

class PrinterChoiceDialog : public TouchDialog {
  Q_OBJECT
 public:
  using Done = std::function<void(bool ok, const QString& printer)>;
  explicit PrinterChoiceDialog(QWidget* parent);
  // Lists print's printers with current selected (the default printer, else
  // the first, when current is not among them) and shows the dialog.
  void ChoosePrinter(const PrintSystem& print, const QString& current, Done done);

  QTableWidget* grid() const { return fgPrinter_; }
  // The printer of the selected row (empty when there is none).
  QString selected() const;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QTableWidget* fgPrinter_;
  QLabel* status_;
  Done done_;
};

}  // namespace ui
}  // namespace qz
