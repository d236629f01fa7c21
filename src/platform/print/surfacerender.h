#pragma once
// Turns a surface document into what a printer takes: an ESC/POS job (each
// page drawn with QPainter at the printer's dots per inch, made 1-bit and sent
// as GS v 0 stripes; red on two-colour printers as the second colour; blank
// stretches as ESC J feeds; the buzzer bytes of the "control" font; a cut per
// page), or a PDF (pdf: printers, CUPS queues, the preview).
#include <QByteArray>
#include <QImage>

#include "platform/print/printerregistry.h"
#include "platform/print/surface.h"

namespace qz {

// One page as the raster printer prints it: white, black and (two-colour
// printers) red pixels, widthDots wide, as tall as the page's content.
QImage RenderPageRaster(const SurfaceDocument& doc, int pageIndex, const PrinterInfo& printer);

// GS v 0 stripes (at most 256 rows), ESC r around red stripes, ESC J for blank rows.
void AppendRasterImage(QByteArray& out, const QImage& page, bool twoColour);

// Pages from..to (1-based, inclusive; -1 = last): per page its pass-through
// bytes as given, then (when anything is drawn) the raster, the control bytes
// and the cut.
QByteArray RenderEscPosJob(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage = 1, int toPage = -1);

QByteArray RenderPdf(const SurfaceDocument& doc, const PrinterInfo& printer, int fromPage = 1, int toPage = -1);

// A colour picture of a page at the given resolution (preview, checks by eye).
QImage RenderPagePreview(const SurfaceDocument& doc, int pageIndex, double dpi);

}  // namespace qz
