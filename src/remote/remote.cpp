#include "remote/remote.h"

#include "core/service.h"
#include "remote/controlmsgs.h"
#include "remote/filemsgs.h"
#include "remote/lsinfo.h"
#include "util/text.h"

namespace qz {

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
  loadPasswordKey(service);
}

}  // namespace qz
