#include "core/coremsgs.h"

#include "core/logs.h"
#include "core/service.h"
#include "core/session.h"

namespace qz {

void registerCoreHandlers(Service& service) {
  service.dispatcher().registerHandler(QStringLiteral("TCPCNT"), [&service](Session& s, const Request&) {
    try {
      const QString kinds = service.tcpcntDbKinds ? service.tcpcntDbKinds() : QString();
      const QString extra = service.readIni(QStringLiteral("PARAM"), QStringLiteral("DateSep")) == QLatin1String("-")
                                ? QStringLiteral("GB0000")
                                : QStringLiteral("000000");
      s.send(buildReply(service.settings.apid, QStringLiteral("TCPCNT"), QStringLiteral("00"), kinds, extra));
      return Status::Ok();
    } catch (const std::exception& ex) {
      const QString why = QString::fromUtf8(ex.what());
      service.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgTCPCNT"), 5, why);
      return Status::Error(why);
    }
  });
}

}  // namespace qz
