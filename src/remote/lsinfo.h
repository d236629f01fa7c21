#pragma once
// LSINFO: a read-only snapshot of the store server's configuration, one
// "label TAB value;" item per send, in a fixed order. The Windows-only items
// read their Linux counterparts: printers from the printing subsystem's list,
// start-up programs from the XDG autostart folders, the kitchen print service
// from its pid file or process name. The FTP password is never sent in clear.
// Loop-only.
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <functional>

#include "util/status.h"

namespace qz {

struct DataContext;

class PrintSystem;
class Service;
class Session;
struct Request;

// What LSINFO reads from the store database. Without one (no database open)
// the database items are left out.
class InfoSource {
 public:
  virtual ~InfoSource() = default;
  // getParamValue: true when the parameter exists with a value; value gets it (empty when missing).
  virtual bool param(const QString& id, QString* value) = 0;
  // Runs a query on the store database and calls row for every record.
  virtual Status query(const QString& sql, const std::function<void(const QSqlRecord&)>& row) = 0;
};

struct PrinterEntry {
  QString name;
  QString port;  // device or queue; empty when unknown
  bool isDefault = false;
  QString state;  // paper/cover state in words
};
// The installed printers in the print system's order: registry printers, then CUPS destinations.
QList<PrinterEntry> printerList(const PrintSystem& print);

// XDG autostart folders: all users ($XDG_CONFIG_DIRS, default /etc/xdg) and
// the current user ($XDG_CONFIG_HOME, default ~/.config), each + "/autostart".
QStringList allUsersAutostartDirs();
QString userAutostartDir();
// Names (without ".desktop") of the entries of the given folders, in listing order.
QStringList autostartEntries(const QStringList& dirs);

// Whether the kitchen print service runs: [PARAM] KPServicePidFile names a pid
// file (Windows path) whose process is alive, or [PARAM] KPServiceProcess
// names a running process.
bool kitchenServiceRunning(DataContext& ctx, const Service& sv);

Status MsglsInfo(DataContext& ctx, Service& sv, Session& s, const Request& r);

}  // namespace qz
