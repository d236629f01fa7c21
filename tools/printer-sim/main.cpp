// printer-sim: a network receipt printer on a loopback port (raw port 9100
// style) for tests and trials. Every job (the bytes of one connection, up to
// the client's end of stream) is stored as DIR/job-NNNNNN.bin. It can be made
// to refuse connections (offline) or to drop them (reset, job lost) from the
// command line or at any time through a control file holding one word:
// online, refuse or drop. It also has the paper and cover states of a real
// receipt printer, set the same way: nearend (prints, roll nearly out),
// paperend, cover and error (takes the bytes and prints nothing), "runout N"
// (online until N more bytes are printed, then paperend) and silent (prints
// but never answers status). Status requests (DLE EOT 1..4) at the start of a
// connection, and those at the end of what has come in so far (a sender
// asking behind its job whether the printer read it), are answered as a real
// printer does, after the bytes before them, and are not part of the job; a
// connection holding only status requests stores no job. In "stall" it answers
// a connection's leading status requests and then reads no more of it until
// the mode changes (a printer that takes the connection and never the job).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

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

  static bool knownMode(const QString& m) {
    static const QStringList modes{QStringLiteral("online"),  QStringLiteral("refuse"),   QStringLiteral("drop"),
                                   QStringLiteral("nearend"), QStringLiteral("paperend"), QStringLiteral("cover"),
                                   QStringLiteral("error"),   QStringLiteral("silent"),   QStringLiteral("stall")};
    return modes.contains(m);
  }

  // Whether job bytes that come in now are printed.
  bool printing() const {
    return mode_ == QLatin1String("online") || mode_ == QLatin1String("nearend") || mode_ == QLatin1String("silent");
  }

  // The answer to DLE EOT n in the current state.
  char statusByte(int n) const {
    uchar b = 0x12;
    const bool paperEnd = mode_ == QLatin1String("paperend"), cover = mode_ == QLatin1String("cover"),
               error = mode_ == QLatin1String("error");
    if (n == 1 && (paperEnd || cover || error)) b |= 0x08;  // off-line
    if (n == 2) {
      if (cover) b |= 0x04;
      if (paperEnd) b |= 0x20;
      if (error) b |= 0x40;
    }
    if (n == 3 && error) b |= 0x08;  // autocutter error
    if (n == 4) {
      if (paperEnd || mode_ == QLatin1String("nearend")) b |= 0x0C;
      if (paperEnd) b |= 0x60;
    }
    return static_cast<char>(b);
  }

  // The word of the control file (or --mode).
  void setMode(const QString& m) {
    const QString word = m.trimmed().toLower();
    if (word.startsWith(QLatin1String("runout "))) {
      // The file is read again and again: only a new word restarts the count.
      if (word == runoutWord_) return;
      applyMode(QStringLiteral("online"));
      runoutWord_ = word;
      runoutLeft_ = std::max<qint64>(1, word.mid(7).trimmed().toLongLong());
      printf("mode %s port %u\n", qPrintable(word), port_);
      fflush(stdout);
      return;
    }
    if (!knownMode(word)) return;
    runoutWord_.clear();
    runoutLeft_ = -1;
    applyMode(word);
  }

  void applyMode(const QString& mode) {
    if (!knownMode(mode)) return;
    if (mode == mode_) return;
    if (mode_ == QLatin1String("stall")) {
      // A printer that hung and came back has lost what it had not read.
      for (const QPointer<QTcpSocket>& s : std::as_const(stalled_))
        if (s) resetAndClose(s);
      stalled_.clear();
    }
    mode_ = mode;
    if (mode_ == QLatin1String("refuse")) {
      server_.close();
      for (QTcpSocket* s : findChildren<QTcpSocket*>()) resetAndClose(s);
      reservePort();
    } else {
      if (mode_ == QLatin1String("drop"))
        for (QTcpSocket* s : findChildren<QTcpSocket*>()) resetAndClose(s);
      if (!server_.isListening()) {
        releasePort();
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
      // Stalled: Qt must not read ahead either, so the sender's window shuts.
      if (mode_ == QLatin1String("stall")) s->setReadBufferSize(16);
      s->setProperty("data", QByteArray());
      s->setProperty("head", QByteArray());
      s->setProperty("inHead", true);
      if (readDelayMs_ > 0) s->setReadBufferSize(4096);
      connect(s, &QTcpSocket::readyRead, this, [this, s] { take(s); });
      connect(s, &QTcpSocket::disconnected, this, [this, s] { finish(s); });
    }
  }

  // Answers the status requests at the start of the stream; what follows
  // them is the job.
  QByteArray statusRequests(QTcpSocket* s, QByteArray in) {
    if (!s->property("inHead").toBool()) return in;
    QByteArray buf = s->property("head").toByteArray() + in;
    QByteArray answer;
    while (buf.size() >= 3 && buf[0] == '\x10' && buf[1] == '\x04' && buf[2] >= 1 && buf[2] <= 4) {
      if (mode_ != QLatin1String("silent")) answer += statusByte(buf[2]);
      buf.remove(0, 3);
    }
    if (!answer.isEmpty()) s->write(answer);
    if (buf.isEmpty() || QByteArray("\x10\x04").startsWith(buf)) {
      s->setProperty("head", buf);
      return QByteArray();
    }
    s->setProperty("head", QByteArray());
    s->setProperty("inHead", false);
    return buf;
  }

  // Appends what the printer prints of in: nothing while it cannot print.
  void print(QTcpSocket* s, const QByteArray& in) {
    if (in.isEmpty()) return;
    s->setProperty("lastByte", monotonicNs());
    if (!printing()) return;
    QByteArray take = in;
    if (runoutLeft_ >= 0) {
      take = in.left(static_cast<qsizetype>(std::min<qint64>(runoutLeft_, in.size())));
      runoutLeft_ -= take.size();
    }
    s->setProperty("data", s->property("data").toByteArray() + take);
    if (runoutLeft_ == 0) {
      runoutLeft_ = -1;
      applyMode(QStringLiteral("paperend"));
    }
  }

  // Job bytes in: printed, except the status requests they end with, which
  // are answered once what came before them is printed.
  void feed(QTcpSocket* s, const QByteArray& in) {
    if (in.isEmpty()) return;
    const QByteArray buf = s->property("tail").toByteArray() + in;
    qsizetype cut = buf.size();
    if (buf.endsWith(QByteArray("\x10\x04", 2))) cut -= 2;  // a request cut in two: wait for the rest
    else if (buf.endsWith('\x10')) cut -= 1;
    qsizetype start = cut;
    while (start >= 3 && buf[start - 3] == '\x10' && buf[start - 2] == '\x04' && buf[start - 1] >= 1 &&
           buf[start - 1] <= 4)
      start -= 3;
    print(s, buf.left(start));
    QByteArray answer;
    for (qsizetype i = start; i < cut; i += 3)
      if (mode_ != QLatin1String("silent")) answer += statusByte(buf[i + 2]);
    if (!answer.isEmpty()) s->write(answer);
    s->setProperty("tail", buf.mid(cut));
  }

  void take(QTcpSocket* s) {
    if (s->property("waiting").toBool()) return;
    if (mode_ == QLatin1String("stall") && !s->property("inHead").toBool()) {
      // Reads no more: what comes stays in the socket's buffers.
      if (!stalled_.contains(s)) stalled_ << s;
      return;
    }
    if (readDelayMs_ <= 0 && mode_ != QLatin1String("stall")) {
      feed(s, statusRequests(s, s->readAll()));
      return;
    }
    if (mode_ == QLatin1String("stall")) {
      // Only the leading status requests, three bytes at a time.
      feed(s, statusRequests(s, s->read(3)));
      if (s->property("inHead").toBool() && s->bytesAvailable() > 0) take(s);
      else if (!s->property("inHead").toBool() && !stalled_.contains(s)) stalled_ << s;
      return;
    }
    // A slow printer: one 4 KB piece, then a pause before the next.
    feed(s, statusRequests(s, s->read(4096)));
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
    if (s->property("inHead").toBool()) {
      // A stream that ended inside what looked like a status request.
      s->setProperty("inHead", false);
      print(s, s->property("head").toByteArray());
    }
    print(s, s->property("tail").toByteArray());
    const QByteArray d = s->property("data").toByteArray();
    if (s->error() == QAbstractSocket::RemoteHostClosedError || s->error() == QAbstractSocket::UnknownSocketError) {
      if (!d.isEmpty() && mode_ != QLatin1String("refuse") && mode_ != QLatin1String("drop")) {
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
  QString runoutWord_;
  qint64 runoutLeft_ = -1;
  int count_ = 0;
  bool ok_ = true;
  QTcpServer server_;
  int reserved_ = -1;  // bound, not listening: connections are refused, no one else takes the port

  // While refusing, the port stays ours: a socket bound to it without
  // listening makes the kernel refuse connections, and keeps another program
  // from taking the port before the printer comes back.
  void reservePort() {
    releasePort();
    if (port_ == 0) return;
    reserved_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reserved_ < 0) return;
    const int on = 1;
    ::setsockopt(reserved_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    if (::bind(reserved_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) releasePort();
  }
  void releasePort() {
    if (reserved_ >= 0) ::close(reserved_);
    reserved_ = -1;
  }
  QTimer poll_;
  QList<QPointer<QTcpSocket>> stalled_;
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
  QCommandLineOption control(
      QStringLiteral("control"),
      QStringLiteral("File whose word sets the mode while running: online, refuse, drop, nearend, "
                     "paperend, cover, error, silent, stall or \"runout N\"."),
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
