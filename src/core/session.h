#pragma once
// One entry of the socket table: a terminal's connection with its password
// tag, its own framing buffer and its outgoing queue. Replies leave in the
// order written; a long reply is produced piecewise as the socket drains.
// Messages that arrive while a reply is still streaming wait their turn.
// Bounded: while more than writeLimit() bytes of replies are unsent the
// listener handles and reads nothing more from the connection (the kernel's
// flow control then holds the terminal back); the socket's own read buffer is
// kReadBufferSize. TCP keepalive finds peers that vanished without a close,
// and a connection that has not authenticated within kAuthTimeoutMs is
// reported (authTimedOut) for the listener to drop.
// Loop-only (send and flush assert it in checked builds).
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <functional>

#include "core/framing.h"

class QTcpSocket;

namespace qz {

class Session : public QObject {
  Q_OBJECT
 public:
  // Called when the socket has room again; writes more and returns true while
  // more remains, false when the reply is complete.
  using Producer = std::function<bool(Session&)>;
  static constexpr qint64 kLowWater = 256 * 1024;
  // Longest stretch a producer runs before other events get their turn: on
  // loopback the kernel takes bytes as fast as they come, so the buffer alone
  // would let one long reply hold the event loop to its end.
  static constexpr int kSliceMs = 4;
  static constexpr qint64 kWriteLimit = 4 * 1024 * 1024;  // unsent replies of an authenticated connection
  static constexpr qint64 kUnauthWriteLimit = 8 * 1024;   // and of one that has not authenticated
  static constexpr qint64 kReadBufferSize = 64 * 1024;
  static constexpr int kAuthTimeoutMs = 10000;
  // Keepalive: first probe after this many idle seconds, then every
  // interval, the connection given up after count unanswered probes.
  static constexpr int kKeepIdleSecs = 30, kKeepIntervalSecs = 10, kKeepCount = 3;

  explicit Session(int index, QObject* parent = nullptr);
  int index() const { return index_; }
  bool connected() const { return socket_ != nullptr; }
  QString peerAddress() const { return peer_; }
  QString localAddress() const;
  QString tag;           // the password of the last accepted TCPCNT, upper-cased
  int failedLogins = 0;  // wrong TCPCNT passwords on this connection

  // Milliseconds since the connection was accepted.
  qint64 connectedMs() const { return connectedAt_.isValid() ? connectedAt_.elapsed() : 0; }
  qint64 writeLimit() const { return tag.isEmpty() ? kUnauthWriteLimit : kWriteLimit; }
  // More replies unsent than the limit: handle and read nothing more now;
  // roomAgain follows once the socket has drained below half of it.
  bool backlogged() const { return bytesToWrite() > writeLimit(); }
  void waitForRoom() { waitingForRoom_ = true; }
  // A handler asks for the connection to be closed once its reply has gone.
  void requestClose() { closeRequested_ = true; }
  bool closeRequested() const { return closeRequested_; }
  qint64 bytesAvailable() const;

  void send(const QString& text);
  void sendBytes(const QByteArray& bytes);
  // The reply awaited for the message being handled starts with prefix (its
  // system id): the first text sent that does is handed to done without the
  // prefix, then the wait ends (a reply sent later, by a handler that
  // answers off the loop, counts the same way).
  void expectReply(const QString& prefix, std::function<void(const QString& rest)> done);
  // Hands what was sent to the network now, before a long piece of work
  // (an acknowledgement that must not wait for the handler to finish).
  void flush();
  void stream(Producer producer);
  bool streaming() const { return static_cast<bool>(producer_) || held_; }
  // A handler that answers later (work off the loop) holds the connection:
  // its later messages wait until resume(). The generation tells a late
  // answer whether the entry still serves the same connection.
  void hold() { held_ = true; }
  void resume();
  quint64 generation() const { return generation_; }
  qint64 bytesToWrite() const;
  // Everything received and not read yet.
  QByteArray readAll();
  // Bytes waiting in complete messages not yet handled.
  qsizetype inboxBytes() const { return inboxBytes_; }

  // Used by the listener.
  void attach(QTcpSocket* socket);
  void close();
  FrameBuffer& frames() { return frames_; }
  void enqueue(QByteArray message);
  bool hasMessage() const { return !inbox_.isEmpty(); }
  const QByteArray& peekMessage() const { return inbox_.head(); }
  QByteArray nextMessage();

 signals:
  void dataArrived(qz::Session* s);
  void closed(qz::Session* s);
  void streamFinished(qz::Session* s);
  void roomAgain(qz::Session* s);
  void authTimedOut(qz::Session* s);

 private:
  void pump();
  int index_;
  QTcpSocket* socket_ = nullptr;
  QString peer_;
  FrameBuffer frames_;
  QQueue<QByteArray> inbox_;
  qsizetype inboxBytes_ = 0;
  Producer producer_;
  bool pumpQueued_ = false;
  bool held_ = false;
  bool waitingForRoom_ = false;
  bool closeRequested_ = false;
  quint64 generation_ = 0;
  QElapsedTimer connectedAt_;
  QString replyPrefix_;
  std::function<void(const QString&)> replied_;
  QTimer authTimer_;
};

}  // namespace qz
