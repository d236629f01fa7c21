/*
 * Implements one socket-table entry. attach binds an accepted socket and resets the per-connection
 * state, and close releases the socket and resets the same state. The socket's readyRead and
 * disconnected signals are forwarded as dataArrived and closed, and bytesWritten drives both the
 * streaming pump and roomAgain. Text replies pass through send, which first hands a matching reply
 * to the callback set by expectReply, then writes the text converted by toCp950. generation_ rises
 * on every attach and close.
 */
#include "core/session.h"

#include "util/offloop.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "util/cp950.h"

namespace qz {

namespace {
QString addressText(const QHostAddress& a) {
  bool ok = false;
  quint32 v4 = a.toIPv4Address(&ok);
  return ok ? QHostAddress(v4).toString() : a.toString();
}
}  // namespace

Session::Session(int index, QObject* parent) : QObject(parent), index_(index) {
  authTimer_.setSingleShot(true);
  authTimer_.setInterval(kAuthTimeoutMs);
  connect(&authTimer_, &QTimer::timeout, this, [this] {
    // The timeout reports only an entry that still has a socket and whose tag is still empty, so a
    // connection that authenticated in time is left alone.
    if (socket_ && tag.isEmpty()) emit authTimedOut(this);
  });
}

qint64 Session::bytesAvailable() const { return socket_ ? socket_->bytesAvailable() : 0; }

namespace {
// Keepalive with short intervals, so a handheld that vanished without a
// close frees its entry within about a minute.
void setKeepAlive(QTcpSocket* socket) {
  socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const qintptr fd = socket->socketDescriptor();
  // Without a descriptor, only Qt's keepalive flag is set. With 30, 10 and 3, a silent peer is
  // given up after about 30 + 3 × 10 = 60 seconds.
  if (fd < 0) return;
  const int idle = Session::kKeepIdleSecs, interval = Session::kKeepIntervalSecs, count = Session::kKeepCount;
  ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}
}  // namespace

QString Session::localAddress() const { return socket_ ? addressText(socket_->localAddress()) : QString(); }

void Session::attach(QTcpSocket* socket) {
  socket_ = socket;
  // From here the entry owns the socket, so the socket is deleted with the session.
  socket_->setParent(this);
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket_->setReadBufferSize(kReadBufferSize);
  setKeepAlive(socket_);
  peer_ = addressText(socket->peerAddress());
  tag.clear();
  failedLogins = 0;
  closeRequested_ = false;
  waitingForRoom_ = false;
  connectedAt_.start();
  authTimer_.start();
  frames_.clear();
  inbox_.clear();
  inboxBytes_ = 0;
  producer_ = nullptr;
  held_ = false;
  // A late answer for the previous connection on this entry sees a different generation and can
  // tell that the entry changed hands.
  ++generation_;
  connect(socket_, &QTcpSocket::readyRead, this, [this] { emit dataArrived(this); });
  connect(socket_, &QTcpSocket::disconnected, this, [this] { emit closed(this); });
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
    pump();
    // Replies drained enough: the listener handles and reads again.
    if (waitingForRoom_ && socket_ && !streaming() && socket_->bytesToWrite() <= writeLimit() / 2) {
      // Waiting for half the limit, not the limit itself, keeps roomAgain from flapping: an
      // authenticated entry is released once 2 MiB or less remains unsent.
      waitingForRoom_ = false;
      emit roomAgain(this);
    }
  });
}

void Session::close() {
  if (!socket_) return;
  QTcpSocket* s = socket_;
  socket_ = nullptr;
  // The socket's signals to this entry are cut before abort, so the socket's disconnection does
  // not reach the entry after it has been reset.
  s->disconnect(this);
  s->abort();
  s->deleteLater();
  authTimer_.stop();
  // A reused entry starts unauthenticated and with no leftovers.
  tag.clear();
  failedLogins = 0;
  closeRequested_ = false;
  waitingForRoom_ = false;
  frames_.clear();
  inbox_.clear();
  inboxBytes_ = 0;
  producer_ = nullptr;
  held_ = false;
  ++generation_;
}

void Session::resume() {
  if (!held_) return;
  held_ = false;
  // Replies written while the entry was held are pushed out first; streamFinished then tells the
  // receivers that the entry's waiting messages may be handled.
  flush();
  emit streamFinished(this);
}

QByteArray Session::readAll() { return socket_ ? socket_->readAll() : QByteArray(); }

void Session::enqueue(QByteArray message) {
  inboxBytes_ += message.size();
  inbox_.enqueue(std::move(message));
}

// Requires hasMessage(). inboxBytes_ drops by the same size that enqueue added, so inboxBytes()
// always equals the sum of the queued messages.
QByteArray Session::nextMessage() {
  QByteArray m = inbox_.dequeue();
  inboxBytes_ -= m.size();
  return m;
}

qint64 Session::bytesToWrite() const { return socket_ ? socket_->bytesToWrite() : 0; }

void Session::expectReply(const QString& prefix, std::function<void(const QString& rest)> done) {
  replyPrefix_ = prefix;
  replied_ = std::move(done);
}

void Session::send(const QString& text) {
  // The callback is moved out before it runs, so a send made from inside it cannot match the same
  // wait again. The text itself is still written below, after the callback.
  if (replied_ && text.startsWith(replyPrefix_)) {
    const auto done = std::move(replied_);
    replied_ = nullptr;
    done(text.mid(replyPrefix_.size()));
  }
  sendBytes(toCp950(text));
}

void Session::sendBytes(const QByteArray& bytes) {
  QZ_ASSERT_LOOP_THREAD();
  if (socket_) socket_->write(bytes);
}

void Session::flush() {
  if (socket_) socket_->flush();
}

void Session::stream(Producer producer) {
  producer_ = std::move(producer);
  pump();
}

void Session::pump() {
  // A continuation is already waiting behind the other events; writes that
  // finish meanwhile (a flush loops over them) must not start another stretch.
  if (pumpQueued_) return;
  // A producer writing 64 KiB pieces stops after four of them (256 KiB unsent) or after 4 ms,
  // whichever comes first.
  QElapsedTimer slice;
  slice.start();
  while (producer_ && socket_ && socket_->bytesToWrite() < kLowWater) {
    // The producer is cleared before streamFinished, so its receivers see streaming() false unless
    // the entry is held.
    if (!producer_(*this)) {
      producer_ = nullptr;
      emit streamFinished(this);
      return;
    }
    if (slice.elapsed() >= kSliceMs) {
      // Continue after the events already waiting (other terminals).
      if (!pumpQueued_) {
        pumpQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              pumpQueued_ = false;
              pump();
            },
            Qt::QueuedConnection);
      }
      // The producer stays in place, and the queued call picks it up.
      return;
    }
  }
  // No streamFinished is emitted for a reply whose connection has gone.
  if (producer_ && !socket_) {  // peer went away mid-reply
    producer_ = nullptr;
  }
}

}  // namespace qz
