/*
 * Runs an installer's checks of one store and prints them as a table. Each check function appends
 * rows to one Table, and only its count of Error rows decides the exit status; warnings are
 * printed but never change it. runCheckCommand checks the INI, the settings store, the printers
 * and the FTP login every time, but checks the databases and writable paths only when the INI
 * exists, since both read database names from it. Every check blocks; a TCP printer is given up to
 * 2 s to accept a connection.
 */
#include "app/checkcmd.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/monitoring.h"
#include "app/storecontext.h"
#include "core/service.h"
#include "data/backup.h"
#include "data/database.h"
#include "hq/ftp.h"
#include "hq/ftpclient.h"
#include "platform/pathmapper.h"
#include "platform/print/printerregistry.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/ini.h"

namespace qz {

namespace {

enum class Level { Ok, Warn, Error };

// Rows keep the order in which they were added; errors_ counts Error rows only.
class Table {
 public:
  void add(Level l, const QString& what, const QString& detail) {
    rows_.push_back({l, what, detail});
    if (l == Level::Error) ++errors_;
  }
  int print() const {
    int width = 0;
    // Pads the "what" column to its longest entry: with "service INI" (11) and "[PARAM] PORTNO"
    // (14), every name is padded to 14 characters; the tags are all five characters wide, so the
    // columns line up.
    for (const Row& r : rows_) width = qMax(width, static_cast<int>(r.what.size()));
    for (const Row& r : rows_) {
      const char* tag = r.level == Level::Ok ? "OK   " : r.level == Level::Warn ? "WARN " : "ERROR";
      printf("%s  %-*s  %s\n", tag, width, qPrintable(r.what), qPrintable(r.detail));
    }
    printf("%d error(s)\n", errors_);
    return errors_ > 0 ? 1 : 0;
  }

 private:
  struct Row {
    Level level;
    QString what, detail;
  };
  QList<Row> rows_;
  int errors_ = 0;
};

void checkIni(const QString& ini, Table& t) {
  if (!QFileInfo::exists(ini)) {
    t.add(Level::Error, QStringLiteral("service INI"), ini + QStringLiteral(" is missing"));
    return;
  }
  t.add(Level::Ok, QStringLiteral("service INI"), ini);
  bool ok = false;
  // The port must parse and lie in 1..65535: an empty value, "0" or "70000" is an error.
  const int port = ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO")).trimmed().toInt(&ok);
  if (!ok || port < 1 || port > 65535)
    t.add(Level::Error, QStringLiteral("[PARAM] PORTNO"), QStringLiteral("not a port number"));
  else t.add(Level::Ok, QStringLiteral("[PARAM] PORTNO"), QString::number(port));
  // Uses the same checkMetricsConfig as the service when it starts its listener, so --check shows
  // the error the service would log. When metrics are off, no row is added.
  const MetricsConfig metrics =
      checkMetricsConfig(ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("MetricsPort")),
                         ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("MetricsAddress")),
                         ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("PORTNO")));
  if (!metrics.error.isEmpty()) t.add(Level::Error, QStringLiteral("metrics listener"), metrics.error);
  else if (metrics.on)
    t.add(Level::Ok, QStringLiteral("metrics listener"),
          QStringLiteral("%1:%2").arg(metrics.address).arg(metrics.port));
  const QString clients = ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("MaxClients")).trimmed();
  // An empty value is accepted; "0", "-3" or "abc" (toInt gives 0) warn but do not count as
  // errors.
  if (!clients.isEmpty() && clients.toInt() <= 0)
    t.add(Level::Warn, QStringLiteral("[PARAM] MaxClients"), clients + QStringLiteral(" is no count; 32 is used"));
}

void checkSettings(const SettingsStore& s, Table& t) {
  const QFileInfo fi(s.file());
  if (!fi.exists()) {
    t.add(Level::Error, QStringLiteral("settings store"),
          s.file() + QStringLiteral(" is missing (each user has its own: run the check as the service's user, "
                                    "e.g. runuser -u qzstore -- qzrazizazu --root DIR --check)"));
    return;
  }
  // Any read or write bit for group or others warns: mode 0640 warns, while 0600 and 0700 pass,
  // since execute bits are not looked at.
  const bool private0600 =
      !(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
  t.add(private0600 ? Level::Ok : Level::Warn, QStringLiteral("settings store"),
        s.file() + (private0600 ? QString() : QStringLiteral(" can be read by others (secrets inside): chmod 600")));
  const QString pwd = s.get(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD"));
  // An empty password counts as the default.
  if (pwd.isEmpty() || pwd == kDefaultPassword)
    t.add(Level::Warn, QStringLiteral("connection password"), QStringLiteral("still the default; set your own"));
  else t.add(Level::Ok, QStringLiteral("connection password"), QStringLiteral("set"));
  const QString host = s.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP")).trimmed();
  const QString key =
      s.get(QStringLiteral("QZSendKYR"), QStringLiteral("UPDATE"), QStringLiteral("PublicKey")).trimmed();
  // Warns only when an FTP host is set but no update key is, since the key matters only once there
  // is a headquarters to download from.
  if (!host.isEmpty() && key.isEmpty())
    t.add(Level::Warn, QStringLiteral("update public key"),
          QStringLiteral("[QZSendKYR\\UPDATE] PublicKey is not set: no downloaded program will run"));
}

// Tries the device without sending anything.
void checkPrinter(const QString& name, const DeviceUri& d, Table& t) {
  const QString what = QStringLiteral("printer ") + name;
  switch (d.scheme) {
    // Each scheme adds exactly one row; for an unparsable device, the parser's refusal text is
    // shown when it gave one.
    case DeviceUri::Scheme::Invalid:
      t.add(Level::Error, what,
            d.text + QStringLiteral(": ") + (d.refused.isEmpty() ? QStringLiteral("not a device") : d.refused));
      return;
    case DeviceUri::Scheme::Tcp: {
      QTcpSocket sock;
      sock.connectToHost(d.host, static_cast<quint16>(d.port));
      // Blocks up to 2 s for each TCP printer; abort drops the connection without sending
      // anything. No answer is only a warning, because jobs wait in the spool.
      if (sock.waitForConnected(2000)) {
        t.add(Level::Ok, what, d.text + QStringLiteral(" answers"));
        sock.abort();
      } else {
        t.add(Level::Warn, what,
              d.text + QStringLiteral(" does not answer (") + sock.errorString() +
                  QStringLiteral("); jobs wait in the spool"));
      }
      return;
    }
    case DeviceUri::Scheme::Dev:
    case DeviceUri::Scheme::Serial: {
      QString resolved;
      // Writability is tested on the path checkDevicePath returns in resolved, not on d.path as
      // written.
      const Status st = checkDevicePath(d.path, &resolved, true);
      if (!st) t.add(Level::Warn, what, d.text + QStringLiteral(": ") + st.message());
      else if (!QFileInfo(resolved).isWritable())
        t.add(Level::Warn, what,
              d.text + QStringLiteral(": ") + resolved + QStringLiteral(" is not writable for this user"));
      else t.add(Level::Ok, what, d.text);
      return;
    }
    case DeviceUri::Scheme::File:
    case DeviceUri::Scheme::Pdf: {
      const QFileInfo dir(d.path);
      // A writable folder passes, and so does a missing one; an existing path that is not a
      // writable folder (a plain file, or a read-only folder) is an error.
      if (dir.isDir() && dir.isWritable()) t.add(Level::Ok, what, d.text);
      else if (!dir.exists()) t.add(Level::Ok, what, d.text + QStringLiteral(" (the folder is made at the first job)"));
      else
        t.add(Level::Error, what, d.text + QStringLiteral(": ") + d.path + QStringLiteral(" is not a writable folder"));
      return;
    }
    case DeviceUri::Scheme::Cups: {
      // Asks CUPS afresh for each CUPS printer; when CUPS does not run, the list is empty and the
      // printer only warns.
      const QStringList queues = PrinterRegistry::queryCupsDestinations();
      if (queues.contains(d.queue)) t.add(Level::Ok, what, d.text);
      else t.add(Level::Warn, what, d.text + QStringLiteral(": CUPS has no such queue (or CUPS does not run)"));
      return;
    }
  }
}

void checkPrinters(const StoreContext& ctx, Table& t) {
  const QString file = ctx.paths.programDir() + QLatin1Char('/') + PrinterRegistry::fileName();
  // Without Printers.ini only a warning is given, and no device is checked.
  if (!QFileInfo::exists(file)) {
    t.add(Level::Warn, QStringLiteral("Printers.ini"),
          file + QStringLiteral(" is missing: only CUPS queues are known"));
    return;
  }
  PrinterRegistry reg;
  reg.load(file, ctx.paths);
  // The summary row is itself an Error whenever loading gave warnings, and each warning adds its
  // own Error row, so two warnings count as three errors.
  t.add(reg.warnings().isEmpty() ? Level::Ok : Level::Error, QStringLiteral("Printers.ini"), file);
  for (const QString& w : reg.warnings()) t.add(Level::Error, QStringLiteral("Printers.ini"), w);
  const QHash<QString, DeviceUri> devices = reg.devices();
  QStringList names = devices.keys();
  // Sorted because QHash order is unspecified; this keeps the output stable from run to run.
  names.sort();
  for (const QString& n : names) checkPrinter(n, devices.value(n), t);
}

void checkDatabases(StoreContext& ctx, const QString& ini, Table& t) {
  // The store database opens through ctx, using the INI path main() set in ctx.globals just
  // before; the detail shown is the dialect kind.
  if (const Status st = InitINIgCNT(ctx); st) t.add(Level::Ok, QStringLiteral("store database"), ctx.dialect.kind);
  else t.add(Level::Error, QStringLiteral("store database"), st.message());
  const QString menu = ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU")).trimmed();
  // The menu database is optional: without GCNTMENU it gets no row.
  if (menu.isEmpty()) return;
  // A separate Database object, so opening the menu database leaves the store connection in ctx
  // alone.
  Database db(&ctx.paths, &ctx.logs);
  if (const Status st = db.open(menu); st) t.add(Level::Ok, QStringLiteral("menu database"), QStringLiteral("opens"));
  else t.add(Level::Error, QStringLiteral("menu database"), st.message());
}

// What the service writes must be writable by the user it runs as (the store
// root's owner: --check run by root has become that user, see main()).
void checkWritable(const StoreContext& ctx, const QString& ini, Table& t) {
  const QString who = GetUserNameText();
  auto writable = [](const QString& path) {
    // AT_EACCESS tests with the effective user and group, that is, the store's owner that root
    // became in main(), and not the real user.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
  };
  auto check = [&](const QString& what, const QString& path, bool mayBeMissing, const QString& orFolder) {
    // A path allowed to be missing passes when orFolder is writable, since the service makes it
    // there; otherwise the folder's owner is at fault, not the path's.
    if (!QFileInfo::exists(path) && mayBeMissing) {
      if (writable(orFolder)) t.add(Level::Ok, what, path + QStringLiteral(" (made by the service)"));
      else t.add(Level::Error, what, orFolder + QStringLiteral(" is not writable for ") + who);
      return;
    }
    if (writable(path)) t.add(Level::Ok, what, path + QStringLiteral(" writable for ") + who);
    else
      t.add(Level::Error, what,
            path + QStringLiteral(" is not writable for ") + who + QStringLiteral(" (chown it to the store's owner)"));
  };
  const QStringList dbs = sqliteFilesOf({ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("GCNT")),
                                         ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"))},
                                        ctx.paths);
  for (const QString& db : dbs) {
    if (!QFileInfo::exists(db)) continue;  // told by the database check
    check(QStringLiteral("database file"), db, false, QString());
    // SQLite writes its journal files beside the database, so the folder has to be writable as
    // well as the file.
    check(QStringLiteral("database folder"), QFileInfo(db).absolutePath(), false, QString());
  }
  const QString lock = ctx.paths.programDir() + QLatin1Char('/') + Service::programName() + QStringLiteral(".lock");
  check(QStringLiteral("lock file"), lock, true, ctx.paths.programDir());
  // Same path as backupDir in backups.cpp; when BACKUP does not exist yet, the store root must be
  // writable so that it can be made.
  check(QStringLiteral("backup folder"), ctx.paths.root() + QStringLiteral("/BACKUP"), true, ctx.paths.root());
}

void checkFtp(const SettingsStore& s, Table& t) {
  const hq::FtpAccount a = hq::ftpStoredAccount(s);
  if (a.host.isEmpty()) {
    t.add(Level::Warn, QStringLiteral("headquarters FTP"), QStringLiteral("FtpHostIP not set: no exchange"));
    return;
  }
  hq::FtpClient client(a);
  QStringList names;
  // Lists the top folder as a login test. A failure here is an error, unlike an unreachable TCP
  // printer.
  const Status st = client.list(QString(), &names);
  const QString where = a.user + QLatin1Char('@') + a.host + QLatin1Char(':') + QString::number(a.port);
  if (st.ok()) t.add(Level::Ok, QStringLiteral("headquarters FTP"), where + QStringLiteral(" logs in"));
  else t.add(Level::Error, QStringLiteral("headquarters FTP"), where + QStringLiteral(": ") + st.message());
}

}  // namespace

int runCheckCommand(StoreContext& ctx) {
  Table t;
  const QString ini = ctx.paths.programDir() + QLatin1Char('/') + Service::programName() + QStringLiteral(".INI");
  checkIni(ini, t);
  checkSettings(ctx.settings, t);
  checkPrinters(ctx, t);
  // Both checks read GCNT and GCNTMENU from the INI, so they are skipped without it; checkIni has
  // already counted the missing file as an error.
  if (QFileInfo::exists(ini)) {
    checkDatabases(ctx, ini, t);
    checkWritable(ctx, ini, t);
  }
  checkFtp(ctx.settings, t);
  // Prints every row, then returns 1 if any row was an error, else 0.
  return t.print();
}

}  // namespace qz
