#pragma once
// Running other programs, serial and printer port checks, the computer
// shut-down and sleeps.
//
// ShellWait, ShellWaitExit and Pause block the calling thread: call them only
// on worker threads. Code on the event-loop thread uses the *Async forms,
// which wait on a thread of their own and deliver the result back on the
// thread of the given context object (nothing is delivered when the context
// is gone by then). Command lines are split like a shell would (quotes
// group words); program paths are Linux paths. The child's standard streams
// are /dev/null, as a hidden window's would be.
#include <QObject>
#include <QString>
#include <functional>

#include "util/report.h"

namespace qz {

// Result of a wait that ran out (the process keeps running and is reaped later).
inline constexpr long kWaitTimeout = 258;
// Start failures come back as the error number minus this, as callers expect.
inline constexpr long kStartErrorBase = 2147221504L;

// Starts the command and waits for it to end, up to timeoutMs (negative: no
// limit). Returns 0 when it ended, kWaitTimeout when the time ran out, and a
// negative start-error value when it could not be started. windowStyle is
// accepted for compatibility (0..6, anything else means 6) and has no effect.
long ShellWait(const QString& command, int windowStyle = 6, int timeoutMs = -1);
// Starts the command, waits without limit and returns its exit code (128 +
// signal number when it was killed), or the start-error value.
long ShellWaitExit(const QString& command, int windowStyle = 6);

void ShellWaitAsync(const QString& command, int timeoutMs, QObject* context, std::function<void(long)> done);
void ShellWaitExitAsync(const QString& command, QObject* context, std::function<void(long)> done);

// Opens a file the way the desktop would: an executable file is started with
// the parameters, anything else (or a URL) goes to xdg-open where present.
// Runs in the file's own directory. Returns above 32 when started; 2 when the
// file is missing, 5 when it cannot be run, 31 when nothing can open it.
int ShellOpen(const QString& file, int showMode = 1, const QString& parameters = QString());

// Maps a Windows port name (COM1, LPT2, with or without a trailing ":") to its
// device path; empty when it names no port. The print system supplies a
// resolver for its registry (PrintSystem::portResolver); without one COMn maps
// to /dev/ttyS(n-1) and LPTn to /dev/lp(n-1).
using PortResolver = std::function<QString(const QString& port)>;
QString portDevice(const QString& port, const PortResolver& resolver = {});

// Sets a COM port to baud (9600 when not a number), 8 data bits, no parity,
// 1 stop bit, raw. Names not starting with "COM" get the warning
// "(ResetComPort)只能重設COM通訊埠"; a failure writes
// "(ResetComPort)重設通訊埠失敗:" & port to the activity log.
bool ResetComPort(const QString& port, const QString& baud, const UtilReport& report,
                  const PortResolver& resolver = {});
// LPT and COM names: whether the port's device can be opened now. Any other
// path counts as ready.
bool PortReady(const QString& path, const PortResolver& resolver = {});

// The computer's power-off, the daily shut-down's action: `systemctl
// poweroff`. The environment variable QZ_SYSTEMCTL may name the program run
// instead of systemctl (with the one argument "poweroff"), so a test can make
// the action harmless; nothing a terminal or a file under the store root
// writes chooses what runs.
QString shutdownProgram();
// Runs the power-off off the loop and hands its exit code (or a negative
// start-error value) to done on context's thread.
void ShutdownWindowsAsync(QObject* context, std::function<void(long)> done);

// Sleeps seconds * 1000 milliseconds (fraction cut off). Worker threads only.
void Pause(double seconds);

}  // namespace qz
