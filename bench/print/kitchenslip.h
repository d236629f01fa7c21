#pragma once
// A typical 80 mm kitchen slip (two-colour printer at 203 dpi, 576 dots) for
// the print benchmarks: title, table, item table with a red return line, rules,
// footer and the buzzer.
#include "platform/print/printsystem.h"
#include "platform/print/surface.h"

namespace qzbench {

inline qz::PrinterInfo printer80mm() {
  qz::PrinterInfo p;
  p.name = QStringLiteral("KITCHEN");
  p.device = qz::DeviceUri::parse(QStringLiteral("file:/tmp/unused"), qz::PathMapper());
  p.dpi = 203;
  p.widthDots = 576;
  p.twoColour = true;
  return p;
}

inline void drawKitchenSlip(qz::PrintSurface& s) {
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
  s.Text(QStringLiteral(" 點單: 王小明        印單時間:12:34:56\r\n"));
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontSize(14);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(),
             QStringLiteral("宮保雞丁|1;麻婆豆腐-大|2;炒青菜 <不要蒜>|1;糖醋排骨|1;酸辣湯|3;白飯|4;"));
  s.setTextColor(255);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(), QStringLiteral("[退]蚵仔煎 -1|[退];"));
  s.setTextColor(0);
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontSize(10);
  s.Paragraph(QStringLiteral(" (2024/05/01)  [客數: 4]  <本次點單共7項>"));
  s.setFontName(QStringLiteral("control"));
  s.Text(QStringLiteral("C"));
  s.endDoc();
}

}  // namespace qzbench
