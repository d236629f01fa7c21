// printer-sim: a network receipt printer on a loopback port (raw port 9100
// style) for tests and trials. Every job (the bytes of one connection, up to
// the client's end of stream) is stored as DIR/job-NNNNNN.bin. It can be made
// to refuse connections (offline) or to drop them (reset, job lost) from the
// command line or at any time through a control file holding one word:
// online, refuse or drop.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>

namespace {

qint64 monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Sim : public QObject {
 public:
  Sim(quint16 port, QString dir, QString control, QString mode, int readDelayMs)
      : port_(port), dir_(std::move(dir)), control_(std::move(control)), readDelayMs_(readDelayMs) {
    QDir().mkpath(dir_);
    // Go on numbering after the jobs already there.
    for (const QString& f : QDir(dir_).entryList({QStringLiteral("job-*.bin")}, QDir::Files))
      count_ = std::max(count_, f.mid(4, 6).toInt());
    connect(&server_, &QTcpServer::newConnection, this, &Sim::onConnection);
    setMode(mode);
    if (!control_.isEmpty()) {
      connect(&poll_, &QTimer::timeout, this, &Sim::readControl);
      poll_.start(50);
    }
  }

  bool ok() const { return ok_; }

 private:
  // Closes with a reset (not an orderly end of stream) whatever has been read,
  // as a printer that drops off the network mid-job looks to the sender.
  static void resetAndClose(QTcpSocket* s) {
    const qintptr fd = s->socketDescriptor();
    if (fd >= 0) {
      linger l{1, 0};
      ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    s->setProperty("done", true);
    s->abort();
  }

  void setMode(const QString& m) {
    const QString mode = m.trimmed().toLower();
    if (mode != QLatin1String("online") && mode != QLatin1String("refuse") && mode != QLatin1String("drop")) return;
    if (mode == mode_) return;
    mode_ = mode;
    if (mode_ == QLatin1String("refuse")) {
      server_.close();
      for (QTcpSocket* s : findChildren<QTcpSocket*>()) resetAndClose(s);
    } else {
      if (mode_ == QLatin1String("drop"))
        for (QTcpSocket* s : findChildren<QTcpSocket*>()) resetAndClose(s);
      if (!server_.isListening()) {
        ok_ = server_.listen(QHostAddress::LocalHost, port_);
        if (ok_) port_ = server_.serverPort();
        else
          fprintf(stderr, "printer-sim: cannot listen on 127.0.0.1:%u: %s\n", port_, qPrintable(server_.errorString()));
      }
    }
    printf("mode %s port %u\n", qPrintable(mode_), port_);
    fflush(stdout);
  }

  void readControl() {
    QFile f(control_);
    if (f.open(QIODevice::ReadOnly)) setMode(QString::fromUtf8(f.readAll()));
  }

  void onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      if (mode_ == QLatin1String("drop")) {
        resetAndClose(s);  // the sender sees the job fail
        s->deleteLater();
        continue;
      }
      s->setParent(this);
      s->setProperty("data", QByteArray());
      if (readDelayMs_ > 0) s->setReadBufferSize(4096);
      connect(s, &QTcpSocket::readyRead, this, [this, s] { take(s); });
      connect(s, &QTcpSocket::disconnected, this, [this, s] { finish(s); });
    }
  }

  void take(QTcpSocket* s) {
    if (s->property("waiting").toBool()) return;
    QByteArray d = s->property("data").toByteArray();
    if (readDelayMs_ <= 0) {
      d += s->readAll();
      s->setProperty("lastByte", monotonicNs());
      s->setProperty("data", d);
      return;
    }
    // A slow printer: one 4 KB piece, then a pause before the next.
    d += s->read(4096);
    s->setProperty("lastByte", monotonicNs());
    s->setProperty("data", d);
    s->setProperty("waiting", true);
    QTimer::singleShot(readDelayMs_, s, [this, s] {
      s->setProperty("waiting", false);
      if (s->bytesAvailable() > 0) take(s);
      else if (s->property("closed").toBool()) finish(s);
    });
  }

  void finish(QTcpSocket* s) {
    if (s->property("done").toBool()) return;
    s->setProperty("closed", true);
    if (s->property("waiting").toBool()) return;  // the pause ends by coming back here
    if (s->bytesAvailable() > 0) {
      take(s);
      if (readDelayMs_ > 0) return;
    }
    s->setProperty("done", true);
    const QByteArray d = s->property("data").toByteArray();
    if (s->error() == QAbstractSocket::RemoteHostClosedError || s->error() == QAbstractSocket::UnknownSocketError) {
      if (!d.isEmpty() && mode_ == QLatin1String("online")) {
        const QString name = QStringLiteral("%1/job-%2.bin").arg(dir_).arg(++count_, 6, 10, QLatin1Char('0'));
        // Whole or not at all (written aside, then renamed), but not synced
        // to disk: a printer takes the next job at once, and so does this.
        QFile f(name + QStringLiteral(".part"));
        if (f.open(QIODevice::WriteOnly) && f.write(d) == d.size()) {
          f.close();
          QFile::remove(name);
          f.rename(name);
        }
        // With the CLOCK_MONOTONIC time its last byte came in (benchmarks).
        printf("job %d %lld bytes last-byte-ns %lld\n", count_, static_cast<long long>(d.size()),
               s->property("lastByte").toLongLong());
        fflush(stdout);
      }
    }
    s->deleteLater();
  }

  quint16 port_;
  QString dir_, control_, mode_;
  int readDelayMs_;
  int count_ = 0;
  bool ok_ = true;
  QTcpServer server_;
  QTimer poll_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("printer-sim"));
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Loopback network receipt printer that stores every job it receives."));
  p.addHelpOption();
  QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0: any free port)."),
                          QStringLiteral("N"), QStringLiteral("9100"));
  QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Directory for the received jobs."),
                         QStringLiteral("DIR"), QStringLiteral("jobs"));
  QCommandLineOption control(QStringLiteral("control"),
                             QStringLiteral("File whose word (online, refuse, drop) sets the mode while running."),
                             QStringLiteral("FILE"));
  QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Mode at start: online (default), refuse or drop."),
                          QStringLiteral("MODE"), QStringLiteral("online"));
  QCommandLineOption delay(QStringLiteral("read-delay"),
                           QStringLiteral("Milliseconds between 4 KB reads (a slow printer)."), QStringLiteral("MS"),
                           QStringLiteral("0"));
  p.addOptions({port, dir, control, mode, delay});
  p.process(app);
  Sim sim(static_cast<quint16>(p.value(port).toUInt()), p.value(dir), p.value(control), p.value(mode),
          p.value(delay).toInt());
  if (!sim.ok()) return 1;
  return app.exec();
}
