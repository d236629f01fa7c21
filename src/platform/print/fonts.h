#pragma once
// The fonts the layouts name, mapped to the fonts installed on Linux:
// "Arial" -> Liberation Sans (DejaVu Sans), "細明體"/"新細明體" -> AR PL UMing TW,
// "標楷體" -> AR PL UKai TW or UMing; every font falls back to WenQuanYi Micro Hei
// for Chinese. The driver fonts "8 cpi" and "8 cpi (RED)" are a fixed-pitch font.
// Surface fonts are sized in twips (pixel size = points x 20) so that metrics
// come out in the surface's own unit.
#include <QFont>
#include <QFontMetricsF>

#include "platform/print/surface.h"

namespace qz {

QStringList fontFamiliesFor(const QString& name);
QFont surfaceQFont(const SurfaceFont& f);
// Cached per thread.
const QFontMetricsF& surfaceMetrics(const SurfaceFont& f);

}  // namespace qz
