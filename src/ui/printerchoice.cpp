/*
 * Lists the print system's printers in a grid with their place and kind, selects one, and hands
 * the chosen name to a callback. ChoosePrinter fills the grid and opens the dialog without
 * waiting. 確定, a double-click, Enter or Escape end it, and the finished handler turns the result
 * into a single call of the callback. A finish counts as a choice only when the dialog was
 * accepted with a row selected.
 */
#include "ui/printerchoice.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/print/printsystem.h"

namespace qz::ui {

namespace {

// Where a printer prints, in the operator's words.
QString placeOf(const PrinterInfo& p) {
  // CUPS destinations show their queue; other printers show their device text.
  if (p.fromCups) return QStringLiteral("CUPS ") + p.device.queue;
  return p.device.text;
}

QString kindOf(const PrinterInfo& p) {
  // ESC/POS printers show their width in dots.
  return p.render == PrinterInfo::Render::Pdf ? QStringLiteral("PDF")
                                              : QStringLiteral("ESC/POS %1 點").arg(p.widthDots);
}

}  // namespace

PrinterChoiceDialog::PrinterChoiceDialog(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("frmSetupPrinter"));
  setWindowTitle(QStringLiteral("指定印表機"));
  auto* v = new QVBoxLayout(this);
  fgPrinter_ = new QTableWidget(0, 3, this);
  fgPrinter_->setObjectName(QStringLiteral("fgPrinter"));
  fgPrinter_->setHorizontalHeaderLabels({QStringLiteral("印表機"), QStringLiteral("位置"), QStringLiteral("列印方式")});
  fgPrinter_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgPrinter_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgPrinter_->setSelectionMode(QAbstractItemView::SingleSelection);
  fgPrinter_->verticalHeader()->setVisible(false);
  fgPrinter_->verticalHeader()->setDefaultSectionSize(44);
  fgPrinter_->horizontalHeader()->setStretchLastSection(true);
  fgPrinter_->setColumnWidth(0, 170);
  fgPrinter_->setColumnWidth(1, 260);
  fgPrinter_->installEventFilter(this);
  v->addWidget(fgPrinter_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  v->addWidget(status_);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  QPushButton* ok = addButton(QStringLiteral("確定"), QStringLiteral("cmdOK"), this);
  QPushButton* cancel = addButton(QStringLiteral("取消"), QStringLiteral("cmdCancel"), this);
  for (QPushButton* b : {ok, cancel}) {
    b->setMinimumSize(140, 56);
    bar->addWidget(b);
  }
  ok->setDefault(true);
  v->addLayout(bar);
  resize(640, 420);
  connect(ok, &QPushButton::clicked, this, [this] {
    // 確定 with no row selected does nothing, and the dialog stays open.
    if (!selected().isEmpty()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(fgPrinter_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
  connect(this, &QDialog::finished, this, [this](int r) {
    // The callback is taken out before it runs, so any later finish calls nothing.
    Done d = std::move(done_);
    done_ = nullptr;
    // A reject, or an accept with no row selected, reports false with an empty name.
    const bool ok = r == QDialog::Accepted && !selected().isEmpty();
    if (d) d(ok, ok ? selected() : QString());
  });
}

void PrinterChoiceDialog::ChoosePrinter(const PrintSystem& print, const QString& current, Done done) {
  const QStringList names = print.printerNames();
  const QString def = print.registry().defaultPrinter();
  fgPrinter_->setRowCount(static_cast<int>(names.size()));
  int pick = -1, defRow = -1;
  for (int r = 0; r < names.size(); ++r) {
    const PrinterInfo* p = print.printer(names[r]);
    fgPrinter_->setItem(r, 0, new QTableWidgetItem(names[r]));
    fgPrinter_->setItem(r, 1, new QTableWidgetItem(p ? placeOf(*p) : QString()));
    fgPrinter_->setItem(r, 2, new QTableWidgetItem(p ? kindOf(*p) : QString()));
    if (names[r] == current) pick = r;
    if (names[r] == def) defRow = r;
  }
  // Selection order: the current printer, else the default, else the first row, else none. With
  // names A, B, C, current X and default B, row 1 (B) is selected.
  if (pick < 0) pick = defRow >= 0 ? defRow : (names.isEmpty() ? -1 : 0);
  if (pick >= 0) fgPrinter_->selectRow(pick);
  // An empty list says no printer is available. Otherwise the status line names the default
  // printer, and is blank when there is none.
  status_->setText(names.isEmpty() ? QStringLiteral("沒有可用的印表機")
                   : def.isEmpty() ? QString()
                                   : QStringLiteral("預設印表機: ") + def);
  done_ = std::move(done);
  placeCentre();
  showModal();
  fgPrinter_->setFocus();
}

QString PrinterChoiceDialog::selected() const {
  // Rows are selected whole, so the selected items include every column; column 0 holds the
  // printer name.
  const QList<QTableWidgetItem*> items = fgPrinter_->selectedItems();
  for (QTableWidgetItem* it : items)
    if (it->column() == 0) return it->text();
  return QString();
}

bool PrinterChoiceDialog::eventFilter(QObject* o, QEvent* e) {
  if (o == fgPrinter_ && e->type() == QEvent::KeyPress) {
    const int k = static_cast<QKeyEvent*>(e)->key();
    // Enter is consumed even with nothing selected, so it never reaches the default 確定 button
    // through the grid.
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      if (!selected().isEmpty()) accept();
      return true;
    }
    // Escape cancels, and the finished handler reports no choice.
    if (k == Qt::Key_Escape) {
      reject();
      return true;
    }
  }
  return TouchDialog::eventFilter(o, e);
}

}  // namespace qz::ui
