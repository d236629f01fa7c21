/*
 * Builds the service's main window and keeps it in step with the Service. The window has a header
 * strip and three tabs: connection state, password, commands and the log grid; the upload
 * directory, download list and switches; the area printers and printer states. A status bar runs
 * along the bottom. The constructor plugs the window into WidgetsUi's status and printer callbacks
 * and into the listener's connection count, and the destructor clears them again. Form_Load fills
 * the fields from the service settings, and onStateChanged follows each state change, swapping the
 * start and stop buttons. Commands open dialogs without waiting and act in their callbacks.
 */
#include "ui/servicewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkInterface>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/listener.h"
#include "core/logs.h"
#include "core/service.h"
#include "data/database.h"
#include "core/starthooks.h"
#include "data/datacontext.h"
#include "data/startvalues.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "ui/dialogs.h"
#include "ui/preview.h"
#include "ui/widgetsui.h"
#include "util/cp950.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz::ui {

namespace {

QIcon serviceIcon() {
  // The window and tray icon, drawn in code so that no image file is needed.
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1F, 0x5F, 0xA8));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(16, 24, 48, 24);
  p.drawLine(16, 40, 48, 40);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(22, 24), 5, 5);
  p.drawEllipse(QPointF(42, 40), 5, 5);
  return QIcon(pm);
}

QPushButton* makeButton(const QString& caption, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setMinimumHeight(48);
  b->setAutoDefault(false);
  return b;
}

QLabel* valueLabel(QWidget* parent, const QString& name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setStyleSheet(QStringLiteral("color: #0B3D91; font-weight: bold;"));
  return l;
}

// The data types offered for the download list: file name and description.
const QList<QStringList>& dataTypes() {
  // Built once on first use. Its rows feed PickDialog as code and description.
  static const QList<QStringList> t{{QStringLiteral("CUST"), QStringLiteral("客戶主檔")},
                                    {QStringLiteral("TK_C"), QStringLiteral("票券發行檔")},
                                    {QStringLiteral("TK_H"), QStringLiteral("票券銷售檔")},
                                    {QStringLiteral("TK_I"), QStringLiteral("票券明細檔")},
                                    {QStringLiteral("StoreMenu"), QStringLiteral("基本資料更新檔")}};
  return t;
}

}  // namespace

ServiceWindow::ServiceWindow(Service& service, WidgetsUi& ui, DataContext& ctx, StartHooks& hooks, QWidget* parent)
    : QMainWindow(parent), service_(service), alive_(&service), ui_(ui), ctx_(ctx), hooks_(hooks) {
  setObjectName(QStringLiteral("fmDIRIre"));
  setWindowIcon(serviceIcon());
  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(8, 6, 8, 4);
  v->setSpacing(6);

  // Header strip.
  auto* head = new QWidget(central);
  head->setObjectName(QStringLiteral("headStrip"));
  head->setStyleSheet(
      QStringLiteral("#headStrip { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                     "stop:0 #1F5FA8, stop:1 #3C8DDB); border-radius: 6px; } "
                     "#headStrip QLabel { color: white; }"));
  auto* hh = new QHBoxLayout(head);
  hh->setContentsMargins(14, 8, 14, 8);
  // Left label: name and version. Centre: title, in a larger bold font. Right: date. All three are
  // filled in Form_Load.
  for (int i = 0; i < 3; ++i) {
    lblHead_[i] = new QLabel(head);
    lblHead_[i]->setObjectName(QStringLiteral("lblHead%1").arg(i));
  }
  QFont hf = lblHead_[1]->font();
  hf.setPointSize(18);
  hf.setBold(true);
  lblHead_[1]->setFont(hf);
  lblHead_[1]->setAutoFillBackground(false);
  // A press on the title gives it a button-coloured background; see eventFilter.
  lblHead_[1]->installEventFilter(this);
  hh->addWidget(lblHead_[0]);
  hh->addStretch(1);
  hh->addWidget(lblHead_[1]);
  hh->addStretch(1);
  hh->addWidget(lblHead_[2]);
  v->addWidget(head);

  tabPage_ = new QTabWidget(central);
  tabPage_->setObjectName(QStringLiteral("tabPage"));
  tabPage_->addTab(buildMainPage(), QStringLiteral("主頁面"));
  tabPage_->addTab(buildSettingsPage(), QStringLiteral("設定"));
  tabPage_->addTab(buildOtherPage(), QStringLiteral("其它"));
  tabPage_->setCurrentIndex(0);
  v->addWidget(tabPage_, 1);
  setCentralWidget(central);
  buildStatusBar();
  resize(1024, 720);  // made smaller when shown on a smaller screen

  // The log grid shows WidgetsUi's log model directly, so rows added elsewhere appear without
  // copying.
  fgLog_->setModel(&ui_.logModel());
  fgLog_->setColumnWidth(0, 200);
  fgLog_->setColumnWidth(1, 130);
  // A new row becomes the current one, in view.
  connect(&ui_.logModel(), &QAbstractItemModel::rowsInserted, fgLog_, [this](const QModelIndex&, int, int last) {
    fgLog_->setCurrentIndex(ui_.logModel().index(last, 0));
    fgLog_->scrollToBottom();
  });
  // From here on, WidgetsUi's status text and printer state lines land in this window's status bar
  // and printer-state table.
  ui_.setWindow(this);
  ui_.showStatus = [this](const QString& t) { DispElaMsg(t); };
  ui_.showPrinterState = [this](const QString& p, const QString& l) { setPrinterState(p, l); };
  connect(&service_, &Service::stateChanged, this, &ServiceWindow::onStateChanged);
  // Chains any callback already on onCount, so the earlier receiver still sees each count before
  // the label shows it.
  auto previous = service_.listener().onCount;
  service_.listener().onCount = [this, previous](int n) {
    if (previous) previous(n);
    lblConnections_->setText(QString::number(n));
  };
}

ServiceWindow::~ServiceWindow() {
  // The callbacks capture this window, so they are cleared before it goes away.
  ui_.showStatus = nullptr;
  ui_.showPrinterState = nullptr;
  ui_.setWindow(nullptr);
  // Only while alive_ still holds the service is its listener reached. Clearing onCount also drops
  // the earlier callback chained in the constructor.
  if (alive_) service_.listener().onCount = nullptr;
  if (tray_) tray_->hide();
}

QWidget* ServiceWindow::buildMainPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  g->setHorizontalSpacing(10);
  // The connection frame spans rows 0 and 1 of column 0. The password box and the debug switch sit
  // beside it, with the commands and the log below.
  g->addWidget(buildConnectionFrame(page), 0, 0, 2, 1);
  g->addWidget(buildPasswordBox(page), 0, 1, 1, 2);
  chkDebug_ = new QCheckBox(QStringLiteral("偵錯記錄模式"), page);
  chkDebug_->setObjectName(QStringLiteral("chkDebug"));
  g->addWidget(chkDebug_, 1, 1);
  g->addWidget(buildCommandButtons(page), 2, 0, 1, 3);
  fgLog_ = new QTableView(page);
  fgLog_->setObjectName(QStringLiteral("fgLog"));
  fgLog_->setAlternatingRowColors(true);
  fgLog_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgLog_->verticalHeader()->setDefaultSectionSize(30);
  fgLog_->verticalHeader()->setVisible(false);
  fgLog_->horizontalHeader()->setStretchLastSection(true);
  fgLog_->setWordWrap(false);
  fgLog_->horizontalHeader()->setMinimumSectionSize(60);
  g->addWidget(fgLog_, 3, 0, 1, 3);
  g->setRowStretch(3, 1);
  g->setColumnStretch(2, 1);
  // toggled also fires when Form_Load sets the switch and it changes. The loaded debug state then
  // reaches the listener as well as the settings.
  connect(chkDebug_, &QCheckBox::toggled, this, [this](bool on) {
    service_.settings.debug = on;
    service_.listener().setDebug(on);
  });
  return page;
}

// "連線狀態": host, port, the most connections and those now.
QWidget* ServiceWindow::buildConnectionFrame(QWidget* page) {
  auto* frame = new QGroupBox(QStringLiteral("連線狀態"), page);
  frame->setObjectName(QStringLiteral("Frame1"));
  auto* f = new QFormLayout(frame);
  f->setLabelAlignment(Qt::AlignRight);
  lblHostIP_ = valueLabel(frame, QStringLiteral("lblHostIP"));
  lblPort_ = valueLabel(frame, QStringLiteral("lblPort"));
  lblMax_ = valueLabel(frame, QStringLiteral("lblMaxClients"));
  lblConnections_ = valueLabel(frame, QStringLiteral("lblConnections"));
  lblConnections_->setText(QStringLiteral("0"));
  f->addRow(QStringLiteral("Host IP:"), lblHostIP_);
  f->addRow(QStringLiteral("通訊Port No:"), lblPort_);
  f->addRow(QStringLiteral("最多連線數:"), lblMax_);
  f->addRow(QStringLiteral("目前連線數:"), lblConnections_);
  return frame;
}

// The connection password (shown masked) and its "設定密碼" button.
QWidget* ServiceWindow::buildPasswordBox(QWidget* page) {
  auto* pwdBox = new QWidget(page);
  auto* ph = new QHBoxLayout(pwdBox);
  ph->setContentsMargins(0, 0, 0, 0);
  ph->addWidget(new QLabel(QStringLiteral("連線密碼:"), pwdBox));
  txtPWD_ = new QLineEdit(pwdBox);
  txtPWD_->setObjectName(QStringLiteral("txtPWD"));
  // The star mask is set before Password mode, and the field is read-only. The password changes
  // only through cmdSetPWD_Click.
  useStarMask(txtPWD_);
  txtPWD_->setEchoMode(QLineEdit::Password);
  txtPWD_->setStyleSheet(QStringLiteral("font-size: 16pt;"));
  txtPWD_->setReadOnly(true);
  txtPWD_->setMaximumWidth(160);
  txtPWD_->setMinimumHeight(40);
  ph->addWidget(txtPWD_);
  QPushButton* setPwd = makeButton(QStringLiteral("設定密碼"), QStringLiteral("cmdSetPWD"), pwdBox);
  ph->addWidget(setPwd);
  ph->addStretch(1);
  connect(setPwd, &QPushButton::clicked, this, &ServiceWindow::cmdSetPWD_Click);
  return pwdBox;
}

// Start and stop, save, clear, print and the system settings.
QWidget* ServiceWindow::buildCommandButtons(QWidget* page) {
  auto* buttons = new QWidget(page);
  auto* bh = new QHBoxLayout(buttons);
  bh->setContentsMargins(0, 0, 0, 0);
  cmdStart_ = makeButton(QStringLiteral("啟動服務"), QStringLiteral("cmdStart"), buttons);
  cmdStop_ = makeButton(QStringLiteral("暫停服務"), QStringLiteral("cmdStop"), buttons);
  cmdStart_->setStyleSheet(QStringLiteral("QPushButton { background: #2E8B57; color: white; font-weight: bold; }"));
  cmdStop_->setStyleSheet(QStringLiteral("QPushButton { background: #C0392B; color: white; font-weight: bold; }"));
  // Start and stop share a place. onStateChanged shows at most one of them.
  cmdStop_->setVisible(false);
  QPushButton* save = makeButton(QStringLiteral("存檔"), QStringLiteral("cmdSave"), buttons);
  QPushButton* clear = makeButton(QStringLiteral("清除"), QStringLiteral("cmdClear"), buttons);
  QPushButton* print = makeButton(QStringLiteral("列印"), QStringLiteral("cmdPrint"), buttons);
  QPushButton* setting = makeButton(QStringLiteral("系統設定"), QStringLiteral("cmdAppSetting"), buttons);
  for (QPushButton* b : {cmdStart_, cmdStop_, save, clear, print, setting}) {
    b->setMinimumWidth(110);
    bh->addWidget(b);
  }
  bh->addStretch(1);
  // Start, stop and exit go to the Service, which owns the state change. This window reacts only
  // through stateChanged.
  connect(cmdStart_, &QPushButton::clicked, this, [this] { service_.cmdStart_Click(); });
  connect(cmdStop_, &QPushButton::clicked, this, [this] { service_.cmdStop_Click(); });
  connect(save, &QPushButton::clicked, this, &ServiceWindow::cmdSave_Click);
  connect(clear, &QPushButton::clicked, this, &ServiceWindow::cmdClear_Click);
  connect(print, &QPushButton::clicked, this, &ServiceWindow::cmdPrint_Click);
  connect(setting, &QPushButton::clicked, this, &ServiceWindow::cmdAppSetting_Click);
  return buttons;
}

QWidget* ServiceWindow::buildSettingsPage() {
  auto* page = new QWidget;
  auto* g = new QGridLayout(page);
  QPushButton* selDir = makeButton(QStringLiteral("自動上傳資料目錄"), QStringLiteral("cmdSelectDir"), page);
  txtDir_ = new QLineEdit(page);
  txtDir_->setObjectName(QStringLiteral("txtDir"));
  txtDir_->setReadOnly(true);
  txtDir_->setMinimumHeight(40);
  g->addWidget(selDir, 0, 0);
  g->addWidget(txtDir_, 0, 1, 1, 2);
  QPushButton* setType = makeButton(QStringLiteral("選擇啟動下載的檔案"), QStringLiteral("cmdSetDataType"), page);
  QPushButton* remove = makeButton(QStringLiteral("刪除設定"), QStringLiteral("cmdRemoveSetting"), page);
  g->addWidget(setType, 1, 0);
  g->addWidget(remove, 1, 1, Qt::AlignLeft);
  fgDownLoad_ = new QTableWidget(0, 2, page);
  fgDownLoad_->setObjectName(QStringLiteral("fgDownLoad"));
  fgDownLoad_->setHorizontalHeaderLabels({QStringLiteral("資料類型"), QStringLiteral("下載目錄")});
  fgDownLoad_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgDownLoad_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgDownLoad_->setSelectionMode(QAbstractItemView::SingleSelection);
  fgDownLoad_->verticalHeader()->setDefaultSectionSize(34);
  fgDownLoad_->verticalHeader()->setVisible(false);
  fgDownLoad_->horizontalHeader()->setStretchLastSection(true);
  fgDownLoad_->setColumnWidth(0, 180);
  g->addWidget(fgDownLoad_, 2, 0, 1, 2);
  auto* checks = new QWidget(page);
  auto* cv = new QVBoxLayout(checks);
  cv->setContentsMargins(0, 0, 0, 0);
  auto addCheck = [&](const QString& caption, const QString& name) {
    auto* c = new QCheckBox(caption, checks);
    c->setObjectName(name);
    cv->addWidget(c);
    return c;
  };
  QCheckBox* userDir = addCheck(QStringLiteral("使用預設的下載目錄"), QStringLiteral("chkUserDefDownDir"));
  // Checked by default. cmdSetDataType_Click then takes the FTP download directory when one is
  // set, instead of asking.
  userDir->setChecked(true);
  // Not kept in settings: read only when 選擇啟動下載的檔案 is pressed, to choose typing the file name over
  // picking it.
  addCheck(QStringLiteral("自訂下載的檔案名稱(副檔名不用輸入,預設為txt)"), QStringLiteral("chkInputDataType"));
  QCheckBox* daily = addCheck(QStringLiteral("每日只下載一次(預設選項)"), QStringLiteral("chkDaily"));
  QCheckBox* noSend = addCheck(QStringLiteral("關閉啟動下載功能(只作PDA通訊服務)"), QStringLiteral("chkNoSendData"));
  QCheckBox* noUpd = addCheck(QStringLiteral("不下載UPD更新檔"), QStringLiteral("chkNoUpdDownload"));
  cv->addStretch(1);
  g->addWidget(checks, 2, 2);
  g->setColumnStretch(1, 1);
  g->setRowStretch(2, 1);

  connect(selDir, &QPushButton::clicked, this, &ServiceWindow::cmdSelectDir_Click);
  connect(setType, &QPushButton::clicked, this, &ServiceWindow::cmdSetDataType_Click);
  connect(remove, &QPushButton::clicked, this, &ServiceWindow::cmdRemoveSetting_Click);
  // Written on every click (not when the window sets them at load).
  connect(daily, &QCheckBox::clicked, this, [this](bool on) {
    service_.settings.chkDaily = on;
    // Each switch goes both to the running settings and, as Y or N, to [PARAM] of the service INI.
    writeSwitch(QStringLiteral("chkDaily"), on);
  });
  connect(noSend, &QCheckBox::clicked, this, [this](bool on) {
    service_.settings.chkNoSendData = on;
    writeSwitch(QStringLiteral("chkNoSendData"), on);
  });
  connect(noUpd, &QCheckBox::clicked, this, [this](bool on) {
    service_.settings.chkNoUpdDownload = on;
    writeSwitch(QStringLiteral("chkNoUpdDownload"), on);
  });
  return page;
}

QWidget* ServiceWindow::buildOtherPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  fgPrinter_ = new QTableWidget(0, 5, page);
  fgPrinter_->setObjectName(QStringLiteral("fgPrinter"));
  fgPrinter_->setHorizontalHeaderLabels({QStringLiteral("桌號類別"), QStringLiteral("點單印表機"),
                                         QStringLiteral("菜口印表機"), QStringLiteral("第2台菜口印表機"),
                                         QStringLiteral("PB出單機")});
  fgPrinter_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgPrinter_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  fgPrinter_->verticalHeader()->setVisible(false);
  // Hidden until refreshAreaPrinters has rows to show.
  fgPrinter_->setVisible(false);
  v->addWidget(fgPrinter_);
  fgPrinterState_ = new QTableWidget(0, 3, page);
  fgPrinterState_->setObjectName(QStringLiteral("fgPrinterState"));
  fgPrinterState_->setHorizontalHeaderLabels(
      {QStringLiteral("印表機"), QStringLiteral("時間"), QStringLiteral("狀態")});
  fgPrinterState_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgPrinterState_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  fgPrinterState_->verticalHeader()->setVisible(false);
  // Hidden until the first printer state arrives in setPrinterState.
  fgPrinterState_->setVisible(false);
  v->addWidget(fgPrinterState_);
  v->addStretch(1);
  return page;
}

void ServiceWindow::setPrinterState(const QString& printer, const QString& line) {
  int row = 0;
  while (row < fgPrinterState_->rowCount() && fgPrinterState_->item(row, 0)->text() != printer) ++row;
  // One row per printer, found by name in column 0. Every row gets its name item when inserted, so
  // each lookup finds one. An unknown printer is appended; a known one has its time and state
  // replaced.
  if (row == fgPrinterState_->rowCount()) {
    fgPrinterState_->insertRow(row);
    fgPrinterState_->setItem(row, 0, new QTableWidgetItem(printer));
  }
  fgPrinterState_->setItem(row, 1,
                           new QTableWidgetItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
  fgPrinterState_->setItem(row, 2, new QTableWidgetItem(line));
  fgPrinterState_->setVisible(true);
}

void ServiceWindow::buildStatusBar() {
  QStatusBar* sb = statusBar();
  sb->setSizeGripEnabled(false);
  lblMode_ = new QLabel(QStringLiteral("V7.1"), sb);
  lblMode_->setObjectName(QStringLiteral("lblMode"));
  lblMode_->setMinimumWidth(60);
  auto* area = new QWidget(sb);
  auto* ah = new QHBoxLayout(area);
  ah->setContentsMargins(0, 0, 0, 0);
  elaMsg_ = new QLabel(area);
  elaMsg_->setObjectName(QStringLiteral("elaMsg"));
  elaMsg_->setMinimumHeight(36);
  elaMsg_->setStyleSheet(
      QStringLiteral("#elaMsg { background: #FFFBE6; border: 1px solid #D8C77A; padding: 2px 6px; }"));
  // A press on the message line clears it; see eventFilter.
  elaMsg_->installEventFilter(this);
  progress_ = new QProgressBar(area);
  progress_->setMaximumWidth(90);
  progress_->setMaximumHeight(14);
  progress_->setTextVisible(false);
  progress_->setValue(0);
  ah->addWidget(elaMsg_, 1);
  ah->addWidget(progress_);
  lblStatus_ = new QLabel(sb);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setMinimumWidth(80);
  QPushButton* exit = makeButton(QStringLiteral("&Z結束"), QStringLiteral("cmdExit"), sb);
  exit->setMinimumWidth(100);
  sb->addWidget(lblMode_);
  sb->addWidget(area, 1);
  sb->addPermanentWidget(lblStatus_);
  sb->addPermanentWidget(exit);
  // 結束 goes to the Service, which decides how the program ends.
  connect(exit, &QPushButton::clicked, this, [this] { service_.cmdExit_Click(); });
}

// Runs after construction, once the service settings are loaded, and fills every field from them.
// It also draws both printer tables and applies the current state.
void ServiceWindow::Form_Load() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  lblHead_[0]->setText(QStringLiteral("DIRIre") + QStringLiteral("  V") + QStringLiteral("7.1"));
  // The tooltip shows the program file's time, when the file can be found.
  if (exe.exists())
    lblHead_[0]->setToolTip(QStringLiteral("檔案日期:") +
                            exe.lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
  lblHead_[1]->setText(QStringLiteral("通訊服務") + QStringLiteral("-") + service_.settings.apName);
  lblHead_[2]->setText(DBDateDisp(ctx_.globals, QDate::currentDate()));
  setWindowTitle(lblHead_[1]->text());
  lblStatus_->setText(ctx_.globals.userId);
  lblMode_->setToolTip(ctx_.dialect.kind);
  txtPWD_->setText(service_.settings.password);
  lblPort_->setText(service_.settings.portNo);
  lblMax_->setText(QString::number(service_.settings.maxClients));
  lblHostIP_->setText(hostAddressText());
  chkDebug_->setChecked(service_.settings.debug);
  txtDir_->setText(service_.settings.uploadDir);
  // check() finds the switches by the object names given in buildSettingsPage. Using setChecked
  // here does not emit clicked, so nothing is written back to the INI.
  check(QStringLiteral("chkDaily"))->setChecked(service_.settings.chkDaily);
  check(QStringLiteral("chkNoSendData"))->setChecked(service_.settings.chkNoSendData);
  check(QStringLiteral("chkNoUpdDownload"))->setChecked(service_.settings.chkNoUpdDownload);
  refreshDownloadList();
  refreshAreaPrinters();
  onStateChanged();
  // The !tray_ guard keeps a second Form_Load from adding another icon. With no tray available,
  // minimising leaves the window as it is.
  if (QSystemTrayIcon::isSystemTrayAvailable() && !tray_) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QStringLiteral("TCP通訊服務"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      // Only a plain click on the icon brings the window back.
      if (r != QSystemTrayIcon::Trigger) return;
      showNormal();
      raise();
      activateWindow();
    });
    tray_->show();
  }
}

QPushButton* ServiceWindow::button(const QString& objectName) const { return findChild<QPushButton*>(objectName); }
QCheckBox* ServiceWindow::check(const QString& objectName) const { return findChild<QCheckBox*>(objectName); }

void ServiceWindow::onStateChanged() {
  using S = Service::State;
  const S s = service_.state();
  // Starting followed by Stopped is a start that failed, and the start button stays hidden then.
  // Starting then Running minimises the window unless KeepWindowVisible says to keep it.
  const bool failedStart = lastState_ == int(S::Starting) && s == S::Stopped;
  cmdStart_->setVisible((s == S::CountingDown || s == S::Stopped) && !failedStart);
  cmdStop_->setVisible(s == S::Running);
  if (s == S::Running) {
    lblHostIP_->setText(hostAddressText());
    // While running, the port shown is the one the listener holds, not the one in the settings.
    lblPort_->setText(QString::number(service_.listener().port()));
    lblStatus_->setText(ctx_.globals.userId);
    lblStatus_->setToolTip(ctx_.storeDb.dataSource());
    lblMode_->setToolTip(ctx_.dialect.kind);
    refreshAreaPrinters();
  }
  // When stopped, the connection count resets to 0 without waiting for the listener.
  if (s == S::Stopped) lblConnections_->setText(QStringLiteral("0"));
  if (s == S::Running && lastState_ == int(S::Starting)) minimiseUnlessKept();
  // Stored as int, so later calls can tell which state came before.
  lastState_ = int(s);
}

void ServiceWindow::minimiseUnlessKept() {
  if (IsYes(service_.readIni(QStringLiteral("PARAM"), QStringLiteral("KeepWindowVisible")))) return;
  setWindowState(windowState() | Qt::WindowMinimized);
}

QString ServiceWindow::hostAddressText() const {
  QString host = service_.listener().listenAddress();
  if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host == QLatin1String("::")) {
    // Every address (or not listening yet): show the one terminals are set up with.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
  }
  return host;
}

void ServiceWindow::DispElaMsg(const QString& text, int beeps) {
  elaMsg_->setText(text);
  // Empty text clears the line without a flash or beeps.
  if (text.isEmpty()) return;
  progress_->setValue(100);
  for (int i = 0; i < beeps; ++i) QApplication::beep();
  // The bar flashes full for 200 ms. The timer uses the bar as its context, so it is dropped if
  // the bar is destroyed first.
  QTimer::singleShot(200, progress_, [p = progress_] { p->setValue(0); });
}

bool ServiceWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    // The press is still passed on after the line is cleared.
    if (o == elaMsg_) elaMsg_->clear();
    if (o == lblHead_[1]) {
      lblHead_[1]->setAutoFillBackground(true);
      lblHead_[1]->setStyleSheet(QStringLiteral("background: palette(button); color: palette(button-text);"));
    }
  }
  return QMainWindow::eventFilter(o, e);
}

void ServiceWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Minimised with a tray: the window hides and the tray icon brings it back.
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && tray_)
    QTimer::singleShot(0, this, [this] { hide(); });
}

void ServiceWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // A store's 800 x 600 panel shows the whole window, the status bar and 結束 too.
  fitInsideScreenSoon(this);
}

void ServiceWindow::closeEvent(QCloseEvent* e) {
  // Form_QueryUnload runs unless the service has already ended. The close is accepted either way.
  if (service_.state() != Service::State::Ended) service_.Form_QueryUnload();
  e->accept();
}

void ServiceWindow::cmdSetPWD_Click() {
  auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, this);
  pad->setAttribute(Qt::WA_DeleteOnClose);
  pad->EnterPWD(QString(), [this](bool ok, const QString& text) {
    // Cancel or an empty entry leaves the password unchanged. Longer than eight characters is
    // refused with a message.
    if (!ok || text.isEmpty()) return;
    if (text.size() > 8) {
      DispElaMsg(QStringLiteral("密碼不可大於八碼"));
      return;
    }
    // The running setting, the masked field and the saved password are updated in that order, so
    // savePassword writes the new value.
    service_.settings.password = text;
    txtPWD_->setText(text);
    service_.savePassword();
    DispElaMsg(QStringLiteral("密碼設定完成"));
  });
}

void ServiceWindow::cmdAppSetting_Click() {
  auto* dlg = new SetParamDialog(service_, this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->ShowForm([this] {
    ServiceSettings& s = service_.settings;
    // After the dialog closes, the three values are read back from [PARAM], because the dialog
    // writes only to the INI. An echo cycle that is not a number reads as 0.
    s.shutDownTime = service_.readIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"));
    s.sendDataTime = service_.readIni(QStringLiteral("PARAM"), QStringLiteral("SendDataTime"));
    s.echoCycle = service_.readIni(QStringLiteral("PARAM"), QStringLiteral("EchoCycle")).trimmed().toInt();
  });
}

bool ServiceWindow::saveGrid(const QString& path) {
  QSaveFile f(path);
  // A failed open returns false at once.
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The log is written as CSV in CP950. QSaveFile replaces the target only when commit succeeds,
  // so a failed write leaves the old file.
  f.write(toCp950(ui_.logModel().toCsv()));
  return f.commit();
}

void ServiceWindow::cmdSave_Click() {
  auto* dlg = new QFileDialog(this, QString(), ctx_.paths.programDir(), QStringLiteral("*.txt;;*.*"));
  dlg->setObjectName(QStringLiteral("saveDialog"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  dlg->setWindowModality(Qt::WindowModal);
  // Suggests the program's name plus Log.txt in the program directory.
  dlg->selectFile(Service::programName() + QStringLiteral("Log.txt"));
  // fileSelected comes only when a file is accepted. A failed write is logged with its path.
  connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (!path.isEmpty() && !saveGrid(path))
      ctx_.logs.ShowErrLog(QStringLiteral("cmdSave_Click"), 0, QStringLiteral("could not write ") + path);
  });
  dlg->open();
}

void ServiceWindow::cmdClear_Click() { ctx_.logs.clearGrid(); }

void ServiceWindow::cmdPrint_Click() {
  // One preview window is made on first use and reused. Its header, program id and name are set
  // again on each command.
  if (!frmPrint_) frmPrint_ = new PreviewWindow(PreviewWindow::Kind::Print, ctx_, this);
  PreviewWindow& w = *frmPrint_;
  w.fvHeader = QStringLiteral("LOG列印");
  w.fvProgID = Service::programName();
  w.custName = ctx_.globals.custName;
  // Separators no log text holds, so "#" and ";" stay in the cells.
  const QChar cell(0x1F), row(0x1E);
  auto clean = [&](QString t) {
    t.replace(cell, QLatin1Char(' '));
    t.replace(row, QLatin1Char(' '));
    return t;
  };
  const LogGridModel& m = ui_.logModel();
  const QStringList& cap = LogGridModel::captions();
  // The header holds the first three captions of the log model, each cell ended by the cell
  // separator and the row by the row separator.
  const QString header = cap.at(0) + cell + cap.at(1) + cell + cap.at(2) + row;
  QString body;
  for (int r = 0; r < m.rowCount(); ++r)
    body += clean(m.data(m.index(r, 0), Qt::DisplayRole).toString()) + cell +
            clean(m.data(m.index(r, 1), Qt::DisplayRole).toString()) + cell +
            clean(m.data(m.index(r, 2), Qt::DisplayRole).toString()) + row;
  // The rows as they were at the command, laid out again for another printer.
  PreviewWindow* preview = &w;
  // header and body are captured by value. A relayout prints the same rows even after the log has
  // changed.
  w.relayout = [this, preview, header, body] { layoutLog(*preview, header, body); };
  layoutLog(w, header, body);
  w.showModal();
}

void ServiceWindow::layoutLog(PreviewWindow& w, const QString& header, const QString& body) {
  PrintSurface& s = w.surface();
  // A receipt roll has no margin of its own to keep: narrow side margins.
  const bool roll = s.printerInfo().render == PrinterInfo::Render::EscPos;
  s.setMarginLeft(roll ? 100 : 1000);
  s.setMarginRight(roll ? 100 : 1000);
  s.setDocName(QStringLiteral("LOG列印"));
  // If the document cannot start, nothing is laid out and the preview shows what it last had.
  if (!s.startDoc()) return;
  s.setCurrentY(s.marginTop());
  const QString oldSeparators = s.tableSeparators();
  // Cell then row separator, matching the characters cmdPrint_Click joins its text with.
  s.setTableSeparators(QString(QChar(0x1F)) + QChar(0x1E));
  const int width = static_cast<int>(s.pageWidth() - s.marginLeft() - s.marginRight());
  // Column widths in twips; a page narrower than the three columns need
  // (a receipt roll) shares its width out 30 : 20 : 50.
  int w0 = 2600, w1 = 1500;
  // Below 5100 twips the columns are shared 30 : 20 : 50. A 3000-twip roll gives
  // "<900|<600|<1500;". On A4 (11906 wide, 9906 between margins) the columns are 2600, 1500 and
  // 5806.
  if (width < w0 + w1 + 1000) {
    w0 = width * 3 / 10;
    w1 = width / 5;
  }
  // The format's own syntax always uses '|' and ';'.
  const QString format = QStringLiteral("<%1|<%2|<%3;").arg(w0).arg(w1).arg(std::max(500, width - w0 - w1));
  s.AddTable(format, header, body);
  // Restored before endDoc, so the print kind's usual separators apply to anything built next.
  s.setTableSeparators(oldSeparators);
  s.endDoc();
}

void ServiceWindow::writeSwitch(const QString& key, bool on) {
  service_.writeIni(QStringLiteral("PARAM"), key, on ? QStringLiteral("Y") : QStringLiteral("N"));
}

void ServiceWindow::refreshDownloadList() {
  const StartHooks& h = hooks_;
  // With no hook the list is empty. value(c) gives an empty cell for a row shorter than two.
  const QList<QStringList> rows = h.downloadList ? h.downloadList() : QList<QStringList>();
  fgDownLoad_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 2; ++c) fgDownLoad_->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
}

void ServiceWindow::refreshAreaPrinters() {
  const QList<QStringList>& rows = ctx_.startValues.areaPrinters;
  fgPrinter_->setRowCount(static_cast<int>(rows.size()));
  // value(c) fills missing cells with empty text, so short rows still get all five cells.
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 5; ++c) fgPrinter_->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
  fgPrinter_->setVisible(!rows.isEmpty());
}

void ServiceWindow::cmdRemoveSetting_Click() {
  const int row = fgDownLoad_->currentRow();
  // Nothing happens with an empty list or no current row.
  if (fgDownLoad_->rowCount() == 0 || row < 0 || row >= fgDownLoad_->rowCount()) return;
  const StartHooks& h = hooks_;
  if (h.removeDownloadRow) h.removeDownloadRow(row);
  // Redrawn from the hook rather than by removing the grid row, so the grid shows what the hook
  // keeps.
  refreshDownloadList();
}

void ServiceWindow::cmdSetDataType_Click() {
  // Step 3 and 4: the directory, then the row.
  auto addRow = [this](const QString& type, const QString& dir) {
    const StartHooks& h = hooks_;
    if (h.addDownloadRow) h.addDownloadRow(type, dir);
    refreshDownloadList();
  };
  // Step 2: the type is trimmed and upper-cased; empty input stops here. A type already in the
  // list, compared without case, only gets a message.
  auto withType = [this, addRow](const QString& typeIn) {
    const QString type = typeIn.trimmed().toUpper();
    if (type.isEmpty()) return;
    for (int r = 0; r < fgDownLoad_->rowCount(); ++r)
      if (fgDownLoad_->item(r, 0) && fgDownLoad_->item(r, 0)->text().compare(type, Qt::CaseInsensitive) == 0) {
        auto* box = new SureDialog(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        SureDialog::Options o;
        o.returnFlag = QStringLiteral("N");
        o.shortSize = true;
        // The message has no cancel button and no callback; it only informs.
        box->SHOWMSG(type + QStringLiteral("已經設定過了"), QStringLiteral("訊息視窗"), o, nullptr);
        return;
      }
    const QString getDir = ctx_.startValues.ftpGetDir;
    // Takes the FTP directory when the default-directory switch is on and that directory is set.
    // Otherwise it asks, starting from the directory entered last.
    if (check(QStringLiteral("chkUserDefDownDir"))->isChecked() && !getDir.isEmpty()) return addRow(type, getDir);
    auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, this);
    pad->setAttribute(Qt::WA_DeleteOnClose);
    pad->ShowInput2(QStringLiteral("請輸入下載目錄"), lastDownDir_, [this, type, addRow](bool ok, const QString& d) {
      if (!ok) return;
      const QString dir = d.trimmed();
      // Remembered even when empty, as the starting text of the next entry.
      lastDownDir_ = dir;
      // An empty directory needs a yes before the row is added with no directory, which means the
      // FTP root.
      if (!dir.isEmpty()) return addRow(type, dir);
      auto* box = new SureDialog(this);
      box->setAttribute(Qt::WA_DeleteOnClose);
      SureDialog::Options o;
      o.okCaption = QStringLiteral("是");
      o.cancelCaption = QStringLiteral("否");
      o.shortSize = true;
      box->SHOWMSG(QStringLiteral("未指定下載目錄，是否要從FTP的根目錄下載?"), QStringLiteral("訊息視窗"), o,
                   [type, addRow](bool yes, bool) {
                     if (yes) addRow(type, QString());
                   });
    });
  };
  // Step 1: the file type is typed when chkInputDataType is on, else picked from the fixed list of
  // data types.
  if (check(QStringLiteral("chkInputDataType"))->isChecked()) {
    auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, this);
    pad->setAttribute(Qt::WA_DeleteOnClose);
    pad->ShowInput2(QStringLiteral("請輸入要下載的檔案"), QString(), [withType](bool ok, const QString& t) {
      if (ok) withType(t);
    });
  } else {
    auto* pick = new PickDialog(this);
    pick->setAttribute(Qt::WA_DeleteOnClose);
    pick->PickList(QStringLiteral("檔案名稱"), QStringLiteral("說明"), dataTypes(),
                   [withType](bool ok, const QString& code, const QString&) {
                     if (ok) withType(code);
                   });
  }
}

void ServiceWindow::cmdSelectDir_Click() {
  // Opens at the local form of the saved upload directory.
  auto* dlg = new QFileDialog(this, QStringLiteral("自動上傳資料目錄"), ctx_.paths.local(service_.settings.uploadDir));
  dlg->setObjectName(QStringLiteral("dirDialog"));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setFileMode(QFileDialog::Directory);
  dlg->setOption(QFileDialog::ShowDirsOnly);
  dlg->setOption(QFileDialog::DontUseNativeDialog);
  dlg->setWindowModality(Qt::WindowModal);
  connect(dlg, &QFileDialog::fileSelected, this, [this](const QString& local) {
    if (local.isEmpty()) return;
    // Only a directory with a Windows form is kept. The settings, the field and the settings store
    // then get that form, not the local path.
    const QString win = ctx_.paths.toWindows(local);
    if (win.isEmpty()) return;  // outside the store root
    txtDir_->setText(win);
    service_.settings.uploadDir = win;
    ctx_.settings.set(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("txtDir"), win);
  });
  dlg->open();
}

}  // namespace qz::ui
