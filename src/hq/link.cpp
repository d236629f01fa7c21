#include "hq/link.h"

#include <QTcpSocket>
#include <QTimer>

#include "core/logs.h"
#include "util/cp950.h"

namespace qz::hq {

Link::Link(QString name, QObject* parent) : QObject(parent), name_(std::move(name)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { finish(false, QString()); });
}

Link::~Link() { close(); }

void Link::close() {
  timer_->stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  buffer_.clear();
}

void Link::finish(bool answered, const QString& answer) {
  Done done = std::move(done_);
  done_ = nullptr;
  close();
  if (done) done(answered, answer);
}

void Link::request(const QString& host, quint16 port, const QString& text, int timeoutMs, Done done) {
  if (done_) finish(false, QString());
  close();
  done_ = std::move(done);
  pending_ = toCp950(text) + '\x03';
  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    socket_->write(pending_);
    socket_->flush();
  });
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    const QByteArray data = socket_->readAll();
    const int etx = data.indexOf('\x03');
    if (etx < 0) {
      buffer_ += data;  // the rest comes later
      return;
    }
    const QString answer = fromCp950(buffer_ + data.left(etx));
    buffer_.clear();
    finish(true, answer);
  });
  // A link that fails gives no answer; there is nothing to wait for.
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (onError) onError(int(e), socket_ ? socket_->errorString() : QString());
    finish(false, QString());
  });
  timer_->start(timeoutMs);
  socket_->connectToHost(host, port);
}

HeadquartersLink::HeadquartersLink(Logs& logs, SetDialect setDialect, QString password, QObject* parent)
    : QObject(parent),
      logs_(logs),
      setDialect_(std::move(setDialect)),
      password_(std::move(password)),
      link_(new Link(QStringLiteral("Winsock1"), this)) {
  link_->onError = [this](int code, const QString& text) {
    logs_.WriteLog(QStringLiteral("WinsockERROR: ") + QString::number(code) + QStringLiteral(", (") + text +
                   QLatin1Char(')'));
  };
}

HeadquartersLink::Answer HeadquartersLink::parse(const QString& reply) {
  Answer a;
  a.type = reply.mid(4, 6);
  a.code = reply.mid(10, 2);
  bool ok = false;
  a.count = reply.mid(12, 6).trimmed().toLongLong(&ok);
  if (!ok) a.count = 0;
  a.body = reply.mid(18);
  return a;
}

void HeadquartersLink::close() { link_->close(); }

void HeadquartersLink::connectTo(const QString& host, quint16 port, int timeoutMs,
                                 std::function<void(bool)> done) {
  answered_ = false;
  link_->request(host, port, QStringLiteral("KYR TCPCNT00") + password_, timeoutMs,
                 [this, done](bool answered, const QString& reply) {
                   if (answered) {
                     answer_ = parse(reply);
                     answered_ = true;
                     if (answer_.code == QLatin1String("00") && answer_.type == QLatin1String("TCPCNT") &&
                         setDialect_) {
                       if (answer_.body.left(3) == QLatin1String("JET"))
                         setDialect_(QStringLiteral("now()"), QStringLiteral("#"));
                       else
                         setDialect_(QStringLiteral("getDate()"), QStringLiteral("'"));
                     } else if (answer_.type == QLatin1String("TCPCLS")) {
                       logs_.WriteLog(QStringLiteral("遠端TCP通訊服務程式已關閉"));
                     }
                   }
                   if (done) done(answered_);
                 });
}

}  // namespace qz::hq
