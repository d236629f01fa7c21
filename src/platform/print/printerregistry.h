#pragma once
// The printers this store knows (what the Windows printer queues were): a
// registry file in the program directory names each printer, its device and
// how documents are rendered for it, and maps the port names LPT1, LPT2,
// COM1..COM8 to devices. CUPS destinations join the list when CUPS runs.
// Printer names compare exactly, character for character.
//
// File (code page 950, INI form), one section per printer:
//   [Printer:KITCHEN]
//   Device=tcp://192.168.1.50:9100     ; tcp:// dev: serial: cups: file: pdf:
//   Dpi=180  WidthDots=512  TwoColour=Y  Buzzer=1B 42 03 02  Cut=1D 56 42 00
//   Render=escpos                       ; or pdf
//   PaperHeight=297  PaperWidth=80      ; mm; PaperWidth only matters for pdf
//   Status=escpos                       ; or none, cups: how paper/cover state is asked
//   [Ports]
//   LPT1=file:C:\DO35\PRINTOUT\LPT1      ; a device URI or a printer's name
//   [Spool]
//   RetryMin=1000  RetryMax=30000  FailReport=60
// Loop-only; copies of PrinterInfo are plain values.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/pathmapper.h"
#include "util/status.h"

namespace qz {

// A parsed device URI.
struct DeviceUri {
  enum class Scheme { Invalid, Tcp, Dev, Serial, Cups, File, Pdf };
  Scheme scheme = Scheme::Invalid;
  QString text;  // as written
  QString host;  // tcp
  int port = 9100;
  QString path;  // dev, serial: device; file, pdf: local directory
  int baud = 9600;
  QString queue;    // cups
  QString refused;  // why a device of a known kind was refused (empty otherwise)

  bool valid() const { return scheme != Scheme::Invalid; }
  // Parses text; Windows-style directories of file:/pdf: go through pm,
  // relative ones are taken against the program directory. The file that
  // decides these is one a terminal might replace, so a device that would
  // reach elsewhere is refused (Invalid, with the reason in refused):
  // dev: and serial: must name a character device under /dev (checkDevicePath),
  // file: and pdf: a folder under pm's root (when pm has one).
  static DeviceUri parse(const QString& text, const PathMapper& pm);
};

// Ok when path is a character device under /dev (a missing one is taken as
// unplugged and passes); resolved gets the device the path leads to (udev's
// links in /dev followed). /dev/shm and /dev/mqueue, which anyone may write,
// are refused. Thread-safe.
Status checkDevicePath(const QString& path, QString* resolved = nullptr, bool mustExist = false);

struct PrinterInfo {
  enum class Render { EscPos, Pdf };
  QString name;
  DeviceUri device;
  int dpi = 203;
  int widthDots = 576;
  bool twoColour = false;
  QByteArray buzzer = QByteArray::fromHex("1B42 0302");
  QByteArray cut = QByteArray::fromHex("1D564200");
  Render render = Render::EscPos;
  double paperWidthMm = 80;
  double paperHeightMm = 297;
  bool fromCups = false;
  QString status;  // Status= as written (escpos, none, cups); empty: the default for the device

  // Printable width in twips (raster printers: the dot width; PDF: the paper).
  double widthTwips() const;
  double heightTwips() const { return paperHeightMm / 25.4 * 1440.0; }
};

struct SpoolSettings {
  int retryMinMs = 1000;
  int retryMaxMs = 30000;
  int failReportSec = 60;
  // A network printer that takes no byte of a job for this long fails the
  // send (tried again later).
  int ioTimeoutMs = 30000;
  // An ESC/POS network printer asked for status behind a job's bytes answers
  // only once it has read them; no answer and no byte taken for this long
  // means the job did not get through: it stays and goes again marked.
  int confirmTimeoutMs = 10000;
  // The spool's limits: at most maxBytes of waiting jobs, and at least
  // minFreeBytes left free on its disk. A batch that would cross either is
  // refused whole (its round waits in the print outbox). 0: no limit.
  qint64 maxBytes = qint64(512) << 20;
  qint64 minFreeBytes = qint64(64) << 20;
};

class PrinterRegistry {
 public:
  static QString fileName() { return QStringLiteral("Printers.ini"); }

  PrinterRegistry() = default;
  // Reads the file; a missing file gives an empty registry. Problems (bad
  // URI, duplicate names) are collected in warnings() and the entry skipped.
  bool load(const QString& file, const PathMapper& pm);
  const QStringList& warnings() const { return warnings_; }
  const QString& file() const { return file_; }

  // Registry printers in file order, then CUPS destinations not named here.
  QStringList printerNames() const;
  const PrinterInfo* find(const QString& name) const;
  // Port names ("LPT1", "COM3") are matched upper-cased; null when unmapped.
  const PrinterInfo* port(const QString& portName) const;
  static bool isPortName(const QString& name);
  SpoolSettings spoolSettings() const { return spool_; }
  // Every registry printer and port with its device (for the spool).
  QHash<QString, DeviceUri> devices() const;
  // The same with each entry's whole settings.
  QHash<QString, PrinterInfo> queueInfos() const;

  // CUPS destinations (lpstat -e) joining the list; set by refreshCups().
  void setCupsDestinations(const QStringList& names);
  // The default printer: [Default] Printer= of the file when set, otherwise
  // the CUPS default destination; empty when neither names one.
  QString defaultPrinter() const { return defaultName_.isEmpty() ? cupsDefault_ : defaultName_; }
  void setCupsDefault(const QString& name) { cupsDefault_ = name; }
  // The CUPS default destination (lpstat -d); empty when there is none.
  static QString queryCupsDefault(int timeoutMs = 3000);
  // Asks CUPS for its destinations (a few seconds at most; nothing when CUPS
  // is not installed or not running).
  static QStringList queryCupsDestinations(int timeoutMs = 3000);

  // Adds or replaces a printer in memory (tests, the demo set).
  void add(const PrinterInfo& p);
  void setPort(const QString& portName, const PrinterInfo& p);
  void setSpoolSettings(const SpoolSettings& s) { spool_ = s; }

  // Writes the starter registry of a new store: file: printers inside the store.
  static Status writeDemo(const QString& file);

 private:
  QString file_;
  QList<PrinterInfo> printers_;
  QHash<QString, PrinterInfo> ports_;
  QList<PrinterInfo> cups_;
  QString defaultName_, cupsDefault_;
  SpoolSettings spool_;
  QStringList warnings_;
};

}  // namespace qz
