#pragma once
// The health and metrics listener for a fleet's monitoring: a small HTTP/1.x
// server on the event loop that answers GET /healthz (200 "ok", or 503 with
// the reason) and GET /metrics (the Prometheus text format), then closes the
// connection. Nothing here waits: a request is read as it comes (at most
// 8 KB, within 5 s), the health check answers through a callback when its
// outcome is known, and a slow reader only holds its own socket.
// Loop-only.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

#include "util/status.h"

class QTcpServer;
class QTcpSocket;

namespace qz {

class MetricsServer : public QObject {
 public:
  // Reports ok, or a failure whose message is the reason, exactly once.
  using HealthReply = std::function<void(const Status&)>;
  using HealthCheck = std::function<void(HealthReply)>;
  using MetricsBody = std::function<QByteArray()>;

  MetricsServer(HealthCheck health, MetricsBody metrics, QObject* parent = nullptr);
  ~MetricsServer() override;

  Status listen(const QHostAddress& address, quint16 port);
  quint16 port() const;

  static constexpr int kMaxRequestBytes = 8192;
  static constexpr int kRequestTimeoutMs = 5000;

 private:
  void onConnection();
  void onReadable(QTcpSocket* s);
  static void answer(QTcpSocket* s, int code, const QByteArray& contentType, const QByteArray& body);

  HealthCheck health_;
  MetricsBody metrics_;
  QTcpServer* server_;
};

}  // namespace qz
