#pragma once
// Test helpers for order documents: the texts and table rows of a display
// list, and a slip as the 80 mm printer would print it (raster job decoded
// back into a picture).
#include <QDir>
#include <QImage>
#include <QStringList>

#include "platform/print/escposdecode.h"
#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"

namespace ot {

inline QStringList texts(const qz::SurfaceDocument& d) {
  QStringList out;
  for (const qz::SurfacePage& p : d.pages)
    for (const qz::DisplayItem& it : p.items)
      if (it.kind == qz::DisplayItem::Kind::Text) out << it.text;
  return out;
}
inline QString allText(const qz::SurfaceDocument& d) { return texts(d).join(QLatin1Char('\n')); }

// Table rows as "cell|cell".
inline QStringList rows(const qz::SurfaceDocument& d) {
  QStringList out;
  QString key, row;
  int lastCol = 0;
  for (int pg = 0; pg < d.pages.size(); ++pg)
    for (const qz::DisplayItem& it : d.pages[pg].items) {
      if (it.kind != qz::DisplayItem::Kind::Text || it.table < 0) continue;
      const QString k = QStringLiteral("%1/%2/%3").arg(pg).arg(it.table).arg(it.row);
      if (k != key) {
        if (!key.isEmpty()) out << row;
        key = k;
        row = QString(it.col, QLatin1Char('|'));
      } else if (it.col == lastCol) {
        row += QLatin1Char(' ');
      } else {
        row += QString(it.col - lastCol, QLatin1Char('|'));
      }
      row += it.text;
      lastCol = it.col;
    }
  if (!key.isEmpty()) out << row;
  return out;
}

// An 80 mm, 203 dpi receipt printer.
inline qz::PrinterInfo receiptPrinter(const QString& name = QStringLiteral("CPrinter")) {
  qz::PrinterInfo p;
  p.name = name;
  p.dpi = 203;
  p.widthDots = 576;
  return p;
}

// The document as printed: rendered to the printer's raster job and read back.
inline QImage printed(const qz::SurfaceDocument& d, const qz::PrinterInfo& p = receiptPrinter()) {
  const QByteArray job = qz::RenderEscPosJob(d, p, 1, -1);
  return qz::DecodeEscPos(job).paper();
}

// With QZ_UI_SHOTS set, pictures go there (docs/ below it).
inline void shot(const QImage& img, const QString& name) {
  const QByteArray dir = qgetenv("QZ_UI_SHOTS");
  if (dir.isEmpty() || img.isNull()) return;
  const QString d = QString::fromLocal8Bit(dir) + QStringLiteral("/docs");
  QDir().mkpath(d);
  img.save(d + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

}  // namespace ot
