// Rendering: a slip with Chinese text, a table and a rule becomes a 1-bit
// raster job (GS v 0) that escpos-decode turns back into the same picture;
// red prints as the second colour; PDF for pdf: printers; file: printers
// leave the job, its listing and a PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "platform/print/devices.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printsystem.h"
#include "platform/print/spool.h"
#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"
#include "printtest.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;

namespace {

// Where pictures for a look by eye are kept after the run.
QString artifactDir() {
  const QString d = QDir::tempPath() + QStringLiteral("/qz-print-artifacts");
  QDir().mkpath(d);
  return d;
}

PrinterInfo kitchenPrinter(bool twoColour) {
  PrinterInfo p;
  p.name = QStringLiteral("KITCHEN");
  p.device = DeviceUri::parse(QStringLiteral("file:/tmp/unused"), PathMapper());
  p.dpi = 180;
  p.widthDots = 512;
  p.twoColour = twoColour;
  p.buzzer = QByteArray::fromHex("1B420302");
  p.cut = QByteArray::fromHex("1D564200");
  return p;
}

// A kitchen list as the layouts draw it: title, table header, items, a rule,
// a red return line, the footer, the buzzer.
void drawSlip(PrintSurface& s) {
  s.setDocName(QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A12] 總單號:0012"));
  s.startDoc();
  s.setLineSpacing(110);
  s.setFontName(QStringLiteral("Arial"));
  s.setFontSize(16);
  s.setFontBold(true);
  s.Paragraph(QStringLiteral("熱炒出菜單-0012"));
  s.setFontBold(false);
  s.setFontSize(12);
  s.Paragraph(QStringLiteral("桌次: A12   客數: 4"));
  s.setFontName(QStringLiteral("細明體"));
  s.Text(QStringLiteral("點單: 王小明  印單時間:12:34:56\r\n"));
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontName(QStringLiteral("Arial"));
  s.setFontSize(14);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(), QStringLiteral("宮保雞丁|1;麻婆豆腐-大|2;炒青菜 <不要蒜>|1;"));
  s.setTextColor(255);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(), QStringLiteral("[退]蚵仔煎 -1|[退];"));
  s.setTextColor(0);
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontSize(10);
  s.Paragraph(QStringLiteral(" (2024/05/01)  [客數: 4]  共4項"));
  s.setFontName(QStringLiteral("control"));
  s.Text(QStringLiteral("C"));
  s.endDoc();
}

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
};

int inkPixels(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
  return n;
}

}  // namespace

TEST_F(RenderTest, SlipRasterRoundTripsThroughTheDecoder) {
  PrintSystem sys;
  PrintSurface s(&sys);
  s.setPreview(true);
  const PrinterInfo p = kitchenPrinter(true);
  s.setPrinterInfo(p);
  drawSlip(s);
  ASSERT_EQ(s.pageCount(), 1);

  const QImage page = RenderPageRaster(s.document(), 0, p);
  ASSERT_EQ(page.width(), 512);
  EXPECT_GT(page.height(), 300);
  EXPECT_LT(page.height(), 1500);
  EXPECT_GT(inkPixels(page, 0xFF000000), 2000);
  EXPECT_GT(inkPixels(page, 0xFFFF0000), 200);  // the return line
  const QString raster = artifactDir() + QStringLiteral("/kitchen-slip-raster.png");
  ASSERT_TRUE(page.save(raster));
  RenderPagePreview(s.document(), 0, 180).save(artifactDir() + QStringLiteral("/kitchen-slip-preview.png"));

  const QByteArray job = RenderEscPosJob(s.document(), p);
  EXPECT_TRUE(job.startsWith(QByteArray("\x1B\x40", 2)));
  EXPECT_TRUE(job.endsWith(QByteArray::fromHex("1B4203021D564200")));  // buzzer, then cut
  EXPECT_TRUE(job.contains(QByteArray("\x1D\x76\x30\x00", 4)));
  EXPECT_TRUE(job.contains(QByteArray("\x1B\x72\x01", 3)));
  QFile f(artifactDir() + QStringLiteral("/kitchen-slip.bin"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(job);
  f.close();

  EscPosDecodeOptions opt;
  opt.paperWidthDots = 512;
  const EscPosDecoded d = DecodeEscPos(job, opt);
  EXPECT_FALSE(d.truncated);
  EXPECT_EQ(d.cuts, 1);
  EXPECT_EQ(d.buzzers, 1);
  ASSERT_EQ(d.pieces.size(), 1);
  ASSERT_EQ(d.pieces[0].size(), page.size());
  EXPECT_EQ(d.pieces[0].convertToFormat(QImage::Format_RGB32), page);

  // The tool gives the same picture from the job file.
  const QString out = artifactDir() + QStringLiteral("/kitchen-slip-decoded");
  QProcess tool;
  tool.start(qztest::binDir() + QStringLiteral("/escpos-decode"),
             {QStringLiteral("--width"), QStringLiteral("512"), QStringLiteral("-o"), out, f.fileName()});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QString listing = QString::fromUtf8(tool.readAllStandardOutput());
  EXPECT_TRUE(listing.contains(QStringLiteral("GS v 0"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("ESC r 1")));
  QImage decoded(out + QStringLiteral(".png"));
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), page);
}

TEST_F(RenderTest, SingleColourPrinterPrintsRedInBlack) {
  PrintSystem sys;
  PrintSurface s(&sys);
  s.setPreview(true);
  const PrinterInfo p = kitchenPrinter(false);
  s.setPrinterInfo(p);
  drawSlip(s);
  const QImage page = RenderPageRaster(s.document(), 0, p);
  EXPECT_EQ(inkPixels(page, 0xFFFF0000), 0);
  const QByteArray job = RenderEscPosJob(s.document(), p);
  EXPECT_FALSE(job.contains(QByteArray("\x1B\x72\x01", 3)));
}

TEST_F(RenderTest, BlankStretchesFeedAndStripesStayShort) {
  PrinterInfo p = kitchenPrinter(false);
  SurfaceDocument doc;
  doc.pageWidth = p.widthTwips();
  doc.pageHeight = p.heightTwips();
  // A 600-row block of ink, 300 blank rows, one more line.
  QImage page(512, 1000, QImage::Format_RGB32);
  page.fill(0xFFFFFFFF);
  for (int y = 0; y < 600; ++y) page.setPixel(y % 512, y, 0xFF000000);
  for (int x = 0; x < 512; ++x) page.setPixel(x, 900, 0xFF000000);
  QByteArray job;
  AppendRasterImage(job, page, false);
  const EscPosDecoded d = DecodeEscPos(job, EscPosDecodeOptions{512, true});
  ASSERT_EQ(d.rasters.size(), 4);  // 256 + 256 + 88 rows, then the single line
  EXPECT_EQ(d.rasters[0].heightDots, 256);
  EXPECT_EQ(d.rasters[2].heightDots, 88);
  int feeds = 0;
  for (const EscPosCommand& c : d.commands) feeds += c.name.startsWith(QStringLiteral("ESC J")) ? c.bytes[2] & 0xFF : 0;
  EXPECT_EQ(feeds, 300 + 99);
  ASSERT_EQ(d.pieces.size(), 1);
  EXPECT_EQ(d.pieces[0], page);
}

TEST_F(RenderTest, PdfForPdfPrinters) {
  PrintSystem sys;
  PrintSurface s(&sys);
  s.setPreview(true);
  PrinterInfo p;
  p.name = QStringLiteral("REPORT");
  p.render = PrinterInfo::Render::Pdf;
  p.paperWidthMm = 210;
  s.setPrinterInfo(p);
  drawSlip(s);
  const QByteArray pdf = RenderPdf(s.document(), p);
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_GT(pdf.size(), 1000);
  QFile f(artifactDir() + QStringLiteral("/kitchen-slip.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf);
}

TEST_F(RenderTest, FilePrinterWritesJobListingAndPicture) {
  QTemporaryDir dir;
  PrinterInfo p = kitchenPrinter(true);
  p.device = DeviceUri::parse(QStringLiteral("file:") + dir.path() + QStringLiteral("/out"), PathMapper());
  PrinterRegistry reg;
  reg.add(p);
  PrintSystem sys;
  sys.initWith(reg, dir.path() + QStringLiteral("/spool"));
  PrintSurface s(&sys);
  ASSERT_TRUE(s.setPrinter(QStringLiteral("KITCHEN")));
  drawSlip(s);  // preview off: endDoc spools the job
  ASSERT_EQ(s.lastJobIds().size(), 1) << s.lastError().toStdString();
  const QString id = s.lastJobIds().first();
  // A text job beside it through the same printer, as the raw path sends.
  QByteArray raw = QByteArray("\x1B\x40\x1B\x61\x01\x1B\x21\x30", 8) + toCp950(QStringLiteral("桌次: [A12]\n")) +
                   QByteArray("\x1B\x21\x00\x1B\x64\x01\x1B\x69\x01", 9);
  const Result<QString> sent = sys.submitRaw(p, QStringLiteral("Esc Print Job"), raw);
  ASSERT_TRUE(sent) << sent.message().toStdString();
  const QString rawId = *sent;
  sys.startSpool();
  const QString out = dir.path() + QStringLiteral("/out/");
  ASSERT_TRUE(qztest::waitUntil([&] { return QFile::exists(out + rawId + QStringLiteral(".bin")); }, 20000));
  sys.stopSpool();
  for (const QString& jid : {id, rawId}) {
    EXPECT_TRUE(QFile::exists(out + jid + QStringLiteral(".bin")));
    EXPECT_TRUE(QFile::exists(out + jid + QStringLiteral(".txt")));
    EXPECT_TRUE(QFile::exists(out + jid + QStringLiteral(".png")));
  }
  QFile listing(out + rawId + QStringLiteral(".txt"));
  ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(listing.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("桌次: [A12]"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Esc Print Job")));
  QImage slip(out + id + QStringLiteral(".png"));
  EXPECT_EQ(slip.width(), 512);
  // Delivered jobs leave the spool.
  EXPECT_TRUE(Spool::waitingJobs(dir.path() + QStringLiteral("/spool"), QStringLiteral("KITCHEN")).isEmpty());
}

// The decoder's paper wraps a line as the printer does: a character that
// would pass the right edge starts the next line (48 half-width cells of 12
// dots on an 80 mm roll, half as many at double width, 32 on 58 mm).
TEST_F(RenderTest, DecodedPaperWrapsAtThePaperEdge) {
  struct Case {
    int width;
    char mode;  // ESC ! n
    QString text;
    int rows;
  } cases[] = {
      {576, 0x00, QString(48, QLatin1Char('X')), 1}, {576, 0x00, QString(49, QLatin1Char('X')), 2},
      {576, 0x30, QString(24, QLatin1Char('X')), 1}, {576, 0x30, QString(25, QLatin1Char('X')), 2},
      {576, 0x30, QString(60, QLatin1Char('X')), 3}, {384, 0x00, QString(33, QLatin1Char('X')), 2},
      {576, 0x00, QString(24, QChar(0x5BA2)), 1},    {576, 0x00, QString(25, QChar(0x5BA2)), 2},
  };
  for (const Case& c : cases) {
    const QByteArray job = QByteArray("\x1B\x40\x1B\x21", 4) + c.mode + toCp950(c.text) + "\n";
    const EscPosDecoded d = DecodeEscPos(job, EscPosDecodeOptions{c.width, true});
    ASSERT_EQ(d.pieces.size(), 1);
    const int rowH = c.mode == 0x30 ? 48 : 30;  // the double-height cell, else the line spacing
    EXPECT_EQ(d.pieces[0].height(), c.rows * rowH) << c.width << " " << int(c.mode) << " " << c.text.size();
    EXPECT_EQ(d.lines.size(), 1);  // still one line as sent
    // Every printed row has ink at its left.
    for (int r = 0; r < c.rows; ++r) {
      bool ink = false;
      for (int y = r * rowH; y < (r + 1) * rowH && !ink; ++y)
        for (int x = 0; x < 24 && !ink; ++x) ink = d.pieces[0].pixel(x, y) != 0xFFFFFFFF;
      EXPECT_TRUE(ink) << "row " << r << " of " << c.text.size();
    }
  }
}

// A stream may ask for more paper than memory holds (long feeds, an image
// 500,000 dots wide): the listing stays whole, the drawing stops at the limit.
TEST_F(RenderTest, DecodedPaperStopsAtItsLimitAndTheListingGoesOn) {
  EscPosDecodeOptions opt{576, true};
  opt.maxPaperDots = 576 * 2000;
  QByteArray feeds("\x1B\x40", 2);
  for (int i = 0; i < 40; ++i) feeds += QByteArray("AB\x1BJ\xFF", 5);                     // 40 x 255 dots
  QByteArray wide("\x1B\x40\x1Dv0\x00\xBD\xFF\x00\x00", 10);                              // 523,752 dots wide, no rows
  wide += QByteArray("\x1Dv0\x00\xC8\x00\x01\x00", 8) + QByteArray(200, '\xFF') + "X\n";  // 1,600 dots
  struct Case {
    const char* name;
    QByteArray job;
    qsizetype limit;
    bool limited;
    int texts;
  } cases[] = {
      {"feeds", feeds, opt.maxPaperDots, true, 40},
      {"wide image", wide, opt.maxPaperDots, false, 1},
      {"wide image, small limit", wide, 576 * 10, true, 1},
  };
  for (const Case& c : cases) {
    opt.maxPaperDots = c.limit;
    const EscPosDecoded d = DecodeEscPos(c.job, opt);
    EXPECT_EQ(d.paperLimited, c.limited) << c.name;
    int texts = 0;
    for (const EscPosCommand& cmd : d.commands) texts += cmd.name == QLatin1String("TEXT");
    EXPECT_EQ(texts, c.texts) << c.name;
    EXPECT_EQ(d.listing().contains(QLatin1String("paper drawn only to its limit")), c.limited) << c.name;
    const QImage paper = d.paper();
    EXPECT_LE(qsizetype(paper.width()) * paper.height(), c.limit) << c.name;
    EXPECT_LE(paper.width(), 4096) << c.name;
  }
}

// A long stream keeps at most maxListed records and counts the rest (the
// listing says how many were left out, the paper is drawn whole); an image
// wider than the widest paper is said to be cut.
TEST_F(RenderTest, DecodedListingKeepsItsLimitAndSaysWhatIsLeftOut) {
  const QByteArray feeds = QByteArray("\x1B\x40", 2) + QByteArray(100, '\n');  // ESC @ and 100 LF
  QByteArray texts("\x1B\x40", 2);
  for (int i = 0; i < 30; ++i) texts += "AB\n";  // TEXT and LF each
  const QByteArray wideImage = QByteArray("\x1Dv0\x00\x04\x02\x02\x00", 8) + QByteArray(1032, '\xFF');  // 4,128 dots
  const QByteArray fitting = QByteArray("\x1Dv0\x00\x00\x02\x02\x00", 8) + QByteArray(1024, '\xFF');    // 4,096 dots
  struct Case {
    const char* name;
    QByteArray job;
    qsizetype maxListed;
    qsizetype commands, lines, unlisted;
    bool cut;
  } cases[] = {
      {"feeds within", feeds, 200, 101, 100, 0, false},
      {"feeds past", feeds, 10, 101, 100, 91, false},
      {"text past", texts, 7, 61, 30, 54, false},
      {"image too wide", wideImage, 10, 1, 0, 0, true},
      {"image as wide as the limit", fitting, 10, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    EscPosDecodeOptions opt{576, true};
    opt.maxListed = c.maxListed;
    const EscPosDecoded d = DecodeEscPos(c.job, opt);
    EXPECT_EQ(d.commands.size(), std::min(c.commands, c.maxListed)) << c.name;
    EXPECT_EQ(d.unlistedCommands, c.unlisted) << c.name;
    EXPECT_EQ(d.lines.size() + d.unlistedLines, c.lines) << c.name;
    EXPECT_LE(d.lines.size(), c.maxListed) << c.name;
    EXPECT_EQ(d.imageCut, c.cut) << c.name;
    const QString listing = d.listing();
    EXPECT_EQ(listing.contains(QStringLiteral("... %1 more command(s) not listed\n").arg(c.unlisted)), c.unlisted > 0)
        << c.name;
    EXPECT_TRUE(listing.contains(QStringLiteral("-- %1 command(s), %2 text line(s)").arg(c.commands).arg(c.lines)))
        << c.name << listing.toStdString();
    EXPECT_EQ(listing.contains(QLatin1String(", an image cut at 4096 dots")), c.cut) << c.name;
    // The paper does not depend on what the listing keeps.
    opt.maxListed = 1000;
    EXPECT_EQ(d.paper(), DecodeEscPos(c.job, opt).paper()) << c.name;
  }
}

TEST_F(RenderTest, HeldJobsLeaveOnlyOnReleaseInOrderAndNotAfterDiscard) {
  QTemporaryDir dir;
  PrinterInfo p = kitchenPrinter(true);
  p.device = DeviceUri::parse(QStringLiteral("tcp://127.0.0.1:9"), PathMapper());  // never delivered
  PrinterRegistry reg;
  reg.add(p);
  PrintSystem sys;
  const QString spool = dir.path() + QStringLiteral("/spool");
  sys.initWith(reg, spool);
  auto waiting = [&] {
    QStringList names;
    for (const SpoolJob& j : Spool::waitingJobs(spool, QStringLiteral("KITCHEN"))) names << j.docName;
    return names;
  };
  // Every way of printing is kept while held: raw jobs, batches, surface documents.
  auto printAll = [&](const QString& tag, QStringList* batchErrors) {
    const Result<QString> id = sys.submitRaw(p, tag + QStringLiteral(" raw"),
                                             QByteArray("\x1B\x40"
                                                        "A",
                                                        3));
    EXPECT_TRUE(id);
    EXPECT_TRUE(id.valueOr(QStringLiteral("not held")).isEmpty());
    PrintSystem::DocumentJob d;
    d.doc.docName = tag + QStringLiteral(" batch");
    d.printer = p;
    d.raw = QByteArray(
        "\x1B\x40"
        "B",
        3);
    sys.printDocumentsAsync({d}, [batchErrors](const QStringList& e) { *batchErrors = e; });
    PrintSurface s(&sys);
    ASSERT_TRUE(s.setPrinter(QStringLiteral("KITCHEN")));
    drawSlip(s);
  };
  QStringList errors{QStringLiteral("unset")};
  sys.holdPrinting();
  printAll(QStringLiteral("dropped"), &errors);
  qztest::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(waiting().isEmpty());
  sys.discardPrinting();
  EXPECT_EQ(errors, QStringList{QStringLiteral("not printed")});
  EXPECT_FALSE(sys.holding());

  sys.holdPrinting();
  printAll(QStringLiteral("kept"), &errors);
  EXPECT_TRUE(waiting().isEmpty());
  int stored = 0;
  bool allOk = false;
  sys.releasePrinting([&](bool ok) {
    ++stored;
    allOk = ok;
  });
  ASSERT_TRUE(qztest::waitUntil([&] { return stored == 1; }, 20000));
  EXPECT_TRUE(allOk);
  EXPECT_EQ(errors, QStringList{QString()});
  EXPECT_EQ(waiting(), (QStringList{QStringLiteral("kept raw"), QStringLiteral("kept batch"),
                                    QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A12] 總單號:0012")}));
  // Nothing held: the release still reports once earlier batches are stored.
  sys.holdPrinting();
  sys.releasePrinting([&](bool ok) { stored += ok ? 1 : 100; });
  EXPECT_TRUE(qztest::waitUntil([&] { return stored == 2; }, 20000));
}

// A stop drops the redoable rounds not yet being stored, without waiting for
// their layouts; other rounds are stored. A spool over its limit refuses a
// round whole and says the spool failed (not the layout).
TEST_F(RenderTest, RedoableRoundsAreDroppedAtAStopAndALimitRefusesWholeRounds) {
  QTemporaryDir dir;
  PrinterInfo p = kitchenPrinter(true);
  p.device = DeviceUri::parse(QStringLiteral("tcp://127.0.0.1:9"), PathMapper());  // never delivered
  PrinterRegistry reg;
  reg.add(p);
  PrintSystem sys;
  const QString spool = dir.path() + QStringLiteral("/spool");
  sys.initWith(reg, spool);
  auto waiting = [&] {
    QStringList names;
    for (const SpoolJob& j : Spool::waitingJobs(spool, QStringLiteral("KITCHEN"))) names << j.docName;
    return names;
  };
  std::atomic<bool> released{false};
  std::atomic<bool> laidOut{false};
  auto job = [&](const QString& name, bool blocking) {
    PrintSystem::DocumentJob d;
    d.doc.docName = name;
    d.printer = p;
    if (!blocking) {
      d.raw = QByteArray(
          "\x1B\x40"
          "X",
          3);
      return d;
    }
    d.layout = [&released, &laidOut, name] {
      laidOut = true;
      while (!released) QThread::msleep(5);
      SurfaceDocument doc;
      doc.docName = name;
      return doc;
    };
    return d;
  };
  QMap<QString, PrintSystem::RoundOutcome> outcomes;
  auto round = [&](const QString& name, bool blocking, bool redoable) {
    sys.holdPrinting();
    sys.printDocumentsAsync({job(name, blocking)});
    sys.releaseRound([&outcomes, name](const PrintSystem::RoundOutcome& o) { outcomes.insert(name, o); }, redoable);
  };
  round(QStringLiteral("A"), true, true);    // being laid out
  round(QStringLiteral("B"), false, true);   // waits behind A
  round(QStringLiteral("C"), false, false);  // not redoable
  ASSERT_TRUE(qztest::waitUntil([&] { return laidOut.load(); }, 20000));
  sys.cancelRedoable();
  ASSERT_EQ(outcomes.size(), 2);
  EXPECT_TRUE(outcomes.value(QStringLiteral("A")).cancelled);
  EXPECT_TRUE(outcomes.value(QStringLiteral("B")).cancelled);
  EXPECT_FALSE(outcomes.value(QStringLiteral("A")).ok);
  released = true;
  ASSERT_TRUE(qztest::waitUntil([&] { return outcomes.contains(QStringLiteral("C")); }, 20000));
  EXPECT_TRUE(outcomes.value(QStringLiteral("C")).ok);
  EXPECT_FALSE(outcomes.value(QStringLiteral("C")).cancelled);
  sys.drainPrinting();
  EXPECT_EQ(waiting(), QStringList{QStringLiteral("C")});

  // Over the limit (what is waiting already fills it): refused whole, as a
  // spool failure; within it again, stored.
  SpoolSettings tight = sys.spool().settings();
  tight.maxBytes = sys.spool().usedBytes() + 10;
  sys.spool().setSettings(tight);
  PrintSystem::DocumentJob two = job(QStringLiteral("D2"), false);
  sys.holdPrinting();
  sys.printDocumentsAsync({job(QStringLiteral("D1"), false), two});
  sys.releaseRound([&outcomes](const PrintSystem::RoundOutcome& o) { outcomes.insert(QStringLiteral("D"), o); }, true);
  sys.drainPrinting();
  EXPECT_FALSE(outcomes.value(QStringLiteral("D")).ok);
  EXPECT_TRUE(outcomes.value(QStringLiteral("D")).spoolFailed);
  EXPECT_FALSE(outcomes.value(QStringLiteral("D")).outOfDescriptors);
  EXPECT_EQ(waiting(), QStringList{QStringLiteral("C")});
  tight.maxBytes = qint64(1) << 20;
  sys.spool().setSettings(tight);
  sys.holdPrinting();
  sys.printDocumentsAsync({job(QStringLiteral("D1"), false), two});
  sys.releaseRound([&outcomes](const PrintSystem::RoundOutcome& o) { outcomes.insert(QStringLiteral("D"), o); }, true);
  sys.drainPrinting();
  EXPECT_TRUE(outcomes.value(QStringLiteral("D")).ok);
  EXPECT_EQ(waiting(), (QStringList{QStringLiteral("C"), QStringLiteral("D1"), QStringLiteral("D2")}));

  // A layout that fails is no spool failure.
  PrintSystem::DocumentJob broken = job(QStringLiteral("E"), false);
  broken.printer = PrinterInfo();
  sys.holdPrinting();
  sys.printDocumentsAsync({broken});
  sys.releaseRound([&outcomes](const PrintSystem::RoundOutcome& o) { outcomes.insert(QStringLiteral("E"), o); }, true);
  sys.drainPrinting();
  EXPECT_FALSE(outcomes.value(QStringLiteral("E")).ok);
  EXPECT_FALSE(outcomes.value(QStringLiteral("E")).spoolFailed);
}

// Bold prints bold on the raster and in the PDF, also in the Chinese faces
// that have no bold style of their own (the report title's 標楷體, the
// Chinese inside Arial text): the bold line inks clearly more than the same
// text regular.
TEST_F(RenderTest, BoldTextInksMoreThanRegularInRasterAndPdf) {
  struct Case {
    const char* font;
    const char* text;
  } cases[] = {
      {"標楷體", "LOG列印"},    // no bold face at all
      {"Arial", "熱炒出菜單"},  // Chinese from the fallback face
      {"Arial", "Total 123"},   // a real bold face
  };
  PrinterInfo pdf;
  pdf.name = QStringLiteral("REPORT");
  pdf.device = DeviceUri::parse(QStringLiteral("pdf:/tmp/unused"), PathMapper());
  pdf.render = PrinterInfo::Render::Pdf;
  pdf.paperWidthMm = 210;
  pdf.paperHeightMm = 297;
  PrinterInfo raster = kitchenPrinter(false);
  raster.dpi = 203;
  raster.widthDots = 576;
  const bool havePdfToPpm = !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
  QTemporaryDir dir;
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // Ink of the text's box on a picture of the page at dpi.
    auto inkOf = [&](const QImage& img, const QRectF& box, double dpi) {
      const double k = dpi / 1440.0;
      const QRect r = QRectF(box.left() * k, box.top() * k, box.width() * k, box.height() * k)
                          .toAlignedRect()
                          .adjusted(-3, -3, 3, 3)
                          .intersected(img.rect());
      int n = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
      return n;
    };
    for (const PrinterInfo& p : {raster, pdf}) {
      PrintSystem sys;
      PrintSurface s(&sys);
      s.setPreview(true);
      s.setPrinterInfo(p);
      s.startDoc();
      s.setFontName(QString::fromUtf8(c.font));
      s.setFontSize(15);
      s.setFontBold(true);
      s.Paragraph(text);
      s.setFontBold(false);
      s.Paragraph(text);
      s.endDoc();
      const QList<DisplayItem>& items = s.document().pages[0].items;
      ASSERT_EQ(items.size(), 2);
      ASSERT_TRUE(items[0].font.bold);
      QImage page;
      double dpi = p.dpi;
      if (p.render == PrinterInfo::Render::EscPos) {
        page = RenderPageRaster(s.document(), 0, p);
      } else {
        if (!havePdfToPpm) continue;
        dpi = 200;
        QFile f(dir.path() + QStringLiteral("/page.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(RenderPdf(s.document(), p));
        f.close();
        QProcess tool;
        tool.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"), QStringLiteral("-png"),
                    QStringLiteral("-singlefile"), f.fileName(), dir.path() + QStringLiteral("/page")});
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        page = QImage(dir.path() + QStringLiteral("/page.png"));
        ASSERT_FALSE(page.isNull());
      }
      const int bold = inkOf(page, items[0].rect, dpi), regular = inkOf(page, items[1].rect, dpi);
      EXPECT_GT(regular, 100) << c.font << " " << c.text;
      EXPECT_GT(bold, regular * 1.3) << c.font << " " << c.text
                                     << (p.render == PrinterInfo::Render::Pdf ? " pdf" : " raster") << ": bold " << bold
                                     << ", regular " << regular;
      if (std::string(c.font) == "標楷體")
        page.save(artifactDir() + (p.render == PrinterInfo::Render::Pdf ? QStringLiteral("/bold-title-pdf.png")
                                                                        : QStringLiteral("/bold-title-raster.png")));
    }
  }
  if (!havePdfToPpm) GTEST_SKIP() << "pdftoppm is not installed: the PDF half was not checked";
}
