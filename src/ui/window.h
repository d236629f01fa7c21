#pragma once
// The operator window as the program entry sees it, without Qt Widgets in the
// header: the application object, the window UI and the service window.
// Loop-only (Qt Widgets).
#include <QCoreApplication>
#include <memory>

namespace qz {

class Logs;
class OperatorUi;
struct DataContext;
struct StartHooks;
class Service;

namespace ui {

// The application object a window needs (QApplication), with the touch style.
std::unique_ptr<QCoreApplication> makeWindowApplication(int& argc, char** argv);

class Window {
 public:
  explicit Window(Logs& logs);
  ~Window();
  OperatorUi& ui();
  // Builds the service window for the service (before InitForm).
  void attach(Service& service, DataContext& ctx, StartHooks& hooks);
  // Form load after InitForm, then shows the window.
  void show();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ui
}  // namespace qz
