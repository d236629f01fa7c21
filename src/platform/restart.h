#pragma once
// Bringing the service back after it ends itself (remote restart, daily
// restart). Two ways, chosen by the environment:
//  - under the systemd unit (QZ_RESTART=systemd) the program only ends with
//    kRestartExitStatus and the unit starts it again after RestartSec;
//  - otherwise a detached helper waits, then runs the same command line again
//    (the store root made absolute, in the program directory).
#include <QString>
#include <QStringList>

namespace qz {

inline constexpr int kRestartExitStatus = 75;

// True when a service manager restarts the program (QZ_RESTART=systemd).
bool restartByServiceManager();

// The command line that starts this service again: the arguments of this run
// with the value of --root replaced by root (absolute).
QStringList restartArguments(const QStringList& args, const QString& root);

// Starts the detached helper; false with error when it cannot be started.
// Under a service manager nothing is started and true is returned.
bool scheduleRestart(int waitSeconds, QString* error);

}  // namespace qz
