/*
 * Serves GET /healthz and GET /metrics over HTTP on the event loop, one request per connection.
 * onConnection adopts each pending socket, sends its reads to onReadable and arms a drop timer.
 * onReadable gathers bytes in the socket's "buf" property until a blank line ends the head, parses
 * the request line and picks a reply. answer writes a complete response and closes the connection.
 * The "buf" and "answered" properties on each socket are the only per-request state, so sockets
 * never share anything.
 */
#include "core/metricsserver.h"

#include "util/offloop.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qz {

// The server is a child of this object, so it is deleted with it. Either callback may be empty;
// onReadable checks both before calling.
MetricsServer::MetricsServer(HealthCheck health, MetricsBody metrics, QObject* parent)
    : QObject(parent), health_(std::move(health)), metrics_(std::move(metrics)), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &MetricsServer::onConnection);
}

MetricsServer::~MetricsServer() = default;

Status MetricsServer::listen(const QHostAddress& address, quint16 port) {
  QZ_ASSERT_LOOP_THREAD();
  if (!server_->listen(address, port))
    return Status::Error(
        QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(server_->errorString()));
  return Status::Ok();
}

quint16 MetricsServer::port() const { return server_->serverPort(); }

void MetricsServer::onConnection() {
  while (QTcpSocket* s = server_->nextPendingConnection()) {
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // A client that never finishes its request is dropped.
    QTimer::singleShot(kRequestTimeoutMs, s, [s] {
      s->abort();
      s->deleteLater();
    });
  }
}

// Any code other than 200, 404, 405 and 400 gets the reason "Service Unavailable"; only 503 is
// passed that way. Connection: close and the exact Content-Length let the client read to the end
// of the body.
void MetricsServer::answer(QTcpSocket* s, int code, const QByteArray& contentType, const QByteArray& body) {
  const char* reason = code == 200   ? "OK"
                       : code == 404 ? "Not Found"
                       : code == 405 ? "Method Not Allowed"
                       : code == 400 ? "Bad Request"
                                     : "Service Unavailable";
  QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  s->write(head + body);
  s->disconnectFromHost();  // after what was written has gone
}

void MetricsServer::onReadable(QTcpSocket* s) {
  // Once a reply has started, later bytes are read and dropped, so readyRead does not fire again
  // for the same unread data.
  if (s->property("answered").toBool()) {
    s->readAll();
    return;
  }
  QByteArray buf = s->property("buf").toByteArray() + s->readAll();
  // A bare "\n\n" is accepted only when no CRLF blank line is present. If the head is not complete
  // and the buffer is larger than 8192 bytes, the client gets a 400.
  const qsizetype end = buf.indexOf("\r\n\r\n") >= 0 ? buf.indexOf("\r\n\r\n") : buf.indexOf("\n\n");
  if (end < 0) {
    if (buf.size() > kMaxRequestBytes) {
      s->setProperty("answered", true);
      answer(s, 400, "text/plain; charset=utf-8", "request too large\n");
      return;
    }
    s->setProperty("buf", buf);
    return;
  }
  s->setProperty("answered", true);
  // Only the first line is used; for example "GET /metrics?x=1 HTTP/1.1" gives method "GET" and
  // path "/metrics" once the query is cut. Headers are ignored.
  const QList<QByteArray> first = buf.left(buf.indexOf('\n')).trimmed().split(' ');
  if (first.size() < 2) {
    answer(s, 400, "text/plain; charset=utf-8", "bad request\n");
    return;
  }
  const QByteArray method = first[0];
  QByteArray path = first[1];
  if (const qsizetype q = path.indexOf('?'); q >= 0) path.truncate(q);
  // The path is checked before the method, so "POST /x" gets 404 and "POST /metrics" gets 405.
  if (path != "/metrics" && path != "/healthz") {
    answer(s, 404, "text/plain; charset=utf-8", "not found\n");
    return;
  }
  if (method != "GET") {
    answer(s, 405, "text/plain; charset=utf-8", "only GET\n");
    return;
  }
  if (path == "/metrics") {
    answer(s, 200, "text/plain; version=0.0.4; charset=utf-8", metrics_ ? metrics_() : QByteArray());
    return;
  }
  if (!health_) {
    answer(s, 200, "text/plain; charset=utf-8", "ok\n");
    return;
  }
  // The health check may answer later. By then the socket may have been deleted by the timeout or
  // by a disconnect, and the QPointer turns null, so the reply is skipped.
  QPointer<QTcpSocket> sp(s);
  health_([sp](const Status& st) {
    if (!sp || sp->state() != QAbstractSocket::ConnectedState) return;
    if (st) answer(sp, 200, "text/plain; charset=utf-8", "ok\n");
    else answer(sp, 503, "text/plain; charset=utf-8", st.message().toUtf8() + '\n');
  });
}

}  // namespace qz
