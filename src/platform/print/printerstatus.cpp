/*
 * Turns what a printer reports into a PrinterState and lets each spool queue act on it.
 * parseEscPosStatus and parseCupsStateReasons only decode bytes or text; QueryPrinterStatus picks
 * a TCP, /dev, serial or lpstat query by the device's scheme and hands the reply to them.
 * PrinterStatusBoard keeps each queue's mode and last state under one mutex, and each StatusGate
 * writes its answers there. A worker calls before() and holds while it returns false, sends
 * bytesFor(job), then calls after() (or unconfirmed() when a network printer gave no answer behind
 * the bytes), and delivered() once the job counts as printed. Every time the gate keeps is read
 * from a steady clock, so changing the wall clock does not move its waits.
 */
#include "platform/print/printerstatus.h"

#include <chrono>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>

#include "platform/print/spool.h"
#include "util/cp950.h"

namespace qz {

StatusMode statusModeFor(const QString& setting, const DeviceUri& device, bool escPosRender) {
  const QString s = setting.trimmed().toLower();
  if (s == QLatin1String("none")) return StatusMode::None;
  if (s == QLatin1String("cups")) return StatusMode::Cups;
  if (s == QLatin1String("escpos")) return StatusMode::EscPos;
  // Only these three schemes are reached by the raw ESC/POS queries below; file:, pdf: and cups:
  // devices, or a PDF render, fall to None.
  const bool direct = device.scheme == DeviceUri::Scheme::Tcp || device.scheme == DeviceUri::Scheme::Dev ||
                      device.scheme == DeviceUri::Scheme::Serial;
  return direct && escPosRender ? StatusMode::EscPos : StatusMode::None;
}

QString statusModeName(StatusMode m) {
  switch (m) {
    case StatusMode::EscPos:
      return QStringLiteral("escpos");
    case StatusMode::Cups:
      return QStringLiteral("cups");
    case StatusMode::None:
      break;
  }
  return QStringLiteral("none");
}

QByteArray escPosStatusRequest() { return QByteArray("\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04", 12); }

bool parseEscPosStatus(const QByteArray& bytes, PrinterStatus* out) {
  // An answer to DLE EOT n is one byte 0xx1xx10; an automatic status block
  // is four bytes, the first 0xx1xx00.
  uchar a[4] = {};
  // got counts the one-byte answers kept in a; only the first four are used, in the order the
  // requests were sent.
  int got = 0;
  for (qsizetype i = 0; i < bytes.size() && got < 4;) {
    const uchar b = static_cast<uchar>(bytes[i]);
    // Mask 0x93 keeps bits 7, 4, 1 and 0: 0x10 marks the first byte of an automatic status block,
    // so that byte and the three after it are skipped whole.
    if ((b & 0x93) == 0x10) {
      i += 4;
      continue;
    }
    // 0x12 is an answer byte; any other byte (noise, a part of something else) is passed over one
    // at a time.
    if ((b & 0x93) == 0x12) a[got++] = b;
    ++i;
  }
  // Four answers are needed before any state is given, so a partial read makes the callers keep
  // waiting for more bytes.
  if (got < 4) return false;
  PrinterStatus s;
  // a[0] (the printer status answer) is not consulted; cover and paper end come from a[1], error
  // causes from a[2], and the roll sensor from a[3].
  const bool cover = a[1] & 0x04;
  const bool paperEnd = (a[1] & 0x20) || (a[3] & 0x60) == 0x60;
  const bool error = (a[1] & 0x40) || (a[2] & 0x68);
  const bool nearEnd = (a[3] & 0x0C) == 0x0C;
  // One state is chosen by priority: an open cover outranks no paper, which outranks an error,
  // which outranks a nearly empty roll.
  if (cover) s.state = PrinterState::CoverOpen;
  else if (paperEnd) s.state = PrinterState::PaperEnd;
  else if (error) s.state = PrinterState::Error;
  else if (nearEnd) s.state = PrinterState::NearEnd;
  else s.state = PrinterState::Ready;
  // The detail names each error cause bit of a[2] that is set; for example a[2] = 0x28 gives
  // "cutter,unrecoverable".
  if (error) {
    QStringList why;
    if (a[2] & 0x08) why << QStringLiteral("cutter");
    if (a[2] & 0x20) why << QStringLiteral("unrecoverable");
    if (a[2] & 0x40) why << QStringLiteral("auto-recoverable");
    s.detail = why.join(QLatin1Char(','));
  }
  *out = s;
  return true;
}

// Starts Ready, so an empty string or one holding only "none" means the printer can print.
PrinterStatus parseCupsStateReasons(const QString& reasons) {
  PrinterStatus s;
  s.state = PrinterState::Ready;
  bool cover = false, paper = false, error = false, low = false;
  QStringList seen;
  // Reasons may be split by commas, spaces or both, as lpstat lists them.
  for (QString r : reasons.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
    r = r.toLower();
    if (r == QLatin1String("none")) continue;
    seen << r;
    // The severity suffix does not change what stops the printer.
    QString base = r;
    // At most one suffix is chopped per pass of the list; "media-empty-error" becomes
    // "media-empty" and counts as no paper, not as an error.
    for (const char* suffix : {"-error", "-warning", "-report"})
      if (base.endsWith(QLatin1String(suffix))) base.chop(static_cast<int>(qstrlen(suffix)));
    // A reason of unknown base counts as an error only when r itself ends in -error; an unknown
    // -warning or -report is listed in the detail but leaves the state alone.
    if (base == QLatin1String("cover-open") || base == QLatin1String("door-open") ||
        base == QLatin1String("interlock-open"))
      cover = true;
    else if (base == QLatin1String("media-empty") || base == QLatin1String("media-needed")) paper = true;
    else if (base == QLatin1String("media-low")) low = true;
    else if (r.endsWith(QLatin1String("-error")) || base == QLatin1String("media-jam")) error = true;
  }
  // Same priority as the ESC/POS path; for example "media-empty-error,cover-open" gives CoverOpen
  // with detail "media-empty-error,cover-open".
  if (cover) s.state = PrinterState::CoverOpen;
  else if (paper) s.state = PrinterState::PaperEnd;
  else if (error) s.state = PrinterState::Error;
  else if (low) s.state = PrinterState::NearEnd;
  // The detail keeps every reason seen, lower-cased, including ones that changed nothing.
  s.detail = seen.join(QLatin1Char(','));
  return s;
}

// lpstat runs under LC_ALL=C (see queryCups), so the English "Alerts:" label can be matched; the
// first such line is taken.
QString cupsReasonsFromLpstat(const QString& listing) {
  for (const QString& line : listing.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    // 7 is the length of "Alerts:"; what follows is the reason list.
    if (t.startsWith(QLatin1String("Alerts:"))) return t.mid(7).trimmed();
  }
  return QString();
}

namespace {

// A null stop pointer means the caller cannot cancel the wait.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Reads answers from fd until four are there, the time is up or a stop.
PrinterStatus readAnswers(int fd, int timeoutMs, const std::atomic<bool>* stop, bool socket) {
  PrinterStatus s;
  QByteArray got;
  QElapsedTimer t;
  t.start();
  // Polls in slices of at most 200 ms so a stop is seen within that time even while the device is
  // silent.
  while (!stopped(stop)) {
    const int left = timeoutMs - static_cast<int>(t.elapsed());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // left keeps the whole read loop inside timeoutMs measured from the start, not per poll.
    const int r = ::poll(&p, 1, std::min(left, 200));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    char buf[64];
    const ssize_t n = socket ? ::recv(fd, buf, sizeof buf, 0) : ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // closed: no answer will come
    got.append(buf, n);
    // Bytes accumulate across reads, so an answer split over several packets is still parsed once
    // all four are there.
    if (parseEscPosStatus(got, &s)) return s;
  }
  // Reached on time-out, stop, poll failure or a closed connection; none of these says the printer
  // is stopped.
  s.state = PrinterState::NoAnswer;
  return s;
}

// The descriptors are non-blocking, so EAGAIN waits 50 ms for room; the whole send gives up after
// about a second and then reports a partial write as failure.
bool sendAll(int fd, const QByteArray& data, bool socket) {
  qsizetype done = 0;
  QElapsedTimer t;
  t.start();
  while (done < data.size() && t.elapsed() < 1000) {
    const ssize_t w = socket
                          ? ::send(fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL)
                          : ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
        continue;
      }
      return false;
    }
    done += w;
  }
  return done == data.size();
}

// Starts Unreachable: a name that does not resolve or an address that does not connect never
// reaches the question.
PrinterStatus queryTcp(const DeviceUri& d, int timeoutMs, const std::atomic<bool>* stop) {
  PrinterStatus s;
  s.state = PrinterState::Unreachable;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const QByteArray host = d.host.toUtf8(), port = QByteArray::number(d.port);
  if (getaddrinfo(host.constData(), port.constData(), &hints, &res) != 0) return s;
  int fd = -1;
  // Tries each resolved address in turn until one connects; the non-blocking connect waits up to
  // timeoutMs for each address, before the answers get their own timeoutMs.
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      // poll only says the socket became writable; SO_ERROR tells whether the connection actually
      // succeeded.
      if (::poll(&p, 1, timeoutMs) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) break;
    }
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return s;
  // A failed send leaves the state Unreachable, not NoAnswer.
  if (sendAll(fd, escPosStatusRequest(), true)) s = readAnswers(fd, timeoutMs, stop, true);
  ::close(fd);
  return s;
}

PrinterStatus queryDev(const DeviceUri& d, int timeoutMs, const std::atomic<bool>* stop) {
  PrinterStatus s;
  s.state = PrinterState::Unreachable;
  QString resolved;
  // mustExist is true here, so an unplugged device (accepted by the registry) is Unreachable
  // rather than asked.
  if (!checkDevicePath(d.path, &resolved, true)) return s;
  // The resolved path is opened, with O_NOFOLLOW so a link swapped in after the check is not
  // followed; fstat then confirms a character device before anything is written.
  const int fd =
      ::open(QFile::encodeName(resolved).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return s;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && sendAll(fd, escPosStatusRequest(), false))
    s = readAnswers(fd, timeoutMs, stop, false);
  ::close(fd);
  return s;
}

PrinterStatus querySerial(const DeviceUri& d, int timeoutMs, const std::atomic<bool>* stop) {
  PrinterStatus s;
  s.state = PrinterState::Unreachable;
  QString resolved;
  // The same device check as dev:, then the port is opened through Qt with the URI's baud and 8N1
  // framing.
  if (!checkDevicePath(d.path, &resolved, true)) return s;
  QSerialPort port;
  port.setPortName(resolved);
  if (!port.open(QIODevice::ReadWrite)) return s;
  port.setBaudRate(d.baud);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  // The request is queued here and pushed out by waitForBytesWritten inside the loop.
  port.write(escPosStatusRequest());
  QByteArray got;
  QElapsedTimer t;
  t.start();
  // Each pass waits at most about 150 ms, so timeoutMs and the stop flag are honoured to within
  // that.
  while (!stopped(stop) && t.elapsed() < timeoutMs) {
    port.waitForBytesWritten(50);
    if (port.waitForReadyRead(100)) got += port.readAll();
    if (parseEscPosStatus(got, &s)) return s;
  }
  s.state = PrinterState::NoAnswer;
  return s;
}

// Starts NoAnswer, so every failure here (no lpstat, time-out, bad exit) makes the gate print
// without asking for a while.
PrinterStatus queryCups(const DeviceUri& d, int timeoutMs, const std::atomic<bool>* stop) {
  PrinterStatus s;
  s.state = PrinterState::NoAnswer;
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return s;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LC_ALL=C keeps lpstat's labels in English for cupsReasonsFromLpstat.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  p.setProcessEnvironment(env);
  p.start(lpstat, {QStringLiteral("-l"), QStringLiteral("-p"), d.queue});
  QElapsedTimer t;
  t.start();
  while (!p.waitForFinished(100)) {
    // lpstat gets at least 3000 ms whatever timeoutMs says; it is killed on stop, on time-out, or
    // when it stopped running without finishing normally.
    if (stopped(stop) || t.elapsed() > std::max(timeoutMs, 3000) || p.state() == QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(1000);
      return s;
    }
  }
  // A nonzero exit (for example an unknown queue) is treated as no answer, not as a stopped
  // printer.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return s;
  return parseCupsStateReasons(cupsReasonsFromLpstat(QString::fromLocal8Bit(p.readAllStandardOutput())));
}

}  // namespace

// Returns Unknown, without asking, for None mode and for any mode that does not fit the device's
// scheme.
PrinterStatus QueryPrinterStatus(const DeviceUri& device, StatusMode mode, int timeoutMs,
                                 const std::atomic<bool>* stop) {
  PrinterStatus s;
  if (mode == StatusMode::None) return s;
  if (mode == StatusMode::Cups) {
    if (device.scheme != DeviceUri::Scheme::Cups) return s;
    return queryCups(device, timeoutMs, stop);
  }
  // EscPos mode dispatches on the scheme; file:, pdf: and cups: devices get Unknown.
  switch (device.scheme) {
    case DeviceUri::Scheme::Tcp:
      return queryTcp(device, timeoutMs, stop);
    case DeviceUri::Scheme::Dev:
      return queryDev(device, timeoutMs, stop);
    case DeviceUri::Scheme::Serial:
      return querySerial(device, timeoutMs, stop);
    default:
      break;
  }
  return s;
}

// Each enumerator has its own words; the last return only serves a value outside the enum.
QString stateWords(PrinterState s) {
  switch (s) {
    case PrinterState::Unknown:
      return QStringLiteral("未查詢");
    case PrinterState::Ready:
      return QStringLiteral("正常");
    case PrinterState::NearEnd:
      return QStringLiteral("紙將用完");
    case PrinterState::PaperEnd:
      return QStringLiteral("缺紙");
    case PrinterState::CoverOpen:
      return QStringLiteral("上蓋開啟");
    case PrinterState::Error:
      return QStringLiteral("錯誤");
    case PrinterState::NoAnswer:
      return QStringLiteral("不回應狀態");
    case PrinterState::Unreachable:
      return QStringLiteral("無法連線");
  }
  return QString();
}

QString stopLine(const QString& printer, const PrinterStatus& s) {
  QString head;
  // Only the three stopped states give a line; NearEnd and resume have their own helpers, the rest
  // return empty.
  switch (s.state) {
    case PrinterState::PaperEnd:
      head = QStringLiteral("印表機缺紙:");
      break;
    case PrinterState::CoverOpen:
      head = QStringLiteral("印表機上蓋開啟:");
      break;
    case PrinterState::Error:
      head = QStringLiteral("印表機錯誤:");
      break;
    default:
      return QString();
  }
  QString line = head + printer;
  // The detail is appended in brackets when there is one, for example "印表機缺紙:KITCHEN
  // (media-empty)".
  if (!s.detail.isEmpty()) line += QStringLiteral(" (") + s.detail + QLatin1Char(')');
  return line;
}

QString resumeLine(const QString& printer) { return QStringLiteral("印表機恢復列印:") + printer; }

QString nearEndLine(const QString& printer) { return QStringLiteral("印表機紙將用完:") + printer; }

QByteArray reprintMark() {
  // Initialise, two-byte characters, double size (ESC ! for one-byte, FS ! for
  // two-byte characters); the mark; normal size.
  return QByteArray("\x1b@\x1c&\x1b!\x30\x1c!\x0c", 10) + toCp950(QStringLiteral("補印")) +
         QByteArray("\n\x1b!\x00\x1c!\x00", 7);
}

void PrinterStatusBoard::setModes(const QHash<QString, StatusMode>& modes) {
  MutexLock l(&mutex_);
  modes_ = modes;
}

StatusMode PrinterStatusBoard::mode(const QString& queue, const DeviceUri& device) const {
  MutexLock l(&mutex_);
  const auto it = modes_.constFind(queue);
  if (it != modes_.constEnd()) return it.value();
  return statusModeFor(QString(), device, true);
}

void PrinterStatusBoard::setState(const QString& queue, PrinterState s) {
  MutexLock l(&mutex_);
  states_.insert(queue, s);
}

PrinterState PrinterStatusBoard::state(const QString& queue) const {
  MutexLock l(&mutex_);
  return states_.value(queue, PrinterState::Unknown);
}

QHash<QString, PrinterState> PrinterStatusBoard::states() const {
  MutexLock l(&mutex_);
  return states_;
}

namespace {
qint64 monotonicMs();
}  // namespace

StatusGate::StatusGate(QString queue, PrinterStatusBoard* board, std::function<void(const QString&)> tell,
                       Options options)
    : queue_(std::move(queue)), board_(board), tell_(std::move(tell)), opt_(options) {}

StatusMode StatusGate::modeFor(const DeviceUri& device) const {
  // While the silent window set by a NoAnswer lasts, every caller sees None: no asking before, no
  // check after, no confirmation.
  if (silentUntilMs_ >= 0 && monotonicMs() < silentUntilMs_) return StatusMode::None;
  return board_ ? board_->mode(queue_, device) : statusModeFor(QString(), device, true);
}

// Every state reaches the board; only stopped, Ready and NearEnd answers change what the operator
// is told.
void StatusGate::note(const PrinterStatus& s) {
  if (board_) board_->setState(queue_, s.state);
  if (s.stopped()) {
    // Once per stop; again only when the cause changes.
    if (!stoppedTold_ || toldState_ != s.state) tell_(stopLine(queue_, s));
    stoppedTold_ = true;
    toldState_ = s.state;
    return;
  }
  // NoAnswer, Unreachable and Unknown keep the owed resume line and the near-end flag as they
  // were.
  if (s.state != PrinterState::Ready && s.state != PrinterState::NearEnd) return;
  if (stoppedTold_) tell_(resumeLine(queue_));
  stoppedTold_ = false;
  toldState_ = PrinterState::Unknown;
  if (s.state == PrinterState::NearEnd && !nearEndTold_) tell_(nearEndLine(queue_));
  nearEndTold_ = s.state == PrinterState::NearEnd;  // a new roll warns again when it runs low
}

namespace {

qint64 monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A false return leaves holdWaitMs_ set for the caller's wait before it calls again.
bool StatusGate::before(const DeviceUri& device, const std::atomic<bool>* stop) {
  const StatusMode mode = modeFor(device);
  if (mode == StatusMode::None) return true;
  // A job printed again goes only after its back-off, whatever the printer says meanwhile.
  if (!reprintId_.isEmpty() && retryAtMs_ >= 0) {
    const qint64 left = retryAtMs_ - monotonicMs();
    if (left > 0) {
      holdWaitMs_ = static_cast<int>(left);
      return false;
    }
  }
  // An answer that the printer can print, younger than freshMs, is used instead of asking again;
  // after() is what sets it behind each job.
  if (readyAtMs_ >= 0 && monotonicMs() - readyAtMs_ < opt_.freshMs) return true;
  // The query blocks up to about answerTimeoutMs (longer for cups:), or less if stop is set.
  const PrinterStatus s = QueryPrinterStatus(device, mode, opt_.answerTimeoutMs, stop);
  if (s.state == PrinterState::NoAnswer) {
    // A printer that does not answer is printed to as before, and asked again
    // only after a while; the operator is told once.
    silentUntilMs_ = monotonicMs() + opt_.silentRetryMs;
    if (board_) board_->setState(queue_, s.state);
    if (!silentTold_) tell_(QStringLiteral("印表機不回應狀態查詢,稍後再查詢:") + queue_);
    silentTold_ = true;
    return true;
  }
  silentUntilMs_ = -1;
  // A device that cannot be reached is still sent to, so the delivery itself reports the failure;
  // Unknown means the mode cannot ask this device.
  if (s.state == PrinterState::Unreachable || s.state == PrinterState::Unknown) return true;
  note(s);
  if (!s.stopped()) {
    holdWaitMs_ = 0;
    readyAtMs_ = monotonicMs();
    return true;
  }
  readyAtMs_ = -1;
  // The hold grows by doubling: with defaults 500, 1000, 2000, 4000, then 5000 ms; a ready answer
  // sets it back to 0.
  holdWaitMs_ = holdWaitMs_ == 0 ? opt_.holdMinMs : std::min(holdWaitMs_ * 2, opt_.holdMaxMs);
  return false;
}

bool StatusGate::confirms(const DeviceUri& device) const {
  return device.scheme == DeviceUri::Scheme::Tcp && modeFor(device) == StatusMode::EscPos;
}

void StatusGate::unconfirmed(const SpoolJob& job) {
  // A different job starts from the count its file carries; the same job keeps the gate's count.
  if (job.id != reprintId_) reprints_ = job.reprints;
  reprintId_ = job.id;
  // At least 1, so the job's file records it as printed again and bytesFor marks it; a repeat of
  // the same job does not add to the count.
  reprints_ = std::max(reprints_, 1);
  retryAtMs_ = -1;  // the spool's own retry back-off applies
  readyAtMs_ = -1;  // ask before the next send
}

bool StatusGate::after(const SpoolJob& job, const DeviceUri& device, const std::atomic<bool>* stop,
                       const PrinterStatus* known) {
  const StatusMode mode = modeFor(device);
  if (mode == StatusMode::None) return false;
  // known comes from the status request sent behind the job's bytes, so the printer is not asked
  // twice.
  const PrinterStatus s = known ? *known : QueryPrinterStatus(device, mode, opt_.answerTimeoutMs, stop);
  // Without a usable answer the job counts as printed: false means nothing needs printing again.
  if (s.state == PrinterState::NoAnswer || s.state == PrinterState::Unreachable || s.state == PrinterState::Unknown)
    return false;
  note(s);
  if (!s.stopped()) {
    readyAtMs_ = monotonicMs();
    return false;
  }
  readyAtMs_ = -1;
  // Taken from the job when the gate does not already track it, so reprints made before a restart
  // count against maxReprints.
  if (job.id != reprintId_) reprints_ = job.reprints;
  if (reprints_ >= opt_.maxReprints) {
    // Printed again as often as it may be: the printer's status is not to be
    // trusted; the job counts as printed and the operator is told.
    tell_(QStringLiteral("印表機補印次數已達上限, 不再補印:") + queue_);
    reprintId_.clear();
    reprints_ = 0;
    retryAtMs_ = -1;
    return false;
  }
  reprintId_ = job.id;
  ++reprints_;
  // The back-off doubles with each reprint: with defaults 1000, 2000, 4000, then capped at 5000
  // ms; before() holds the job until retryAtMs_.
  const qint64 wait = std::min<qint64>(static_cast<qint64>(opt_.holdMinMs) << reprints_, opt_.holdMaxMs);
  retryAtMs_ = monotonicMs() + wait;
  return true;
}

QByteArray StatusGate::bytesFor(const SpoolJob& job) const {
  // job.reprints covers jobs marked by an earlier run; PDF jobs are never prefixed, since raw
  // ESC/POS bytes ahead of a PDF would break the document.
  if ((job.reprints > 0 || (!reprintId_.isEmpty() && job.id == reprintId_)) && job.type != QLatin1String("pdf"))
    return reprintMark() + job.data;
  return job.data;
}

void StatusGate::delivered(const SpoolJob& job) {
  // Delivery of some other job leaves a pending reprint of reprintId_ and its back-off as they
  // are.
  if (job.id != reprintId_) return;
  reprintId_.clear();
  reprints_ = 0;
  retryAtMs_ = -1;
}

}  // namespace qz
