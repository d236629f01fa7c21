#pragma once
// The socket table: entry 0 listens, entries 1..MaxClients each serve one
// terminal. When the table is full a new connection takes the entry of the
// oldest one that has not authenticated (it is closed); with none, the new
// one is accepted and closed at once. A connection that has not
// authenticated within Session::kAuthTimeoutMs is closed. Each complete
// message goes to the dispatcher; a terminal's messages are handled one at a
// time, in the order sent, and none while its unsent replies are over its
// limit. A TCPCNT waits while its address's login back-off runs (LoginGuard).
// Loop-only.
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "util/status.h"

class QTcpServer;

namespace qz {

class Session;
class Dispatcher;
class Logs;

class Listener : public QObject {
  Q_OBJECT
 public:
  Listener(Dispatcher& dispatcher, Logs& logs, QObject* parent = nullptr);
  ~Listener() override;

  // Builds entries 1..maxClients (once; later calls only grow the table).
  void createTable(int maxClients);
  int maxClients() const { return maxClients_; }
  Status listen(quint16 port);
  bool listening() const;
  quint16 port() const;
  QString listenAddress() const;
  // Closes the listener and every connection, without notice.
  void closeAll();
  int connectionCount() const { return count_; }
  void setDebug(bool on) { debug_ = on; }
  bool debug() const { return debug_; }
  Session* entry(int i) const { return (i >= 1 && i <= maxClients_) ? sessions_[i - 1] : nullptr; }
  // Sends text to every connected terminal.
  void broadcast(const QString& text);

  // Called after a close when the count is above MaxClients - 5 and more
  // entries are counted than connected (the table lost some), with the log
  // category of the closed entry. A full table of live terminals only logs.
  std::function<void(const QString&)> onNearMaximum;
  // Called when the count changes (for the window label).
  std::function<void(int)> onCount;

 private:
  void onNewConnection();
  void onData(Session* s);
  void onClosed(Session* s);
  void drain(Session* s);
  // Closes an entry the service gives up on, with why in the log grid and the activity log.
  void drop(Session* s, const QString& why);
  Session* oldestUnauthenticated() const;

  Dispatcher& dispatcher_;
  Logs& logs_;
  QTcpServer* server_ = nullptr;
  std::vector<Session*> sessions_;
  int maxClients_ = 0;
  qint16 count_ = 0;
  bool debug_ = false;
  quint64 requestId_ = 0;
};

}  // namespace qz
