#pragma once
// One client link of the exchange cycle (EchoSock, sockKYR, Winsock1): connect,
// send one CP950 text closed by the terminator, collect the answer up to the
// terminator in the link's own receive buffer, all on the event loop. The
// time-out covers connecting and answering. Loop-only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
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
// answer names the headquarters database ("JET..." or another), which gives
// the server-now expression and the date quote of SQL sent there. The
// connection stays open for SelectData until close(). Loop-only.
class HeadquartersLink : public QObject {
  Q_OBJECT
 public:
  struct Answer {
    QString type, code, body;
    long long count = 0;
  };
  // The rows of a SELECT answer (an empty result when none came in time).
  struct Rows {
    bool answered = false;  // a terminated reply came
    bool ok = false;        // ... with the code "00"
    QStringList names;
    QList<QStringList> rows;
  };
  using SetDialect = std::function<void(const QString& serverNow, const QString& dateQuote)>;
  HeadquartersLink(qz::Logs& logs, SetDialect setDialect, QString password, QObject* parent = nullptr);
  ~HeadquartersLink() override;

  // Connects to host:port and waits up to timeoutMs for the answer.
  void connectTo(const QString& host, quint16 port, int timeoutMs, std::function<void(bool answered)> done);
  void close();
  bool answered() const { return answered_; }
  bool connected() const;
  const Answer& answer() const { return answer_; }

  // SelectData: sends sysId & "SELECT" & version & sql on the open link and
  // collects the streamed reply into rows (from the first line after the
  // names, or from the names with includeFirstLine). No reply within
  // timeoutMs, no link or a socket error: no rows, and the link is closed so
  // a late reply is never taken for the next question. done runs later,
  // never inside the call.
  void SelectData(const QString& sysId, const QString& sql, bool includeFirstLine, const QString& version,
                  int timeoutMs, std::function<void(const Rows&)> done);

  static Answer parse(const QString& reply);
  // What a TCPCNT answer says about headquarters' SQL: the server-now
  // expression and the date quote ("JET..." Jet, anything else SQL Server).
  // False, and nothing set, when the answer is no accepted TCPCNT.
  static bool dialectOf(const Answer& a, QString* serverNow, QString* dateQuote);
  // The rows of a SELECT reply text (without its terminator).
  static Rows parseRows(const QString& reply, bool includeFirstLine);

 private:
  void request(const QByteArray& bytes, int timeoutMs, std::function<void(bool, const QString&)> done);
  void finish(bool answered, const QString& text);
  qz::Logs& logs_;
  SetDialect setDialect_;
  QString password_;
  QTcpSocket* socket_ = nullptr;
  QTimer* timer_;
  QByteArray buffer_;
  qsizetype scanned_ = 0;
  QByteArray pending_;  // sent once connected
  std::function<void(bool, const QString&)> done_;
  bool answered_ = false;
  Answer answer_;
};

}  // namespace qz::hq
