/*
 * Sends systemd-style notification datagrams from the event loop. The constructor turns
 * NOTIFY_SOCKET into a Unix datagram address and opens a non-blocking socket; every message then
 * goes through notify as one datagram to that address. When WATCHDOG_USEC applies to this process,
 * a timer sends WATCHDOG=1 at half the interval, and one is sent at once. stopping halts the timer
 * and sends only once; status sends only changed text.
 */
#include "platform/sdnotify.h"

#include "util/offloop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qz {

SdNotifier::SdNotifier(QObject* parent) : QObject(parent) {
  const QByteArray path = qgetenv("NOTIFY_SOCKET");
  if (path.isEmpty() || (path[0] != '/' && path[0] != '@')) return;
  sockaddr_un sa{};
  // The `>=` keeps at least one byte of sun_path unused; a path that long is ignored and leaves
  // the notifier inactive.
  if (static_cast<size_t>(path.size()) >= sizeof(sa.sun_path)) return;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.constData(), static_cast<size_t>(path.size()));
  if (sa.sun_path[0] == '@') sa.sun_path[0] = '\0';  // an abstract socket
  // The length covers the family field and exactly the path bytes, with no terminating NUL, so an
  // abstract name is exactly the given characters.
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(path.size()));
  address_ = QByteArray(reinterpret_cast<const char*>(&sa), static_cast<qsizetype>(len));
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;

  // The watchdog applies to this process only (WATCHDOG_PID, when set, names it).
  const QByteArray pid = qgetenv("WATCHDOG_PID");
  bool ok = false;
  const qint64 usec = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
  if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == static_cast<qint64>(::getpid()))) {
    // For example, WATCHDOG_USEC=30000000 gives 30000 ms and a 15000 ms timer; anything under 1000
    // µs still gives 1 ms.
    watchdogMs_ = qMax<qint64>(1, usec / 1000);
    watchdog_.setInterval(static_cast<int>(qMax<qint64>(1, watchdogMs_ / 2)));
    connect(&watchdog_, &QTimer::timeout, this, [this] { notify("WATCHDOG=1"); });
    watchdog_.start();
    notify("WATCHDOG=1");
  }
}

SdNotifier::~SdNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

bool SdNotifier::notify(const QByteArray& state) {
  if (fd_ < 0) return false;
  // MSG_NOSIGNAL keeps a vanished listener from raising SIGPIPE; with the non-blocking socket a
  // full queue fails at once instead of stalling the loop.
  const ssize_t n =
      ::sendto(fd_, state.constData(), static_cast<size_t>(state.size()), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(address_.constData()), static_cast<socklen_t>(address_.size()));
  return n == state.size();
}

void SdNotifier::ready() { notify("READY=1"); }

void SdNotifier::stopping() {
  QZ_ASSERT_LOOP_THREAD();
  if (stopping_) return;
  stopping_ = true;
  watchdog_.stop();
  notify("STOPPING=1");
}

void SdNotifier::status(const QString& text) {
  QZ_ASSERT_LOOP_THREAD();
  if (text == lastStatus_) return;
  lastStatus_ = text;
  QString line = text;
  // A newline would start a new KEY=VALUE line in the datagram, so it becomes a space.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  notify("STATUS=" + line.toUtf8());
}

}  // namespace qz
