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
namespace qz {
class Logs;
}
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
  // Told about a socket error (its number and text) before the request ends unanswered.
  std::function<void(int code, const QString& text)> onError;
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

// Winsock1, the headquarters request link: sends "KYR TCPCNT00" & the
// family's connection password and keeps what the answer says. A TCPCNT
// answer names the headquarters database ("JET..." or another), which sets
// the server-now expression and the date quote for the rest of the run.
class HeadquartersLink : public QObject {
  Q_OBJECT
 public:
  struct Answer {
    QString type, code, body;
    long long count = 0;
  };
  using SetDialect = std::function<void(const QString& serverNow, const QString& dateQuote)>;
  HeadquartersLink(qz::Logs& logs, SetDialect setDialect, QString password, QObject* parent = nullptr);

  // Connects to host:port and waits up to timeoutMs for the answer.
  void connectTo(const QString& host, quint16 port, int timeoutMs, std::function<void(bool answered)> done);
  void close();
  bool answered() const { return answered_; }
  const Answer& answer() const { return answer_; }

  static Answer parse(const QString& reply);

 private:
  qz::Logs& logs_;
  SetDialect setDialect_;
  QString password_;
  Link* link_;
  bool answered_ = false;
  Answer answer_;
};

}  // namespace qz::hq
