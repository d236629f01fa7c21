// Printer registry: file format, device URIs, exact names, ports, the demo set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/print/printerregistry.h"
#include "platform/print/printsystem.h"
#include "util/cp950.h"

using namespace qz;

namespace {

// ASSERT_TRUE in this void helper returns from the helper only, not from the calling test.
void writeCp950(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(toCp950(text));
}

}  // namespace

TEST(PrinterRegistry, DeviceUris) {
  QTemporaryDir root;
  // The cases expect a drive path such as "file:C:\DO35\PRINTOUT\K" to map under root, to root +
  // "/C/DO35/PRINTOUT/K".
  PathMapper pm(root.path(), QStringLiteral("host"));
  struct Case {
    const char* text;
    DeviceUri::Scheme scheme;
    QString host, path, queue;
    int port, baud;
  };
  // A relative file: path resolves against this directory, so "file:OUT" is expected as exe +
  // "/OUT".
  const QString exe = root.path() + QStringLiteral("/C/DO35/EXE");
  // Where a URI gives no port or baud, the expected values are 9100 and 9600;
  // "serial:...?baud=19200" overrides only the baud.
  const Case cases[] = {
      {"tcp://192.168.1.50:9100", DeviceUri::Scheme::Tcp, "192.168.1.50", {}, {}, 9100, 9600},
      {"tcp://127.0.0.1:9200/", DeviceUri::Scheme::Tcp, "127.0.0.1", {}, {}, 9200, 9600},
      {"tcp://printer.local", DeviceUri::Scheme::Tcp, "printer.local", {}, {}, 9100, 9600},
      {"tcp://[::1]:9101", DeviceUri::Scheme::Tcp, "::1", {}, {}, 9101, 9600},
      {"dev:/dev/usb/lp0", DeviceUri::Scheme::Dev, {}, "/dev/usb/lp0", {}, 9100, 9600},
      {"serial:/dev/ttyUSB0?baud=19200", DeviceUri::Scheme::Serial, {}, "/dev/ttyUSB0", {}, 9100, 19200},
      {"serial:/dev/ttyS0", DeviceUri::Scheme::Serial, {}, "/dev/ttyS0", {}, 9100, 9600},
      {"cups:Kitchen_1", DeviceUri::Scheme::Cups, {}, {}, "Kitchen_1", 9100, 9600},
      {"file:C:\\DO35\\PRINTOUT\\K", DeviceUri::Scheme::File, {}, root.path() + "/C/DO35/PRINTOUT/K", {}, 9100, 9600},
      {"file:OUT", DeviceUri::Scheme::File, {}, exe + "/OUT", {}, 9100, 9600},
      {"pdf:C:\\PDF", DeviceUri::Scheme::Pdf, {}, root.path() + "/C/PDF", {}, 9100, 9600},
      {"tcp://host:notaport", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"tcp://:9100", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:lp0", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"serial:/dev/ttyS0?baud=x", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"ipp://x/y", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"file:C:\\..\\..\\etc", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      // The registry file is one a terminal might replace: nothing outside the
      // store's folders and the devices of /dev.
      {"pdf:/tmp/pdfs", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"file:/etc", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"file:../../../../tmp", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:/tmp/x", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:/dev/../tmp/x", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:/dev/shm/x", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:/dev/null/../../etc/passwd", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"serial:/home/x?baud=9600", DeviceUri::Scheme::Invalid, {}, {}, {}, 9100, 9600},
      {"dev:/dev/null", DeviceUri::Scheme::Dev, {}, "/dev/null", {}, 9100, 9600},
  };
  // For Invalid cases only the scheme is compared; their other fields are not checked.
  for (const Case& c : cases) {
    const DeviceUri u = DeviceUri::parse(QString::fromUtf8(c.text), pm);
    // SCOPED_TRACE tags each failure with the URI text, so a failing row can be identified.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    if (c.scheme == DeviceUri::Scheme::Invalid) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.queue, c.queue);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.baud, c.baud);
  }
}

TEST(PrinterRegistry, ReadsPrintersPortsAndSpoolSettings) {
  QTemporaryDir root;
  PathMapper pm(root.path(), QStringLiteral("host"));
  const QString file = root.path() + QStringLiteral("/Printers.ini");
  // The file is CP950 with CRLF line ends. It holds accepted sections, rejected entries (a bad
  // device, odd-length hex, a name differing only in case, paths outside the store, bogus ports),
  // ports and spool settings.
  writeCp950(
      file,
      QStringLiteral("[Printer:廚房一]\r\nDevice=tcp://127.0.0.1:9100\r\nDpi=180\r\nWidthDots=512\r\nTwoColour=Y\r\n"
                     "Buzzer=1B 28 41 04 00 30 33 01 01\r\nCut=1B 69\r\n"
                     "[Printer:Report]\r\nDevice=pdf:R\r\n"
                     "[Printer:REPORT]\r\nDevice=file:/tmp/x\r\n"
                     "[Printer:Broken]\r\nDevice=nowhere\r\n"
                     "[Printer:BadHex]\r\nDevice=file:/tmp/y\r\nBuzzer=1B 4\r\n"
                     "[Ports]\r\nlpt1=廚房一\r\nCOM2=serial:/dev/ttyS1?baud=2400\r\nCOM9=file:/tmp/z\r\nLPT2=bogus\r\n"
                     "[Spool]\r\nRetryMin=200\r\nRetryMax=1000\r\nFailReport=5\r\n"));
  PrinterRegistry r;
  ASSERT_TRUE(r.load(file, pm));
  // Only 廚房一 and Report survive, in file order; "REPORT" does not add a second printer.
  EXPECT_EQ(r.printerNames(), (QStringList{QStringLiteral("廚房一"), QStringLiteral("Report")}));
  const PrinterInfo* k = r.find(QStringLiteral("廚房一"));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->dpi, 180);
  EXPECT_EQ(k->widthDots, 512);
  EXPECT_TRUE(k->twoColour);
  // Space-separated hex in Buzzer and Cut becomes raw bytes.
  EXPECT_EQ(k->buzzer, QByteArray::fromHex("1B2841040030330101"));
  EXPECT_EQ(k->cut, QByteArray::fromHex("1B69"));
  EXPECT_EQ(k->render, PrinterInfo::Render::EscPos);
  // 512 dots at 180 dpi is 512 / 180 inch, times 1440 twips per inch, which is 4096 = 512 * 8.
  EXPECT_NEAR(k->widthTwips(), 512 * 8.0, 0.01);
  const PrinterInfo* rep = r.find(QStringLiteral("Report"));
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->render, PrinterInfo::Render::Pdf);
  // No width is given for the pdf: printer, so the 210 mm is expected to come from the registry.
  EXPECT_NEAR(rep->paperWidthMm, 210, 0.01);
  // Names are exact: case and empty names do not match.
  EXPECT_EQ(r.find(QStringLiteral("report")), nullptr);
  EXPECT_EQ(r.find(QStringLiteral("REPORT")), nullptr);
  EXPECT_EQ(r.find(QString()), nullptr);
  // The test expects exactly five warnings for the rejected entries; the join prints them if the
  // count differs.
  EXPECT_EQ(r.warnings().size(), 5) << r.warnings().join('\n').toStdString();
  // Ports: a printer's name takes its device and properties; unknown ports refused.
  const PrinterInfo* lpt1 = r.port(QStringLiteral("LPT1"));
  ASSERT_TRUE(lpt1);
  EXPECT_EQ(lpt1->device.port, 9100);
  EXPECT_EQ(lpt1->dpi, 180);
  ASSERT_TRUE(r.port(QStringLiteral("com2")));
  EXPECT_EQ(r.port(QStringLiteral("COM2"))->device.baud, 2400);
  // COM9 is outside the accepted port names (see isPortName below), and LPT2 names neither a
  // printer nor a valid device.
  EXPECT_EQ(r.port(QStringLiteral("COM9")), nullptr);
  EXPECT_EQ(r.port(QStringLiteral("LPT2")), nullptr);
  EXPECT_EQ(r.spoolSettings().retryMinMs, 200);
  EXPECT_EQ(r.spoolSettings().retryMaxMs, 1000);
  EXPECT_EQ(r.spoolSettings().failReportSec, 5);
  EXPECT_TRUE(PrinterRegistry::isPortName(QStringLiteral("com8")));
  EXPECT_FALSE(PrinterRegistry::isPortName(QStringLiteral("COM9")));
  EXPECT_FALSE(PrinterRegistry::isPortName(QStringLiteral("LPT3")));
}

TEST(PrinterRegistry, CupsDestinationsJoinAfterRegistryPrinters) {
  PrinterRegistry r;
  PrinterInfo p;
  p.name = QStringLiteral("KITCHEN");
  p.device.scheme = DeviceUri::Scheme::File;
  p.device.path = QStringLiteral("/tmp/k");
  r.add(p);
  r.setCupsDestinations({QStringLiteral("Office"), QStringLiteral("KITCHEN")});
  // CUPS destinations come after the registry's printers, and a destination with a registry
  // printer's name is dropped.
  EXPECT_EQ(r.printerNames(), (QStringList{QStringLiteral("KITCHEN"), QStringLiteral("Office")}));
  ASSERT_TRUE(r.find(QStringLiteral("Office")));
  EXPECT_EQ(r.find(QStringLiteral("Office"))->device.scheme, DeviceUri::Scheme::Cups);
  // KITCHEN keeps its registry device rather than becoming a Cups printer.
  EXPECT_EQ(r.find(QStringLiteral("KITCHEN"))->device.scheme, DeviceUri::Scheme::File);
}

TEST(PrinterRegistry, DemoRegistryPrintsIntoTheStore) {
  QTemporaryDir root;
  PathMapper pm(root.path(), QStringLiteral("host"));
  // The program directory must exist before writeDemo writes into it.
  QDir().mkpath(pm.programDir());
  const QString file = pm.programDir() + QStringLiteral("/Printers.ini");
  const qz::Status written = PrinterRegistry::writeDemo(file);
  ASSERT_TRUE(written) << written.message().toStdString();
  PrinterRegistry r;
  ASSERT_TRUE(r.load(file, pm));
  EXPECT_TRUE(r.warnings().isEmpty()) << r.warnings().join('\n').toStdString();
  ASSERT_GE(r.printerNames().size(), 3);
  for (const QString& n : r.printerNames()) {
    const PrinterInfo* p = r.find(n);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->device.scheme == DeviceUri::Scheme::File || p->device.scheme == DeviceUri::Scheme::Pdf)
        << n.toStdString();
    // Every demo printer must write inside the store's PRINTOUT folder under root.
    EXPECT_TRUE(p->device.path.startsWith(root.path() + QStringLiteral("/C/DO35/PRINTOUT/")))
        << p->device.path.toStdString();
  }
  EXPECT_TRUE(r.find(QStringLiteral("KITCHEN"))->twoColour);
  ASSERT_TRUE(r.port(QStringLiteral("LPT1")));
  EXPECT_EQ(r.port(QStringLiteral("LPT1"))->device.scheme, DeviceUri::Scheme::File);
}

// Printers.ini edited while the service runs is read again before the next
// print: a changed width with the same file size (told by the time stamp),
// then a printer added; an unchanged file is not read again.
TEST(PrinterRegistry, EditedFileIsReadAgainBeforeAPrint) {
  QTemporaryDir root;
  PathMapper pm(root.path(), QStringLiteral("host"));
  // The registry file lives in this program directory, where init finds it.
  pm.setProgramDir(root.path() + QStringLiteral("/C/DO35/EXE"));
  ASSERT_TRUE(QDir().mkpath(pm.programDir()));
  const QString file = pm.programDir() + QLatin1Char('/') + PrinterRegistry::fileName();
  // Each rewrite moves the modification time forward by secondsLater, so a same-size edit (576 to
  // 384) made in the same second is still seen as changed.
  auto write = [&](const QString& text, int secondsLater) {
    writeCp950(file, text);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(secondsLater), QFileDevice::FileModificationTime));
  };
  write(QStringLiteral("[Printer:K80]\nDevice=file:OUT\nWidthDots=576\n"), 0);
  PrintSystem ps;
  // CUPS is off so the printer names come only from the file.
  ps.setCupsEnabled(false);
  ASSERT_TRUE(ps.init(pm));
  ASSERT_NE(ps.printer(QStringLiteral("K80")), nullptr);
  EXPECT_EQ(ps.printer(QStringLiteral("K80"))->widthDots, 576);
  // Nothing has changed since init, so nothing is reloaded.
  EXPECT_FALSE(ps.reloadRegistryIfChanged());

  write(QStringLiteral("[Printer:K80]\nDevice=file:OUT\nWidthDots=384\n"), 5);
  EXPECT_TRUE(ps.reloadRegistryIfChanged());
  EXPECT_EQ(ps.printer(QStringLiteral("K80"))->widthDots, 384);
  // A second check right after a reload finds nothing new.
  EXPECT_FALSE(ps.reloadRegistryIfChanged());

  write(QStringLiteral("[Printer:K80]\nDevice=file:OUT\nWidthDots=384\n[Printer:K58]\nDevice=file:OUT58\n"), 10);
  EXPECT_TRUE(ps.reloadRegistryIfChanged());
  ASSERT_NE(ps.printer(QStringLiteral("K58")), nullptr);
  // The added printer follows K80 in file order.
  EXPECT_EQ(ps.printerNames(), (QStringList{QStringLiteral("K80"), QStringLiteral("K58")}));
}
