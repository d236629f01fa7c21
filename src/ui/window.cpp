#include "ui/window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/dialogs.h"
#include "ui/servicewindow.h"
#include "ui/widgetsui.h"

namespace qz::ui {

std::unique_ptr<QCoreApplication> makeWindowApplication(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  // The program ends through the service (exit button, window close), not
  // when a dialog or the preview closes last.
  app->setQuitOnLastWindowClosed(false);
  // Qt's own dialogs (file, print) in Traditional Chinese when the
  // translations are installed (qt6-translations-l10n).
  auto* qtTexts = new QTranslator(app.get());
  if (qtTexts->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app->installTranslator(qtTexts);
  applyTouchStyle();
  return app;
}

struct Window::Impl {
  explicit Impl(Logs& logs) : ui(logs) {}
  WidgetsUi ui;
  std::unique_ptr<ServiceWindow> window;
};

Window::Window(Logs& logs) : d_(std::make_unique<Impl>(logs)) {}

Window::~Window() { d_->window.reset(); }

OperatorUi& Window::ui() { return d_->ui; }

void Window::attach(Service& service, DataContext& ctx, StartHooks& hooks) {
  d_->window = std::make_unique<ServiceWindow>(service, d_->ui, ctx, hooks);
}

void Window::show() {
  if (!d_->window) return;
  d_->window->Form_Load();
  d_->window->show();
  d_->window->minimiseUnlessKept();
}

}  // namespace qz::ui
