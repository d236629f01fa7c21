// The printer channels: pass-through blocks, the raw job, the port file,
// IsPrinterInstalled, PortReady, QRCodeCmd and the document log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/corecontext.h"
#include "core/logs.h"
#include "kitchen/channels.h"
#include "kitchen/escpos.h"
#include "platform/pathmapper.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printsystem.h"
#include "platform/print/spool.h"
#include "printtest.h"
#include "util/cp950.h"
#include "util/process.h"

using namespace qz;

namespace {

class ChannelTest : public ::testing::Test {
 protected:
  // The suite's GUI application is ensured once, before any test runs, since the print surfaces
  // below need it.
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    // Each test gets a fresh temporary root, so spool, logs and Printers.ini never leak between
    // tests; the Windows path C:\DO35\PRINTOUT\K maps to dir/C/DO35/PRINTOUT/K, as the last check
    // of PrinterListAndPorts shows.
    ctx.paths = PathMapper(dir.path(), QStringLiteral("host"));
    QDir().mkpath(ctx.paths.programDir());
    ctx.logs.setPaths(ctx.paths.programDir() + QStringLiteral("/QZRAzizAzu.LOG"),
                      ctx.paths.programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
    QFile f(ctx.paths.programDir() + QStringLiteral("/Printers.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The registry is CP950 with CRLF: KITCHEN writes to a file: folder, 廚房 2 points at a folder
    // that does not exist, LPT1 is mapped to KITCHEN and COM2 to a device path that is absent.
    f.write(
        toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=file:C:\\DO35\\PRINTOUT\\K\r\nDpi=180\r\nWidthDots=512\r\n"
                               "[Printer:廚房 2]\r\nDevice=file:C:\\NONEXISTENT\\DIR\r\n"
                               "[Ports]\r\nLPT1=KITCHEN\r\nCOM2=dev:/dev/nonexistent-ttyX\r\n")));
    f.close();
    // CUPS is turned off before init, so the printer list holds exactly the two Printers.ini
    // entries (printerCount() is 2 below).
    ctx.print.setCupsEnabled(false);
    ASSERT_TRUE(ctx.print.init(ctx.paths));
  }
  // PrinterListAndPorts starts the spool; stopping it here keeps its worker from outliving the
  // temporary directory.
  void TearDown() override { ctx.print.stopSpool(); }
  // Jobs waiting in the SPOOL folder under the program directory, for one queue name (a printer or
  // a port).
  QList<SpoolJob> waiting(const QString& q) const {
    return Spool::waitingJobs(ctx.paths.programDir() + QStringLiteral("/SPOOL"), q);
  }
  QTemporaryDir dir;
  CoreContext ctx;
};

}  // namespace

TEST_F(ChannelTest, PassThroughBlocks) {
  // A pass-through block is a two-byte little-endian length followed by the CP950 bytes, so an
  // empty string is just 00 00.
  EXPECT_EQ(EscBlock(QString()), QByteArray("\x00\x00", 2));
  EXPECT_EQ(EscBlock(QStringLiteral("\n")), QByteArray("\x01\x00\x0A", 3));
  const QByteArray b = EscBlock(QStringLiteral("宮保雞12"));
  EXPECT_EQ(static_cast<uchar>(b[0]), 8);  // three Chinese characters and two digits
  EXPECT_EQ(static_cast<uchar>(b[1]), 0);
  EXPECT_EQ(b.mid(2), toCp950(QStringLiteral("宮保雞12")));
  // 300 characters give length 300 = 0x012C, written low byte first as 2C 01.
  EXPECT_EQ(EscBlock(QString(300, QLatin1Char('-'))).left(2), QByteArray("\x2C\x01", 2));
  EXPECT_EQ(esc::Init(), EscCmd({0x1B, 0x40}));
  EXPECT_EQ(toCp950(esc::PartialCut()), QByteArray("\x1B\x69\x01", 3));

  PrintSurface s(&ctx.print);
  ASSERT_TRUE(s.setPrinter(QStringLiteral("KITCHEN")));
  // Without startDoc there is no open document, so the write is refused.
  EXPECT_FALSE(EscTextLF(ctx, s.hDC(), QString()));  // no open document
  s.setDocName(QStringLiteral("[出單機_KITCHEN] 菜條號: 0001"));
  ASSERT_TRUE(s.startDoc());
  const DeviceContext dc = s.hDC();
  EXPECT_TRUE(EscTextLF(ctx, dc, esc::Init()));
  EXPECT_TRUE(EscTextLF(ctx, dc, QString()));
  EXPECT_TRUE(EscText(ctx, dc, esc::PrintMode(0x30) + esc::KanjiMode(12)));
  EXPECT_TRUE(EscTextLF(ctx, dc, QStringLiteral("     [A12]")));
  EXPECT_TRUE(EscTextLF(ctx, dc, esc::FeedLines(1) + esc::PartialCut()));
  QList<QByteArray> blocks;
  for (const DisplayItem& it : s.document().pages[0].items)
    if (it.kind == DisplayItem::Kind::PassThrough) blocks << it.bytes;
  // Each of the five EscText/EscTextLF calls adds exactly one pass-through item to page 0.
  ASSERT_EQ(blocks.size(), 5);
  EXPECT_EQ(blocks[1], QByteArray("\x01\x00\x0A", 3));  // EscTextLF(ctx, "")
  // PrintMode(0x30) is 1B 21 30 and KanjiMode(12) is 1C 21 0C; EscText appends no LF, so the block
  // is six bytes.
  EXPECT_EQ(blocks[2], QByteArray("\x06\x00\x1B\x21\x30\x1C\x21\x0C", 8));
  ASSERT_TRUE(s.endDoc());
  ASSERT_EQ(waiting(QStringLiteral("KITCHEN")).size(), 1);
  SpoolJob job;
  ASSERT_TRUE(Spool::readJob(waiting(QStringLiteral("KITCHEN")).first().path, &job));
  EXPECT_EQ(job.docName, QStringLiteral("[出單機_KITCHEN] 菜條號: 0001"));
  const EscPosDecoded d = DecodeEscPos(job.data);
  // Only the four LF-ending calls end lines; the mode bytes carry no LF and run into the "[A12]"
  // line.
  EXPECT_EQ(d.lines, (QStringList{QString(), QString(), QStringLiteral("     [A12]"), QString()}));
  EXPECT_EQ(d.cuts, 1);
}

TEST_F(ChannelTest, RawJobOnANamedPrinter) {
  // h starts non-zero to prove that a failed open clears it to 0.
  PrinterHandle h = 99;
  EXPECT_FALSE(EscP_Open(ctx, QStringLiteral("NOPRINTER"), &h));
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(EscP_OpenHandles(ctx), 0);
  EXPECT_FALSE(EscP_Open(ctx, QStringLiteral("kitchen"), &h));  // names are exact
  ASSERT_TRUE(EscP_Open(ctx, QStringLiteral("KITCHEN"), &h));
  EXPECT_NE(h, 0u);
  EXPECT_EQ(EscP_OpenHandles(ctx), 1);
  EscP_Text(ctx, h, esc::Init() + QStringLiteral("訂單 58mm\r\n"));
  EscP_Bytes(ctx, h, QRCodeCmd(50, 4, 49, QStringLiteral("abc")));
  ASSERT_TRUE(EscP_Close(ctx, h));
  EXPECT_EQ(EscP_OpenHandles(ctx), 0);
  EXPECT_FALSE(EscP_Close(ctx, h));  // closed already
  const QList<SpoolJob> jobs = waiting(QStringLiteral("KITCHEN"));
  ASSERT_EQ(jobs.size(), 1);
  SpoolJob job;
  ASSERT_TRUE(Spool::readJob(jobs.first().path, &job));
  // Raw jobs carry this fixed document name, not one from the caller.
  EXPECT_EQ(job.docName, QStringLiteral("Esc Print Job"));
  // The job holds the bytes in write order, with the text converted to CP950.
  EXPECT_EQ(job.data, QByteArray("\x1B\x40", 2) + toCp950(QStringLiteral("訂單 58mm\r\n")) +
                          QRCodeCmd(50, 4, 49, QStringLiteral("abc")));
  QFile err(ctx.logs.errorPath());
  ASSERT_TRUE(err.open(QIODevice::ReadOnly));
  // The failed opens above are reported in the error log under the function's name.
  EXPECT_TRUE(fromCp950(err.readAll()).contains(QStringLiteral("fdQZ3_EscP_Open")));
}

TEST_F(ChannelTest, QrCodeBytes) {
  const QByteArray q = QRCodeCmd(50, 4, 49, QStringLiteral("abc"));
  // Five GS ( k commands: 9 + 8 + 8 + 11 + 8 = 44 bytes; the store command's length 06 00 counts
  // its three header bytes plus the three data bytes.
  ASSERT_EQ(q.size(), 44);
  EXPECT_EQ(q, QByteArray::fromHex("1D286B0400314132 00"
                                   "1D286B03003143 04"
                                   "1D286B03003145 31"
                                   "1D286B 06 00 315030 616263"
                                   "1D286B0300315130"));
  const QByteArray big = QRCodeCmd(50, 4, 49, QString(300, QChar(0x4E2D)));  // 600 bytes of data
  // 44 − 3 + 600 = 641: only the store command grows with the data.
  EXPECT_EQ(big.size(), 641);
  // The store length sits at offset 9 + 8 + 8 + 3 = 28; 603 = 600 data bytes + 3, split low byte
  // then high byte.
  EXPECT_EQ(static_cast<uchar>(big[28]), 603 % 256);
  EXPECT_EQ(static_cast<uchar>(big[29]), 603 / 256);
  const EscPosDecoded d = DecodeEscPos(q);
  ASSERT_EQ(d.qrCodes.size(), 1);
  EXPECT_EQ(d.qrCodes.first(), QByteArray("abc"));
}

TEST_F(ChannelTest, PrinterListAndPorts) {
  // Lookup is exact: an empty name, a different case or a trailing space all fail.
  EXPECT_FALSE(IsPrinterInstalled(ctx, QString()));
  EXPECT_TRUE(IsPrinterInstalled(ctx, QStringLiteral("KITCHEN")));
  EXPECT_FALSE(IsPrinterInstalled(ctx, QStringLiteral("Kitchen")));
  EXPECT_FALSE(IsPrinterInstalled(ctx, QStringLiteral("KITCHEN ")));
  EXPECT_TRUE(IsPrinterInstalled(ctx, QStringLiteral("廚房 2")));
  PrintSurface s(&ctx.print);
  ASSERT_EQ(s.printerCount(), 2);
  EXPECT_EQ(s.printerName(0), QStringLiteral("KITCHEN"));
  EXPECT_EQ(s.printerName(1), QStringLiteral("廚房 2"));
  // An index past the end yields an empty name rather than failing.
  EXPECT_EQ(s.printerName(2), QString());

  EXPECT_TRUE(PortReady(QStringLiteral("LPT1"), ctx.print.portResolver()));  // a file: printer
  // Port names match regardless of case, unlike printer names.
  EXPECT_TRUE(PortReady(QStringLiteral("lpt1"), ctx.print.portResolver()));
  EXPECT_FALSE(PortReady(QStringLiteral("LPT2"), ctx.print.portResolver()));            // not mapped
  EXPECT_FALSE(PortReady(QStringLiteral("COM2"), ctx.print.portResolver()));            // device missing
  // A string that is not a port name counts as ready.
  EXPECT_TRUE(PortReady(QStringLiteral("C:\\DO35\\X.TXT"), ctx.print.portResolver()));  // not a port
  EXPECT_FALSE(ResetComPort(QStringLiteral("LPT1"), QString(), ctx.logs.report(), ctx.print.portResolver()));
  EXPECT_FALSE(
      ResetComPort(QStringLiteral("COM2"), QStringLiteral("2400"), ctx.logs.report(), ctx.print.portResolver()));
  EXPECT_FALSE(
      ResetComPort(QStringLiteral("COM1"), QString(), ctx.logs.report(), ctx.print.portResolver()));  // not mapped

  PortFile port(ctx);
  // An unmapped port cannot be opened.
  EXPECT_FALSE(port.open(QStringLiteral("LPT2")));
  ASSERT_TRUE(port.open(QStringLiteral("LPT1")));
  port.writeBytes(QByteArray("\x1B\x40", 2));
  port.writeLine(QStringLiteral("外帶 A1"));
  port.write(esc::FeedLines(4) + esc::PartialCut());
  ASSERT_TRUE(port.close());
  const QList<SpoolJob> jobs = waiting(QStringLiteral("LPT1"));
  ASSERT_EQ(jobs.size(), 1);
  SpoolJob job;
  ASSERT_TRUE(Spool::readJob(jobs.first().path, &job));
  // writeLine appends CRLF after the CP950 text; FeedLines(4) is 1B 64 04 and PartialCut is 1B 69
  // 01.
  EXPECT_EQ(job.data, QByteArray("\x1B\x40", 2) + toCp950(QStringLiteral("外帶 A1")) + "\r\n" +
                          QByteArray("\x1B\x64\x04\x1B\x69\x01", 6));
  // The job records the port's device as the file: path resolved under the temporary root.
  EXPECT_TRUE(job.device.startsWith(QStringLiteral("file:") + dir.path()));
  // Through the spool the port's jobs land in its file: directory.
  ctx.print.startSpool();
  EXPECT_TRUE(qztest::waitUntil([&] { return waiting(QStringLiteral("LPT1")).isEmpty(); }, 20000));
  // The delivered file is named after the job id with a .bin extension.
  EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/C/DO35/PRINTOUT/K/") + job.id + QStringLiteral(".bin")));
}

TEST_F(ChannelTest, DocumentFrameEndsWithBuzzerLogAndName) {
  PrintSurface s(&ctx.print);
  ASSERT_TRUE(s.setPrinter(QStringLiteral("KITCHEN")));
  // The first pass rings the buzzer and writes the document log; the second does neither.
  for (bool buzzer : {true, false}) {
    // The bool formats as 1 or 0, so the names end in 0001 and 0000.
    s.setDocName(QStringLiteral("[出單機_KITCHEN] 菜條號: 000%1").arg(buzzer));
    ASSERT_TRUE(s.startDoc());
    s.setFontName(QStringLiteral("Arial"));
    s.Paragraph(QStringLiteral("宮保雞丁"));
    ASSERT_TRUE(EndSurfaceDocument(ctx, s, buzzer, buzzer));
    // Ending the document resets the document name, but the font set on the surface survives.
    EXPECT_EQ(s.docName(), QStringLiteral("QZRAzizAzu"));
    EXPECT_EQ(s.fontName(), QStringLiteral("Arial"));
    int controls = 0;
    for (const DisplayItem& it : s.document().pages[0].items) controls += it.kind == DisplayItem::Kind::Control;
    // The buzzer is the only Control item a pass adds.
    EXPECT_EQ(controls, buzzer ? 1 : 0);
  }
  const QList<SpoolJob> jobs = waiting(QStringLiteral("KITCHEN"));
  ASSERT_EQ(jobs.size(), 2);
  SpoolJob job;
  ASSERT_TRUE(Spool::readJob(jobs[0].path, &job));
  // Spool order follows the order of the passes.
  EXPECT_EQ(DecodeEscPos(job.data).buzzers, 1);
  ASSERT_TRUE(Spool::readJob(jobs[1].path, &job));
  EXPECT_EQ(DecodeEscPos(job.data).buzzers, 0);
  // Only the first pass wrote to the log, so it holds a single CRLF-ended line.
  QFile log(docLogPath(ctx, QStringLiteral("KITCHEN")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = fromCp950(log.readAll());
  EXPECT_EQ(text.count(QStringLiteral("\r\n")), 1);  // logged only with logMode
  EXPECT_TRUE(text.contains(QStringLiteral("菜條號: 0001")));
}

TEST_F(ChannelTest, DocumentLogPerPrinter) {
  WriteDocLog(ctx, QStringLiteral("KITCHEN"), QStringLiteral("[出單機_KITCHEN] 菜條號: 0007"));
  WriteDocLog(ctx, QStringLiteral("\\\\HOST\\K/1"), QStringLiteral("x"));
  QFile f(ctx.paths.programDir() + QStringLiteral("/KITCHEN.log"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString line = fromCp950(f.readAll());
  EXPECT_TRUE(line.endsWith(QStringLiteral(" => [出單機_KITCHEN] 菜條號: 0007\r\n"))) << line.toStdString();
  // Each log line starts with a 19-character prefix before " => " and the document name.
  EXPECT_EQ(line.indexOf(QStringLiteral(" => ")), 19);
  // Each backslash and slash in the printer name becomes an underscore in the log's file name.
  EXPECT_TRUE(QFile::exists(ctx.paths.programDir() + QStringLiteral("/__HOST_K_1.log")));
}
