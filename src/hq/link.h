#pragma once
// One client link of the exchange cycle (EchoSock, sockKYR, Winsock1): connect,
// send one CP950 text closed by the terminator, collect the answer up to the
// terminator in the link's own receive buffer, all on the event loop. The
// time-out covers connecting and answering. Loop-only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;
class QTimer;

namespace qz::hq {

class Link : public QObject {
  Q_OBJECT
 public:
  // answered is false when nothing terminated came back in time (or the
  // connection failed); answer is the text before the terminator.
  using Done = std::function<void(bool answered, const QString& answer)>;

  explicit Link(QString name, QObject* parent = nullptr);
  ~Link() override;

  // Closes what was open, then connects and sends text (the terminator is added).
  void request(const QString& host, quint16 port, const QString& text, int timeoutMs, Done done);
  void close();
  bool busy() const { return static_cast<bool>(done_); }
  const QString& name() const { return name_; }

 private:
  void finish(bool answered, const QString& answer);
  QString name_;
  QTcpSocket* socket_ = nullptr;
  QTimer* timer_ = nullptr;
  QByteArray buffer_;
  QByteArray pending_;
  Done done_;
};

}  // namespace qz::hq
