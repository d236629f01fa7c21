/*
 * Registers the remote-operation message handlers (files, server control, system information,
 * database queries, users) in the service's dispatcher, then loads the password key. Each handler
 * is a free function taking the data context, the service, the session and the request. A small
 * adapter closes over the first two so the dispatcher sees a session-and-request call. The service
 * and context are captured by address, so both must outlive the dispatcher's handlers.
 */
#include "remote/remote.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>

#include "core/service.h"
#include "data/database.h"
#include "data/datacontext.h"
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

void loadPasswordKey(const Service& service, GlobalSettings& globals) {
  const QString key = service.readIdParam(QStringLiteral("PasswordKey"));
  // An empty or absent parameter leaves the current passwordKey untouched rather than clearing it.
  if (!key.isEmpty()) globals.passwordKey = key;
}

void registerRemoteHandlers(Service& service, DataContext& ctx) {
  Dispatcher& d = service.dispatcher();
  Service* sv = &service;
  DataContext* cx = &ctx;
  // Turns a four-argument handler pointer into the two-argument callable the dispatcher stores.
  auto bind = [sv, cx](Status (*fn)(DataContext&, Service&, Session&, const Request&)) {
    return [sv, cx, fn](Session& s, const Request& r) { return fn(*cx, *sv, s, r); };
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
  // One DataFileLoads object, owned by the UPDDAT lambda through the shared pointer, persists
  // across all UPDDAT requests and is shared between them.
  auto loads = std::make_shared<DataFileLoads>();
  d.registerHandler(QStringLiteral("UPDDAT"),
                    [sv, cx, loads](Session& s, const Request& r) { return MsgUPDDAT(*cx, *loads, *sv, s, r); });
  d.registerHandler(QStringLiteral("LTABLE"), bind(&MsgLTable));
  d.registerHandler(QStringLiteral("LFIELD"), bind(&MsgLField));
  d.registerHandler(QStringLiteral("SCHEMA"), bind(&MsgLFldSchema));
  d.registerHandler(QStringLiteral("LSTIDX"), bind(&MsgListIndex));
  d.registerHandler(QStringLiteral("SELECT"), bind(&MsgSelect));
  d.registerHandler(QStringLiteral("SERVER"), bind(&MsgServer));
  d.registerHandler(QStringLiteral("CHKUSR"), bind(&MsgCheckUser));
  d.registerHandler(QStringLiteral("GETUSR"), bind(&MsgGetUser));

  loadPasswordKey(service, ctx.globals);
}

}  // namespace qz
