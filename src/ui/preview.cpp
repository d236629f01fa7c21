/*
 * Shows the pages of a printer surface as images in a scrolling window, under a bar of page and
 * print commands. The constructor puts the surface in preview mode on the store's report printer.
 * For the print kind it also sets the margins, table separators, font and logo. Callers then build
 * a document on surface(). When the surface signals that the document has ended, the print kind
 * stamps every page in vsp_EndDoc before showPage draws the current page, because the two slots
 * run in the order they were connected. showModal starts at page one and returns at once; 離開 or
 * Escape hides the window and runs the continuation once.
 */
#include "ui/preview.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "core/corecontext.h"
#include "core/logs.h"
#include "platform/print/printsystem.h"
#include "platform/print/surfacerender.h"
#include "ui/printerchoice.h"
#include "util/dates.h"
#include "util/globals.h"
#include "ui/dialogs.h"

namespace qz::ui {

namespace {
// Resolution of the on-screen page images. At 1440 twips per inch, one preview pixel is 15 twips.
constexpr double kPreviewDpi = 96;

// A4 on a PDF renderer: what the preview lays out on when no report printer is known.
PrinterInfo a4Report() {
  PrinterInfo p;
  p.name = QStringLiteral("報表預覽");
  p.render = PrinterInfo::Render::Pdf;
  p.paperWidthMm = 210;
  p.paperHeightMm = 297;
  return p;
}
}  // namespace

namespace {

// The store's default printer; without one, the first PDF printer.
PrinterInfo reportPrinter(CoreContext& ctx) {
  // Starts from A4 on PDF. A store with neither a default printer nor a PDF printer still gets a
  // page to lay out on.
  PrinterInfo report = a4Report();
  // A null from printer() means the default name is not a printer the print system knows. The loop
  // then takes the first PDF printer in printerNames() order.
  if (const PrinterInfo* d = ctx.print.printer(ctx.print.registry().defaultPrinter())) {
    report = *d;
  } else {
    for (const QString& n : ctx.print.registry().printerNames())
      if (const PrinterInfo* p = ctx.print.printer(n); p && p->render == PrinterInfo::Render::Pdf) {
        report = *p;
        break;
      }
  }
  return report;
}

}  // namespace

PreviewWindow::PreviewWindow(Kind kind, CoreContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), kind_(kind), surface_(&ctx.print, this) {
  setObjectName(kind == Kind::Print ? QStringLiteral("frmPrint") : QStringLiteral("frmVSPBlank"));
  setWindowTitle(QStringLiteral("報表預覽畫面"));
  // Window-modal over a parent and application-modal without one. Either way the preview blocks
  // input to what opened it, without a nested event loop.
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  setWindowFlags((windowFlags() | Qt::Window) &
                 ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(buildCommandBar());
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: #808890; }"));
  page_ = new QLabel;
  page_->setObjectName(QStringLiteral("page"));
  page_->setStyleSheet(QStringLiteral("background: white; border: 1px solid #404040;"));
  scroll_->setWidget(page_);
  v->addWidget(scroll_, 1);

  // Settings at load.
  surface_.setPreview(true);
  surface_.setPrinterInfo(reportPrinter(ctx));
  if (kind == Kind::Print) {
    // The print kind starts with '#' and ';' as its table separators. A caller whose text may hold
    // them swaps in others for its own table, as layoutLog does.
    surface_.setTableSeparators(QStringLiteral("#;"));
    surface_.setLineSpacing(120);
    surface_.setTableBorder(7);
    // Margins are in twips. The 1200 at the top leaves room for the stamps that vsp_EndDoc places
    // at Y 400, 700 and marginTop - 300 (900).
    surface_.setMarginTop(1200);
    surface_.setMarginBottom(1000);
    surface_.setMarginLeft(1000);
    surface_.setMarginRight(1000);
    surface_.setFontName(QStringLiteral("標楷體"));
    surface_.setFontSize(10);
    custName = ctx_.globals.custName;
    // The built-in badge stays the logo unless logoFile names an existing file that loads as an
    // image.
    imgLogo = builtInLogo();
    const QString logo = ctx_.globals.logoFile;
    if (!logo.isEmpty() && QFileInfo::exists(logo)) {
      QImage img(logo);
      if (!img.isNull()) imgLogo = img;
    }
    // Connected before showPage, so that on documentEnded the stamps are on the pages before the
    // first one is drawn.
    connect(&surface_, &PrintSurface::documentEnded, this, &PreviewWindow::vsp_EndDoc);
  }
  connect(&surface_, &PrintSurface::documentEnded, this, &PreviewWindow::showPage);
  resize(1000, 760);  // made smaller when shown on a smaller screen
}

// The bar of commands above the page.
QWidget* PreviewWindow::buildCommandBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("vsFrame"));
  bar->setStyleSheet(QStringLiteral("#vsFrame { background: #E4E8EE; border-bottom: 1px solid #A0A8B4; }"));
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(8, 6, 8, 6);
  // Each command is a button with a caption, or with only an icon when the caption is empty; an
  // icon button uses its tip as its accessible name.
  auto add = [&](const QString& name, const QString& caption, const QString& tip, QStyle::StandardPixmap icon,
                 std::function<void()> slot) {
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(name);
    // Not auto-default, so Enter in the window does not press whichever command last had focus.
    b->setAutoDefault(false);
    // Narrow enough for the bar to fit an 800-dot panel.
    b->setMinimumSize(caption.isEmpty() ? 52 : std::max(88, b->fontMetrics().horizontalAdvance(caption) + 24), 48);
    if (!tip.isEmpty()) b->setToolTip(tip);
    if (caption.isEmpty()) {
      b->setIcon(style()->standardIcon(icon));
      b->setIconSize(QSize(28, 28));
      b->setAccessibleName(tip);
    }
    h->addWidget(b);
    // The std::function is copied into the connection, so each slot lambda given below lives as
    // long as its button.
    connect(b, &QPushButton::clicked, this, [slot] { slot(); });
    return b;
  };
  add(QStringLiteral("cmdSetupPrinter"), QStringLiteral("指定印表機"), QString(), QStyle::SP_CustomBase,
      [this] { cmdSetupPrinter_Click(); });
  add(QStringLiteral("cmdFirst"), QString(), QStringLiteral("第一頁"), QStyle::SP_MediaSkipBackward,
      [this] { cmdFirst_Click(); });
  add(QStringLiteral("cmdPrevious"), QString(), QStringLiteral("上一頁"), QStyle::SP_MediaSeekBackward,
      [this] { cmdPrevious_Click(); });
  add(QStringLiteral("cmdNext"), QString(), QStringLiteral("下一頁"), QStyle::SP_MediaSeekForward,
      [this] { cmdNext_Click(); });
  add(QStringLiteral("cmdLast"), QString(), QStringLiteral("最後一頁"), QStyle::SP_MediaSkipForward,
      [this] { cmdLast_Click(); });
  pageNo_ = new QLabel(bar);
  pageNo_->setObjectName(QStringLiteral("pageNo"));
  pageNo_->setMinimumWidth(72);
  pageNo_->setAlignment(Qt::AlignCenter);
  h->addWidget(pageNo_);
  add(QStringLiteral("cmdPrintPage"), QStringLiteral("列印本頁"), QString(), QStyle::SP_CustomBase,
      [this] { cmdPrintPage_Click(); });
  // The stretch pushes 列印 and 離開 to the right end of the bar.
  h->addStretch(1);
  add(QStringLiteral("cmdPrint"), QStringLiteral("&P 列印"), QString(), QStyle::SP_CustomBase,
      [this] { cmdPrint_Click(); });
  add(QStringLiteral("cmdExit"), QStringLiteral("離開"), QString(), QStyle::SP_CustomBase, [this] { cmdExit_Click(); });
  return bar;
}

// Looks up a command by the object name given in buildCommandBar. It returns null for a name not
// given there.
QPushButton* PreviewWindow::command(const QString& objectName) const { return findChild<QPushButton*>(objectName); }

QImage PreviewWindow::builtInLogo() {
  // A plain badge: the picture used when no logo file is set.
  QImage img(96, 48, QImage::Format_RGB32);
  // 96 by 48 pixels, which vsp_EndDoc draws as 1440 by 720 twips.
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x20, 0x40, 0x80), 3));
  p.setBrush(QColor(0xDD, 0xE6, 0xF4));
  p.drawRoundedRect(QRectF(2, 2, 92, 44), 8, 8);
  QFont f(QStringLiteral("Sans Serif"), 14, QFont::Bold);
  p.setFont(f);
  p.drawText(QRect(0, 0, 96, 48), Qt::AlignCenter, QStringLiteral("DIRIre"));
  return img;
}

// Runs only for the print kind, once per ended document, and writes each page through an overlay.
// Each page gets the customer name at Y 400, the title in bold 15 point at 700, the print time at
// marginTop - 300, a footer row, and the logo. If an overlay cannot start, the page number is
// logged and the rest of the pages stay unstamped.
void PreviewWindow::vsp_EndDoc() {
  const int n = surface_.pageCount();
  const double left = surface_.marginLeft();
  for (int p = 1; p <= n; ++p) {
    if (!surface_.startOverlay(p)) {
      ctx_.logs.ShowErrLog(QStringLiteral("frmPrint_vsp_EndDoc"), 0, QStringLiteral("page ") + QString::number(p));
      return;
    }
    surface_.setFontName(QStringLiteral("標楷體"));
    surface_.setFontSize(12);
    surface_.setFontBold(false);
    surface_.setCurrentY(400);
    surface_.setCurrentX(left);
    surface_.setTextAlign(1);
    surface_.Text(custName);
    // Measured at 12 point, before the font grows. headWidth is therefore the wider of the name
    // and the title, each at its own size.
    const double custWidth = surface_.textWidth(custName);
    surface_.setFontSize(15);
    surface_.setFontBold(true);
    surface_.setTextAlign(7);
    surface_.setCurrentY(700);
    surface_.setCurrentX(left);
    surface_.Text(fvHeader);
    const double headWidth = std::max(custWidth, surface_.textWidth(fvHeader));
    surface_.setCurrentY(surface_.marginTop() - 300);
    surface_.setCurrentX(left);
    surface_.setFontSize(8);
    surface_.setFontBold(false);
    surface_.setTextAlign(2);
    surface_.Text(QStringLiteral("列印時間: ") + DBDateDisp(ctx_.globals, QDate::currentDate()));
    // Just below the bottom margin. On A4 (16838 twips tall) with a 1000 bottom margin this is
    // 15988. The program id, name and page count share this Y with different alignments.
    const double footY = surface_.pageHeight() - surface_.marginBottom() + 150;
    surface_.setFontBold(true);
    surface_.setFontSize(8);
    surface_.setTextAlign(6);
    surface_.setCurrentX(left);
    surface_.setCurrentY(footY);
    surface_.Text(QStringLiteral("程式編號:") + fvProgID);
    surface_.setTextAlign(7);
    surface_.setCurrentX(left);
    surface_.setCurrentY(footY);
    surface_.Text(custName);
    surface_.setTextAlign(8);
    surface_.setCurrentX(left);
    surface_.setCurrentY(footY);
    surface_.Text(QStringLiteral("頁次:") + QString::number(p) + QLatin1Char('/') + QString::number(n));
    // The logo at its own size (pixels at 15 twips each). On paper too
    // narrow for it beside the centred name and title (a receipt roll) it
    // moves to the left margin and shrinks to end before them.
    double logoX = 800, logoW = imgLogo.width() * 15.0, logoH = imgLogo.height() * 15.0;
    // The left edge of the wider of name and title when centred between the margins, less a
    // 100-twip gap. On A4 (11906 wide) with 1000 margins and a 3000 heading: 1000 + (11906 - 2000
    // - 3000) / 2 - 100 = 4353. A 1440-wide logo at 800 ends at 2240 and keeps its place.
    const double headLeft = left + (surface_.pageWidth() - left - surface_.marginRight() - headWidth) / 2 - 100;
    // On a 4000-wide roll with 100 margins and a 3000 heading, headLeft is 400. The logo moves to
    // X 100 and scales by 300 / 1440 to 300 by 150. When headLeft is not right of the margin, it
    // keeps its full size.
    if (logoX + logoW > headLeft) {
      logoX = std::min(logoX, left);
      if (logoX + logoW > headLeft && headLeft - logoX > 0) {
        logoH *= (headLeft - logoX) / logoW;
        logoW = headLeft - logoX;
      }
    }
    surface_.setPictureRect(logoX, 500, logoX + logoW, 500 + logoH);
    surface_.DrawPicture(imgLogo);
    surface_.endOverlay();
  }
  // Alignment, weight and size go back to the values text is written with after the stamps, 10
  // point as set at load.
  surface_.setTextAlign(6);
  surface_.setFontBold(false);
  surface_.setFontSize(10);
}

QImage PreviewWindow::pageImage() const {
  const SurfaceDocument& d = surface_.document();
  // Preview pages are 1-based. With no pages the index is -1, and a null image comes back, which
  // showPage shows as an empty label.
  const int index = surface_.previewPage() - 1;
  if (index < 0 || index >= d.pages.size()) return QImage();
  const QImage content = RenderPagePreview(d, index, kPreviewDpi);
  // The whole sheet, so every page shows at the same size.
  const int h = std::max(content.height(), int(d.pageHeight * kPreviewDpi / 1440.0));
  QImage sheet(content.width(), h, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.drawImage(0, 0, content);
  return sheet;
}

void PreviewWindow::showPage() {
  const int n = surface_.pageCount();
  // Shows "page / count", or nothing when the document has no pages.
  pageNo_->setText(n ? QString::number(surface_.previewPage()) + QStringLiteral(" / ") + QString::number(n)
                     : QString());
  const QImage img = pageImage();
  page_->setPixmap(QPixmap::fromImage(img));
  // The label takes the image's size so that the scroll area scrolls over the whole sheet.
  page_->resize(img.size());
}

void PreviewWindow::resizeEvent(QResizeEvent* e) { QDialog::resizeEvent(e); }

void PreviewWindow::cmdFirst_Click() {
  surface_.setPreviewPage(1);
  showPage();
}

void PreviewWindow::cmdLast_Click() {
  // The std::max keeps the page at 1 rather than 0 when the document is empty.
  surface_.setPreviewPage(std::max(1, surface_.pageCount()));
  showPage();
}

void PreviewWindow::cmdPrevious_Click() {
  // Only page 1 stops the step back.
  if (surface_.previewPage() == 1) return;
  surface_.setPreviewPage(surface_.previewPage() - 1);
  showPage();
}

void PreviewWindow::cmdNext_Click() {
  // Stops at the last page, and at once when there are no pages.
  if (surface_.previewPage() >= surface_.pageCount()) return;
  surface_.setPreviewPage(surface_.previewPage() + 1);
  showPage();
}

bool PreviewWindow::cmdPrintPage_Click() {
  // Prints only the page on screen, from p to p. A failure is logged with the surface's last error
  // and returns false.
  const int p = surface_.previewPage();
  if (!surface_.printDoc(p, p)) {
    ctx_.logs.ShowErrLog(QStringLiteral("cmdPrintPage_Click"), 0, surface_.lastError());
    return false;
  }
  return true;
}

bool PreviewWindow::cmdPrint_Click() {
  // Found by the object name given in buildCommandBar.
  QPushButton* b = command(QStringLiteral("cmdPrint"));
  b->setEnabled(false);
  // The button stays disabled while printDoc runs.
  const bool ok = surface_.printDoc();
  // Restored after a failure too, so the operator can try again.
  b->setEnabled(true);
  if (!ok) ctx_.logs.ShowErrLog(QStringLiteral("cmdPrint_Click"), 0, surface_.lastError());
  return ok;
}

void PreviewWindow::cmdSetupPrinter_Click() {
  // With no pages there is nothing to print, so no printer choice is offered.
  if (surface_.pageCount() == 0) return;
  // A Printers.ini edited during the run offers its printers now.
  ctx_.print.reloadRegistryIfChanged();
  // The dialog deletes itself when closed. Its callback runs once, when the operator answers.
  auto* dlg = new PrinterChoiceDialog(this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->ChoosePrinter(ctx_.print, surface_.printer(), [this](bool ok, const QString& name) {
    if (!ok) return;
    if (!surface_.setPrinter(name)) {
      ctx_.logs.ShowErrLog(QStringLiteral("cmdSetupPrinter_Click"), 0, surface_.lastError());
      return;
    }
    const SurfaceDocument& d = surface_.document();
    const PrinterInfo& p = surface_.printerInfo();
    // Paper within one twip in each direction counts as the same size. Otherwise the caller's
    // relayout, if set, rebuilds the document for the new paper.
    if (relayout && (std::abs(d.pageWidth - p.widthTwips()) > 1 || std::abs(d.pageHeight - p.heightTwips()) > 1))
      relayout();
    // The whole document prints on the chosen printer whether or not it was laid out again.
    if (!surface_.printDoc()) ctx_.logs.ShowErrLog(QStringLiteral("cmdSetupPrinter_Click"), 0, surface_.lastError());
  });
}

void PreviewWindow::cmdExit_Click() {
  hide();
  // The continuation is taken out and cleared before it runs. It runs once per showing, and a
  // continuation that calls showModal again installs a new one that is not wiped afterwards.
  auto c = std::move(closed_);
  closed_ = nullptr;
  if (c) c();
}

void PreviewWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  fitInsideScreenSoon(this);  // 列印 and 離開 stay on a small panel
}

void PreviewWindow::showModal(std::function<void()> closed) {
  closed_ = std::move(closed);
  // Each showing starts at the first page.
  surface_.setPreviewPage(1);
  showPage();
  // At least 900 by 700, or the parent's size when larger. showEvent then shrinks the window to
  // the screen.
  if (QWidget* p = parentWidget()) resize(std::max(900, p->width()), std::max(700, p->height()));
  show();
  activateWindow();
}

void PreviewWindow::keyPressEvent(QKeyEvent* e) {
  // Escape goes through cmdExit_Click so the continuation runs. QDialog's own Escape handling
  // would reject without running it.
  if (e->key() == Qt::Key_Escape) return cmdExit_Click();
  QDialog::keyPressEvent(e);
}

}  // namespace qz::ui
