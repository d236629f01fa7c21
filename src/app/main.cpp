// Program entry: single instance per store root, configuration, then the
// service runs until a signal, the operator or a remote restart ends it.
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "app/backups.h"
#include "app/checkcmd.h"
#include "app/monitoring.h"
#include "app/options.h"
#include "app/storecontext.h"
#include "app/storeinit.h"
#include "app/wiring.h"
#include "core/listener.h"
#include "core/logs.h"
#include "core/operatorui.h"
#include "core/service.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "platform/print/spool.h"
#include "platform/restart.h"
#include "platform/sdnotify.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/cp950.h"
#ifdef QZ_WITH_WINDOW
#include "ui/window.h"
#endif

namespace {

int g_signalFd[2] = {-1, -1};

void onSignal(int) {
  char c = 1;
  (void)!write(g_signalFd[0], &c, 1);
}

// What the command line asks of the display.
struct DisplayChoice {
  bool needsGui = true;  // slips are drawn (Qt Gui)
  bool window = false;   // the operator window
};

// With TZ unset the C library looks at /etc/localtime again for every local
// time it converts (each log line, each date value of a long answer); naming
// the zone file once keeps the zone and drops those checks. Slips are drawn
// with Qt Gui (fonts, images); without a display it runs offscreen. Commands
// that only read or write files need no Gui at all.
DisplayChoice prepareEnvironment(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
    qputenv("TZ", ":/etc/localtime");
  DisplayChoice d;
  bool wantHeadless = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--init" || a == "--spool" || a == "--help" || a == "--version" || a == "-h" || a == "-v" ||
        a == "--backup" || a == "--restore" || a == "--check")
      d.needsGui = false;
    if (a == "--headless") wantHeadless = true;
  }
  const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (d.needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (wantHeadless || !hasDisplay))
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The operator window when a display is there and --headless is not given.
#ifdef QZ_WITH_WINDOW
  d.window = d.needsGui && !wantHeadless && hasDisplay && qgetenv("QT_QPA_PLATFORM") != "offscreen";
#endif
  return d;
}

std::unique_ptr<QCoreApplication> makeApplication(const DisplayChoice& d, int& argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
#ifdef QZ_WITH_WINDOW
  if (d.window) app = qz::ui::makeWindowApplication(argc, argv);
#endif
  if (!app) app.reset(d.needsGui ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
  QCoreApplication::setApplicationName(QStringLiteral("qzrazizazu"));
  QCoreApplication::setApplicationVersion(QStringLiteral("7.1"));
  return app;
}

// The commands that do their work and end (--init, --spool, --check,
// --backup, --restore): their exit status, or none to run the service.
std::optional<int> runCommand(qz::StoreContext& ctx, const qz::Options& opt, qz::InstanceLock& lock) {
  if (opt.init) return qz::initStore(ctx, opt);
  const QString progDir = ctx.paths.programDir();
  if (!QDir(progDir).exists()) {
    fprintf(stderr, "qzrazizazu: no store under %s (missing %s); create one with --root %s --init\n",
            qPrintable(opt.root), qPrintable(progDir), qPrintable(opt.root));
    return 2;
  }
  if (opt.spool) {
    // Read-only: works beside a running service.
    fputs(qPrintable(qz::Spool::listing(qz::PrintSystem::spoolDirFor(progDir))), stdout);
    return 0;
  }
  if (opt.check) {
    // Reads only, so it also runs beside the service; nothing goes to the logs.
    qz::HeadlessUi silent(QStringLiteral("QZ_DB_PASSWORD"), true);
    ctx.setUi(&silent);
    ctx.globals.iniPath =
        ctx.paths.programDirWin() + QLatin1Char('\\') + qz::Service::programName() + QStringLiteral(".INI");
    return qz::runCheckCommand(ctx);
  }
  // A copy is made beside a running service (online); a restore only while it is stopped.
  if (opt.backup) return qz::runBackupCommand(ctx, QString());
  if (!opt.restore.isEmpty()) {
    if (!lock.acquire(progDir, qz::Service::programName(), 0)) {
      if (!lock.error().isEmpty()) fprintf(stderr, "qzrazizazu: %s\n", qPrintable(lock.error()));
      else fprintf(stderr, "qzrazizazu: the service runs on %s; stop it before --restore\n", qPrintable(opt.root));
      return 2;
    }
    return qz::runBackupCommand(ctx, opt.restore);
  }
  return std::nullopt;
}

// SIGTERM and SIGINT close the service through the loop (a socket pair the
// handler writes to); a reader of standard output that went away must not
// end the service.
void watchSignals(QCoreApplication& app, qz::Service& service) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) == 0) {
    auto* sn = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read, &app);
    QObject::connect(sn, &QSocketNotifier::activated, &app, [&service] {
      char c;
      (void)!read(g_signalFd[1], &c, 1);
      if (service.state() != qz::Service::State::Ended) service.Form_QueryUnload();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

// The service manager hears when terminals can connect, how many are, and
// that the loop still turns (see platform/sdnotify.h).
void reportToServiceManager(qz::SdNotifier& notifier, qz::Service& service, qz::StoreContext& ctx) {
  if (!notifier.active()) return;
  auto report = [&service, &notifier, &ctx] {
    using State = qz::Service::State;
    switch (service.state()) {
      case State::Running: {
        QString text = QStringLiteral("listening on port %1, %2 terminal(s) connected")
                           .arg(service.settings.portNo)
                           .arg(service.listener().connectionCount());
        if (const QString ex = qz::lastExchangeText(ctx); !ex.isEmpty()) text += QStringLiteral(", ") + ex;
        notifier.status(text);
        break;
      }
      case State::CountingDown:
      case State::Starting:
        notifier.status(QStringLiteral("starting"));
        break;
      case State::Stopped:
        notifier.status(QStringLiteral("stopped: not listening"));
        break;
      case State::Ended:
        break;
    }
  };
  QObject::connect(&service, &qz::Service::stateChanged, &notifier, [&service, &notifier, report] {
    if (service.state() == qz::Service::State::Running) notifier.ready();
    if (service.state() == qz::Service::State::Ended) notifier.stopping();
    report();
  });
  auto* statusTimer = new QTimer(&notifier);
  QObject::connect(statusTimer, &QTimer::timeout, &notifier, report);
  statusTimer->start(5000);
  QObject::connect(&service, &qz::Service::endRequested, &notifier, [&notifier] { notifier.stopping(); });
}

// Test only: holds the event loop once, so a test can see the watchdog stop.
void stallLoopForTest(QCoreApplication& app) {
  if (const QStringList stall = qEnvironmentVariable("QZ_TEST_STALL_LOOP").split(QLatin1Char(',')); stall.size() == 2) {
    const int forMs = stall[1].toInt();
    QTimer::singleShot(stall[0].toInt(), &app, [forMs] { QThread::msleep(static_cast<unsigned long>(forMs)); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  const DisplayChoice display = prepareEnvironment(argc, argv);
  const bool window = display.window;
  std::unique_ptr<QCoreApplication> appHolder = makeApplication(display, argc, argv);
  QCoreApplication& app = *appHolder;

  qz::Options opt;
  int status = 0;
  if (!qz::parseOptions(QCoreApplication::arguments(), &opt, &status)) return status;
  if (const qz::Status st = qz::cp950Ready(); !st) {
    fprintf(stderr, "qzrazizazu: %s\n", qPrintable(st.message()));
    return 2;
  }
  // Started by root (an administrator's --backup, --restore or --check): work
  // as the store's owner, so every file made or replaced stays the service's.
  QString owner;
  if (const qz::Status st = qz::becomeOwnerOf(opt.root, &owner); !st) {
    fprintf(stderr, "qzrazizazu: %s\n", qPrintable(st.message()));
    return 2;
  }
  if (!owner.isEmpty())
    fprintf(stderr, "qzrazizazu: running as %s, the owner of %s\n", qPrintable(owner), qPrintable(opt.root));

  // Everything this store has; it lives as long as main().
  qz::StoreContext ctx;
  ctx.setRoot(opt.root, qz::GetComputerNameText(), qz::GetUserNameText());
  qz::registerInitSteps(ctx);

  qz::InstanceLock lock;
  if (const std::optional<int> done = runCommand(ctx, opt, lock)) return *done;
  const QString progDir = ctx.paths.programDir();
  const int lockWait = qz::takeRestartedMark() ? qz::kRestartLockWaitMs : 0;
  if (!lock.acquire(progDir, qz::Service::programName(), lockWait)) {
    if (lock.error().isEmpty()) return 0;  // another copy runs
    fprintf(stderr, "qzrazizazu: %s\n", qPrintable(lock.error()));
    return 1;
  }

  std::unique_ptr<qz::HeadlessUi> headless;
#ifdef QZ_WITH_WINDOW
  std::unique_ptr<qz::ui::Window> win;
  if (window) win = std::make_unique<qz::ui::Window>(ctx.logs);
#endif
  if (!window) headless = std::make_unique<qz::HeadlessUi>(QStringLiteral("QZ_DB_PASSWORD"), opt.quiet);
  qz::OperatorUi* uiPtr = headless.get();
#ifdef QZ_WITH_WINDOW
  if (win) uiPtr = &win->ui();
#endif
  qz::OperatorUi& ui = *uiPtr;
  ctx.setUi(&ui);
  QDir::setCurrent(progDir);
  qz::Service::InitGlobal(ctx, qz::Service::programName() + QStringLiteral(".INI"), ctx.paths.programDirWin());
  QDir().mkpath(progDir + QStringLiteral("/LOG"));

  qz::Service service(ctx);
  qz::registerSubsystems(ctx, service, opt);

  QObject::connect(&service, &qz::Service::endRequested, &app, [&app](int code) {
    // Let queued replies (the closing notice) leave before the loop ends.
    QTimer::singleShot(100, &app, [&app, code] { app.exit(code); });
  });
  watchSignals(app, service);

#ifdef QZ_WITH_WINDOW
  if (win) win->attach(service, ctx, ctx.startHooks);
#endif
  service.startAtOnce = opt.startNow;
  if (!service.InitForm()) return 1;
#ifdef QZ_WITH_WINDOW
  if (win) win->show();
#endif
  qz::SdNotifier notifier;
  reportToServiceManager(notifier, service, ctx);
  stallLoopForTest(app);
  if (opt.startNow) QTimer::singleShot(0, &service, [&service] { service.cmdStart_Click(); });
  return app.exec();
}
