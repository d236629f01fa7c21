/*
 * Maps the font names that layouts use to font families installed on Linux, and builds QFonts
 * whose pixel size is the point size times 20. driverFontOf sorts out the driver fonts,
 * fontFamiliesFor chooses an ordered list of fallback families, and surfaceQFont turns a
 * SurfaceFont into a QFont. surfaceMetrics keeps one metrics object per font in a cache for each
 * thread.
 */
#include "platform/print/fonts.h"

#include <QHash>
#include <memory>

namespace qz {

// Matching ignores case and surrounding spaces, so " 8 CPI " gives Cpi8; any other name gives
// None.
DriverFont driverFontOf(const QString& fontName) {
  const QString n = fontName.trimmed().toLower();
  if (n == QLatin1String("control")) return DriverFont::Control;
  if (n == QLatin1String("8 cpi (red)")) return DriverFont::Cpi8Red;
  if (n == QLatin1String("8 cpi")) return DriverFont::Cpi8;
  return DriverFont::None;
}

QStringList fontFamiliesFor(const QString& name) {
  const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
  const QString ming = QStringLiteral("AR PL UMing TW");
  const QString n = name.trimmed();
  const QString lower = n.toLower();
  // Driver fonts and any Courier name get fixed-pitch families, so every character takes the same
  // width.
  if (driverFontOf(n) != DriverFont::None || lower.startsWith(QLatin1String("courier")))
    return {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"), cjk};
  if (n == QStringLiteral("細明體") || n == QStringLiteral("新細明體") || lower == QLatin1String("mingliu") ||
      lower == QLatin1String("pmingliu"))
    return {ming, QStringLiteral("AR PL UMing TW MBE"), cjk};
  if (n == QStringLiteral("標楷體") || lower == QLatin1String("dfkai-sb"))
    return {QStringLiteral("AR PL UKai TW"), ming, cjk};
  if (lower == QLatin1String("arial") || n.isEmpty())
    return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), cjk};
  return {n, QStringLiteral("Liberation Sans"), cjk};
}

QFont surfaceQFont(const SurfaceFont& f) {
  QFont q;
  q.setFamilies(fontFamiliesFor(f.name));
  // For example, 12 pt becomes 240 px; sizes below 0.025 pt are raised to 1 px.
  q.setPixelSize(std::max(1, qRound(f.size * 20.0)));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setUnderline(f.underline);
  // Hinting and kerning are turned off, so a run's width is just the sum of its glyph advances at
  // this scaled size.
  q.setHintingPreference(QFont::PreferNoHinting);
  q.setKerning(false);
  return q;
}

const QFontMetricsF& surfaceMetrics(const SurfaceFont& f) {
  // Each value is held by shared_ptr, so the object returned keeps its address when later inserts
  // make the hash grow. Every thread has its own cache, so the returned reference belongs to the
  // calling thread.
  thread_local QHash<QString, std::shared_ptr<QFontMetricsF>> cache;
  const QString key = QStringLiteral("%1|%2|%3%4%5").arg(f.name).arg(f.size).arg(f.bold).arg(f.italic).arg(f.underline);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, std::make_shared<QFontMetricsF>(surfaceQFont(f)));
  return *it.value();
}

}  // namespace qz
