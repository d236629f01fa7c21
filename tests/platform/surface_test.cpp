// The printer surface's display list: positions in twips, text flow, tables,
// driver fonts, pages, overlays, and one document at a time.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/print/fonts.h"
#include "platform/print/printsystem.h"
#include "platform/print/surface.h"
#include "printtest.h"

using namespace qz;

namespace {

// Fixture giving each test a fresh PrintSystem with one registered printer, KITCHEN, and a
// PrintSurface set to that printer; the spool and the printer's output file both live in a
// temporary folder.
class SurfaceTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, ahead of any fixture building its surface.
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    PrinterInfo p;
    p.name = QStringLiteral("KITCHEN");
    p.device = DeviceUri::parse(QStringLiteral("file:") + dir.path() + QStringLiteral("/out"), PathMapper());
    p.dpi = 180;
    // 512 dots at 180 dpi is 512 / 180 inch, and at 1440 twips per inch that is 512 × 8 = 4096
    // twips, the page width the wrapping and alignment checks measure against.
    p.widthDots = 512;  // 4096 twips
    p.twoColour = true;
    // These bytes come back unchanged as the Control item that text in the "control" font
    // produces.
    p.buzzer = QByteArray::fromHex("1B420302");
    PrinterRegistry reg;
    reg.add(p);
    sys.initWith(reg, dir.path() + QStringLiteral("/spool"));
    // setPrinter only works after initWith has loaded the registry holding KITCHEN; a failed
    // ASSERT here ends the test before its body runs.
    ASSERT_TRUE(s.setPrinter(QStringLiteral("KITCHEN")));
  }
  // Collects one page's display items of a single kind, in the order they were added; the page
  // number is 1-based, so page 1 reads pages[0].
  QList<DisplayItem> items(int page = 1, DisplayItem::Kind kind = DisplayItem::Kind::Text) const {
    QList<DisplayItem> out;
    for (const DisplayItem& it : s.document().pages[page - 1].items)
      if (it.kind == kind) out << it;
    return out;
  }
  // Declared in this order on purpose: dir exists before SetUp uses its path, and s holds &sys.
  // Members are destroyed in reverse, so the surface goes first, then the system, then the folder.
  QTemporaryDir dir;
  PrintSystem sys;
  PrintSurface s{&sys};
};

}  // namespace

TEST_F(SurfaceTest, TextAndParagraphsFlowInTwips) {
  s.setPreview(true);
  ASSERT_TRUE(s.startDoc());
  EXPECT_FALSE(s.startDoc());  // one document at a time
  s.setFontName(QStringLiteral("Arial"));
  s.setFontSize(16);
  // 110 is a percentage, so the line height is the font height × 1.1.
  s.setLineSpacing(110);
  const double lh = s.lineHeight();
  EXPECT_NEAR(lh, surfaceMetrics(s.font()).height() * 1.1, 0.01);
  s.setCurrentY(200);
  s.Text(QStringLiteral("廚房 0012"));
  const double afterText = s.currentX();
  EXPECT_GT(afterText, 0);
  EXPECT_DOUBLE_EQ(s.currentY(), 200);  // no line end
  // The CR LF splits the text into two items. " A1" continues at afterText on the same line, and
  // 第二行 starts at X 0 one line lower.
  s.Text(QStringLiteral(" A1\r\n第二行"));
  EXPECT_NEAR(s.currentY(), 200 + lh, 0.01);
  // Ends the open line without adding any text item, which is why the page holds five items and
  // not six.
  s.Paragraph(QString());  // an empty line
  EXPECT_NEAR(s.currentY(), 200 + 2 * lh, 0.01);
  EXPECT_DOUBLE_EQ(s.currentX(), 0);
  // Alignment 7 centres the paragraph and 8 right-aligns it, both measured against pageWidth().
  s.setTextAlign(7);
  s.Paragraph(QStringLiteral("置中"));
  s.setTextAlign(8);
  s.Paragraph(QStringLiteral("右"));
  ASSERT_TRUE(s.endDoc());

  const QList<DisplayItem> t = items();
  ASSERT_EQ(t.size(), 5);
  EXPECT_EQ(t[0].text, QStringLiteral("廚房 0012"));
  EXPECT_EQ(t[0].rect.topLeft(), QPointF(0, 200));
  EXPECT_EQ(t[0].font.size, 16);
  EXPECT_EQ(t[1].text, QStringLiteral(" A1"));
  EXPECT_NEAR(t[1].rect.left(), afterText, 0.01);
  EXPECT_EQ(t[2].text, QStringLiteral("第二行"));
  EXPECT_NEAR(t[2].rect.top(), 200 + lh, 0.01);
  EXPECT_NEAR(t[3].rect.center().x(), s.pageWidth() / 2, 1);
  EXPECT_NEAR(t[4].rect.right(), s.pageWidth(), 1);
  EXPECT_EQ(s.pageTexts(), (QStringList{QStringLiteral("廚房 0012"), QStringLiteral(" A1"), QStringLiteral("第二行"),
                                        QStringLiteral("置中"), QStringLiteral("右")}));
  EXPECT_TRUE(s.lastJobIds().isEmpty());  // preview: nothing printed
}

TEST_F(SurfaceTest, LongParagraphWrapsAtTheRightMargin) {
  s.setPreview(true);
  ASSERT_TRUE(s.startDoc());
  s.setFontSize(14);
  // At 14 pt one em is 280 twips, so 4096 twips holds only about 14 characters one em wide.
  s.Paragraph(QString(40, QChar(0x8C46)));  // 40 Chinese characters cannot fit 4096 twips at 14 pt
  s.endDoc();
  const QList<DisplayItem> t = items();
  ASSERT_GE(t.size(), 2);
  int chars = 0;
  for (const DisplayItem& it : t) {
    // Each wrapped piece must end inside the page, with half a twip of slack for rounding.
    EXPECT_LE(it.rect.right(), s.pageWidth() + 0.5);
    chars += static_cast<int>(it.text.size());
  }
  // The piece lengths must add up to 40, so wrapping neither drops nor repeats characters.
  EXPECT_EQ(chars, 40);
}

TEST_F(SurfaceTest, TableColumnsAlignAndRowsAdvance) {
  s.setPreview(true);
  ASSERT_TRUE(s.startDoc());
  s.setFontSize(12);
  const double lh = s.lineHeight();
  s.setCurrentY(100);
  // Each column is an alignment mark (< left, ^ centre, > right) followed by a width in twips, so
  // the columns span 0–1500, 1500–2500 and 2500–3600. The empty middle cell of 白飯 produces no
  // item.
  s.AddTable(QStringLiteral("<1500|^1000|>1100;"), QStringLiteral("品名|數量|金額;"),
             QStringLiteral("紅燒牛肉麵|2|360;白飯||10;"));
  // The header and two body rows take one line height each.
  EXPECT_NEAR(s.currentY(), 100 + 3 * lh, 0.01);
  s.setTableSeparators(QStringLiteral("#!"));
  // In the body, '#' now separates cells and '!' ends a row. The leading '#' leaves the 150-twip
  // first column empty, and a column without a mark is left-aligned.
  s.AddTable(QStringLiteral("150|3500;"), QString(), QStringLiteral("#加辣/去蔥!"));
  s.endDoc();
  const QList<DisplayItem> t = items();
  // 3 header cells + 3 cells of the first row + 2 of the second (its empty cell is skipped) + 1
  // from the second table = 9.
  ASSERT_EQ(t.size(), 9);
  // Header row then body rows; left, centre and right columns.
  EXPECT_EQ(t[0].text, QStringLiteral("品名"));
  EXPECT_EQ(t[0].row, 0);
  EXPECT_EQ(t[0].col, 0);
  // Cells are padded by 30 twips from the column edge.
  EXPECT_NEAR(t[0].rect.left(), 30, 0.01);
  EXPECT_NEAR(t[1].rect.center().x(), 1500 + 500, 0.5);
  // The right column ends at 1500 + 1000 + 1100 = 3600, and its text stops 30 twips short of that.
  EXPECT_NEAR(t[2].rect.right(), 3600 - 30, 0.5);
  EXPECT_EQ(t[3].text, QStringLiteral("紅燒牛肉麵"));
  EXPECT_NEAR(t[3].rect.top(), 100 + lh, 0.01);
  EXPECT_EQ(t[6].text, QStringLiteral("白飯"));
  EXPECT_EQ(t[7].text, QStringLiteral("10"));
  // Row numbers count the header as row 0, so the second body row is 2.
  EXPECT_EQ(t[7].row, 2);
  EXPECT_EQ(t[8].text, QStringLiteral("加辣/去蔥"));
  EXPECT_NEAR(t[8].rect.left(), 150 + 30, 0.01);
  EXPECT_NE(t[8].table, t[0].table);
  // A table after X was set starts there (lists shifted right by an offset).
  s.setTableSeparators(QStringLiteral("|;"));
  ASSERT_TRUE(s.startDoc());
  s.setCurrentX(90);
  s.AddTable(QStringLiteral("<2050|>880;"), QString(), QStringLiteral("A|1;B|2;"));
  // After a table, X returns to 0, so the next table no longer carries the offset.
  EXPECT_DOUBLE_EQ(s.currentX(), 0);
  s.AddTable(QStringLiteral("<2050|>880;"), QString(), QStringLiteral("C|3;"));
  s.endDoc();
  const QList<DisplayItem> u = items();
  ASSERT_EQ(u.size(), 6);
  EXPECT_NEAR(u[0].rect.left(), 90 + 30, 0.01);
  // u[3] is the "2" cell: 90 + 2050 + 880 = 3020 at the table's right edge, minus the 30-twip
  // padding.
  EXPECT_NEAR(u[3].rect.right(), 90 + 2930 - 30, 0.5);
  EXPECT_NEAR(u[4].rect.left(), 30, 0.01);
}

TEST_F(SurfaceTest, DriverFontsColourAndBuzzer) {
  s.setPreview(true);
  ASSERT_TRUE(s.startDoc());
  s.setFontName(QStringLiteral("8 cpi (RED)"));
  s.setFontSize(7);
  // The "(RED)" driver font alone makes this text red.
  s.Paragraph(QStringLiteral("<RED>"));
  s.setFontName(QStringLiteral("Arial"));
  // The colour 255 is read as red (QColor(255, 0, 0)) and 0 as black.
  s.setTextColor(255);
  s.Paragraph(QStringLiteral("退"));
  s.setTextColor(0);
  s.setFontName(QStringLiteral("8 cpi"));
  s.Paragraph(QStringLiteral("x"));
  const double y = s.currentY();
  s.setFontName(QStringLiteral("control"));
  // In the "control" font, text becomes a Control item carrying the printer's buzzer bytes instead
  // of a Text item, which is why only three Text items exist.
  s.Text(QStringLiteral("C"));
  EXPECT_DOUBLE_EQ(s.currentY(), y);  // control text takes no room
  s.DrawLine(0, y, 3680, y);
  s.endDoc();
  const QList<DisplayItem> t = items();
  ASSERT_EQ(t.size(), 3);
  EXPECT_EQ(t[0].color, QColor(255, 0, 0));
  EXPECT_EQ(t[1].color, QColor(255, 0, 0));
  EXPECT_EQ(t[2].color, QColor(0, 0, 0));
  // Driver and Windows font names resolve to installed families; only the first choice is checked.
  EXPECT_EQ(fontFamiliesFor(QStringLiteral("8 cpi")).first(), QStringLiteral("Liberation Mono"));
  EXPECT_EQ(fontFamiliesFor(QStringLiteral("細明體")).first(), QStringLiteral("AR PL UMing TW"));
  EXPECT_EQ(fontFamiliesFor(QStringLiteral("Arial")).first(), QStringLiteral("Liberation Sans"));
  const QList<DisplayItem> c = items(1, DisplayItem::Kind::Control);
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c[0].bytes, QByteArray::fromHex("1B420302"));
  const QList<DisplayItem> l = items(1, DisplayItem::Kind::Line);
  ASSERT_EQ(l.size(), 1);
  EXPECT_EQ(l[0].line, QLineF(0, y, 3680, y));
}

TEST_F(SurfaceTest, PagesOverlaysAndPictures) {
  s.setPreview(true);
  // The margins are set before startDoc, so the first page already begins at the top margin.
  s.setMarginTop(1200);
  s.setMarginBottom(1000);
  ASSERT_TRUE(s.startDoc());
  EXPECT_DOUBLE_EQ(s.currentY(), 1200);
  s.setFontSize(10);
  // Enough lines for an automatic page break on the 297 mm page.
  const int perPage = static_cast<int>((s.pageHeight() - 2200) / s.lineHeight());
  for (int i = 0; i < perPage + 5; ++i) s.Paragraph(QStringLiteral("line %1").arg(i));
  EXPECT_EQ(s.pageCount(), 2);
  ASSERT_TRUE(s.newPage());
  s.Paragraph(QStringLiteral("third"));
  EXPECT_FALSE(s.startOverlay(1));  // only on an ended document
  s.endDoc();
  EXPECT_EQ(s.pageCount(), 3);
  EXPECT_EQ(s.pageTexts(3), QStringList{QStringLiteral("third")});
  s.setPreviewPage(3);
  EXPECT_EQ(s.previewPage(), 3);
  // A page past pageCount is ignored and the previous choice is kept.
  s.setPreviewPage(4);
  EXPECT_EQ(s.previewPage(), 3);
  for (int p = 1; p <= s.pageCount(); ++p) {
    ASSERT_TRUE(s.startOverlay(p));
    // Places the footer 150 twips into the bottom margin.
    s.setCurrentY(s.pageHeight() - s.marginBottom() + 150);
    s.Text(QStringLiteral("頁次:%1/%2").arg(p).arg(s.pageCount()));
    // Arguments are left, top, right and bottom, so (800, 500)–(1200, 900) gives the 400 × 400
    // rect checked below.
    s.setPictureRect(800, 500, 1200, 900);
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::black);
    s.DrawPicture(logo);
    s.endOverlay();
  }
  // Only three pages exist, so page 4 takes no overlay.
  EXPECT_FALSE(s.startOverlay(4));
  EXPECT_TRUE(s.pageTexts(2).contains(QStringLiteral("頁次:2/3")));
  const QList<DisplayItem> pics = items(3, DisplayItem::Kind::Picture);
  ASSERT_EQ(pics.size(), 1);
  EXPECT_EQ(pics[0].rect, QRectF(800, 500, 400, 400));
  EXPECT_TRUE(pics[0].overlay);
}

TEST_F(SurfaceTest, SecondRequestWaitsForTheOpenDocument) {
  s.setPreview(true);
  QStringList order;
  // With no document open, the request runs at once, so the document is open when whenIdle
  // returns.
  s.whenIdle([&] {
    order << QStringLiteral("first-start");
    s.startDoc();
  });
  ASSERT_TRUE(s.docOpen());
  // This request is queued because the first document is still open.
  s.whenIdle([&] {
    order << QStringLiteral("second");
    EXPECT_FALSE(s.docOpen());
    s.startDoc();
    s.Paragraph(QStringLiteral("2"));
    s.endDoc();
  });
  EXPECT_EQ(s.waitingRequests(), 1);
  EXPECT_EQ(order, QStringList{QStringLiteral("first-start")});
  s.Paragraph(QStringLiteral("1"));
  order << QStringLiteral("first-end");
  s.endDoc();
  // The waiting request runs from the event loop, not inside endDoc().
  EXPECT_EQ(order.size(), 2);
  // Spins the event loop for up to 5000 ms until the queued request has run.
  ASSERT_TRUE(qztest::waitUntil([&] { return order.size() == 3; }, 5000));
  EXPECT_EQ(order.last(), QStringLiteral("second"));
  // pageTexts reports the latest document, which is the second one.
  EXPECT_EQ(s.pageTexts(), QStringList{QStringLiteral("2")});
}

TEST_F(SurfaceTest, PassThroughNeedsTheOpenDocumentsContext) {
  const DeviceContext none = s.hDC();
  EXPECT_FALSE(none);
  ASSERT_TRUE(s.startDoc());
  const DeviceContext dc = s.hDC();
  ASSERT_TRUE(dc);
  // The first two bytes are a little-endian count of the bytes that follow: 02 00 means the two
  // bytes 1B 40.
  EXPECT_TRUE(s.passThrough(dc, QByteArray("\x02\x00\x1B\x40", 4)));
  EXPECT_FALSE(s.passThrough(dc, QByteArray("\x05\x00\x1B\x40", 4)));  // count does not match
  EXPECT_TRUE(s.passThrough(dc, QByteArray("\x01\x00\x0A", 3)));
  ASSERT_TRUE(s.endDoc());
  EXPECT_FALSE(s.passThrough(dc, QByteArray("\x01\x00\x0A", 3)));  // the document has ended
  // A document of pass-through only goes to the printer as its bytes alone.
  ASSERT_EQ(s.lastJobIds().size(), 1);
  const QList<SpoolJob> jobs = Spool::waitingJobs(dir.path() + QStringLiteral("/spool"), QStringLiteral("KITCHEN"));
  ASSERT_EQ(jobs.size(), 1);
  SpoolJob j;
  ASSERT_TRUE(Spool::readJob(jobs[0].path, &j));
  // The job holds the payloads joined together, with their count prefixes removed.
  EXPECT_EQ(j.data, QByteArray("\x1B\x40\x0A", 3));
}
