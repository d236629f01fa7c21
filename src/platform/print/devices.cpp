/*
 * Delivers a spooled job's bytes to one device, chosen by the URI scheme: a TCP socket, a /dev
 * character device, a serial port, a CUPS queue through lp, or files in a directory. Every
 * blocking wait runs in short slices and checks the stop flag, so a stop request ends a delivery
 * with the error "stopped". For TCP, a finished write is not enough. Either the printer must
 * answer a status request appended to the job, or the kernel must report every byte acknowledged;
 * then the connection is half-closed and drained. Every failure returns false and puts its text in
 * *error.
 */
#include "platform/print/devices.h"

#include <fcntl.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSerialPort>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "platform/print/escposdecode.h"
#include "platform/print/spool.h"
#include "util/cp950.h"

namespace qz {
namespace {

// A null stop pointer means that no stop can ever be requested.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

QString errnoText(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// Waits for fd to become ready for events in slices so a stop request is seen.
int pollFor(int fd, short events, int timeoutMs, const std::atomic<bool>* stop) {
  // The timeout counts from the first call and across EINTR retries. It returns -2 when stopped, 0
  // when timeoutMs has passed, -1 on a poll error, and otherwise the revents. For example, 1000 ms
  // is spent as up to five polls of 200 ms each.
  QElapsedTimer t;
  t.start();
  while (true) {
    if (stopped(stop)) return -2;
    const int left = timeoutMs - static_cast<int>(t.elapsed());
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, std::min(left, 200));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r > 0) return p.revents;
  }
}

// The timeout applies to each wait for writability, not to the whole write, so a slowly draining
// device can take longer than timeoutMs overall. Chunks are at most 64 KiB. MSG_NOSIGNAL makes a
// closed socket peer give EPIPE instead of raising SIGPIPE.
bool writeAll(int fd, const QByteArray& data, int timeoutMs, const std::atomic<bool>* stop, bool socket,
              QString* error) {
  qsizetype done = 0;
  while (done < data.size()) {
    const int ev = pollFor(fd, POLLOUT, timeoutMs, stop);
    if (ev == -2) {
      *error = QStringLiteral("stopped");
      return false;
    }
    if (ev == 0) {
      *error = QStringLiteral("device did not take data for %1 s").arg(timeoutMs / 1000);
      return false;
    }
    if (ev < 0) {
      *error = errnoText("poll");
      return false;
    }
    const size_t chunk = static_cast<size_t>(std::min<qsizetype>(data.size() - done, 65536));
    const ssize_t w =
        socket ? ::send(fd, data.constData() + done, chunk, MSG_NOSIGNAL) : ::write(fd, data.constData() + done, chunk);
    if (w < 0) {
      // EAGAIN after POLLOUT loops back into pollFor rather than failing.
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = errnoText("write");
      return false;
    }
    done += w;
  }
  return true;
}

// Bytes sent that the peer has not acknowledged yet; -1 when unknown.
int unacked(int fd) {
  int n = 0;
  // SIOCOUTQ reports the socket's unacknowledged send-queue bytes. -1 makes the waiting loops
  // treat the count as nothing left.
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// Waits until the peer has acknowledged every byte sent, as long as it goes
// on taking them: fails after timeoutMs without progress (a printer whose
// receive window stays shut).
bool waitAcknowledged(int fd, int timeoutMs, const std::atomic<bool>* stop, QString* error) {
  // The timer restarts whenever the unacknowledged count changes. So a printer that keeps taking
  // bytes slowly never times out; only timeoutMs with no change fails.
  int left = unacked(fd);
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (left > 0) {
    if (stopped(stop)) {
      *error = QStringLiteral("stopped");
      return false;
    }
    if (sinceProgress.elapsed() >= timeoutMs) {
      *error = QStringLiteral("printer took no data for %1 s (%2 bytes not taken)").arg(timeoutMs / 1000).arg(left);
      return false;
    }
    // With no events requested, poll reports only errors and hang-ups. The 20 ms slice also paces
    // the SIOCOUTQ checks.
    pollfd p{fd, 0, 0};  // errors and hang-ups only
    if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLERR | POLLHUP))) {
      int soerr = 0;
      socklen_t len = sizeof soerr;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      *error = QStringLiteral("connection lost: %1").arg(QString::fromLocal8Bit(strerror(soerr ? soerr : EPIPE)));
      return false;
    }
    const int now = unacked(fd);
    if (now != left) sinceProgress.restart();
    left = now;
  }
  return true;
}

// Sends a status request behind the job and waits for its answer, which the
// printer gives once it has read what came before; the wait is extended while
// the printer is still taking bytes. No answer in time sets out's state to
// NoAnswer; a connection the printer reset or closed fails as before.
bool confirmTcp(int fd, const DeliveryLimits& lim, const std::atomic<bool>* stop, PrinterStatus* out, QString* error) {
  // The answer bytes build up in got across reads, because a status reply may arrive split; each
  // time, the whole buffer is parsed. Only a change in the unacknowledged count counts as
  // progress, so received bytes that do not parse yet do not extend the wait.
  QByteArray got;
  int left = unacked(fd);
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  char buf[256];
  while (true) {
    if (sinceProgress.elapsed() >= lim.confirmTimeoutMs) {
      *error = QStringLiteral("printer did not confirm the job within %1 s").arg(lim.confirmTimeoutMs / 1000);
      out->state = PrinterState::NoAnswer;
      return false;
    }
    const int ev = pollFor(fd, POLLIN, 50, stop);
    if (ev == -2) {
      *error = QStringLiteral("stopped");
      return false;
    }
    if (ev < 0) {
      *error = errnoText("poll");
      return false;
    }
    if (ev > 0) {
      const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r == 0) {
        *error = QStringLiteral("printer closed the connection before confirming the job");
        return false;
      }
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        *error = errnoText("connection lost");
        return false;
      }
      got.append(buf, static_cast<qsizetype>(r));
      if (parseEscPosStatus(got, out)) return true;
    }
    const int now = unacked(fd);
    if (now != left) sinceProgress.restart();
    left = now;
  }
}

bool deliverTcp(const DeviceUri& d, const QByteArray& data, QString* error, const std::atomic<bool>* stop,
                const DeliveryLimits& lim, PrinterStatus* confirm) {
  // Reset first, so that any failure leaves a default status. The one exception is the timeout in
  // confirmTcp, which sets NoAnswer.
  if (confirm) *confirm = PrinterStatus();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const QByteArray host = d.host.toUtf8(), port = QByteArray::number(d.port);
  // With AF_UNSPEC, both IPv4 and IPv6 addresses may come back. They are tried in order until one
  // connects.
  if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &res); rc != 0) {
    *error = QStringLiteral("cannot resolve %1: %2").arg(d.host, QString::fromLocal8Bit(gai_strerror(rc)));
    return false;
  }
  int fd = -1;
  QString lastErr = QStringLiteral("no address");
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    // The socket is non-blocking, so connect usually returns EINPROGRESS. The result is then read
    // from SO_ERROR once the socket turns writable within connectTimeoutMs.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      const int ev = pollFor(fd, POLLOUT, lim.connectTimeoutMs, stop);
      int soerr = 0;
      socklen_t len = sizeof soerr;
      if (ev > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) break;
      // lastErr keeps only the last address's reason, and that reason goes into the final message.
      lastErr = ev == 0 ? QStringLiteral("connect timed out") : QString::fromLocal8Bit(strerror(soerr ? soerr : errno));
    } else {
      lastErr = QString::fromLocal8Bit(strerror(errno));
    }
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    *error = QStringLiteral("cannot connect to %1:%2: %3").arg(d.host).arg(d.port).arg(lastErr);
    return false;
  }
  // Here beforeFirstByte runs only after a connection exists, so a failed connect never triggers
  // it.
  if (lim.beforeFirstByte) lim.beforeFirstByte();
  // The status request goes after the job, so the printer answers only once it has read the job
  // itself.
  bool ok = writeAll(fd, confirm ? data + escPosStatusRequest() : data, lim.ioTimeoutMs, stop, true, error);
  if (ok && confirm) {
    ok = confirmTcp(fd, lim, stop, confirm, error);
  } else if (ok) {
    ok = waitAcknowledged(fd, lim.ioTimeoutMs, stop, error);
  }
  if (ok) {
    // Our end closes; the printer closes its end once it has read everything.
    // A reset instead means the job did not get through.
    ::shutdown(fd, SHUT_WR);
    // After SHUT_WR, the loop reads and discards data until the printer closes (r == 0),
    // drainTimeoutMs passes, or poll fails. Only a stop or a receive error turns the result into a
    // failure.
    QElapsedTimer t;
    t.start();
    char buf[256];
    while (true) {
      const int left = lim.drainTimeoutMs - static_cast<int>(t.elapsed());
      if (left <= 0) break;  // still open: it has taken the bytes
      const int ev = pollFor(fd, POLLIN, left, stop);
      if (ev == -2) {
        ok = false;
        *error = QStringLiteral("stopped");
        break;
      }
      if (ev <= 0) break;
      const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r == 0) break;
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ok = false;
        *error = errnoText("connection lost");
        break;
      }
    }
  }
  if (!ok) {
    // A failed send is reset, not closed: the kernel must not go on pushing
    // the rest of the job to a printer that may take it later, when the job
    // has been sent again whole.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd);
  return ok;
}

// Opens a dev: or serial: device for writing: only a character device under
// /dev, the last step of the path never a link; -1 with error set otherwise.
int openDevice(const QString& path, QString* error) {
  QString resolved;
  if (const Status ok = checkDevicePath(path, &resolved, true); !ok) {
    *error = ok.message();
    return -1;
  }
  // O_NOFOLLOW refuses a link at the last step, and O_NOCTTY keeps a terminal from becoming the
  // controlling terminal. O_NONBLOCK lets writeAll wait through pollFor.
  const int fd =
      ::open(QFile::encodeName(resolved).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = errnoText(qPrintable(path));
    return -1;
  }
  struct stat st {};
  // fstat checks what was actually opened, not the path, so a swap after the path check is still
  // caught.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    *error = QStringLiteral("not a character device under /dev: ") + path;
    return -1;
  }
  return fd;
}

bool deliverDev(const DeviceUri& d, const QByteArray& data, QString* error, const std::atomic<bool>* stop,
                const DeliveryLimits& lim) {
  const int fd = openDevice(d.path, error);
  if (fd < 0) return false;
  // No acknowledgement exists for a device file. Success means the kernel took every byte.
  const bool ok = writeAll(fd, data, lim.ioTimeoutMs, stop, false, error);
  ::close(fd);
  return ok;
}

bool deliverSerial(const DeviceUri& d, const QByteArray& data, QString* error, const std::atomic<bool>* stop,
                   const DeliveryLimits& lim) {
  QString resolved;
  if (const Status ok = checkDevicePath(d.path, &resolved, true); !ok) {
    *error = ok.message();
    return false;
  }
  // The port is opened before baud rate and framing are set. ioTimeoutMs is measured from after
  // write() queues the data, while bytesToWrite drains in 200 ms waits.
  QSerialPort port;
  port.setPortName(resolved);
  if (!port.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("%1: %2").arg(d.path, port.errorString());
    return false;
  }
  port.setBaudRate(d.baud);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  if (port.write(data) != data.size()) {
    *error = QStringLiteral("%1: %2").arg(d.path, port.errorString());
    return false;
  }
  QElapsedTimer t;
  t.start();
  while (port.bytesToWrite() > 0) {
    if (stopped(stop)) {
      *error = QStringLiteral("stopped");
      return false;
    }
    if (t.elapsed() > lim.ioTimeoutMs) {
      *error = d.path + QStringLiteral(": write timed out");
      return false;
    }
    port.waitForBytesWritten(200);
  }
  port.close();
  return true;
}

bool deliverCups(const DeviceUri& d, const SpoolJob& job, QString* error, const std::atomic<bool>* stop) {
  const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
  if (lp.isEmpty()) {
    *error = QStringLiteral("CUPS is not installed (no lp)");
    return false;
  }
  // The title is docName, or the job id when that is empty. Non-PDF jobs get -o raw, so CUPS
  // passes the printer bytes through unfiltered.
  QStringList args{QStringLiteral("-d"), d.queue, QStringLiteral("-t"), job.docName.isEmpty() ? job.id : job.docName};
  if (job.type != QLatin1String("pdf")) args << QStringLiteral("-o") << QStringLiteral("raw");
  QProcess p;
  p.start(lp, args);
  if (!p.waitForStarted(5000)) {
    *error = QStringLiteral("cannot start lp");
    return false;
  }
  p.write(job.data);
  p.closeWriteChannel();
  QElapsedTimer t;
  t.start();
  // lp gets 60 s in total. On a stop or a timeout it is killed and given 2 s to exit.
  while (!p.waitForFinished(200)) {
    if (stopped(stop) || t.elapsed() > 60000) {
      p.kill();
      p.waitForFinished(2000);
      *error = stopped(stop) ? QStringLiteral("stopped") : QStringLiteral("lp timed out");
      return false;
    }
  }
  // A crash or a non-zero exit is reported together with lp's standard error.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *error = QStringLiteral("lp -d %1: %2").arg(d.queue, QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return false;
  }
  return true;
}

// QSaveFile writes to a temporary file and renames it on commit, so readers never see half a file.
// Only commit's result is returned.
bool saveFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(bytes);
  return f.commit();
}

}  // namespace

bool WriteJobFiles(const QString& dir, const SpoolJob& job, bool pdfPrinter, QString* error) {
  if (!QDir().mkpath(dir)) {
    *error = QStringLiteral("cannot create ") + dir;
    return false;
  }
  const QString base = dir + QLatin1Char('/') + job.id;
  if (job.type == QLatin1String("pdf")) {
    if (!saveFile(base + QStringLiteral(".pdf"), job.data)) {
      *error = QStringLiteral("cannot write ") + base + QStringLiteral(".pdf");
      return false;
    }
    return true;
  }
  // The listing and the picture come first: the .bin appearing last tells a
  // reader that all three are complete.
  EscPosDecodeOptions opt;
  if (job.paperDots > 0) opt.paperWidthDots = job.paperDots;
  const EscPosDecoded dec = DecodeEscPos(job.data, opt);
  QString head =
      QStringLiteral("Printer:  %1\nDocument: %2\nJob:      %3, %4 bytes, queued %5\n\n")
          .arg(job.queue, job.docName, job.id)
          .arg(job.data.size())
          .arg(QDateTime::fromMSecsSinceEpoch(job.createdMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
  QString text = head + QStringLiteral("Printed lines:\n");
  for (const QString& l : dec.lines) text += QStringLiteral("  | ") + l + QLatin1Char('\n');
  text += QStringLiteral("\nCommands:\n") + dec.listing();
  if (!saveFile(base + QStringLiteral(".txt"), text.toUtf8())) {
    *error = QStringLiteral("cannot write ") + base + QStringLiteral(".txt");
    return false;
  }
  const QImage paper = dec.paper();
  if (!paper.isNull() && !paper.save(base + QStringLiteral(".png"), "PNG")) {
    *error = QStringLiteral("cannot write ") + base + QStringLiteral(".png");
    return false;
  }
  (void)pdfPrinter;
  if (!saveFile(base + QStringLiteral(".bin"), job.data)) {
    *error = QStringLiteral("cannot write ") + base + QStringLiteral(".bin");
    return false;
  }
  return true;
}

bool DeliverJob(const SpoolJob& job, const DeviceUri& device, QString* error, const std::atomic<bool>* stop,
                const DeliveryLimits& limits, PrinterStatus* confirm) {
  // For every scheme other than TCP, beforeFirstByte runs before delivery starts; for TCP it runs
  // inside deliverTcp once connected. File and Pdf both use WriteJobFiles, so a PDF job sent to a
  // File device is still written as .pdf.
  if (confirm) *confirm = PrinterStatus();
  if (device.scheme != DeviceUri::Scheme::Tcp && limits.beforeFirstByte) limits.beforeFirstByte();
  switch (device.scheme) {
    case DeviceUri::Scheme::Tcp:
      return deliverTcp(device, job.data, error, stop, limits, confirm);
    case DeviceUri::Scheme::Dev:
      return deliverDev(device, job.data, error, stop, limits);
    case DeviceUri::Scheme::Serial:
      return deliverSerial(device, job.data, error, stop, limits);
    case DeviceUri::Scheme::Cups:
      return deliverCups(device, job, error, stop);
    case DeviceUri::Scheme::File:
      return WriteJobFiles(device.path, job, false, error);
    case DeviceUri::Scheme::Pdf:
      return WriteJobFiles(device.path, job, true, error);
    case DeviceUri::Scheme::Invalid:
      break;
  }
  *error = QStringLiteral("invalid device");
  return false;
}

// For Dev and Serial, readiness means the device opens. For File and Pdf it means the directory
// exists or can be created, which creates it. TCP and CUPS are reported ready without contacting
// them.
bool DeviceReady(const DeviceUri& device) {
  switch (device.scheme) {
    case DeviceUri::Scheme::Dev:
    case DeviceUri::Scheme::Serial: {
      QString why;
      const int fd = openDevice(device.path, &why);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    }
    case DeviceUri::Scheme::File:
    case DeviceUri::Scheme::Pdf:
      return QDir().mkpath(device.path);
    case DeviceUri::Scheme::Tcp:
    case DeviceUri::Scheme::Cups:
      return true;
    case DeviceUri::Scheme::Invalid:
      break;
  }
  return false;
}

}  // namespace qz
