#include "platform/print/surfacerender.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/print/fonts.h"

namespace qz {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;

bool isRed(const QColor& c) { return c.red() > 160 && c.green() < 128 && c.blue() < 128; }

bool drawsInk(const DisplayItem& it) {
  return it.kind == DisplayItem::Kind::Text || it.kind == DisplayItem::Kind::Line ||
         it.kind == DisplayItem::Kind::Rect || it.kind == DisplayItem::Kind::Picture;
}

// Whether a face draws bold glyphs of its own (its style's weight is
// demi-bold or more). Cached per thread.
bool hasBoldFace(const QRawFont& f) {
  thread_local QHash<QString, bool> cache;
  const QString key = f.familyName() + QLatin1Char('|') + f.styleName();
  auto it = cache.constFind(key);
  if (it == cache.constEnd())
    it = cache.insert(key, QFontDatabase::weight(f.familyName(), f.styleName()) >= QFont::DemiBold);
  return it.value();
}

// Bold text whose glyphs come from a face without a bold style (the Chinese
// faces, and the fallback for Chinese inside Latin text) would print
// regular: the font engines embolden only small pixel sizes and surface
// fonts are sized in twips. Such glyphs are drawn twice more, moved right
// by a 24th of the em (the emboldening strength of FreeType) and half that
// right and up, so upright and level strokes both thicken: the ink is there
// in the raster and in the PDF alike, for two glyph draws (outlines stroked
// would cost several times the slip's whole rendering).
void emboldenWithoutBoldFace(QPainter& p, const QFont& font, const QPointF& baseline, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return;
  // Run positions have their baseline at the line's ascent.
  const QPointF at(baseline.x() - line.x(), baseline.y() - line.y() - line.ascent());
  const double w = font.pixelSize() / 24.0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    if (hasBoldFace(run.rawFont())) continue;
    p.drawGlyphRun(at + QPointF(w, 0), run);
    p.drawGlyphRun(at + QPointF(w / 2, -w / 2), run);
  }
}

// Draws the ink items of a page in twips; colour filter: 0 all, 1 non-red only, 2 red only.
void paintItems(QPainter& p, const SurfacePage& page, int filter, bool trueColour, double minPenTwips) {
  for (const DisplayItem& it : page.items) {
    if (!drawsInk(it)) continue;
    const bool red = isRed(it.color);
    if ((filter == 1 && red) || (filter == 2 && !red)) continue;
    const QColor ink = trueColour ? it.color : QColor(Qt::black);
    switch (it.kind) {
      case DisplayItem::Kind::Text: {
        const QFont font = surfaceQFont(it.font);
        const QPointF baseline(it.rect.left(), it.rect.top() + it.ascent);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(baseline, it.text);
        if (it.font.bold) emboldenWithoutBoldFace(p, font, baseline, it.text);
        break;
      }
      case DisplayItem::Kind::Line: {
        QPen pen(ink, std::max(it.penWidth, minPenTwips));
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(it.line);
        break;
      }
      case DisplayItem::Kind::Rect: {
        QPen pen(ink, std::max(it.penWidth, minPenTwips));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(it.rect);
        break;
      }
      case DisplayItem::Kind::Picture:
        p.drawImage(it.rect, it.picture);
        break;
      default:
        break;
    }
  }
}

// A plane is painted on RGB32: the raster engine's fast paths (glyph
// blits, solid fills) apply there; black ink on white keeps r = g = b, so the
// blue byte is the grey level a Grayscale8 plane would hold, to the bit.
// Pictures are scaled differently onto the two formats, so a plane with a
// picture is painted on Grayscale8 as it always was. The plane covers rows
// y0 .. y0 + h of the page (a whole-dot shift keeps every pixel as it is) and
// lives in a buffer the thread keeps, so a slip costs no fresh pages.
QImage paintPlane(const SurfacePage& page, int filter, int w, int y0, int h, double scale, double minPen,
                  std::vector<uchar>& buffer) {
  const bool picture = std::any_of(page.items.begin(), page.items.end(), [&](const DisplayItem& it) {
    return it.kind == DisplayItem::Kind::Picture &&
           !((filter == 1 && isRed(it.color)) || (filter == 2 && !isRed(it.color)));
  });
  const QImage::Format format = picture ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
  const qsizetype bpl = picture ? (qsizetype(w) + 3) / 4 * 4 : qsizetype(w) * 4;
  if (buffer.size() < size_t(bpl) * h) buffer.resize(size_t(bpl) * h);
  QImage img(buffer.data(), w, h, bpl, format);
  img.fill(picture ? 255u : kWhite);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.translate(0, -y0);
  p.scale(scale, scale);
  paintItems(p, page, filter, false, minPen);
  p.end();
  return img;
}

// The rows (in dots) the red items may ink, with room for glyphs that reach
// out of their boxes and for pens; empty when there are none.
void redBand(const SurfacePage& page, double scale, int h, int* from, int* to) {
  double top = 1e18, bottom = -1e18, tallest = 0;
  for (const DisplayItem& it : page.items) {
    if (!drawsInk(it) || !isRed(it.color)) continue;
    QRectF r = it.kind == DisplayItem::Kind::Line ? QRectF(it.line.p1(), it.line.p2()).normalized() : it.rect;
    r.adjust(0, -it.penWidth, 0, it.penWidth);
    top = std::min(top, r.top());
    bottom = std::max(bottom, r.bottom());
    tallest = std::max(tallest, r.height());
  }
  if (top > bottom) {
    *from = *to = 0;
    return;
  }
  const int margin = std::max(64, static_cast<int>(std::ceil(tallest * scale)));
  *from = std::clamp(static_cast<int>(std::floor(top * scale)) - margin, 0, h);
  *to = std::clamp(static_cast<int>(std::ceil(bottom * scale)) + margin, 0, h);
}

bool pageHasInk(const SurfacePage& page) {
  return std::any_of(page.items.begin(), page.items.end(), [](const DisplayItem& it) { return drawsInk(it); });
}

// Most significant bit first, as the printer takes a byte of dots.
struct BitReverse {
  uchar t[256];
  constexpr BitReverse() : t() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = static_cast<uchar>(r);
    }
  }
};
constexpr BitReverse kReverse;

// Packs one RGB32 row: a dot is ink where the blue byte is below 128 (the
// grey threshold). Returns whether the row has ink; bits are xBytes wide.
bool packRow(const QRgb* px, int w, uchar* bits) {
  uchar any = 0;
  int x = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0xFF);
  for (; x + 16 <= w; x += 16) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), mask);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), mask);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 8)), mask);
    const __m128i d = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 12)), mask);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    // The top bit is set for 128..255 (no ink).
    const int white = _mm_movemask_epi8(bytes);
    const int ink = ~white & 0xFFFF;
    const uchar lo = kReverse.t[ink & 0xFF], hi = kReverse.t[ink >> 8];
    bits[x >> 3] = lo;
    bits[(x >> 3) + 1] = hi;
    any |= lo | hi;
  }
#endif
  for (; x < w; x += 8) {
    uchar v = 0;
    for (int k = 0; k < 8 && x + k < w; ++k)
      if (qBlue(px[x + k]) < 128) v |= static_cast<uchar>(0x80 >> k);
    bits[x >> 3] = v;
    any |= v;
  }
  return any != 0;
}

bool packGreyRow(const uchar* px, int w, uchar* bits) {
  uchar any = 0;
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= w; x += 16) {
    const int ink = ~_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x))) & 0xFFFF;
    const uchar lo = kReverse.t[ink & 0xFF], hi = kReverse.t[ink >> 8];
    bits[x >> 3] = lo;
    bits[(x >> 3) + 1] = hi;
    any |= lo | hi;
  }
#endif
  for (; x < w; x += 8) {
    uchar v = 0;
    for (int k = 0; k < 8 && x + k < w; ++k)
      if (px[x + k] < 128) v |= static_cast<uchar>(0x80 >> k);
    bits[x >> 3] = v;
    any |= v;
  }
  return any != 0;
}

bool packPlaneRow(const QImage& plane, int y, uchar* bits) {
  if (plane.format() == QImage::Format_Grayscale8) return packGreyRow(plane.constScanLine(y), plane.width(), bits);
  return packRow(reinterpret_cast<const QRgb*>(plane.constScanLine(y)), plane.width(), bits);
}

void orRow(uchar* into, const uchar* from, int n) {
  for (int i = 0; i < n; ++i) into[i] |= from[i];
}

// A page as dots: per row its packed bits and its kind (0 blank, 1 black,
// 2 red: a row with red ink prints all its ink red, a stripe has one colour).
struct PackedPage {
  int w = 0, h = 0, xBytes = 0;
  std::vector<uchar> bits;
  std::vector<uchar> kind;
};

PackedPage packPage(const SurfaceDocument& doc, int pageIndex, const PrinterInfo& printer) {
  PackedPage out;
  const SurfacePage& page = doc.pages[pageIndex];
  const double scale = printer.dpi / 1440.0;
  const int w = printer.widthDots;
  double extent = page.extentY;
  for (const DisplayItem& it : page.items)
    if (drawsInk(it)) extent = std::max(extent, it.rect.bottom());
  extent = std::min(extent + doc.marginBottom, doc.pageHeight > 0 ? doc.pageHeight : extent + doc.marginBottom);
  const int h = std::max(1, static_cast<int>(std::ceil(extent * scale)));
  const double minPen = 1440.0 / printer.dpi;  // one dot
  bool anyRed = false;
  for (const DisplayItem& it : page.items) anyRed |= drawsInk(it) && isRed(it.color);
  const bool split = printer.twoColour && anyRed;
  out.w = w;
  out.h = h;
  out.xBytes = (w + 7) / 8;
  out.bits.assign(static_cast<size_t>(out.xBytes) * h, 0);
  out.kind.assign(static_cast<size_t>(h), 0);
  thread_local std::vector<uchar> blackBuffer, redBuffer;
  {
    const QImage black = paintPlane(page, split ? 1 : 0, w, 0, h, scale, minPen, blackBuffer);
    for (int y = 0; y < h; ++y) out.kind[y] = packPlaneRow(black, y, &out.bits[size_t(y) * out.xBytes]) ? 1 : 0;
  }
  int redFrom = 0, redTo = 0;
  if (split) redBand(page, scale, h, &redFrom, &redTo);
  if (redTo > redFrom) {
    const QImage red = paintPlane(page, 2, w, redFrom, redTo - redFrom, scale, minPen, redBuffer);
    std::vector<uchar> row(static_cast<size_t>(out.xBytes));
    for (int y = redFrom; y < redTo; ++y) {
      if (!packPlaneRow(red, y - redFrom, row.data())) continue;
      orRow(&out.bits[size_t(y) * out.xBytes], row.data(), out.xBytes);
      out.kind[y] = 2;
    }
  }
  return out;
}

// GS v 0 stripes of at most 256 rows per run of rows of one kind, ESC r
// around red runs, ESC J feeds for blank runs.
void appendPacked(QByteArray& out, const PackedPage& pg) {
  const int h = pg.h, xBytes = pg.xBytes;
  bool redOn = false;
  int y = 0;
  while (y < h) {
    int end = y;
    while (end < h && pg.kind[end] == pg.kind[y]) ++end;
    if (pg.kind[y] == 0) {
      for (int left = end - y; left > 0;) {
        const int n = std::min(left, 255);
        out += "\x1B\x4A";
        out += static_cast<char>(n);
        left -= n;
      }
      y = end;
      continue;
    }
    const bool wantRed = pg.kind[y] == 2;
    if (wantRed != redOn) {
      out += wantRed ? QByteArray("\x1B\x72\x01", 3) : QByteArray("\x1B\x72\x00", 3);
      redOn = wantRed;
    }
    for (int s = y; s < end; s += 256) {
      const int rows = std::min(256, end - s);
      out += QByteArray("\x1D\x76\x30\x00", 4);
      out += static_cast<char>(xBytes & 0xFF);
      out += static_cast<char>(xBytes >> 8);
      out += static_cast<char>(rows & 0xFF);
      out += static_cast<char>(rows >> 8);
      out.append(reinterpret_cast<const char*>(&pg.bits[size_t(s) * xBytes]), qsizetype(xBytes) * rows);
    }
    y = end;
  }
  if (redOn) out += QByteArray("\x1B\x72\x00", 3);
}

}  // namespace

QImage RenderPageRaster(const SurfaceDocument& doc, int pageIndex, const PrinterInfo& printer) {
  if (pageIndex < 0 || pageIndex >= doc.pages.size()) return QImage();
  const PackedPage pg = packPage(doc, pageIndex, printer);
  QImage out(pg.w, pg.h, QImage::Format_RGB32);
  for (int y = 0; y < pg.h; ++y) {
    const uchar* bits = &pg.bits[size_t(y) * pg.xBytes];
    const QRgb ink = pg.kind[y] == 2 ? kRed : kBlack;
    QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < pg.w; ++x) o[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? ink : kWhite;
  }
  return out;
}

void AppendRasterImage(QByteArray& out, const QImage& page, bool twoColour) {
  PackedPage pg;
  pg.w = page.width();
  pg.h = page.height();
  pg.xBytes = (pg.w + 7) / 8;
  pg.bits.assign(size_t(pg.xBytes) * pg.h, 0);
  pg.kind.assign(size_t(pg.h), 0);
  for (int y = 0; y < pg.h; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    uchar* row = &pg.bits[size_t(y) * pg.xBytes];
    for (int x = 0; x < pg.w; ++x) {
      if (s[x] == kWhite) continue;
      row[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
      pg.kind[y] = (twoColour && s[x] == kRed) ? 2 : std::max<uchar>(pg.kind[y], 1);
    }
  }
  appendPacked(out, pg);
}

QByteArray RenderEscPosJob(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage, int toPage) {
  QByteArray out;
  if (toPage < 0) toPage = static_cast<int>(doc.pages.size());
  bool initSent = false;
  for (int p = std::max(1, fromPage); p <= toPage && p <= doc.pages.size(); ++p) {
    const SurfacePage& page = doc.pages[p - 1];
    QByteArray control;
    for (const DisplayItem& it : page.items) {
      if (it.kind == DisplayItem::Kind::PassThrough) out += it.bytes.mid(2);
      else if (it.kind == DisplayItem::Kind::Control) control += it.bytes;
    }
    if (!pageHasInk(page)) {
      out += control;
      continue;
    }
    if (!initSent) {
      out += QByteArray("\x1B\x40", 2);
      initSent = true;
    }
    const PackedPage pg = packPage(doc, p - 1, printer);
    out.reserve(out.size() + qsizetype(pg.xBytes) * pg.h + 256);
    appendPacked(out, pg);
    out += control;
    out += printer.cut;
  }
  return out;
}

QByteArray RenderPdf(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage, int toPage) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (toPage < 0) toPage = static_cast<int>(doc.pages.size());
  fromPage = std::max(1, fromPage);
  QPdfWriter w(&buf);
  w.setResolution(1440);
  w.setTitle(doc.docName);
  w.setCreator(QStringLiteral("QZRAzizAzu"));
  auto pageSizeFor = [&](const SurfacePage& page) {
    double h = doc.pageHeight;
    if (printer.render == PrinterInfo::Render::EscPos) {
      // Roll paper: as long as the content.
      double e = page.extentY;
      for (const DisplayItem& it : page.items) e = std::max(e, it.rect.bottom());
      h = std::min(doc.pageHeight, e + doc.marginBottom + 144);
    }
    return QPageSize(QSizeF(doc.pageWidth / 1440.0 * 25.4, std::max(h, 720.0) / 1440.0 * 25.4), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  };
  QPainter p;
  for (int i = fromPage; i <= toPage && i <= doc.pages.size(); ++i) {
    const SurfacePage& page = doc.pages[i - 1];
    const QPageLayout layout(pageSizeFor(page), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    if (i == fromPage) {
      w.setPageLayout(layout);
      if (!p.begin(&w)) return QByteArray();
    } else {
      w.setPageLayout(layout);
      w.newPage();
    }
    paintItems(p, page, 0, true, 10);
  }
  if (p.isActive()) p.end();
  return bytes;
}

QImage RenderPagePreview(const SurfaceDocument& doc, int pageIndex, double dpi) {
  if (pageIndex < 0 || pageIndex >= doc.pages.size()) return QImage();
  const SurfacePage& page = doc.pages[pageIndex];
  const double scale = dpi / 1440.0;
  double extent = std::max(page.extentY + doc.marginBottom, 720.0);
  for (const DisplayItem& it : page.items) extent = std::max(extent, it.rect.bottom() + doc.marginBottom);
  extent = std::min(extent, doc.pageHeight);
  QImage img(std::max(1, int(std::ceil(doc.pageWidth * scale))), std::max(1, int(std::ceil(extent * scale))),
             QImage::Format_RGB32);
  img.fill(kWhite);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(scale, scale);
  paintItems(p, page, 0, true, 1440.0 / dpi);
  p.end();
  return img;
}

}  // namespace qz
