#pragma once
// The service window fmDIRIre: header strip, the pages "主頁面" (connection
// frame, password, switches, log grid), "設定" (headquarters exchange: upload
// directory, download list and its switches) and "其它" (area printers;
// printers stopped for paper, cover or errors), and the status bar with the
// message area. Minimises to the tray where the desktop has one.
//
// Loop-only. Every dialog it opens is modal to it but opened without waiting,
// so terminals, printing and the exchange carry on while one is open.
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include "ui/preview.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace qz {

struct DataContext;
struct StartHooks;
class Service;

namespace ui {

class WidgetsUi;

class ServiceWindow : public QMainWindow {
  Q_OBJECT
 public:
  ServiceWindow(Service& service, WidgetsUi& ui, DataContext& ctx, StartHooks& hooks, QWidget* parent = nullptr);
  ~ServiceWindow() override;

  // Form load: header, status bar, tray; InitForm is the caller's.
  void Form_Load();
  // After loading and after a start the window goes to the tray (or the task
  // bar), unless [PARAM] KeepWindowVisible=Y in the service INI keeps it open.
  void minimiseUnlessKept();
  // The message area: the text, a short progress flash, beeps.
  void DispElaMsg(const QString& text, int beeps = 2);
  // The address terminals reach the service at: the listen address, or, when
  // it listens on every address, the first IPv4 address that is no loopback.
  QString hostAddressText() const;

  void cmdSetPWD_Click();
  void cmdAppSetting_Click();
  void cmdSave_Click();
  // Writes the grid as comma-separated CP950 text.
  bool saveGrid(const QString& path);
  void cmdPrint_Click();
  void cmdClear_Click();
  void cmdSetDataType_Click();
  void cmdSelectDir_Click();
  void cmdRemoveSetting_Click();
  void refreshDownloadList();
  void refreshAreaPrinters();

  QPushButton* button(const QString& objectName) const;
  QCheckBox* check(const QString& objectName) const;
  QTabWidget* tabs() const { return tabPage_; }
  QTableView* logGrid() const { return fgLog_; }
  QTableWidget* downloadGrid() const { return fgDownLoad_; }
  // Printers that stopped or warned, with their latest line (hidden while empty).
  QTableWidget* printerStateGrid() const { return fgPrinterState_; }
  void setPrinterState(const QString& printer, const QString& line);
  QLabel* messageArea() const { return elaMsg_; }
  QLabel* connections() const { return lblConnections_; }
  QLineEdit* passwordBox() const { return txtPWD_; }
  PreviewWindow* previewWindow() const { return frmPrint_; }
  bool trayAvailable() const { return tray_ != nullptr; }

 protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QWidget* buildMainPage();
  QWidget* buildConnectionFrame(QWidget* page);
  QWidget* buildPasswordBox(QWidget* page);
  QWidget* buildCommandButtons(QWidget* page);
  QWidget* buildSettingsPage();
  QWidget* buildOtherPage();
  void buildStatusBar();
  void onStateChanged();
  void writeSwitch(const QString& key, bool on);
  // Lays the printed log (header and rows as cut by the table separators)
  // out on the preview's surface, fitted to its printer's paper.
  void layoutLog(PreviewWindow& w, const QString& header, const QString& body);

  Service& service_;
  QPointer<Service> alive_;  // the service may end first at program exit
  WidgetsUi& ui_;
  DataContext& ctx_;
  StartHooks& hooks_;
  QLabel* lblHead_[3] = {};
  QTabWidget* tabPage_ = nullptr;
  QLabel *lblHostIP_ = nullptr, *lblPort_ = nullptr, *lblMax_ = nullptr, *lblConnections_ = nullptr;
  QLineEdit* txtPWD_ = nullptr;
  QCheckBox* chkDebug_ = nullptr;
  QPushButton *cmdStart_ = nullptr, *cmdStop_ = nullptr;
  QTableView* fgLog_ = nullptr;
  QLineEdit* txtDir_ = nullptr;
  QTableWidget* fgDownLoad_ = nullptr;
  QTableWidget* fgPrinter_ = nullptr;
  QTableWidget* fgPrinterState_ = nullptr;
  QLabel *lblMode_ = nullptr, *elaMsg_ = nullptr, *lblStatus_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QPointer<PreviewWindow> frmPrint_;
  QString lastDownDir_;
  int lastState_ = -1;
};

}  // namespace ui
}  // namespace qz
