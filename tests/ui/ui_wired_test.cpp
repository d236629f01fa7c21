// The window on a whole service in this process (every subsystem wired, a
// fresh SQLite store): terminals answered and orders stored and printed while
// a box is open, and the download list of the settings page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/options.h"
#include "app/wiring.h"
#include "core/logs.h"
#include "core/service.h"
#include "data/database.h"
#include "app/storecontext.h"
#include "core/starthooks.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/servicewindow.h"
#include "ui/widgetsui.h"
#include "util/cp950.h"

using namespace qz;
using namespace qz::ui;

namespace {

// Creates one QApplication for the whole test binary, or reuses one that already exists. argc and
// argv are static because QApplication keeps referring to them for its lifetime. The offscreen
// platform has to be set before the application is constructed, and the touch style is applied
// once, together with it.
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

// Saves a PNG of the widget only when QZ_UI_SHOTS names a folder. With the variable unset, or with
// a null widget, nothing happens, so screenshots never decide whether a test passes.
void shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("QZ_UI_SHOTS");
  if (dir.isEmpty() || !w) return;
  QDir().mkpath(dir);
  w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Polls for up to 3 s for a visible dialog of type T anywhere under parent. findChildren searches
// recursively, so the dialog only has to be parented somewhere inside the window. Returns the last
// visible match of the successful poll, or nullptr on timeout.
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

class Terminal {
 public:
  bool connect(quint16 port) {
    // The readyRead handler is attached before connecting, so no early reply is missed.
    QObject::connect(&sock_, &QTcpSocket::readyRead, [this] { buf_ += sock_.readAll(); });
    sock_.connectToHost(QStringLiteral("127.0.0.1"), port);
    return qztest::spinUntil([&] { return sock_.state() == QAbstractSocket::ConnectedState; }, 5000);
  }
  // Only queues the bytes; they go out while a later wait spins the loop.
  void send(const QString& text) { sock_.write(toCp950(text) + QByteArray("\x03")); }
  // Returns the text before the first 0x03 and removes it together with the terminator, so the
  // next call sees the next message. For example, a buffer of "AB\x03CD\x03" gives "AB" and leaves
  // "CD\x03". On timeout it returns an empty string and leaves the buffer untouched.
  QString reply(int timeoutMs = 30000) {
    if (!qztest::spinUntil([&] { return buf_.contains('\x03'); }, timeoutMs)) return QString();
    const int end = buf_.indexOf('\x03');
    const QString r = fromCp950(buf_.left(end));
    buf_.remove(0, end + 1);
    return r;
  }
  QString request(const QString& text, int timeoutMs = 30000) {
    send(text);
    return reply(timeoutMs);
  }

 private:
  QTcpSocket sock_;
  QByteArray buf_;
};

// Joins 15 tab-separated fields, with the price in fields 5 and 7 and "C" plus the first two
// characters of the name in field 14. For example, orderLine("A7", "飯", 30) gives A7, 1, 飯, A1,
// 30, 1, 30, 1, empty, PK, P01, empty, empty, C飯, K.
QString orderLine(const QString& tbl, const QString& name, double price) {
  return QStringList{tbl,  "1",   name, "A1", QString::number(price), "1", QString::number(price), "1", "",
                     "PK", "P01", "",   "",   "C" + name.left(2),     "K"}
      .join('\t');
}

// Each test gets its own temporary store, service, window and port, so no state carries over
// between tests.
class Wired : public ::testing::Test {
 protected:
  // The order matters. The port goes into the INI before the service is started. The UI is
  // attached to the context before the service and window are built. The working directory is
  // switched to the program folder before InitGlobal. If an ASSERT fails here, the rest of SetUp
  // is skipped, and TearDown still runs with whatever members were already built.
  void SetUp() override {
    ensureWidgetsApp();
    savedCwd = QDir::currentPath();
    store = std::make_unique<qztest::TempStore>();
    ASSERT_TRUE(store->ok()) << store->initOutput().toStdString();
    // A free port per test, so tests do not collide on a fixed one.
    port = qztest::freePort();
    store->setIni("PARAM", "PORTNO", QString::number(port));
    const QString root = store->root();
    ctx = std::make_unique<StoreContext>();
    ctx->setRoot(root, GetComputerNameText(), GetUserNameText());
    registerInitSteps(*ctx);
    ui = std::make_unique<WidgetsUi>(ctx->logs);
    ctx->setUi(ui.get());
    // TearDown restores the working directory that was saved just above.
    QDir::setCurrent(store->programDir());
    Service::InitGlobal(*ctx, Service::programName() + QStringLiteral(".INI"), ctx->paths.programDirWin());
    QDir().mkpath(store->programDir() + QStringLiteral("/LOG"));
    svc = std::make_unique<Service>(*ctx);
    Options opt;
    opt.root = root;
    registerSubsystems(*ctx, *svc, opt);
    win = std::make_unique<ServiceWindow>(*svc, *ui, *ctx, ctx->startHooks);
    ASSERT_TRUE(svc->InitForm());
    win->Form_Load();
    win->show();
    svc->cmdStart_Click();
    // Starting the service can take long; this waits up to 120 s for the Running state.
    ASSERT_TRUE(qztest::spinUntil([&] { return svc->state() == Service::State::Running; }, 120000));
  }
  // Tears down in reverse order of construction. The window goes before the service, the service
  // before the context, and the UI is detached from the context before it is destroyed. The null
  // checks cover a SetUp that stopped early.
  void TearDown() override {
    if (svc && svc->state() != Service::State::Ended) svc->endProgram(false, QStringLiteral("test end"));
    win.reset();
    svc.reset();
    if (ctx) ctx->setUi(nullptr);
    ui.reset();
    ctx.reset();
    QDir::setCurrent(savedCwd);
  }
  // Sorts a copy and takes index min(size-1, floor(size*0.99)). For 400 samples that is index 396;
  // for a single sample it is index 0. An empty list gives 0.
  static double p99(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.99))];
  }
  // Sends n echo requests one after another, each waiting for its own reply. Only characters 4 to
  // 11 of each reply are checked. A timed-out request still adds its time of about 30 s and counts
  // as a failure, but the loop goes on.
  QList<double> echoLatencies(Terminal& t, int n) {
    QList<double> ms;
    for (int i = 0; i < n; ++i) {
      QElapsedTimer e;
      e.start();
      const QString r = t.request(QStringLiteral("DO35ECHOSV00"));
      ms << e.nsecsElapsed() / 1e6;
      EXPECT_EQ(r.mid(4, 8), "ECHOSV00");
    }
    return ms;
  }
  // Counts every file under the store's PRINTOUT tree, subfolders included. A missing folder
  // counts as 0.
  int printedFiles() {
    int n = 0;
    QDirIterator it(store->root() + QStringLiteral("/C/DO35/PRINTOUT"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      ++n;
    }
    return n;
  }

  QString savedCwd;
  quint16 port = 0;
  std::unique_ptr<qztest::TempStore> store;
  std::unique_ptr<StoreContext> ctx;
  std::unique_ptr<WidgetsUi> ui;
  std::unique_ptr<Service> svc;
  std::unique_ptr<ServiceWindow> win;
};

TEST_F(Wired, TerminalsAnsweredAndOrdersPrintedWhileABoxIsOpen) {
  {
    // Deletes by upper(ParamID) so any casing of the key is removed, leaving exactly one OPDATE
    // row after the insert.
    QSqlQuery q(ctx->storeDb.db());
    ASSERT_TRUE(q.exec("DELETE FROM xxPARAM WHERE upper(ParamID) = 'OPDATE'"));
    ASSERT_TRUE(q.exec("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/05/01')"));
  }
  Terminal t;
  ASSERT_TRUE(t.connect(port));
  // Only characters 10 and 11 of the reply are checked.
  ASSERT_EQ(t.request("DO35TCPCNT004729").mid(10, 2), "00");
  // The same number of echoes is used with the box closed and open, so the two p99 figures are
  // comparable.
  const int n = 400;
  const QList<double> closed = echoLatencies(t, n);

  // The question the exit button asks, through the same path the service uses.
  bool answered = false;
  // ask returns while the box is still open. The callback only runs when a button is pressed,
  // which is why answered stays false until the Cancel click below.
  ui->ask(QStringLiteral("通訊服務"), QStringLiteral("尚有1位使用者連線至資料庫，是否要結束程式?"),
          OperatorUi::Buttons::YesNo, OperatorUi::Answer::Yes, [&](OperatorUi::Answer) { answered = true; });
  auto* box = openDialog<SureDialog>(win.get());
  ASSERT_NE(box, nullptr);
  shot(win.get(), "fmDIRIre_with_frmSure");
  shot(box, "frmSure_exit_question");
  // Measured while the modal question is showing, to check that terminals are still served.
  const QList<double> open = echoLatencies(t, n);
  const int before = printedFiles();
  const QString header = QStringList{"1", "7", "A7", "2", "90", "W01", "P01"}.join('\t');
  // The header and the two order lines are joined by ';' behind the "DO35ORDERB01" prefix.
  t.send("DO35ORDERB01" + header + ";" + orderLine("A7", "飯", 30) + ";" + orderLine("A7", "麵", 60));
  EXPECT_EQ(t.reply(60000), "DO35SELECT00000000");
  // The order being handled must not close the box or answer it.
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(answered);
  QSqlQuery q(ctx->storeDb.db());
  ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM ORDERI WHERE TblName = 'A7'"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
  // The slip can be written after the reply, so the file count is polled rather than read once.
  EXPECT_TRUE(qztest::spinUntil([&] { return printedFiles() > before; }, 30000)) << "no slip printed";
  // Cancel answers the exit question, so the service must keep running.
  box->button("cmdCancel")->click();
  EXPECT_TRUE(answered);
  EXPECT_EQ(svc->state(), Service::State::Running);

  const QString figures = QStringLiteral("ECHOSV p99 over %1 requests: box closed %2 ms, box open %3 ms")
                              .arg(n)
                              .arg(p99(closed), 0, 'f', 3)
                              .arg(p99(open), 0, 'f', 3);
  // RecordProperty places the figures in the gtest XML report; the line on stdout shows them in
  // plain runs.
  RecordProperty("echosv_p99", figures.toStdString());
  fprintf(stdout, "%s\n", qPrintable(figures));
}

TEST_F(Wired, DownloadListOnTheSettingsPage) {
  const QString file = store->programDir() + QStringLiteral("/DownLoad.txt");
  // Removed first, so the existence checks below reflect only what this test writes.
  QFile::remove(file);
  win->tabs()->setCurrentIndex(1);
  win->check("chkUserDefDownDir")->setChecked(false);
  // A type from the pick list, its directory from the keypad.
  win->button("cmdSetDataType")->click();
  auto* pick = openDialog<PickDialog>(win.get());
  ASSERT_NE(pick, nullptr);
  shot(pick, "frmPickF2_datatypes");
  // The rect of the third row is also reused for the second pick dialog, which holds only if that
  // dialog lays out its grid the same way.
  const QRect cell = pick->grid()->visualItemRect(pick->grid()->item(2, 0));
  // Clicking a row picks it at once, and the keypad for the directory follows with no OK step.
  QTest::mouseClick(pick->grid()->viewport(), Qt::LeftButton, {}, cell.center());
  auto* pad = openDialog<KeypadDialog>(win.get());
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->windowTitle(), "請輸入下載目錄");
  QTest::keyClicks(pad->display(), "HQ/DL");
  // Return confirms the keypad entry and adds the row.
  QTest::keyClick(pad->display(), Qt::Key_Return);
  ASSERT_EQ(win->downloadGrid()->rowCount(), 1);
  EXPECT_EQ(win->downloadGrid()->item(0, 0)->text(), "TK_H");
  EXPECT_EQ(win->downloadGrid()->item(0, 1)->text(), "HQ/DL");
  // The same type again is refused.
  win->button("cmdSetDataType")->click();
  pick = openDialog<PickDialog>(win.get());
  ASSERT_NE(pick, nullptr);
  // Picking the type that is already listed must bring up a refusal box instead of the keypad.
  QTest::mouseClick(pick->grid()->viewport(), Qt::LeftButton, {}, cell.center());
  auto* box = openDialog<SureDialog>(win.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->messageLabel()->text(), "TK_H已經設定過了");
  box->button("cmdOK")->click();
  // This row is added through the hooks without the dialogs, so the grid only shows it after
  // refreshDownloadList.
  ctx->startHooks.addDownloadRow(QStringLiteral("CUST"), QStringLiteral("HQ/CUST"));
  win->refreshDownloadList();
  ASSERT_EQ(win->downloadGrid()->rowCount(), 2);
  shot(win.get(), "fmDIRIre_settings");

  // Removing the first row keeps the file with the second; the last deletes it.
  win->downloadGrid()->setCurrentCell(0, 0);
  // The current cell set just above decides which row is removed.
  win->button("cmdRemoveSetting")->click();
  ASSERT_EQ(win->downloadGrid()->rowCount(), 1);
  ASSERT_TRUE(QFile::exists(file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file is read as CP950, and each row is stored as "type,dir" with a CRLF line end.
  EXPECT_TRUE(fromCp950(f.readAll()).contains("CUST,HQ/CUST\r\n"));
  f.close();
  win->downloadGrid()->setCurrentCell(0, 0);
  win->button("cmdRemoveSetting")->click();
  EXPECT_EQ(win->downloadGrid()->rowCount(), 0);
  // With no rows left, the file is deleted rather than kept empty.
  EXPECT_FALSE(QFile::exists(file));
  win->button("cmdRemoveSetting")->click();  // nothing left: nothing happens

  // The switches are written on every click.
  win->check("chkNoUpdDownload")->click();
  // Compared with the box's state after the click, so the check holds whatever the switch started
  // at.
  EXPECT_EQ(store->ini("PARAM", "chkNoUpdDownload"), win->check("chkNoUpdDownload")->isChecked() ? "Y" : "N");
  win->tabs()->setCurrentIndex(2);
  shot(win.get(), "fmDIRIre_other");
}

}  // namespace
