#include "app/wiring.h"

#include "app/options.h"
#include "app/storeinit.h"
#include "core/coremsgs.h"
#include "core/service.h"
#include "remote/remote.h"

namespace qz {

void registerInitSteps() {
  // Subsystems add their --init steps here.
}

void registerSubsystems(Service& service, const Options& opt) {
  registerCoreHandlers(service);
  registerRemoteHandlers(service);
  // Subsystems register their handlers and start steps here.
}

}  // namespace qz
