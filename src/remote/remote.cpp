#include "remote/remote.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/service.h"
#include "data/database.h"
#include "data/startsteps.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/print/printsystem.h"
#include "remote/controlmsgs.h"
#include "remote/datafile.h"
#include "remote/filemsgs.h"
#include "remote/lsinfo.h"
#include "remote/querymsgs.h"
#include "remote/usermsgs.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

// LSINFO's reads of the store database.
class StoreInfoSource : public InfoSource {
 public:
  bool param(const QString& id, QString* value) override {
    QString v;
    const bool set = getParamValue(id, v);
    *value = v;
    return set;
  }
  bool query(const QString& sql, const std::function<void(const QSqlRecord&)>& row, QString* err) override {
    QSqlQuery q;
    if (!storeDb().query(q, sql, err)) return false;
    // Rows are collected first: the callers send while iterating, and one
    // statement at a time keeps PostgreSQL connections simple.
    QList<QSqlRecord> rows;
    while (q.next()) rows << q.record();
    for (const QSqlRecord& r : rows) row(r);
    return true;
  }
};

}  // namespace

void loadPasswordKey(const Service& service) {
  const QString key = service.readIdParam(QStringLiteral("PasswordKey"));
  if (!key.isEmpty()) setPasswordKey(key);
}

void registerRemoteHandlers(Service& service) {
  Dispatcher& d = service.dispatcher();
  Service* sv = &service;
  auto bind = [sv](bool (*fn)(Service&, Session&, const Request&, QString&)) {
    return [sv, fn](Session& s, const Request& r, QString& err) { return fn(*sv, s, r, err); };
  };
  d.registerHandler(QStringLiteral("LSFILE"), bind(&MsgLSFILE));
  d.registerHandler(QStringLiteral("RENAME"), bind(&MsgRENAME));
  d.registerHandler(QStringLiteral("DELRFL"), bind(&MsgDeleteFile));
  d.registerHandler(QStringLiteral("EXECFL"), bind(&MsgExecFile));
  d.registerHandler(QStringLiteral("RTMSGF"), bind(&MsgRealTimeMsgFile));
  d.registerHandler(QStringLiteral("RSTART"), bind(&MsgReStart));
  d.registerHandler(QStringLiteral("SHUTTM"), bind(&MsgShutTime));
  d.registerHandler(QStringLiteral("UPDPWD"), bind(&MsgUpdPWD));
  d.registerHandler(QStringLiteral("GETREG"), bind(&MsgGetReg));
  d.registerHandler(QStringLiteral("LSINFO"), bind(&MsglsInfo));
  d.registerHandler(QStringLiteral("UPDDAT"), bind(&MsgUPDDAT));
  d.registerHandler(QStringLiteral("LTABLE"), bind(&MsgLTable));
  d.registerHandler(QStringLiteral("LFIELD"), bind(&MsgLField));
  d.registerHandler(QStringLiteral("SCHEMA"), bind(&MsgLFldSchema));
  d.registerHandler(QStringLiteral("LSTIDX"), bind(&MsgListIndex));
  d.registerHandler(QStringLiteral("SELECT"), bind(&MsgSelect));
  d.registerHandler(QStringLiteral("SERVER"), bind(&MsgServer));
  d.registerHandler(QStringLiteral("CHKUSR"), bind(&MsgCheckUser));
  d.registerHandler(QStringLiteral("GETUSR"), bind(&MsgGetUser));

  // The print system's list: registry printers, then CUPS destinations.
  printerList() = [] {
    QList<PrinterEntry> out;
    const QString defaultName = printSystem().registry().defaultPrinter();
    for (const QString& name : printSystem().printerNames()) {
      const PrinterInfo* p = printSystem().printer(name);
      out.append({name, p ? p->device.text : QString(), name == defaultName});
    }
    return out;
  };
  static StoreInfoSource info;
  infoSource() = [] { return storeDb().isOpen() ? static_cast<InfoSource*>(&info) : nullptr; };
  startupStoreId() = [] { return startValues().storeId.isEmpty() ? globals().custName : startValues().storeId; };
  storeConnectionInfo() = [](QString* provider, QString* dataSource, QString* host) {
    *provider = storeDb().providerName();
    *dataSource = storeDb().dataSource();
    *host = databaseHost(storeDb().connectionText());
  };
  loadPasswordKey(service);
}

}  // namespace qz
