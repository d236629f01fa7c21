#pragma once
// Bringing the service back after it ends itself (remote restart, daily
// restart). Two ways, chosen by the environment:
//  - under the systemd unit (QZ_RESTART=systemd) the program only ends with
//    kRestartExitStatus and the unit starts it again after RestartSec;
//  - otherwise a detached helper waits, then runs the same command line again
//    (the store root made absolute, in the program directory).
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

inline constexpr int kRestartExitStatus = 75;

// True when a service manager restarts the program (QZ_RESTART=systemd).
bool restartByServiceManager();

// The command line that starts this service again: the arguments of this run
// with the value of --root replaced by root (absolute).
QStringList restartArguments(const QStringList& args, const QString& root);

// The environment variable that marks a run started by the restart helper,
// and how long such a run waits for the ending copy's instance lock.
inline constexpr char kRestartedEnv[] = "QZ_RESTARTED";
inline constexpr int kRestartLockWaitMs = 120 * 1000;

// True when this process was started by the restart helper; clears the mark so
// that programs this one starts do not inherit it.
bool takeRestartedMark();

// Starts the detached helper; the reason when it cannot be started. Under a
// service manager nothing is started and ok is returned.
// root is the store root (--root), programDir the working directory.
Status scheduleRestart(int waitSeconds, const QString& root, const QString& programDir);

}  // namespace qz
