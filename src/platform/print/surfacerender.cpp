#include "platform/print/surfacerender.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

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

// Draws the ink items of a page in twips; colour filter: 0 all, 1 non-red only, 2 red only.
void paintItems(QPainter& p, const SurfacePage& page, int filter, bool trueColour, double minPenTwips) {
  for (const DisplayItem& it : page.items) {
    if (!drawsInk(it)) continue;
    const bool red = isRed(it.color);
    if ((filter == 1 && red) || (filter == 2 && !red)) continue;
    const QColor ink = trueColour ? it.color : QColor(Qt::black);
    switch (it.kind) {
      case DisplayItem::Kind::Text:
        p.setFont(surfaceQFont(it.font));
        p.setPen(ink);
        p.drawText(QPointF(it.rect.left(), it.rect.top() + it.ascent), it.text);
        break;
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

QImage paintPlane(const SurfacePage& page, int filter, int w, int h, double scale, double minPen) {
  QImage img(w, h, QImage::Format_Grayscale8);
  img.fill(255);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.scale(scale, scale);
  paintItems(p, page, filter, false, minPen);
  p.end();
  return img;
}

bool pageHasInk(const SurfacePage& page) {
  return std::any_of(page.items.begin(), page.items.end(), [](const DisplayItem& it) { return drawsInk(it); });
}

}  // namespace

QImage RenderPageRaster(const SurfaceDocument& doc, int pageIndex, const PrinterInfo& printer) {
  if (pageIndex < 0 || pageIndex >= doc.pages.size()) return QImage();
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
  const QImage black = paintPlane(page, split ? 1 : 0, w, h, scale, minPen);
  QImage red;
  if (split) red = paintPlane(page, 2, w, h, scale, minPen);

  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const uchar* b = black.constScanLine(y);
    const uchar* r = split ? red.constScanLine(y) : nullptr;
    QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    bool rowRed = false;
    for (int x = 0; x < w; ++x) {
      const bool inkR = r && r[x] < 128;
      const bool inkB = b[x] < 128;
      o[x] = inkR ? kRed : inkB ? kBlack : kWhite;
      rowRed |= inkR;
    }
    // A stripe prints in one colour: a row with red prints all its ink red.
    if (rowRed)
      for (int x = 0; x < w; ++x)
        if (o[x] == kBlack) o[x] = kRed;
  }
  return out;
}

void AppendRasterImage(QByteArray& out, const QImage& page, bool twoColour) {
  const int w = page.width(), h = page.height();
  const int xBytes = (w + 7) / 8;
  // 0 blank, 1 black, 2 red
  std::vector<int> kind(h, 0);
  for (int y = 0; y < h; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (s[x] == kWhite) continue;
      kind[y] = (twoColour && s[x] == kRed) ? 2 : std::max(kind[y], 1);
      if (kind[y] == 2) break;
    }
  }
  bool redOn = false;
  int y = 0;
  while (y < h) {
    int end = y;
    while (end < h && kind[end] == kind[y]) ++end;
    if (kind[y] == 0) {
      for (int left = end - y; left > 0;) {
        const int n = std::min(left, 255);
        out += "\x1B\x4A";
        out += static_cast<char>(n);
        left -= n;
      }
      y = end;
      continue;
    }
    const bool wantRed = kind[y] == 2;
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
      const qsizetype base = out.size();
      out.resize(base + qsizetype(xBytes) * rows);
      uchar* d = reinterpret_cast<uchar*>(out.data()) + base;
      std::fill(d, d + qsizetype(xBytes) * rows, 0);
      for (int r = 0; r < rows; ++r) {
        const QRgb* src = reinterpret_cast<const QRgb*>(page.constScanLine(s + r));
        uchar* row = d + qsizetype(r) * xBytes;
        for (int x = 0; x < w; ++x)
          if (src[x] != kWhite) row[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
      }
    }
    y = end;
  }
  if (redOn) out += QByteArray("\x1B\x72\x00", 3);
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
    AppendRasterImage(out, RenderPageRaster(doc, p - 1, printer), printer.twoColour);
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
