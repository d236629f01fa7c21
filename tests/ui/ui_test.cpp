// The operator window offscreen: dialogs and their rules, the service window
// driven with QTest against a service on loopback, the preview windows, and a
// terminal answered while a box is open. With QZ_UI_SHOTS set to a folder,
// the windows are written there as PNG pictures.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/options.h"
#include "app/storecontext.h"
#include "app/wiring.h"
#include "core/coremsgs.h"
#include "core/listener.h"
#include "core/logs.h"
#include "core/service.h"
#include "data/database.h"
#include "platform/pathmapper.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printsystem.h"
#include "platform/print/surfacerender.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "printtest.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/preview.h"
#include "ui/printerchoice.h"
#include "ui/servicewindow.h"
#include "ui/widgetsui.h"
#include "util/cp950.h"
#include "util/globals.h"
#include "util/ini.h"

using namespace qz;
using namespace qz::ui;

namespace {

void ensureWidgetsApp() {
  static int argc = 1;
  static char name[] = "qzuitest";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    // Offscreen always: the tests never open windows on a desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    applyTouchStyle();
  }
}

// Writes a picture of w when QZ_UI_SHOTS names a folder.
void shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("QZ_UI_SHOTS");
  if (dir.isEmpty() || !w) return;
  QDir().mkpath(dir);
  w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

template <class T>
T* openDialog(QWidget* parent) {
  T* found = nullptr;
  qztest::spinUntil(
      [&] {
        for (T* d : parent->findChildren<T*>())
          if (d->isVisible()) found = d;
        return found != nullptr;
      },
      3000);
  return found;
}

void click(QPushButton* b) {
  ASSERT_NE(b, nullptr);
  QTest::mouseClick(b, Qt::LeftButton);
}

void typeKeys(KeypadDialog* pad, const QString& keys) {
  for (QChar c : keys) click(pad->button(QString(c)));
}

// A terminal on loopback that never blocks the loop it shares with the service.
class Terminal {
 public:
  bool connect(quint16 port) {
    QObject::connect(&sock_, &QTcpSocket::readyRead, [this] { buf_ += sock_.readAll(); });
    sock_.connectToHost(QStringLiteral("127.0.0.1"), port);
    return qztest::spinUntil([&] { return sock_.state() == QAbstractSocket::ConnectedState; }, 5000);
  }
  void send(const QString& text) { sock_.write(toCp950(text) + QByteArray("\x03")); }
  QString reply(int timeoutMs = 10000) {
    if (!qztest::spinUntil([&] { return buf_.contains('\x03'); }, timeoutMs)) return QString();
    const int end = buf_.indexOf('\x03');
    const QString r = fromCp950(buf_.left(end));
    buf_.remove(0, end + 1);
    return r;
  }
  QString request(const QString& text, int timeoutMs = 10000) {
    send(text);
    return reply(timeoutMs);
  }
  bool login(const QString& pwd) { return request(QStringLiteral("DO35TCPCNT00") + pwd).mid(10, 2) == "00"; }
  bool closed() {
    return qztest::spinUntil([&] { return sock_.state() == QAbstractSocket::UnconnectedState; }, 5000);
  }

 private:
  QTcpSocket sock_;
  QByteArray buf_;
};

// --- dialogs --------------------------------------------------------------------

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWidgetsApp();
    parentHolder = std::make_unique<QWidget>();
    parentHolder->resize(800, 600);
    parentHolder->show();
  }
  std::unique_ptr<QWidget> parentHolder;
};

TEST_F(Dialogs, NumericKeypadKeys) {
  struct Case {
    QStringList keys;
    QString shown;
  } cases[] = {
      {{"1", "2", "00", ".", "5"}, "1200.5"},
      {{"7", "BS", "8"}, "8"},
      {{"9", "9", "清除", "3"}, "3"},
      {{"4", "-"}, "-4"},
      {{"4", "-", "-"}, "4"},
  };
  for (const Case& c : cases) {
    auto* pad = new KeypadDialog(KeypadDialog::Kind::Numeric, parentHolder.get());
    bool ok = false;
    QString got;
    pad->ShowInput2(QString(), QString(), [&](bool o, const QString& t) {
      ok = o;
      got = t;
    });
    EXPECT_EQ(pad->windowTitle(), "數字輸入視窗");
    for (const QString& k : c.keys) {
      QPushButton* b = pad->button(k);
      ASSERT_NE(b, nullptr) << k.toStdString();
      b->click();  // the "-" key is hidden; its handler is what counts
    }
    EXPECT_EQ(pad->display()->text(), c.shown) << c.keys.join(' ').toStdString();
    click(pad->button("確定"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, c.shown);
    delete pad;
  }
  // Typed keys, Delete, Escape.
  auto* pad = new KeypadDialog(KeypadDialog::Kind::Numeric, parentHolder.get());
  bool called = false, ok = true;
  pad->ShowInput2(QStringLiteral("輸入客數"), QStringLiteral("5"), [&](bool o, const QString&) {
    called = true;
    ok = o;
  });
  EXPECT_EQ(pad->statusLine()->text(), "輸入客數");
  QTest::keyClicks(pad, "12");
  EXPECT_EQ(pad->display()->text(), "512");
  shot(pad, "frmNumKey");
  QTest::keyClick(pad, Qt::Key_Delete);
  EXPECT_EQ(pad->display()->text(), "");
  QTest::keyClick(pad, Qt::Key_Escape);
  EXPECT_TRUE(called);
  EXPECT_FALSE(ok);
  delete pad;
}

TEST_F(Dialogs, AlphaKeypadCardSwipeAndPassword) {
  struct Case {
    bool password;
    QString typed;
    QString result;
  } cases[] = {
      {false, ";12345?", "12345"},  // a card track through a keyboard-wedge reader
      {false, ";?", ";?"},          // too short to be a track
      {false, "AB12", "AB12"},
      {true, ";12345?", ";12345?"},  // passwords are never stripped
  };
  for (const Case& c : cases) {
    auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
    QString got;
    bool ok = false;
    auto done = [&](bool o, const QString& t) {
      ok = o;
      got = t;
    };
    if (c.password) pad->EnterPWD(QString(), done);
    else pad->ShowInput2(QString(), QString(), done);
    EXPECT_EQ(pad->windowTitle(), c.password ? "密碼輸入視窗" : "英文數字輸入視窗");
    EXPECT_EQ(pad->display()->echoMode(), c.password ? QLineEdit::Password : QLineEdit::Normal);
    QTest::keyClicks(pad->display(), c.typed);
    if (c.password) shot(pad, "frmANumKey_password");
    QTest::keyClick(pad->display(), Qt::Key_Return);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, c.result) << c.typed.toStdString();
    delete pad;
  }
  auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
  QString got;
  pad->ShowInput2(QStringLiteral("請輸入要下載的檔案"), QString(), [&](bool, const QString& t) { got = t; });
  // Delete on the display (which keeps the focus) empties it, as "清除" does.
  QTest::keyClicks(pad->display(), QStringLiteral("XYZ"));
  pad->display()->setCursorPosition(0);
  QTest::keyClick(pad->display(), Qt::Key_Delete);
  EXPECT_EQ(pad->display()->text(), QString());
  typeKeys(pad, "TKC");
  click(pad->button("/"));
  click(pad->button("00"));
  shot(pad, "frmANumKey");
  click(pad->button("確定"));
  EXPECT_EQ(got, "TKC/00");
  delete pad;
}

// The alphanumeric pad, every key on it, fits an 800 x 600 screen (the
// offscreen screen is that size) and each key shows its whole caption.
TEST_F(Dialogs, AlphaKeypadFitsAnEightHundredBySixHundredScreen) {
  const QRect area = parentHolder->screen()->availableGeometry();
  auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
  pad->ShowInput2(QStringLiteral("請輸入要下載的檔案"), QString(), [](bool, const QString&) {});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pad));
  QCoreApplication::processEvents();
  const QRect f = pad->frameGeometry();
  EXPECT_LE(f.width(), 800) << f.width();
  EXPECT_LE(f.height(), 600) << f.height();
  EXPECT_LE(pad->minimumSizeHint().width(), 800);
  if (area.width() <= 800) { EXPECT_TRUE(area.contains(f)); }
  QStringList keys;
  for (QChar c : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ+-./%0123456789")) keys << QString(c);
  keys << QStringLiteral("00") << QStringLiteral("BS") << QStringLiteral("清除") << QStringLiteral("離開")
       << QStringLiteral("確定");
  for (const QString& k : keys) {
    QPushButton* b = pad->button(k);
    ASSERT_NE(b, nullptr) << k.toStdString();
    EXPECT_TRUE(b->isVisible()) << k.toStdString();
    const QRect r(b->mapTo(pad, QPoint(0, 0)), b->size());
    EXPECT_TRUE(pad->rect().contains(r)) << k.toStdString();
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 4) << k.toStdString();
  }
  shot(pad, "frmANumKey_800x600");
  delete pad;
}

// The password pad shows "*" for each character: what it draws equals the
// same display showing "****" in the clear.
TEST_F(Dialogs, PasswordPadMasksWithStars) {
  auto* pad = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
  pad->EnterPWD(QString(), [](bool, const QString&) {});
  QTest::keyClicks(pad->display(), QStringLiteral("4729"));
  pad->display()->setCursorPosition(0);
  pad->display()->clearFocus();
  const QImage masked = pad->display()->grab().toImage();
  auto* plain = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
  plain->ShowInput2(QString(), QString(), [](bool, const QString&) {});
  plain->display()->resize(pad->display()->size());
  plain->display()->setText(QStringLiteral("****"));
  plain->display()->setCursorPosition(0);
  plain->display()->clearFocus();
  EXPECT_EQ(plain->display()->grab().toImage(), masked);
  delete plain;
  delete pad;
}

TEST_F(Dialogs, SureButtonsAndList) {
  auto* box = new SureDialog(parentHolder.get());
  bool ok = false, option = false;
  SureDialog::Options o;
  o.list = {{"代碼", "名稱"}, {"A1", "飯"}, {"A2", "麵"}};
  o.optionCaption = QStringLiteral("全部");
  box->SHOWMSG(QStringLiteral("要列印嗎?"), QStringLiteral("訊息視窗"), o, [&](bool k, bool opt) {
    ok = k;
    option = opt;
  });
  EXPECT_TRUE(box->list()->isVisible());
  EXPECT_EQ(box->list()->rowCount(), 2);
  EXPECT_TRUE(box->button("cmdCancel")->isVisible());
  shot(box, "frmSure_list");
  click(box->button("cmdOption"));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(option);

  SureDialog::Options n;
  n.returnFlag = QStringLiteral("n");
  n.shortSize = true;
  box->SHOWMSG(QStringLiteral("只有確定"), QStringLiteral("訊息視窗"), n, [&](bool k, bool opt) {
    ok = k;
    option = opt;
  });
  EXPECT_FALSE(box->button("cmdCancel")->isVisible());
  EXPECT_FALSE(box->button("cmdOption")->isVisible());
  EXPECT_FALSE(box->list()->isVisible());
  EXPECT_EQ(box->height(), 4200 / 15);
  shot(box, "frmSure");
  click(box->button("cmdOK"));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(option);
  delete box;
}

// The keypads, the pick list and the message box lie inside the screen's
// available area once shown, also when their parent sits at the screen's
// bottom-right corner.
TEST_F(Dialogs, PlacedInsideTheAvailableScreenArea) {
  const QRect area = parentHolder->screen()->availableGeometry();
  parentHolder->move(area.right() - 100, area.bottom() - 100);
  const QList<QStringList> rows{{"CUST", "客戶主檔"}, {"TK_C", "票券發行檔"}};
  struct Case {
    const char* name;
    std::function<TouchDialog*()> open;
  } cases[] = {
      {"numeric keypad",
       [&] {
         auto* d = new KeypadDialog(KeypadDialog::Kind::Numeric, parentHolder.get());
         d->ShowInput2(QStringLiteral("桌號"), QString(), [](bool, const QString&) {});
         return d;
       }},
      {"alphanumeric keypad",
       [&] {
         auto* d = new KeypadDialog(KeypadDialog::Kind::AlphaNumeric, parentHolder.get());
         d->EnterPWD(QString(), [](bool, const QString&) {});
         return d;
       }},
      {"pick list",
       [&] {
         auto* d = new PickDialog(parentHolder.get());
         d->PickList(QString(), QString(), rows, [](bool, const QString&, const QString&) {});
         return d;
       }},
  };
  for (const Case& c : cases) {
    TouchDialog* d = c.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d)) << c.name;
    QCoreApplication::processEvents();
    const QRect f = d->frameGeometry();
    const QString where = QStringLiteral("%1,%2 %3x%4 in %5x%6")
                              .arg(f.x())
                              .arg(f.y())
                              .arg(f.width())
                              .arg(f.height())
                              .arg(area.width())
                              .arg(area.height());
    if (d->minimumSizeHint().width() <= area.width() && d->minimumSizeHint().height() <= area.height()) {
      EXPECT_TRUE(area.contains(f)) << c.name << ": " << where.toStdString();
      // Its OK key is on the screen too.
      if (QPushButton* ok = d->button(QStringLiteral("確定"))) {
        EXPECT_TRUE(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()))) << c.name;
      }
    } else {
      // Wider or taller than the screen can hold: it starts at the area's corner.
      EXPECT_EQ(f.topLeft(), area.topLeft() + QPoint(0, std::max(0, f.top() - area.top()))) << c.name;
      EXPECT_GE(f.top(), area.top()) << c.name << ": " << where.toStdString();
      EXPECT_EQ(f.left(), area.left()) << c.name << ": " << where.toStdString();
    }
    delete d;
  }
}

TEST_F(Dialogs, PickList) {
  auto* pick = new PickDialog(parentHolder.get());
  bool ok = false;
  QString code, dscp;
  const QList<QStringList> rows{{"CUST", "客戶主檔"}, {"TK_C", "票券發行檔"}, {"TK_H", "票券銷售檔"}};
  auto done = [&](bool o, const QString& c, const QString& d) {
    ok = o;
    code = c;
    dscp = d;
  };
  pick->PickList(QStringLiteral("檔案名稱"), QStringLiteral("說明"), rows, done);
  shot(pick, "frmPickF2");
  const QRect cell = pick->grid()->visualItemRect(pick->grid()->item(1, 1));
  QTest::mouseClick(pick->grid()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(ok);
  EXPECT_EQ(code, "TK_C");
  EXPECT_EQ(dscp, "票券發行檔");
  // Keyboard: Down then Space picks; Escape cancels with nothing picked.
  pick->PickList(QString(), QString(), rows, done);
  QTest::keyClick(pick->grid(), Qt::Key_Down);
  QTest::keyClick(pick->grid(), Qt::Key_Space);
  EXPECT_EQ(code, "TK_C");
  pick->PickList(QString(), QString(), rows, done);
  QTest::keyClick(pick->grid(), Qt::Key_Escape);
  EXPECT_FALSE(ok);
  EXPECT_EQ(code, "");
  delete pick;
}

// --- the service window on a bare service ------------------------------------------

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWidgetsApp();
    savedCwd = QDir::currentPath();
    root = tmp.path();
    QDir().mkpath(root + QStringLiteral("/C/DO35/EXE"));
    ctx = std::make_unique<StoreContext>();
    ctx->setRoot(root, QStringLiteral("STORE01"), QStringLiteral("pos"));
    ui = std::make_unique<WidgetsUi>(ctx->logs);
    ctx->setUi(ui.get());
    port = qztest::freePort();
    ini = root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI");
    WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port));
    WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("SendDataTime"), QStringLiteral("900"));
    WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), QStringLiteral("23:30"));
    Service::InitGlobal(*ctx, Service::programName() + QStringLiteral(".INI"), ctx->paths.programDirWin());
    svc = std::make_unique<Service>(*ctx);
    registerCoreHandlers(*svc);
    win = std::make_unique<ServiceWindow>(*svc, *ui, *ctx, ctx->startHooks);
    ASSERT_TRUE(svc->InitForm());
    win->Form_Load();
    win->show();
  }
  void TearDown() override {
    win.reset();
    svc.reset();
    ctx->setUi(nullptr);
    ui.reset();
    ctx.reset();
    QDir::setCurrent(savedCwd);
  }
  void start() {
    click(win->button("cmdStart"));
    ASSERT_TRUE(qztest::spinUntil([&] { return svc->state() == Service::State::Running; }));
  }
  QString iniValue(const QString& key) { return ReadINI(ini, QStringLiteral("PARAM"), key); }

  QTemporaryDir tmp;
  QString root, savedCwd, ini;
  quint16 port = 0;
  std::unique_ptr<WidgetsUi> ui;
  std::unique_ptr<StoreContext> ctx;
  std::unique_ptr<Service> svc;
  std::unique_ptr<ServiceWindow> win;
};

TEST_F(Window, PasswordOfNineRefusedOldOneStillInForce) {
  start();
  auto setPassword = [&](const QString& pwd) {
    click(win->button("cmdSetPWD"));
    auto* pad = openDialog<KeypadDialog>(win.get());
    ASSERT_NE(pad, nullptr);
    QTest::keyClicks(pad->display(), pwd);
    QTest::keyClick(pad->display(), Qt::Key_Return);
  };
  setPassword(QStringLiteral("123456789"));
  EXPECT_EQ(win->messageArea()->text(), "密碼不可大於八碼");
  EXPECT_EQ(win->passwordBox()->text(), "4729");
  EXPECT_EQ(win->passwordBox()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, win->passwordBox()),
            '*');
  {
    Terminal t;
    ASSERT_TRUE(t.connect(port));
    EXPECT_TRUE(t.login("4729"));
    EXPECT_FALSE(t.login("123456789"));
  }
  setPassword(QStringLiteral("ABCD1234"));
  EXPECT_EQ(win->messageArea()->text(), "密碼設定完成");
  EXPECT_EQ(ctx->settings.get("Dunm", Service::programName(), "LoginPWD"), "ABCD1234");
  Terminal t;
  ASSERT_TRUE(t.connect(port));
  EXPECT_FALSE(t.login("4729"));
  EXPECT_TRUE(t.login("ABCD1234"));
}

TEST_F(Window, StartAndStopSeenByATerminal) {
  EXPECT_TRUE(win->button("cmdStart")->isVisible());
  EXPECT_FALSE(win->button("cmdStop")->isVisible());
  start();
  EXPECT_FALSE(win->button("cmdStart")->isVisible());
  EXPECT_TRUE(win->button("cmdStop")->isVisible());
  Terminal t;
  ASSERT_TRUE(t.connect(port));
  ASSERT_TRUE(qztest::spinUntil([&] { return win->connections()->text() == "1"; }));
  EXPECT_TRUE(t.login("4729"));
  EXPECT_EQ(t.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");
  for (int i = 0; i < 6; ++i)
    ctx->logs.WriteFGLog(QStringLiteral("Connect"), QStringLiteral("終端機 %1 連線").arg(i + 1));
  shot(win.get(), "fmDIRIre_main");
  click(win->button("cmdStop"));
  EXPECT_TRUE(t.closed());
  EXPECT_EQ(win->connections()->text(), "0");
  EXPECT_TRUE(win->button("cmdStart")->isVisible());
  QTcpSocket late;
  late.connectToHost(QStringLiteral("127.0.0.1"), port);
  EXPECT_FALSE(late.waitForConnected(500) && late.state() == QAbstractSocket::ConnectedState &&
               qztest::spinUntil([&] { return late.state() == QAbstractSocket::ConnectedState; }, 300));
}

// On a small panel (the offscreen screen: 800 dots wide) the window and the
// print preview open whole: the status bar with 結束, and 列印 and 離開.
TEST_F(Window, WindowAndPreviewFitTheScreen) {
  const QRect area = win->screen()->availableGeometry();
  ASSERT_LE(area.width(), 1024);
  auto inside = [&](QWidget* w) {
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    EXPECT_TRUE(area.contains(r)) << w->objectName().toStdString() << " at " << r.x() << "," << r.y() << " "
                                  << r.width() << "x" << r.height() << " of " << area.width() << "x" << area.height();
  };
  QCoreApplication::processEvents();
  EXPECT_TRUE(area.contains(win->frameGeometry()));
  inside(win->button("cmdExit"));
  click(win->button("cmdPrint"));
  PreviewWindow* w = win->previewWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QCoreApplication::processEvents();
  EXPECT_TRUE(area.contains(w->frameGeometry()));
  inside(w->command("cmdPrint"));
  inside(w->command("cmdExit"));
  click(w->command("cmdExit"));
}

// During the count-down the Host IP shows the address terminals use, new log
// rows become the current row, and the printed log keeps "#" and ";" in its
// cells.
TEST_F(Window, HostAddressCurrentRowAndPrintedSeparators) {
  auto* host = win->findChild<QLabel*>(QStringLiteral("lblHostIP"));
  ASSERT_NE(host, nullptr);
  EXPECT_NE(host->text(), QStringLiteral("0.0.0.0"));
  EXPECT_FALSE(QHostAddress(host->text()).isNull()) << host->text().toStdString();
  ctx->logs.WriteFGLog(QStringLiteral("系統"), QStringLiteral("第一筆"));
  ctx->logs.WriteFGLog(QStringLiteral("Receive"), QStringLiteral("DO35SELECT00 a#b;c"));
  const int rows = win->logGrid()->model()->rowCount();
  EXPECT_EQ(win->logGrid()->currentIndex().row(), rows - 1);
  click(win->button("cmdPrint"));
  PreviewWindow* w = win->previewWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->surface().pageTexts(1).contains(QStringLiteral("DO35SELECT00 a#b;c")))
      << w->surface().pageTexts(1).join('|').toStdString();
  click(w->command("cmdExit"));
}

// After a start the window is minimised; KeepWindowVisible=Y keeps it open.
TEST_F(Window, MinimisedAfterAStartUnlessKeptVisible) {
  EXPECT_FALSE(win->isMinimized());
  start();
  EXPECT_TRUE(win->isMinimized());
  click(win->button("cmdStop"));
  ASSERT_TRUE(qztest::spinUntil([&] { return svc->state() == Service::State::Stopped; }));
  win->showNormal();
  WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("KeepWindowVisible"), QStringLiteral("Y"));
  start();
  EXPECT_FALSE(win->isMinimized());
}

TEST_F(Window, GridSavedAsCsvInCp950AndCleared) {
  ctx->logs.WriteFGLog(QStringLiteral("系統"), QStringLiteral("餐點,已送出"));
  ctx->logs.WriteFGLog(QStringLiteral("Connect"), QStringLiteral("桌號 A1"));
  EXPECT_EQ(win->logGrid()->model()->rowCount(), ctx->logs.gridCount());
  click(win->button("cmdSave"));
  auto* dlg = openDialog<QFileDialog>(win.get());
  ASSERT_NE(dlg, nullptr);
  const QString path = root + QStringLiteral("/C/DO35/EXE/QZRAzizAzuLog.txt");
  dlg->selectFile(path);
  static_cast<QDialog*>(dlg)->accept();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const QString text = fromCp950(bytes);
  EXPECT_TRUE(bytes.contains(toCp950(QStringLiteral("\"餐點,已送出\""))));
  EXPECT_TRUE(text.startsWith(QStringLiteral("時  間,作業別,作  業  訊  息\r\n")));
  EXPECT_TRUE(text.contains(QStringLiteral(",Connect,桌號 A1\r\n")));
  click(win->button("cmdClear"));
  EXPECT_EQ(win->logGrid()->model()->rowCount(), 0);
}

TEST_F(Window, PrinterStopsListedOnTheOtherPageOneRowPerPrinter) {
  QTableWidget* grid = win->printerStateGrid();
  EXPECT_TRUE(grid->isHidden());
  ctx->logs.ui()->printerState(QStringLiteral("KITCHEN"), QStringLiteral("印表機缺紙:KITCHEN"));
  ctx->logs.ui()->printerState(QStringLiteral("BAR"), QStringLiteral("印表機上蓋開啟:BAR"));
  ctx->logs.ui()->printerState(QStringLiteral("KITCHEN"), QStringLiteral("印表機恢復列印:KITCHEN"));
  EXPECT_FALSE(grid->isHidden());
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("KITCHEN"));
  EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("印表機恢復列印:KITCHEN"));
  EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("印表機上蓋開啟:BAR"));
}

TEST_F(Window, SettingsDialogRules) {
  click(win->button("cmdAppSetting"));
  auto* dlg = openDialog<SetParamDialog>(win.get());
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->txtSendDataTime()->text(), "900");
  EXPECT_EQ(dlg->txtShutDownTime()->text(), "23:30");
  EXPECT_EQ(dlg->txtEchoCycle()->text(), "3600");
  shot(dlg, "fmSetParam");
  auto enter = [&](const QString& button, const QString& digits, bool confirm = true) {
    click(dlg->button(button));
    KeypadDialog* pad = openDialog<KeypadDialog>(dlg);
    ASSERT_NE(pad, nullptr);
    QTest::keyClicks(pad, digits);
    click(pad->button(confirm ? "確定" : "離開"));
  };
  // 300 seconds: refused with the box, the INI keeps 900.
  enter("cmdSendDataTime", "300");
  auto* box = openDialog<SureDialog>(dlg);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->messageLabel()->text(), "自動傳檔的間隔需大於十分鐘以上(600)");
  EXPECT_EQ(box->windowTitle(), "訊息視窗");
  EXPECT_FALSE(box->button("cmdCancel")->isVisible());
  click(box->button("cmdOK"));
  EXPECT_EQ(iniValue("SendDataTime"), "900");
  EXPECT_EQ(dlg->txtSendDataTime()->text(), "900");
  enter("cmdSendDataTime", "1200");
  EXPECT_EQ(iniValue("SendDataTime"), "1200");
  // Shut-down time: 2400 refused in the status line, 0830 taken, cancel clears.
  enter("cmdShutDown", "2400");
  EXPECT_EQ(dlg->statusLine()->text(), "小時要在0-23之間");
  EXPECT_EQ(iniValue("ShutDownTime"), "23:30");
  enter("cmdShutDown", "0830");
  EXPECT_EQ(iniValue("ShutDownTime"), "08:30");
  EXPECT_EQ(dlg->txtShutDownTime()->text(), "08:30");
  enter("cmdShutDown", "1", false);
  EXPECT_EQ(iniValue("ShutDownTime"), "");
  EXPECT_EQ(dlg->txtShutDownTime()->text(), "");
  // Echo cycle: empty or zero becomes 3600; cancel changes nothing.
  enter("cmdEchoCycle", "120");
  EXPECT_EQ(iniValue("EchoCycle"), "120");
  enter("cmdEchoCycle", "5", false);
  EXPECT_EQ(iniValue("EchoCycle"), "120");
  enter("cmdEchoCycle", "0");
  EXPECT_EQ(iniValue("EchoCycle"), "3600");
  click(dlg->button("cmdExit"));
  EXPECT_EQ(svc->settings.sendDataTime, "1200");
  EXPECT_EQ(svc->settings.shutDownTime, "");
  EXPECT_EQ(svc->settings.echoCycle, 3600);
}

TEST_F(Window, SettingsDialogClearsAnInvalidStoredTime) {
  WriteINI(ini, QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), QStringLiteral("25:00"));
  click(win->button("cmdAppSetting"));
  auto* dlg = openDialog<SetParamDialog>(win.get());
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->txtShutDownTime()->text(), "");
  EXPECT_EQ(iniValue("ShutDownTime"), "");
}

TEST_F(Window, ExitAsksWithoutStoppingTheService) {
  start();
  Terminal t;
  ASSERT_TRUE(t.connect(port));
  ASSERT_TRUE(t.login("4729"));
  click(win->button("cmdExit"));
  auto* box = openDialog<SureDialog>(win.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->messageLabel()->text(), "尚有1位使用者連線至資料庫，是否要結束程式?");
  EXPECT_EQ(t.request("DO35ECHOSV00").mid(4, 8), "ECHOSV00");  // answered while asking
  click(box->button("cmdCancel"));                             // "否"
  EXPECT_EQ(svc->state(), Service::State::Running);
  click(win->button("cmdExit"));
  box = openDialog<SureDialog>(win.get());
  ASSERT_NE(box, nullptr);
  click(box->button("cmdOK"));  // "是"
  EXPECT_EQ(svc->state(), Service::State::Ended);
  EXPECT_TRUE(t.reply().contains("TCPCLS"));
}

// --- preview ------------------------------------------------------------------------

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWidgetsApp();
    ASSERT_TRUE(out.isValid());
    PrinterRegistry reg;
    PrinterInfo pdf;
    pdf.name = QStringLiteral("Report");
    pdf.device.scheme = DeviceUri::Scheme::Pdf;
    pdf.device.text = QStringLiteral("pdf:") + out.path();
    pdf.device.path = out.path();
    pdf.render = PrinterInfo::Render::Pdf;
    pdf.paperWidthMm = 210;
    pdf.paperHeightMm = 297;
    reg.add(pdf);
    ctx.print.initWith(reg, spool.path());
    ctx.print.startSpool();
    ctx.globals.custName = QStringLiteral("幸福餐廳");
  }
  void TearDown() override { ctx.print.stopSpool(); }
  // A document of n pages on the window's surface.
  void build(PreviewWindow& w, int n) {
    PrintSurface& s = w.surface();
    ASSERT_TRUE(s.startDoc());
    for (int p = 1; p <= n; ++p) {
      if (p > 1) s.newPage();
      s.Paragraph(QStringLiteral("第%1頁內容").arg(p));
    }
    s.endDoc();
  }
  // Pages of the PDFs the printer wrote.
  int printedPages(int files) {
    QStringList names;
    qztest::spinUntil(
        [&] {
          names = QDir(out.path()).entryList({"*.pdf"}, QDir::Files);
          return names.size() >= files;
        },
        10000);
    int pages = 0;
    for (const QString& n : names) {
      QFile f(out.path() + QLatin1Char('/') + n);
      if (f.open(QIODevice::ReadOnly)) pages += f.readAll().count("/Type /Page\n") + 0;
    }
    return names.size() == files ? pages : -1;
  }
  QTemporaryDir out, spool;
  DataContext ctx;
  StartHooks hooks;
};

TEST_F(Preview, PagingAndPrintingOnePage) {
  PreviewWindow w(PreviewWindow::Kind::Print, ctx);
  ASSERT_TRUE(w.surface().setPrinter(QStringLiteral("Report")));
  build(w, 5);
  w.showModal();
  EXPECT_EQ(w.surface().previewPage(), 1);
  click(w.command("cmdPrevious"));
  EXPECT_EQ(w.surface().previewPage(), 1);
  click(w.command("cmdLast"));
  EXPECT_EQ(w.surface().previewPage(), 5);
  click(w.command("cmdNext"));
  EXPECT_EQ(w.surface().previewPage(), 5);
  click(w.command("cmdFirst"));
  click(w.command("cmdNext"));
  click(w.command("cmdNext"));
  EXPECT_EQ(w.surface().previewPage(), 3);
  EXPECT_TRUE(w.surface().pageTexts(3).contains(QStringLiteral("第3頁內容")));
  click(w.command("cmdPrintPage"));
  ASSERT_EQ(w.surface().lastJobIds().size(), 1);
  EXPECT_EQ(printedPages(1), 1);
  click(w.command("cmdPrint"));
  EXPECT_TRUE(w.command("cmdPrint")->isEnabled());
  EXPECT_EQ(printedPages(2), 6);
}

// "列印" prints on the store's default printer, else on the first PDF printer.
TEST_F(Preview, PrintsOnTheDefaultPrinter) {
  for (const QString& def : {QStringLiteral("Office"), QString()}) {
    PrinterRegistry reg;
    for (const QString& name : {QStringLiteral("Report"), QStringLiteral("Office")}) {
      PrinterInfo pdf;
      pdf.name = name;
      pdf.device.scheme = DeviceUri::Scheme::Pdf;
      pdf.device.text = QStringLiteral("pdf:") + out.path();
      pdf.device.path = out.path();
      pdf.render = PrinterInfo::Render::Pdf;
      reg.add(pdf);
    }
    reg.setCupsDefault(def);
    QTemporaryDir sp;
    DataContext local;
    local.print.initWith(reg, sp.path());
    PreviewWindow w(PreviewWindow::Kind::Print, local);
    EXPECT_EQ(w.surface().printerInfo().name, def.isEmpty() ? QStringLiteral("Report") : def);
  }
}

TEST_F(Preview, OnePageDocumentAndNoDocument) {
  PreviewWindow w(PreviewWindow::Kind::Blank, ctx);
  click(w.command("cmdSetupPrinter"));  // no document: nothing opens
  EXPECT_EQ(w.findChild<QDialog*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
  build(w, 1);
  w.showModal();
  click(w.command("cmdLast"));
  EXPECT_EQ(w.surface().previewPage(), 1);
  // The report window carries no stamps.
  EXPECT_FALSE(w.surface().pageTexts(1).join('|').contains(QStringLiteral("頁次:")));
}

TEST_F(Preview, ServiceLogOfThreePagesIsStamped) {
  // The log printed from the service window: a bare service, the grid filled.
  QTemporaryDir tmp;
  ctx.paths = PathMapper(tmp.path(), QStringLiteral("STORE01"));
  QDir().mkpath(tmp.path() + QStringLiteral("/C/DO35/EXE"));
  WidgetsUi ui(ctx.logs);
  ctx.setUi(&ui);
  Service svc(ctx);
  ServiceWindow win(svc, ui, ctx, hooks);
  ctx.logs.clearGrid();
  for (int i = 0; i < 130; ++i)
    ctx.logs.WriteFGLog(i % 3 ? QStringLiteral("Receive") : QStringLiteral("Connect"),
                        QStringLiteral("DO35ECHOSV00 第%1筆 終端機 192.168.1.%2").arg(i + 1).arg(20 + i % 7));
  click(win.button("cmdPrint"));
  PreviewWindow* w = win.previewWindow();
  ASSERT_NE(w, nullptr);
  const int n = w->surface().pageCount();
  ASSERT_EQ(n, 3);
  EXPECT_TRUE(w->surface().pageTexts(1).contains(QStringLiteral("作  業  訊  息")));
  for (int p = 1; p <= n; ++p) {
    const QStringList texts = w->surface().pageTexts(p);
    EXPECT_TRUE(texts.contains(QStringLiteral("頁次:%1/3").arg(p))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("LOG列印")));
    EXPECT_TRUE(texts.contains(QStringLiteral("程式編號:QZRAzizAzu")));
    EXPECT_EQ(texts.count(QStringLiteral("幸福餐廳")), 2);
    int pictures = 0;
    for (const DisplayItem& it : w->surface().document().pages[p - 1].items) {
      if (it.kind == DisplayItem::Kind::Picture) {
        ++pictures;
        EXPECT_EQ(it.rect.topLeft(), QPointF(800, 500));
      }
      // The title: 標楷體 15 pt bold (which the renderers print bold).
      if (it.text == QStringLiteral("LOG列印")) {
        EXPECT_TRUE(it.font.bold);
        EXPECT_EQ(it.font.size, 15);
        EXPECT_EQ(it.font.name, QStringLiteral("標楷體"));
      }
    }
    EXPECT_EQ(pictures, 1);
  }
  shot(w, "frmPrint_log_page1");
  click(w->command("cmdExit"));
  EXPECT_FALSE(w->isVisible());
  ctx.logs.clearGrid();
  ctx.setUi(nullptr);
}

// "指定印表機" offers the store's printers (Printers.ini, then CUPS) with the
// document's printer selected. Cancelling prints nothing and keeps it; the
// receipt printer chosen gets the whole log through the spool, laid out
// again for its roll, and stays the document's printer for "列印".
TEST_F(Preview, SetupPrinterOffersTheStorePrintersAndPrintsOnTheOneChosen) {
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  QTemporaryDir tmp;
  const QString exe = tmp.path() + QStringLiteral("/C/DO35/EXE");
  QDir().mkpath(exe);
  QFile ini(exe + QStringLiteral("/Printers.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(QStringLiteral("[Printer:REPORT]\r\nDevice=pdf:C:\\DO35\\PRINTOUT\\REPORT\r\nRender=pdf\r\n"
                           "PaperWidth=210\r\nPaperHeight=297\r\n"
                           "[Printer:RECEIPT]\r\nDevice=%1\r\nDpi=203\r\nWidthDots=576\r\nRender=escpos\r\n"
                           "[Default]\r\nPrinter=REPORT\r\n")
                .arg(sim.uri())
                .toLatin1());
  ini.close();
  DataContext local;
  local.paths = PathMapper(tmp.path(), QStringLiteral("STORE01"));
  local.print.setCupsEnabled(false);
  ASSERT_TRUE(local.print.init(local.paths).ok());
  local.print.registry().setCupsDestinations({QStringLiteral("OfficeLaser")});
  local.print.startSpool();
  local.globals.custName = QStringLiteral("幸福餐廳");
  const QString pdfDir = tmp.path() + QStringLiteral("/C/DO35/PRINTOUT/REPORT");
  auto pdfs = [&] { return QDir(pdfDir).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(); };

  WidgetsUi ui(local.logs);
  local.setUi(&ui);
  Service svc(local);
  ServiceWindow win(svc, ui, local, hooks);
  local.logs.clearGrid();
  for (int i = 0; i < 40; ++i)
    local.logs.WriteFGLog(QStringLiteral("Receive"), QStringLiteral("DO35ECHOSV00 第%1筆").arg(i + 1));
  click(win.button("cmdPrint"));
  PreviewWindow* w = win.previewWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->surface().printer(), "REPORT");

  auto choose = [&](const QString& printer) {
    click(w->command("cmdSetupPrinter"));
    auto* dlg = openDialog<PrinterChoiceDialog>(w);
    if (!dlg) return;
    if (printer.isEmpty()) return click(dlg->button("cmdCancel"));
    for (int r = 0; r < dlg->grid()->rowCount(); ++r)
      if (dlg->grid()->item(r, 0)->text() == printer) dlg->grid()->selectRow(r);
    click(dlg->button("cmdOK"));
  };
  // The list: Printers.ini in file order, then CUPS; the document's printer selected.
  click(w->command("cmdSetupPrinter"));
  auto* dlg = openDialog<PrinterChoiceDialog>(w);
  ASSERT_NE(dlg, nullptr);
  QStringList names;
  for (int r = 0; r < dlg->grid()->rowCount(); ++r) names << dlg->grid()->item(r, 0)->text();
  EXPECT_EQ(names, (QStringList{"REPORT", "RECEIPT", "OfficeLaser"}));
  EXPECT_EQ(dlg->selected(), "REPORT");
  EXPECT_EQ(dlg->grid()->item(1, 1)->text(), sim.uri());
  shot(dlg, "frmSetupPrinter");
  click(dlg->button("cmdCancel"));
  choose(QString());
  QTest::qWait(300);
  EXPECT_EQ(w->surface().printer(), "REPORT");
  EXPECT_EQ(sim.jobCount(), 0);
  EXPECT_EQ(pdfs(), 0);

  choose(QStringLiteral("RECEIPT"));
  EXPECT_EQ(w->surface().printer(), "RECEIPT");
  const SurfaceDocument& doc = w->surface().document();
  const PrinterInfo receipt = w->surface().printerInfo();
  EXPECT_NEAR(doc.pageWidth, receipt.widthTwips(), 1);
  const int pages = w->surface().pageCount();
  ASSERT_GE(pages, 1);
  EXPECT_TRUE(w->surface().pageTexts(1).contains(QStringLiteral("DO35ECHOSV00 第1筆")));
  EXPECT_TRUE(w->surface().pageTexts(1).contains(QStringLiteral("頁次:1/%1").arg(pages)));
  shot(w, "frmPrint_log_receipt");
  // On the roll the logo keeps clear of the name and the title.
  for (int p = 0; p < pages; ++p) {
    QRectF logo;
    QList<QRectF> heads;
    for (const DisplayItem& it : doc.pages[p].items) {
      if (it.kind == DisplayItem::Kind::Picture) logo = it.rect;
      if (it.text == QStringLiteral("LOG列印") || it.text == QStringLiteral("幸福餐廳")) heads << it.rect;
    }
    ASSERT_FALSE(logo.isEmpty()) << p;
    ASSERT_EQ(heads.size(), 3) << p;  // the name twice (head and foot) and the title
    for (const QRectF& h : heads) EXPECT_FALSE(logo.intersects(h)) << p;
  }
  ASSERT_TRUE(qztest::spinUntil([&] { return sim.jobCount() >= 1; }, 15000));
  // What the printer got is the log as laid out for it: one cut piece per
  // page, each the page's raster dot for dot.
  EscPosDecodeOptions opt;
  opt.paperWidthDots = receipt.widthDots;
  const EscPosDecoded got = DecodeEscPos(sim.jobs().at(0), opt);
  EXPECT_FALSE(got.truncated);
  EXPECT_EQ(got.cuts, pages);
  ASSERT_EQ(got.pieces.size(), pages);
  for (int p = 0; p < pages; ++p)
    EXPECT_EQ(got.pieces[p].convertToFormat(QImage::Format_RGB32), RenderPageRaster(doc, p, receipt)) << p;
  if (const QString dir = qEnvironmentVariable("QZ_UI_SHOTS"); !dir.isEmpty())
    got.pieces[0].save(dir + QStringLiteral("/LOG_printed_on_receipt.png"));
  // Nothing went to the default printer.
  EXPECT_EQ(pdfs(), 0);
  // "列印" goes on printing on the printer chosen.
  click(w->command("cmdPrint"));
  EXPECT_TRUE(qztest::spinUntil([&] { return sim.jobCount() >= 2; }, 15000));
  EXPECT_EQ(pdfs(), 0);
  click(w->command("cmdExit"));
  local.print.stopSpool();
  local.logs.clearGrid();
  local.setUi(nullptr);
}

}  // namespace
