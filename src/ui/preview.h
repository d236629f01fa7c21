#pragma once
// The print-preview window (frmPrint) and the report window (frmVSPBlank):
// a printer surface in preview mode under a bar of page and print commands.
// frmPrint stamps every page of a document when it ends (title, customer
// name, print time, program id, "頁次:" n/N and the logo).
//
// Loop-only. Shown modal to its parent without a nested event loop; "離開"
// hides it and runs the caller's continuation.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

#include "platform/print/surface.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace qz {

struct CoreContext;

namespace ui {

class PreviewWindow : public QDialog {
  Q_OBJECT
 public:
  enum class Kind { Print, Blank };  // frmPrint, frmVSPBlank
  PreviewWindow(Kind kind, CoreContext& ctx, QWidget* parent = nullptr);

  PrintSurface& surface() { return surface_; }
  // frmPrint's fields, set before the document is built.
  QString fvHeader, fvProgID;
  // The customer name in the stamps (CustName of the service INI).
  QString custName;
  QImage imgLogo;
  // Set by a caller that can lay its document out again: run after a
  // printer of another paper size was chosen, so that what prints fits it.
  std::function<void()> relayout;

  // Shows the window modal to its parent; closed runs when "離開" hides it.
  void showModal(std::function<void()> closed = {});

  void cmdFirst_Click();
  void cmdPrevious_Click();
  void cmdNext_Click();
  void cmdLast_Click();
  bool cmdPrintPage_Click();
  bool cmdPrint_Click();
  // The store's printers to choose from (the document's printer selected);
  // the one chosen becomes the surface's printer and the whole document is
  // printed on it through the spool. Cancelling changes nothing.
  void cmdSetupPrinter_Click();
  void cmdExit_Click();

  // The page on screen, as drawn.
  QImage pageImage() const;
  QPushButton* command(const QString& objectName) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  CoreContext& ctx_;
  QWidget* buildCommandBar();
  void vsp_EndDoc();
  void showPage();
  static QImage builtInLogo();

  Kind kind_;
  PrintSurface surface_;
  QLabel* page_;
  QLabel* pageNo_;
  QScrollArea* scroll_;
  std::function<void()> closed_;
};

}  // namespace ui
}  // namespace qz
