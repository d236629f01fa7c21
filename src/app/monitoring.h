#pragma once
// Monitoring for a chain's fleet: what the service counts (messages by type
// and reply code, posting latency, FTP bytes) and reads at a scrape
// (terminals, database reconnects, spool depth and oldest job per printer,
// printer states, the last exchange, the newest backup), served by the
// optional health and metrics listener ([PARAM] MetricsPort, off when unset
// or 0; [PARAM] MetricsAddress, default 127.0.0.1). The health check asks the
// store database on a worker connection of its own, never on the loop.
// Loop-only.
#include <QString>
#include <QtGlobal>

#include "util/status.h"

namespace qz {

class Service;
struct StoreContext;

// The metrics listener's settings, checked: on when MetricsPort is set and
// not 0. error names what is wrong (not a port, the terminals' own port, an
// address that is not one of this host's); the listener is then not started.
struct MetricsConfig {
  bool on = false;
  quint16 port = 0;
  QString address;
  QString error;
};
MetricsConfig checkMetricsConfig(const QString& portText, const QString& addressText, const QString& terminalPort);

// Sets up the counters and collectors and, when configured, starts the
// listener. After printing is started (the spool's printers are read).
void registerMonitoring(StoreContext& ctx, Service& service);

// The last exchange for the service manager's status line:
// "last exchange 2026-12-13 05:00:12 ok" or "... failed: why"; empty when none yet.
QString lastExchangeText(const StoreContext& ctx);

}  // namespace qz
