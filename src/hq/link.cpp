#include "hq/link.h"

#include <QTcpSocket>
#include <QTimer>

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
  connect(socket_, &QTcpSocket::errorOccurred, this, [this] { finish(false, QString()); });
  timer_->start(timeoutMs);
  socket_->connectToHost(host, port);
}

}  // namespace qz::hq
