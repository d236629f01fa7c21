/*
 * Registers the core's TCPCNT handler. It replies with code 00, the service's database kinds
 * (empty when no hook is set) and a six-character trailer chosen by the INI's DateSep.
 */
#include "core/coremsgs.h"

#include "core/logs.h"
#include "core/service.h"
#include "core/session.h"

namespace qz {

void registerCoreHandlers(Service& service) {
  service.dispatcher().registerHandler(QStringLiteral("TCPCNT"), [&service](Session& s, const Request&) {
    const QString kinds = service.tcpcntDbKinds ? service.tcpcntDbKinds() : QString();
    // Only a DateSep of exactly "-" selects the other trailer.
    const QString extra = service.readIni(QStringLiteral("PARAM"), QStringLiteral("DateSep")) == QLatin1String("-")
                              ? QStringLiteral("GB0000")
                              : QStringLiteral("000000");
    s.send(buildReply(service.settings.apid, QStringLiteral("TCPCNT"), QStringLiteral("00"), kinds, extra));
    return Status::Ok();
  });
}

}  // namespace qz
