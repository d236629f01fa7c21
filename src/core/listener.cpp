#include "core/listener.h"

#include "util/offloop.h"

#include "core/reply.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/dispatcher.h"
#include "core/loginguard.h"
#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "util/cp950.h"

namespace qz {

Listener::Listener(Dispatcher& dispatcher, Logs& logs, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), logs_(logs) {}

Listener::~Listener() { closeAll(); }

void Listener::createTable(int maxClients) {
  QZ_ASSERT_LOOP_THREAD();
  for (int i = static_cast<int>(sessions_.size()) + 1; i <= maxClients; ++i) {
    auto* s = new Session(i, this);
    connect(s, &Session::dataArrived, this, &Listener::onData);
    connect(s, &Session::closed, this, &Listener::onClosed);
    connect(s, &Session::streamFinished, this, &Listener::drain, Qt::QueuedConnection);
    connect(
        s, &Session::roomAgain, this,
        [this](Session* e) {
          drain(e);
          if (e->connected() && !e->backlogged() && e->bytesAvailable() > 0) onData(e);
        },
        Qt::QueuedConnection);
    connect(s, &Session::authTimedOut, this,
            [this](Session* e) { drop(e, QStringLiteral("連線逾時未認證, 關閉連線")); });
    sessions_.push_back(s);
  }
  maxClients_ = maxClients;
}

Status Listener::listen(quint16 port) {
  QZ_ASSERT_LOOP_THREAD();
  if (!server_) {
    server_ = new QTcpServer(this);
    server_->setMaxPendingConnections(1024);
    connect(server_, &QTcpServer::newConnection, this, &Listener::onNewConnection);
  }
  if (server_->isListening()) return Status::Ok();
  if (!server_->listen(QHostAddress::Any, port)) return Status::Error(server_->errorString());
  return Status::Ok();
}

bool Listener::listening() const { return server_ && server_->isListening(); }
quint16 Listener::port() const { return server_ ? server_->serverPort() : 0; }

QString Listener::listenAddress() const {
  return server_ && server_->isListening() ? QStringLiteral("0.0.0.0") : QString();
}

void Listener::closeAll() {
  QZ_ASSERT_LOOP_THREAD();
  if (server_) server_->close();
  for (Session* s : sessions_) s->close();
  count_ = 0;
  if (onCount) onCount(0);
}

void Listener::broadcast(const QString& text) {
  QZ_ASSERT_LOOP_THREAD();
  const QByteArray bytes = toCp950(text);
  for (Session* s : sessions_)
    if (s->connected()) s->sendBytes(bytes);
}

void Listener::onNewConnection() {
  while (QTcpSocket* sock = server_->nextPendingConnection()) {
    const quint64 id = ++requestId_;
    const QString peer = sock->peerAddress().toString().remove(QStringLiteral("::ffff:"));
    logs_.WriteFGLog(QStringLiteral("要求連線"), QStringLiteral("Request id:%1 from %2").arg(id).arg(peer));
    Session* free = nullptr;
    for (Session* s : sessions_)
      if (!s->connected()) {
        free = s;
        break;
      }
    if (!free) {
      // Idle connections that never authenticate must not lock terminals out.
      if (Session* idle = oldestUnauthenticated()) {
        drop(idle, QStringLiteral("連線已滿, 關閉最久未認證的連線"));
        free = idle;
      }
    }
    if (!free) {
      logs_.WriteFGLog(peer, QStringLiteral("超過最大連線數, 拒絕連線要求"));
      sock->abort();
      sock->deleteLater();
      continue;
    }
    free->attach(sock);
    ++count_;
    logs_.WriteFGLog(peer, QStringLiteral("接受連線:(%1) Request id:%2").arg(free->index()).arg(id));
    if (onCount) onCount(count_);
    if (sock->bytesAvailable() > 0) onData(free);
  }
}

namespace {
// Log category of an entry: remote address & "(" & entry & ")".
QString whereOf(const Session* s) {
  return s->peerAddress() + QLatin1Char('(') + QString::number(s->index()) + QLatin1Char(')');
}
}  // namespace

void Listener::onData(Session* s) {
  if (!s->connected()) return;
  // Replies the terminal does not read: read nothing more until they drain
  // (what stays in the kernel holds the terminal back).
  if (s->backlogged()) {
    s->waitForRoom();
    return;
  }
  // The boundary of all terminal input: an allocation that fails for a
  // terminal's data ends this read, not the service.
  try {
    const QByteArray data = s->readAll();
    if (debug_) logs_.WriteFGLog(whereOf(s), QStringLiteral("RecvByteTotal(%1)").arg(data.size()));
    QList<QByteArray> messages;
    const bool withinLimit = s->frames().feed(data, &messages);
    for (QByteArray& m : messages) s->enqueue(std::move(m));
    // A terminal that never ends its message, or floods messages while a long
    // reply streams, would otherwise hold unbounded memory.
    if (!withinLimit || s->frames().pending() + s->inboxBytes() > FrameBuffer::kMaxPending) {
      drop(s, QStringLiteral("訊息超過1MB仍無結束字元, 關閉連線"));
      return;
    }
    drain(s);
  } catch (const std::exception& ex) {
    logs_.WriteErrLog(QStringLiteral("fmQZDIRIre_socket_DataArrival"), 5, QString::fromUtf8(ex.what()));
  }
}

// Handles queued messages of one connection until it is empty or a streamed
// reply is in progress (the rest waits for streamFinished).
void Listener::drain(Session* s) {
  while (s->connected() && !s->streaming() && s->hasMessage()) {
    if (s->backlogged()) {
      s->waitForRoom();
      break;
    }
    // A TCPCNT waits out its address's back-off after wrong passwords.
    const QByteArray& head = s->peekMessage();
    if (head.size() >= 10 && qstrnicmp(head.constData() + 4, "TCPCNT", 6) == 0) {
      if (const qint64 wait = dispatcher_.loginGuard().waitMs(s->peerAddress()); wait > 0) {
        s->hold();
        const quint64 gen = s->generation();
        QTimer::singleShot(wait, s, [s, gen] {
          if (s->generation() == gen) s->resume();
        });
        break;
      }
    }
    const QString msg = fromCp950(s->nextMessage());
    if (debug_) {
      // Traces never show a password (grid, standard output, activity log).
      const QString shown = maskedForTrace(msg);
      logs_.WriteFGLog(whereOf(s), QStringLiteral("GetMSG(%1):%2").arg(msg.size()).arg(shown));
      logs_.WriteLog(shown);
    }
    if (const Status st = dispatcher_.ExecMsg(*s, msg); !st)
      logs_.WriteFGLog(whereOf(s), QStringLiteral("GetMsg Error(SendData):") + st.message());
    if (s->closeRequested()) {
      s->flush();
      drop(s, QStringLiteral("連線密碼錯誤%1次, 關閉連線").arg(LoginGuard::kMaxFailures));
      return;
    }
  }
  // Replies leave now rather than on the next write notification: one pass
  // of the event loop less per message.
  s->flush();
}

void Listener::drop(Session* s, const QString& why) {
  if (!s->connected()) return;
  const QString where = whereOf(s);
  logs_.WriteFGLog(where, why);
  logs_.WriteLog(where + QLatin1Char(' ') + why);
  s->close();
  --count_;
  if (onCount) onCount(count_);
}

Session* Listener::oldestUnauthenticated() const {
  Session* oldest = nullptr;
  for (Session* e : sessions_)
    if (e->connected() && e->tag.isEmpty() && (!oldest || e->connectedMs() > oldest->connectedMs())) oldest = e;
  return oldest;
}

void Listener::onClosed(Session* s) {
  const QString where = whereOf(s);
  s->close();
  logs_.WriteFGLog(where, QStringLiteral("Connection closed"));
  --count_;
  if (onCount) onCount(count_);
  if (count_ <= maxClients_ - 5) return;
  // Near the maximum the service used to stop and start again, to win back
  // entries that were counted but no longer served. Only a table that really
  // lost entries that way is restarted; a full house of live terminals is
  // left alone (a restart would drop every one of them, postings included).
  int live = 0;
  for (const Session* e : sessions_)
    if (e->connected()) ++live;
  if (count_ > live) {
    if (onNearMaximum) onNearMaximum(where);
  } else {
    logs_.WriteFGLog(where, QStringLiteral("連線數%1, 接近上限%2, 繼續服務").arg(count_).arg(maxClients_));
  }
}

}  // namespace qz
