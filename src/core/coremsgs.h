#pragma once
// Handlers the core answers itself: TCPCNT (after ExecMsg accepted the password).
#include <QString>
#include <functional>

namespace qz {

class Service;

// The database-kinds text of the TCPCNT reply ("SQL7.1_SQL" ...), set by the
// data subsystem; empty until a database is open.
std::function<QString()>& tcpcntDbKinds();

void registerCoreHandlers(Service& service);

}  // namespace qz
