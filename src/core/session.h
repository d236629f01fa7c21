#pragma once
// One entry of the socket table: a terminal's connection with its password
// tag, its own framing buffer and its outgoing queue. Replies leave in the
// order written; a long reply is produced piecewise as the socket drains.
// Messages that arrive while a reply is still streaming wait their turn.
// Loop-only (send and flush assert it in checked builds).
#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>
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

  explicit Session(int index, QObject* parent = nullptr);
  int index() const { return index_; }
  bool connected() const { return socket_ != nullptr; }
  QString peerAddress() const { return peer_; }
  QString localAddress() const;
  QString tag;  // the password of the last accepted TCPCNT, upper-cased

  void send(const QString& text);
  void sendBytes(const QByteArray& bytes);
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
  QByteArray nextMessage();

 signals:
  void dataArrived(qz::Session* s);
  void closed(qz::Session* s);
  void streamFinished(qz::Session* s);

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
  quint64 generation_ = 0;
};

}  // namespace qz
