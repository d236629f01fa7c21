/*
 * Reads the printer INI file into printer records, aliases for the LPT and COM ports, and spool
 * settings, and gathers a warning for each entry it skips. Device URIs are parsed into DeviceUri.
 * A device path must turn out to be a character device under /dev, and a file or pdf folder must
 * stay under the store root. CUPS queues listed by lpstat are kept apart in cups_. Each lookup
 * prefers an INI printer over a CUPS queue with the same name. load resets everything except
 * cups_, and pointers returned by find and port last only until the next load, add, setPort or
 * setCupsDestinations.
 */
#include "platform/print/printerregistry.h"

#include "util/offloop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/cp950.h"
#include "util/ini.h"
#include "util/text.h"

namespace qz {
namespace {

// "1B 42 03 02" or "1B420302"; false on anything but hex digits and spaces.
bool parseHexBytes(const QString& text, QByteArray* out) {
  QString t = text;
  // Commas are removed along with whitespace, so "1B,42,03,02" is also accepted.
  t.remove(QRegularExpression(QStringLiteral("[\\s,]")));
  // An odd number of digits, such as "1B4", is refused before anything is written to out.
  if (t.size() % 2) return false;
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
  if (!hex.match(t).hasMatch()) return false;
  *out = QByteArray::fromHex(t.toLatin1());
  return true;
}

QString localDir(const QString& text, const PathMapper& pm) {
  // Returns empty for empty text, so the caller sees no folder.
  if (text.isEmpty()) return QString();
  // C:\..., \\HOST\..., C:/...
  if ((text.size() >= 2 && text[1] == QLatin1Char(':')) || text.startsWith(QLatin1String("\\\\")))
    return pm.local(text);
  if (QDir::isAbsolutePath(text)) return QDir::cleanPath(text);
  // A relative folder is resolved against the program directory: "out" becomes programDir +
  // "/out".
  return QDir::cleanPath(pm.programDir() + QLatin1Char('/') + text);
}

}  // namespace

Status checkDevicePath(const QString& path, QString* resolved, bool mustExist) {
  // /dev/shm and /dev/mqueue are under /dev but are excluded explicitly.
  auto inDev = [](const QString& p) {
    return p.startsWith(QLatin1String("/dev/")) && !p.startsWith(QLatin1String("/dev/shm/")) &&
           !p.startsWith(QLatin1String("/dev/mqueue/"));
  };
  const QString clean = QDir::cleanPath(path);
  // The raw path is checked for "..", because cleanPath would fold "/dev/usb/../lp0" into
  // "/dev/lp0", which would pass inDev.
  if (!QDir::isAbsolutePath(path) || !inDev(clean) || path.contains(QLatin1String("/../")) ||
      path.endsWith(QLatin1String("/..")))
    return Status::Error(QStringLiteral("not a character device under /dev: ") + path);
  const QByteArray local = QFile::encodeName(clean);
  char buf[PATH_MAX];
  // realpath follows links. A missing path is accepted only when mustExist is false and the error
  // is ENOENT; resolved then gets the cleaned path.
  if (!::realpath(local.constData(), buf)) {
    if (mustExist || errno != ENOENT)
      return Status::Error(path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    if (resolved) *resolved = clean;
    return Status::Ok();  // not plugged in (yet)
  }
  const QString target = QFile::decodeName(buf);
  struct stat st {};
  // The link target has to pass inDev too, so a link under /dev that points elsewhere is refused,
  // as is anything that is not a character device.
  if (!inDev(target) || ::stat(buf, &st) != 0 || !S_ISCHR(st.st_mode))
    return Status::Error(QStringLiteral("not a character device under /dev: ") + path);
  if (resolved) *resolved = target;
  return Status::Ok();
}

namespace {

// tcp://host[:port], [v6]:port; port 9100 when not given.
void parseTcpUri(QString rest, DeviceUri* u) {
  // On any failure u is left as it was, with no scheme set, so the URI stays invalid.
  if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
  while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
  QString host = rest;
  int port = 9100;
  // "[::1]:9100" gives host "::1" and port 9100. Without ":" after "]" the port stays 9100, and
  // "]:x" gives port 0, which is refused below.
  if (rest.startsWith(QLatin1Char('['))) {  // [::1]:9100
    const qsizetype end = rest.indexOf(QLatin1Char(']'));
    if (end < 0) return;
    host = rest.mid(1, end - 1);
    if (rest.mid(end + 1).startsWith(QLatin1Char(':'))) port = rest.mid(end + 2).toInt();
  } else if (rest.count(QLatin1Char(':')) == 1) {
    const qsizetype c = rest.indexOf(QLatin1Char(':'));
    host = rest.left(c);
    bool ok = false;
    port = rest.mid(c + 1).toInt(&ok);
    if (!ok) return;
  }
  if (host.isEmpty() || port <= 0 || port > 65535) return;
  u->host = host;
  u->port = port;
  u->scheme = DeviceUri::Scheme::Tcp;
}

// serial:/dev/ttyS0[?baud=9600]
void parseSerialUri(const QString& rest, DeviceUri* u) {
  // The path is what comes before '?', and baud is the only query item read.
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  u->path = q < 0 ? rest : rest.left(q);
  if (q >= 0) {
    QUrlQuery query(rest.mid(q + 1));
    if (query.hasQueryItem(QStringLiteral("baud"))) {
      bool ok = false;
      const int b = query.queryItemValue(QStringLiteral("baud")).toInt(&ok);
      // A baud that is not a number or not positive leaves the scheme unset, so the URI stays
      // invalid.
      if (!ok || b <= 0) return;
      u->baud = b;
    }
  }
  if (!u->path.startsWith(QLatin1Char('/'))) return;
  // If the device check fails, its message is kept in refused and the path is cleared, so the
  // caller can report why.
  if (const Status ok = checkDevicePath(u->path); !ok) {
    u->refused = ok.message();
    u->path.clear();
    return;
  }
  u->scheme = DeviceUri::Scheme::Serial;
}

// Whether path lies under the store root, also after following links of the
// part that exists.
bool underStoreRoot(const QString& path, const PathMapper& pm) {
  // Uses the canonical root when it exists; otherwise the absolute, cleaned root.
  const QString root = QDir(pm.root()).canonicalPath().isEmpty() ? QDir::cleanPath(QDir(pm.root()).absolutePath())
                                                                 : QDir(pm.root()).canonicalPath();
  QString probe = QDir::cleanPath(path);
  QString tail;
  // Walks up to the nearest ancestor that exists and keeps the missing part in tail. Example: for
  // /store/link/new/x, where link points to /tmp, probe ends at /store/link and tail is "/new/x",
  // giving /tmp/new/x, which is outside /store.
  while (!probe.isEmpty() && !QFileInfo::exists(probe) && probe != QLatin1String("/")) {
    tail = QLatin1Char('/') + QFileInfo(probe).fileName() + tail;
    probe = QFileInfo(probe).absolutePath();
  }
  const QString canon = QFileInfo(probe).canonicalFilePath();
  const QString real = (canon.isEmpty() ? probe : canon) + tail;
  // Adding '/' to root keeps /store from matching /storeX.
  return real == root || real.startsWith(root + QLatin1Char('/'));
}

}  // namespace

DeviceUri DeviceUri::parse(const QString& textIn, const PathMapper& pm) {
  DeviceUri u;
  const QString text = textIn.trimmed();
  u.text = text;
  // The scheme is the text before the first colon, with case ignored. No colon, a leading colon or
  // an unknown scheme leaves the URI invalid.
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon <= 0) return u;
  const QString scheme = text.left(colon).toLower();
  QString rest = text.mid(colon + 1);
  if (scheme == QLatin1String("tcp")) {
    parseTcpUri(rest, &u);
  } else if (scheme == QLatin1String("dev")) {
    if (!rest.startsWith(QLatin1Char('/'))) return u;
    if (const Status ok = checkDevicePath(rest); !ok) {
      u.refused = ok.message();
      return u;
    }
    u.path = rest;
    u.scheme = Scheme::Dev;
  } else if (scheme == QLatin1String("serial")) {
    parseSerialUri(rest, &u);
  } else if (scheme == QLatin1String("cups")) {
    if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
    if (rest.isEmpty()) return u;
    u.queue = rest;
    u.scheme = Scheme::Cups;
  } else if (scheme == QLatin1String("file") || scheme == QLatin1String("pdf")) {
    u.path = localDir(rest, pm);
    if (u.path.isEmpty()) return u;
    // The folder check applies only when a store root is set.
    if (!pm.root().isEmpty() && !underStoreRoot(u.path, pm)) {
      u.refused = QStringLiteral("folder outside the store root: ") + u.path;
      u.path.clear();
      return u;
    }
    u.scheme = scheme == QLatin1String("file") ? Scheme::File : Scheme::Pdf;
  }
  return u;
}

double PrinterInfo::widthTwips() const {
  // PDF width comes from millimetres: 210 mm / 25.4 × 1440 ≈ 11906 twips.
  if (render == Render::Pdf) return paperWidthMm / 25.4 * 1440.0;
  // Raster width comes from dots: 576 dots at 203 dpi ≈ 4086 twips. A dpi of 0 gives 0.
  return dpi > 0 ? widthDots * 1440.0 / dpi : 0;
}

bool PrinterRegistry::isPortName(const QString& name) {
  // Matches LPT1, LPT2 and COM1 to COM8 in any case, after trimming.
  static const QRegularExpression re(QStringLiteral("^(LPT[12]|COM[1-8])$"), QRegularExpression::CaseInsensitiveOption);
  return re.match(name.trimmed()).hasMatch();
}

namespace {

bool readPrinter(const QString& name, const QList<QPair<QString, QString>>& kv, const PathMapper& pm, PrinterInfo* p,
                 QString* problem) {
  p->name = name;
  bool renderSet = false;
  // Keys are matched without case. A key given twice is overwritten by its later value, and
  // unknown keys are ignored.
  for (const auto& [key, value] : kv) {
    const QString k = key.toLower();
    if (k == QLatin1String("device")) {
      p->device = DeviceUri::parse(value, pm);
    } else if (k == QLatin1String("dpi")) {
      p->dpi = static_cast<int>(ValInt(value));
    } else if (k == QLatin1String("widthdots")) {
      p->widthDots = static_cast<int>(ValInt(value));
    } else if (k == QLatin1String("twocolour") || k == QLatin1String("twocolor")) {
      p->twoColour = IsYes(value);
    } else if (k == QLatin1String("buzzer")) {
      // A bad Buzzer or Cut value rejects the whole printer.
      if (!parseHexBytes(value, &p->buzzer)) {
        *problem = QStringLiteral("Buzzer is not hex bytes");
        return false;
      }
    } else if (k == QLatin1String("cut")) {
      if (!parseHexBytes(value, &p->cut)) {
        *problem = QStringLiteral("Cut is not hex bytes");
        return false;
      }
    } else if (k == QLatin1String("render")) {
      renderSet = true;
      p->render = value.trimmed().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ? PrinterInfo::Render::Pdf
                                                                                          : PrinterInfo::Render::EscPos;
    } else if (k == QLatin1String("paperwidth")) {
      p->paperWidthMm = Val(value);
    } else if (k == QLatin1String("status")) {
      // Another word leaves the default for the device.
      p->status = value.trimmed().toLower();
    } else if (k == QLatin1String("paperheight")) {
      p->paperHeightMm = Val(value);
    }
  }
  // A printer needs a valid Device; a refusal message from the parser goes into the problem.
  if (!p->device.valid()) {
    *problem = p->device.refused.isEmpty()
                   ? QStringLiteral("no valid Device")
                   : QStringLiteral("Device %1 refused (%2)").arg(p->device.text, p->device.refused);
    return false;
  }
  // A pdf: device renders as PDF unless Render says otherwise.
  if (!renderSet && p->device.scheme == DeviceUri::Scheme::Pdf) { p->render = PrinterInfo::Render::Pdf; }
  if (p->render == PrinterInfo::Render::Pdf && !kv.isEmpty()) {
    bool widthGiven = false;
    // If PDF rendering has no PaperWidth key, the width is 210 mm, whatever value was there
    // before.
    for (const auto& e : kv) widthGiven |= e.first.compare(QLatin1String("PaperWidth"), Qt::CaseInsensitive) == 0;
    if (!widthGiven) p->paperWidthMm = 210;
  }
  // The checked ranges are 72 to 1200 dpi, 8 to 4096 dots, and at least 20 mm for each paper side.
  if (p->dpi < 72 || p->dpi > 1200 || p->widthDots < 8 || p->widthDots > 4096 || p->paperHeightMm < 20 ||
      p->paperWidthMm < 20) {
    *problem = QStringLiteral("Dpi, WidthDots or paper size out of range");
    return false;
  }
  return true;
}

}  // namespace

bool PrinterRegistry::load(const QString& file, const PathMapper& pm) {
  // Must run on the loop thread, like setCupsDestinations.
  QZ_ASSERT_LOOP_THREAD();
  file_ = file;
  printers_.clear();
  ports_.clear();
  warnings_.clear();
  defaultName_.clear();
  spool_ = SpoolSettings{};
  // A missing file is not an error and leaves an empty registry. In every path shown, load returns
  // true.
  if (!QFileInfo::exists(file)) return true;
  defaultName_ = ReadINI(file, QStringLiteral("Default"), QStringLiteral("Printer")).trimmed();
  const QList<IniSection> sections = ReadINISections(file);
  QStringList seenLower;
  for (const IniSection& sec : sections) {
    if (!sec.name.startsWith(QLatin1String("Printer:"), Qt::CaseInsensitive)) continue;
    // 8 is the length of "Printer:".
    const QString name = sec.name.mid(8);
    // Other readers of INI files match sections without case, so two names
    // that differ only in case would be one printer to them: keep the first.
    if (name.isEmpty() || seenLower.contains(name.toLower())) {
      warnings_ << QStringLiteral("printer \"%1\": empty or repeated name, skipped").arg(name);
      continue;
    }
    seenLower << name.toLower();
    PrinterInfo p;
    QString problem;
    if (readPrinter(name, sec.entries, pm, &p, &problem)) printers_.append(p);
    else warnings_ << QStringLiteral("printer \"%1\": %2, skipped").arg(name, problem);
  }
  // Port keys are upper-cased before they are checked, so "lpt1" becomes LPT1.
  for (const auto& [key, value] : ReadINISection(file, QStringLiteral("Ports"))) {
    const QString port = key.trimmed().toUpper();
    if (!isPortName(port)) {
      warnings_ << QStringLiteral("port \"%1\": not LPT1, LPT2 or COM1..COM8, skipped").arg(key);
      continue;
    }
    // An empty value leaves the port unset, with no warning.
    if (value.trimmed().isEmpty()) continue;
    // A value that names a printer, whether from the INI or CUPS, is copied under the port name.
    // Otherwise the value is parsed as a device URI.
    if (const PrinterInfo* named = find(value.trimmed())) {
      PrinterInfo p = *named;
      p.name = port;
      ports_.insert(port, p);
      continue;
    }
    PrinterInfo p;
    p.name = port;
    p.device = DeviceUri::parse(value, pm);
    if (!p.device.valid()) {
      warnings_
          << (p.device.refused.isEmpty()
                  ? QStringLiteral("port %1: \"%2\" is neither a device URI nor a printer, skipped").arg(port, value)
                  : QStringLiteral("port %1: Device %2 refused (%3), skipped").arg(port, value, p.device.refused));
      continue;
    }
    ports_.insert(port, p);
  }
  const QString sp = QStringLiteral("Spool");
  const QString rmin = ReadINI(file, sp, QStringLiteral("RetryMin"));
  const QString rmax = ReadINI(file, sp, QStringLiteral("RetryMax"));
  const QString frep = ReadINI(file, sp, QStringLiteral("FailReport"));
  // RetryMin is at least 10 ms, and RetryMax is at least RetryMin.
  if (!rmin.isEmpty()) spool_.retryMinMs = qMax(10, static_cast<int>(ValInt(rmin)));
  if (!rmax.isEmpty()) spool_.retryMaxMs = qMax(spool_.retryMinMs, static_cast<int>(ValInt(rmax)));
  if (!frep.isEmpty()) spool_.failReportSec = qMax(1, static_cast<int>(ValInt(frep)));
  // Applied again so the order also holds when only RetryMin is given or raised above the default
  // maximum.
  spool_.retryMaxMs = qMax(spool_.retryMaxMs, spool_.retryMinMs);
  const QString maxMb = ReadINI(file, sp, QStringLiteral("MaxMB"));
  const QString freeMb = ReadINI(file, sp, QStringLiteral("MinFreeMB"));
  // Megabytes become bytes: MaxMB=100 gives 104857600. Negative values become 0.
  if (!maxMb.isEmpty()) spool_.maxBytes = qMax<qint64>(0, static_cast<qint64>(ValInt(maxMb))) << 20;
  if (!freeMb.isEmpty()) spool_.minFreeBytes = qMax<qint64>(0, static_cast<qint64>(ValInt(freeMb))) << 20;
  return true;
}

QStringList PrinterRegistry::printerNames() const {
  // INI printers come first, then CUPS queues whose names are not already listed.
  QStringList out;
  for (const PrinterInfo& p : printers_) out << p.name;
  for (const PrinterInfo& p : cups_)
    if (!out.contains(p.name)) out << p.name;
  return out;
}

const PrinterInfo* PrinterRegistry::find(const QString& name) const {
  // Names are compared exactly, with case. INI printers are searched before CUPS queues. The
  // pointer points into the stored list.
  if (name.isEmpty()) return nullptr;
  for (const PrinterInfo& p : printers_)
    if (p.name == name) return &p;
  for (const PrinterInfo& p : cups_)
    if (p.name == name) return &p;
  return nullptr;
}

const PrinterInfo* PrinterRegistry::port(const QString& portName) const {
  // The port name is trimmed and upper-cased the same way load and setPort store it.
  auto it = ports_.constFind(portName.trimmed().toUpper());
  return it == ports_.constEnd() ? nullptr : &it.value();
}

QHash<QString, DeviceUri> PrinterRegistry::devices() const {
  QHash<QString, DeviceUri> out;
  // Filled in this order so that INI printers replace CUPS queues of the same name, and port
  // entries, keyed by port name, go in last.
  for (const PrinterInfo& p : cups_) out.insert(p.name, p.device);
  for (const PrinterInfo& p : printers_) out.insert(p.name, p.device);
  for (auto it = ports_.constBegin(); it != ports_.constEnd(); ++it) out.insert(it.key(), it.value().device);
  return out;
}

QHash<QString, PrinterInfo> PrinterRegistry::queueInfos() const {
  QHash<QString, PrinterInfo> out;
  for (const PrinterInfo& p : cups_) out.insert(p.name, p);
  for (const PrinterInfo& p : printers_) out.insert(p.name, p);
  for (auto it = ports_.constBegin(); it != ports_.constEnd(); ++it) out.insert(it.key(), it.value());
  return out;
}

void PrinterRegistry::add(const PrinterInfo& p) {
  // A printer with the same name is replaced in place; otherwise the new one is appended.
  for (PrinterInfo& q : printers_)
    if (q.name == p.name) {
      q = p;
      return;
    }
  printers_.append(p);
}

void PrinterRegistry::setPort(const QString& portName, const PrinterInfo& p) {
  PrinterInfo q = p;
  // Stored under the normalized port name, which also becomes the copy's name.
  q.name = portName.trimmed().toUpper();
  ports_.insert(q.name, q);
}

void PrinterRegistry::setCupsDestinations(const QStringList& names) {
  QZ_ASSERT_LOOP_THREAD();
  cups_.clear();
  for (const QString& n : names) {
    // Empty names are skipped. Each queue gets a cups: device with the queue name and a 210 mm PDF
    // page.
    if (n.isEmpty()) continue;
    PrinterInfo p;
    p.name = n;
    p.device.scheme = DeviceUri::Scheme::Cups;
    p.device.queue = n;
    p.device.text = QStringLiteral("cups:") + n;
    // A CUPS queue gets a document it can filter for its own printer.
    p.render = PrinterInfo::Render::Pdf;
    p.paperWidthMm = 210;
    p.fromCups = true;
    cups_.append(p);
  }
}

QString PrinterRegistry::queryCupsDefault(int timeoutMs) {
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return {};
  QProcess p;
  p.start(lpstat, {QStringLiteral("-d")});
  // On timeout the process is killed and reaped for up to 1 s. A missing lpstat, a timeout or a
  // failed exit all give an empty result.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  // "system default destination: NAME" (any language: the name follows the last ": ").
  const QString line = QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
  // Only the first line is read, and the name is whatever follows its last ": ".
  const qsizetype colon = line.lastIndexOf(QLatin1String(": "));
  return colon < 0 ? QString() : line.mid(colon + 2).trimmed();
}

QStringList PrinterRegistry::queryCupsDestinations(int timeoutMs) {
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return {};
  QProcess p;
  // With -e, lpstat prints one destination per line; blank lines are dropped.
  p.start(lpstat, {QStringLiteral("-e")});
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  QStringList out;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString n = line.trimmed();
    if (!n.isEmpty()) out << n;
  }
  return out;
}

Status PrinterRegistry::writeDemo(const QString& file) {
  // Demo printers write each job as files under C:\DO35\PRINTOUT so a new
  // store shows its slips without any hardware; replace Device= with the
  // real printer (tcp://address:9100, dev:/dev/usb/lp0 ...) when it arrives.
  const QString text = QStringLiteral(
      "; Printers of this store. One [Printer:NAME] section per printer; NAME is\r\n"
      "; the printer name the settings use, compared exactly (case counts).\r\n"
      ";   Device=    tcp://HOST:9100 | dev:/dev/usb/lp0 | serial:/dev/ttyUSB0?baud=9600\r\n"
      ";              | cups:QUEUE | file:DIR | pdf:DIR\r\n"
      ";   Dpi=, WidthDots=   resolution and printable width in dots (raster printers)\r\n"
      ";   TwoColour=Y        red prints as the second colour\r\n"
      ";   Buzzer=, Cut=      ESC/POS bytes in hex for the buzzer and the paper cut\r\n"
      ";   Render=escpos|pdf  PaperWidth=, PaperHeight= in mm\r\n"
      ";   Status=escpos|none|cups  how the spool asks for paper and cover state\r\n"
      "[Printer:KITCHEN]\r\n"
      "Device=file:C:\\DO35\\PRINTOUT\\KITCHEN\r\n"
      "Dpi=180\r\nWidthDots=512\r\nTwoColour=Y\r\nBuzzer=1B 42 03 02\r\nCut=1D 56 42 00\r\nRender=escpos\r\n"
      "\r\n"
      "[Printer:BAR]\r\n"
      "Device=file:C:\\DO35\\PRINTOUT\\BAR\r\n"
      "Dpi=203\r\nWidthDots=576\r\nTwoColour=N\r\nBuzzer=1B 42 03 02\r\nCut=1D 56 42 00\r\nRender=escpos\r\n"
      "\r\n"
      "[Printer:CPrinter]\r\n"
      "Device=file:C:\\DO35\\PRINTOUT\\CPrinter\r\n"
      "Dpi=203\r\nWidthDots=576\r\nRender=escpos\r\n"
      "\r\n"
      "[Printer:REPORT]\r\n"
      "Device=pdf:C:\\DO35\\PRINTOUT\\REPORT\r\n"
      "Render=pdf\r\nPaperWidth=210\r\nPaperHeight=297\r\n"
      "\r\n"
      "[Ports]\r\n"
      "LPT1=file:C:\\DO35\\PRINTOUT\\LPT1\r\n"
      "LPT2=file:C:\\DO35\\PRINTOUT\\LPT2\r\n"
      ";COM1=serial:/dev/ttyS0?baud=9600\r\n"
      "\r\n"
      "[Spool]\r\n"
      "; milliseconds before the first retry of a failing printer, and the longest wait\r\n"
      "RetryMin=1000\r\nRetryMax=30000\r\n"
      "; seconds a printer may fail before the operator is told\r\n"
      "FailReport=60\r\n");
  // QSaveFile replaces the file only when commit succeeds, so a failed write leaves any earlier
  // file whole. The text is written in CP950 with CRLF line ends.
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return Status::Error(QStringLiteral("cannot write ") + file);
  f.write(toCp950(text));
  if (!f.commit()) return Status::Error(QStringLiteral("cannot write ") + file);
  return Status::Ok();
}

}  // namespace qz
