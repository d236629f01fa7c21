#pragma once
// Server control messages: RSTART (end and come back), SHUTTM (daily shut-down
// time), UPDPWD (connection password), GETREG (the settings store, secrets
// masked).
#include <QString>

#include "util/status.h"

namespace qz {

struct DataContext;

class Service;
class Session;
struct Request;

Status MsgReStart(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgShutTime(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgUpdPWD(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgGetReg(DataContext& ctx, Service& sv, Session& s, const Request& r);

// Whether GETREG shows a setting as "****": the connection and FTP passwords
// and any key whose name holds "PWD" or "Password".
bool isSecretSetting(const QString& app, const QString& section, const QString& key);

// Seconds RSTART waits before the service comes back: [PARAM] RestartWait of
// the service INI, 60 when missing or not a number.
int restartWaitSeconds(const Service& sv);

}  // namespace qz
