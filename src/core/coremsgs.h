#pragma once
// Handlers the core answers itself: TCPCNT (after ExecMsg accepted the password).
#include <QString>
#include <functional>

namespace qz {

class Service;

void registerCoreHandlers(Service& service);

}  // namespace qz
