/*
 * Lays out the slip layouts' drawing calls into a SurfaceDocument display list in twips, then
 * hands the ended document to the PrintSystem. startDoc() captures page size and margins and opens
 * one page; Text, Paragraph, AddTable, DrawLine and DrawPicture append DisplayItems to the current
 * page through page(), and ensureRoom() breaks pages as Y runs past the bottom margin. endDoc()
 * prints unless previewing, then drains requests queued by whenIdle() on a zero-delay timer. After
 * a document has ended, startOverlay() redirects drawing onto one of its pages without page
 * breaks. Text breaking keeps numbers whole, and table columns are fitted to the paper and widened
 * for the numbers they hold.
 */
#include "platform/print/surface.h"

#include "util/offloop.h"

#include <QTimer>
#include <algorithm>

#include "platform/print/fonts.h"
#include "platform/print/printsystem.h"

namespace qz {
namespace {

// Characters at or above this code point count as wide: breakLines may break before or after any
// of them.
bool isWide(QChar c) { return c.unicode() >= 0x2E80; }

// Digits and what joins them in amounts, times and dates.
bool isNumberChar(QChar c) {
  return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(':') ||
         c == QLatin1Char('/');
}

// The number (digits with their ",", ".", ":" and "/", and a leading "-") around
// position i of text, as [from, to); empty when text[i] is no part of one.
QPair<qsizetype, qsizetype> numberAround(const QString& text, qsizetype i) {
  // A position outside the text, or on a character that can't belong to a number, gives the empty
  // range {i, i}.
  if (i < 0 || i >= text.size() || !(isNumberChar(text[i]) || text[i] == QLatin1Char('-'))) return {i, i};
  qsizetype from = i, to = i;
  while (from > 0 && isNumberChar(text[from - 1])) --from;
  // A single '-' directly before the digits is taken as the sign, e.g. "x -12.50" with i on '1'
  // starts the range at the '-'.
  if (from > 0 && text[from - 1] == QLatin1Char('-')) --from;
  while (to < text.size() && (isNumberChar(text[to]) || (to == from && text[to] == QLatin1Char('-')))) ++to;
  bool digit = false;
  for (qsizetype k = from; k < to; ++k) digit |= text[k].isDigit();
  // A run of separators without any digit, such as "..." or "/", is not a number.
  return digit && from <= i && i < to ? qMakePair(from, to) : qMakePair(i, i);
}

// The widest number in text, in the font's units (0: none).
double widestNumber(const QString& text, const QFontMetricsF& fm) {
  double widest = 0;
  for (qsizetype i = 0; i < text.size();) {
    const auto [from, to] = numberAround(text, i);
    if (to > from) {
      widest = std::max(widest, fm.horizontalAdvance(text.mid(from, to - from)));
      // Jumps past the whole number. The max guarantees progress even if the range were to end at
      // i.
      i = std::max(to, i + 1);
    } else {
      ++i;
    }
  }
  return widest;
}

// Greedy line breaking: at spaces, and before or after any Chinese character;
// a word longer than the width is cut where it overflows, but never inside a
// number: the number goes whole to the next line, or, when it begins the
// line, stays whole on it (wider than the width).
QStringList breakLines(const QString& text, const QFontMetricsF& fm, double width) {
  // Text that fits, or a width of zero or less, comes back as one line. The 0.5 twip slack absorbs
  // rounding in measured widths.
  if (width <= 0 || fm.horizontalAdvance(text) <= width + 0.5) return {text};
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  while (start < n) {
    qsizetype lastBreak = -1;
    qsizetype i = start;
    double w = 0;
    for (; i < n; ++i) {
      // Measures the whole prefix from start on each step, so kerning and shaping are counted. The
      // cost grows with the square of the line length.
      w = fm.horizontalAdvance(text.mid(start, i - start + 1));
      // The first character of a line is always kept, even if it alone is wider than the width, so
      // each pass advances.
      if (w > width + 0.5 && i > start) break;
      if (text[i] == QLatin1Char(' ')) lastBreak = i + 1;
      else if (isWide(text[i])) {
        // A wide character allows a break before it (unless it starts the line) and after it. A
        // narrow character followed by a wide one allows a break after itself.
        if (i > start) lastBreak = std::max(lastBreak, i);
        lastBreak = i + 1;
      } else if (i + 1 < n && isWide(text[i + 1])) {
        lastBreak = i + 1;
      }
    }
    if (i >= n) {
      lines << text.mid(start);
      break;
    }
    // With no usable break point, the word is cut at the first overflowing character.
    qsizetype cut = lastBreak > start ? lastBreak : i;
    if (cut > start && cut < n) {
      const auto [from, to] = numberAround(text, cut);
      // Moves a cut that falls inside a number. Example: start=0, a break at 6 inside "Total 1234"
      // at 8 gives from=6, so the line ends at 6 and "1234" moves down. If the number starts the
      // line, cut becomes to and the line holds the whole number.
      if (to > from && from < cut) cut = from > start ? from : to;
    }
    QString line = text.mid(start, cut - start);
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    lines << line;
    start = cut;
    while (start < n && text[start] == QLatin1Char(' ')) ++start;
  }
  // Guards the return value so callers always get at least one line.
  if (lines.isEmpty()) lines << QString();
  return lines;
}

// Reduces any code mod 3 and folds negatives into 0..2: 6→0, 7→1, 8→2, -1→2.
int hAlign(int code) { return ((code % 3) + 3) % 3; }  // 0 left, 1 centre, 2 right

// A table column: alignment (0 left, 1 centre, 2 right) and width in twips.
struct TableColumn {
  // 0 left, 1 centre, 2 right.
  int align = 0;
  double width = 0;
};

// format "<2750|^900;": one column per '|'-separated entry.
QList<TableColumn> parseTableFormat(const QString& format) {
  QList<TableColumn> cols;
  QString f = format.trimmed();
  if (f.endsWith(QLatin1Char(';'))) f.chop(1);
  for (const QString& entry : f.split(QLatin1Char('|'))) {
    TableColumn c;
    QString e = entry.trimmed();
    // Every leading non-digit character is consumed. The last '<', '^' or '>' wins and other
    // characters are skipped. An entry without a parsable width becomes a column of width 0.
    while (!e.isEmpty() && !e[0].isDigit()) {
      if (e[0] == QLatin1Char('^')) c.align = 1;
      else if (e[0] == QLatin1Char('>')) c.align = 2;
      else if (e[0] == QLatin1Char('<')) c.align = 0;
      e.remove(0, 1);
    }
    c.width = e.toDouble();
    cols << c;
  }
  return cols;
}

double totalWidth(const QList<TableColumn>& cols) {
  double total = 0;
  for (const TableColumn& c : cols) total += c.width;
  return total;
}

// The table is laid out for the paper it prints on. Columns that would run
// past the right edge are narrowed: the left-aligned (text) columns first,
// down to a third of their width, then all of them in proportion.
void fitColumnsToRoom(QList<TableColumn>& cols, double room) {
  const double total = totalWidth(cols);
  // Nothing changes when the room is unknown (≤ 0) or the columns already fit within 0.5 twips.
  if (room <= 0 || total <= room + 0.5) return;
  double over = total - room;
  for (TableColumn& c : cols) {
    if (c.align != 0 || over <= 0) continue;
    // Example: columns <3000 and >1000 with room 3500 give over=500; the left column gives
    // min(500, 2000) and becomes 2500, so the proportional pass is skipped.
    const double give = std::min(over, c.width * 2 / 3);
    c.width -= give;
    over -= give;
  }
  if (over > 0) {
    // After the first pass the total is room + over, so this factor scales it back to about room.
    // Flooring may leave the total a few twips short of room.
    const double k = room / (room + over);
    for (TableColumn& c : cols) c.width = std::floor(c.width * k);
  }
}

// A column too narrow for a number in it takes the room from the widest
// other column that can spare it, so the number prints whole in its place.
void widenForNumbers(QList<TableColumn>& cols, const QStringList& rows, const QString& cellSep, const QFontMetricsF& fm,
                     double pad) {
  QList<double> need(cols.size(), 0.0);
  for (const QString& row : rows) {
    const QStringList cells = row.split(cellSep);
    for (qsizetype c = 0; c < cols.size() && c < cells.size(); ++c) {
      const double w = widestNumber(cells[c], fm);
      // The space a number needs is its width plus padding on both sides plus one twip, rounded
      // up.
      if (w > 0) need[c] = std::max(need[c], std::ceil(w + 2 * pad + 1));
    }
  }
  for (qsizetype c = 0; c < cols.size(); ++c) {
    // Columns are handled left to right, so an earlier donation already counts when a later column
    // looks for a donor.
    const double lack = need[c] - cols[c].width;
    if (lack <= 0) continue;
    qsizetype donor = -1;
    for (qsizetype d = 0; d < cols.size(); ++d) {
      // A donor must keep its own number room and at least two average characters plus padding.
      // The widest column that still qualifies gives the whole lack, or nothing is moved. The
      // total width never changes.
      if (d == c || cols[d].width - lack < std::max(need[d], 2 * pad + fm.averageCharWidth() * 2)) continue;
      if (donor < 0 || cols[d].width > cols[donor].width) donor = d;
    }
    if (donor < 0) continue;
    cols[donor].width -= lack;
    cols[c].width += lack;
  }
}

}  // namespace

// Page size comes from the default PrinterInfo until a document is started.
PrintSurface::PrintSurface(PrintSystem* system, QObject* parent) : QObject(parent), system_(system) {
  doc_.pageWidth = printer_.widthTwips();
  doc_.pageHeight = printer_.heightTwips();
}

bool PrintSurface::setPrinter(const QString& name) {
  // Checked only with a print system, because a surface without one may lay out on a render
  // thread.
  if (system_) QZ_ASSERT_LOOP_THREAD();
  const PrinterInfo* p = system_ ? system_->printer(name) : nullptr;
  if (!p) {
    lastError_ = QStringLiteral("printer not installed: ") + name;
    return false;
  }
  // On failure the previous printer stays selected and only lastError_ is set.
  printer_ = *p;
  return true;
}

void PrintSurface::setPrinterInfo(const PrinterInfo& info) { printer_ = info; }

int PrintSurface::printerCount() const { return system_ ? static_cast<int>(system_->printerNames().size()) : 0; }

QString PrintSurface::printerName(int index) const {
  const QStringList names = system_ ? system_->printerNames() : QStringList();
  return index >= 0 && index < names.size() ? names[index] : QString();
}

double PrintSurface::pageWidth() const {
  // While a document is open or an ended one still has pages, its captured size is used, so
  // choosing another printer doesn't shift its layout.
  return open_ || !doc_.pages.isEmpty() ? doc_.pageWidth : printer_.widthTwips();
}
double PrintSurface::pageHeight() const {
  return open_ || !doc_.pages.isEmpty() ? doc_.pageHeight : printer_.heightTwips();
}

void PrintSurface::setTextColor(long rgbNumber) { ds_.textColor = rgbNumber; }

QColor PrintSurface::itemColor() const {
  // The red driver font overrides the colour number. Otherwise bytes are red, green, blue from the
  // low end, e.g. 255 → (255, 0, 0).
  if (driverFontOf(ds_.font.name) == DriverFont::Cpi8Red) return QColor(255, 0, 0);
  return QColor(static_cast<int>(ds_.textColor & 0xFF), static_cast<int>((ds_.textColor >> 8) & 0xFF),
                static_cast<int>((ds_.textColor >> 16) & 0xFF));
}

void PrintSurface::setTableSeparators(const QString& two) {
  // A one-character argument sets only the cell separator. An empty one changes nothing.
  if (two.size() >= 1) ds_.cellSep = two[0];
  if (two.size() >= 2) ds_.rowSep = two[1];
}

SurfaceDrawingState PrintSurface::drawingState() const { return ds_; }

void PrintSurface::setDrawingState(const SurfaceDrawingState& st) { ds_ = st; }

void PrintSurface::setCurrentY(double twips) {
  y_ = twips;
  // Moving Y counts toward the page extent only when there is a page to draw on.
  if (open_ || overlayPage_) page().extentY = std::max(page().extentY, y_);
}

bool PrintSurface::startDoc() {
  if (open_) {
    lastError_ = QStringLiteral("a document is already open");
    return false;
  }
  overlayPage_ = 0;
  // Starting a document drops the previous one, including any pages kept for preview, printDoc()
  // or overlays.
  doc_ = SurfaceDocument();
  doc_.docName = docName_;
  doc_.printer = printer_.name;
  doc_.pageWidth = printer_.widthTwips();
  doc_.pageHeight = printer_.heightTwips();
  doc_.marginLeft = ds_.marginLeft;
  doc_.marginTop = ds_.marginTop;
  doc_.marginRight = ds_.marginRight;
  doc_.marginBottom = ds_.marginBottom;
  doc_.pages.append(SurfacePage());
  open_ = true;
  // Bumping the serial invalidates DeviceContext handles taken for earlier documents.
  ++docSerial_;
  tables_ = 0;
  x_ = ds_.marginLeft;
  y_ = ds_.marginTop;
  previewPage_ = 1;
  lastJobIds_.clear();
  lastError_.clear();
  return true;
}

bool PrintSurface::newPage() {
  if (!open_) return false;
  doc_.pages.append(SurfacePage());
  x_ = ds_.marginLeft;
  y_ = ds_.marginTop;
  return true;
}

bool PrintSurface::endDoc() {
  if (!open_) return false;
  open_ = false;
  doc_.docName = docName_;
  bool ok = true;
  // The signal is emitted and waiting jobs are scheduled even if printing failed. The result is
  // only reported back.
  if (!preview_) ok = printDoc();
  emit documentEnded();
  if (!waiting_.empty() && !drainScheduled_) {
    drainScheduled_ = true;
    // The zero-delay timer runs waiting jobs after the caller returns. drainScheduled_ keeps it to
    // one pending drain.
    QTimer::singleShot(0, this, [this] { runWaiting(); });
  }
  return ok;
}

void PrintSurface::abortDoc() {
  if (!open_) return;
  open_ = false;
  // With the pages cleared, printDoc() and startOverlay() fail until a new document ends.
  doc_.pages.clear();
  if (!waiting_.empty() && !drainScheduled_) {
    drainScheduled_ = true;
    QTimer::singleShot(0, this, [this] { runWaiting(); });
  }
}

bool PrintSurface::printDoc(int fromPage, int toPage) {
  if (system_) QZ_ASSERT_LOOP_THREAD();
  lastJobIds_.clear();
  if (open_ || doc_.pages.isEmpty()) {
    lastError_ = QStringLiteral("no ended document to print");
    return false;
  }
  if (toPage < 0) toPage = pageCount();
  fromPage = std::max(1, fromPage);
  // Clamps the range to existing pages, e.g. (0, -1) on a 3-page document becomes 1..3. A range
  // past the end is reported as "no pages in range".
  toPage = std::min(pageCount(), toPage);
  if (fromPage > toPage) {
    lastError_ = QStringLiteral("no pages in range");
    return false;
  }
  if (!system_) {
    lastError_ = QStringLiteral("no print system");
    return false;
  }
  // Printing works on a copy carrying the current docName_, so the stored document stays as it was
  // laid out.
  SurfaceDocument d = doc_;
  d.docName = docName_;
  const Result<QString> jobId = system_->printDocument(d, printer_, fromPage, toPage);
  if (!jobId) {
    lastError_ = jobId.message();
    return false;
  }
  lastJobIds_ << *jobId;
  return true;
}

void PrintSurface::whenIdle(std::function<void()> job) {
  // A job runs at once only if no document is open and nothing is queued, so jobs keep their
  // order.
  if (!open_ && waiting_.empty()) {
    job();
    return;
  }
  waiting_.push_back(std::move(job));
}

void PrintSurface::runWaiting() {
  drainScheduled_ = false;
  // Stops as soon as a job opens a document. The remaining jobs wait for that document's endDoc()
  // or abortDoc().
  while (!open_ && !waiting_.empty()) {
    auto job = std::move(waiting_.front());
    waiting_.pop_front();
    job();
  }
}

DeviceContext PrintSurface::hDC() {
  if (!open_) return {};
  // The handle is empty when no document is open.
  return DeviceContext{this, docSerial_};
}

bool PrintSurface::passThrough(const DeviceContext& dc, const QByteArray& block) {
  if (!open_ || dc.surface != this || dc.doc != docSerial_) return false;
  if (block.size() < 2) return false;
  // The first two bytes hold the data length, low byte first. A 5-byte block must start 03 00.
  const int count = static_cast<uchar>(block[0]) | static_cast<uchar>(block[1]) << 8;
  if (count != block.size() - 2) return false;
  DisplayItem it;
  it.kind = DisplayItem::Kind::PassThrough;
  it.bytes = block;
  // The block is anchored at the current position but takes no space.
  it.rect = QRectF(x_, y_, 0, 0);
  page().items.append(it);
  return true;
}

SurfacePage& PrintSurface::page() {
  // An overlay draws into an existing page, since overlayPage_ was checked against pageCount()
  // when it started.
  if (overlayPage_ > 0) return doc_.pages[overlayPage_ - 1];
  // Makes sure a reference can always be returned.
  if (doc_.pages.isEmpty()) doc_.pages.append(SurfacePage());
  return doc_.pages.last();
}

// lineSpacing is a percentage of the font height: 150 gives one and a half lines.
double PrintSurface::lineHeight() const { return surfaceMetrics(ds_.font).height() * ds_.lineSpacing / 100.0; }

double PrintSurface::textWidth(const QString& text) const { return surfaceMetrics(ds_.font).horizontalAdvance(text); }

void PrintSurface::ensureRoom(double height) {
  // Automatic page break, as the printer driver's page length asks.
  if (!open_ || overlayPage_) return;
  const double bottom = doc_.pageHeight - ds_.marginBottom;
  // No break happens at the top of a page, so an item taller than the page is placed there rather
  // than breaking pages endlessly.
  if (y_ + height > bottom && y_ > ds_.marginTop + 0.5) {
    const double x = x_;
    newPage();
    // newPage() resets X to the left margin. The caller's X is restored so the text continues at
    // the same column.
    x_ = x;
  }
}

void PrintSurface::newLine() {
  y_ += lineHeight();
  x_ = ds_.marginLeft;
  page().extentY = std::max(page().extentY, y_);
}

void PrintSurface::addText(double x, double y, double w, const QString& text) {
  const QFontMetricsF& fm = surfaceMetrics(ds_.font);
  DisplayItem it;
  it.kind = DisplayItem::Kind::Text;
  // The text box is one font height tall at y. Its width is the measured text width.
  it.rect = QRectF(x, y, w, fm.height());
  it.text = text;
  it.font = ds_.font;
  it.color = itemColor();
  it.ascent = fm.ascent();
  it.overlay = overlayPage_ > 0;
  SurfacePage& pg = page();
  pg.items.append(it);
  pg.extentY = std::max(pg.extentY, y + fm.height());
}

void PrintSurface::placeRun(const QString& run, bool lineEnd) {
  const QFontMetricsF& fm = surfaceMetrics(ds_.font);
  const double left = ds_.marginLeft, right = pageWidth() - ds_.marginRight;
  const int a = hAlign(ds_.align);
  // Left-aligned text can use only the room from the current X. Centred and right-aligned text
  // uses the full width between the margins.
  const double avail = a == 0 ? right - x_ : right - left;
  const QStringList lines =
      run.isEmpty() ? QStringList{QString()} : breakLines(run, fm, std::max(avail, fm.averageCharWidth()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    ensureRoom(fm.height());
    const double w = fm.horizontalAdvance(lines[i]);
    double x = x_;
    if (a == 1) x = left + (right - left - w) / 2;
    else if (a == 2) x = right - w;
    if (!lines[i].isEmpty()) addText(x, y_, w, lines[i]);
    // X ends after the placed text, so a following Text() continues on the same line.
    x_ = x + w;
    // Every line but the last ends in a line break. The last does only when the run was followed
    // by a line end.
    if (i + 1 < lines.size() || lineEnd) newLine();
  }
}

void PrintSurface::Text(const QString& textIn) {
  if (!open_ && !overlayPage_) return;
  if (driverFontOf(ds_.font.name) == DriverFont::Control) {
    // Text in the driver's control font is a printer command, not ink.
    DisplayItem it;
    it.kind = DisplayItem::Kind::Control;
    it.text = textIn;
    it.rect = QRectF(x_, y_, 0, 0);
    // Each 'C' or 'c' adds the printer's buzzer bytes. Other characters add no bytes, and the
    // position doesn't move.
    for (QChar c : textIn)
      if (c.toUpper() == QLatin1Char('C')) it.bytes += printer_.buzzer;
    page().items.append(it);
    return;
  }
  QString text = textIn;
  // CR LF and a lone CR both become LF, so "a\r\nb" is two runs. A trailing line end leaves an
  // empty last run.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList runs = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < runs.size(); ++i) placeRun(runs[i], i + 1 < runs.size());
}

void PrintSurface::Paragraph(const QString& text) {
  if (!open_ && !overlayPage_) return;
  if (driverFontOf(ds_.font.name) == DriverFont::Control) {
    // Control text takes no line advance.
    Text(text);
    return;
  }
  Text(text);
  newLine();
}

void PrintSurface::AddTable(const QString& format, const QString& header, const QString& body) {
  if (!open_ && !overlayPage_) return;
  QList<TableColumn> cols = parseTableFormat(format);
  if (cols.isEmpty()) return;
  const double left = ds_.marginLeft, right = pageWidth() - ds_.marginRight;
  const int ta = hAlign(ds_.align);
  const QFontMetricsF& fm = surfaceMetrics(ds_.font);
  const double pad = 30;
  auto splitRows = [&](const QString& text) {
    QStringList rows = text.split(ds_.rowSep);
    // A row separator at the end doesn't create an empty last row.
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
  };
  const QStringList rows = (header.isEmpty() ? QStringList() : splitRows(header)) + splitRows(body);
  // The total is taken after fitting. widenForNumbers only moves width between columns, so the
  // total still gives the right start for centred and right-aligned tables.
  fitColumnsToRoom(cols, ta == 0 ? right - std::max(left, x_) : right - left);
  const double total = totalWidth(cols);
  widenForNumbers(cols, rows, ds_.cellSep, fm, pad);
  // A left-aligned table starts at the current X (lists shift right by setting X).
  const double tableX = ta == 1 ? left + (right - left - total) / 2 : ta == 2 ? right - total : std::max(left, x_);

  const double lh = lineHeight();
  const int table = tables_++;
  int rowIndex = 0;
  x_ = tableX;
  for (const QString& row : rows) {
    const QStringList cells = row.split(ds_.cellSep);
    QList<QStringList> cellLines;
    int maxLines = 1;
    for (qsizetype c = 0; c < cols.size(); ++c) {
      const QString t = c < cells.size() ? cells[c] : QString();
      QStringList ls = t.isEmpty() ? QStringList{QString()} : breakLines(t, fm, cols[c].width - 2 * pad);
      maxLines = std::max<int>(maxLines, static_cast<int>(ls.size()));
      cellLines << ls;
    }
    // Every cell in a row gets the height of its tallest cell. ensureRoom() then moves the whole
    // row to a new page when it won't fit.
    const double rowH = maxLines * lh;
    ensureRoom(rowH);
    double cx = tableX;
    for (qsizetype c = 0; c < cols.size(); ++c) {
      const TableColumn& col = cols[c];
      for (qsizetype l = 0; l < cellLines[c].size(); ++l) {
        const QString& t = cellLines[c][l];
        if (t.isEmpty()) continue;
        const double w = fm.horizontalAdvance(t);
        double x = cx + pad;
        // Centred text ignores the padding. Left- and right-aligned text keeps pad twips from the
        // cell edge.
        if (col.align == 1) x = cx + (col.width - w) / 2;
        else if (col.align == 2) x = cx + col.width - pad - w;
        addText(x, y_ + l * lh, w, t);
        // addText() has just appended to this same page, so last() is that item.
        DisplayItem& it = page().items.last();
        it.table = table;
        it.row = rowIndex;
        it.col = static_cast<int>(c);
      }
      if (ds_.tableBorder != 0) {
        DisplayItem b;
        b.kind = DisplayItem::Kind::Rect;
        b.rect = QRectF(cx, y_, col.width, rowH);
        // Borders use at least a 10 twip pen.
        b.penWidth = std::max(ds_.penWidth, 10.0);
        b.color = itemColor();
        b.table = table;
        b.row = rowIndex;
        b.col = static_cast<int>(c);
        b.overlay = overlayPage_ > 0;
        page().items.append(b);
      }
      cx += col.width;
    }
    // Y moves below the row. X returns to the left margin only after the last row.
    y_ += rowH;
    page().extentY = std::max(page().extentY, y_);
    ++rowIndex;
  }
  x_ = ds_.marginLeft;
}

void PrintSurface::DrawLine(double x1, double y1, double x2, double y2) {
  if (!open_ && !overlayPage_) return;
  DisplayItem it;
  it.kind = DisplayItem::Kind::Line;
  it.line = QLineF(x1, y1, x2, y2);
  // Coordinates are absolute twips. Lines don't trigger page breaks. The page extent includes the
  // pen width below the lower end.
  it.rect = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
  it.penWidth = ds_.penWidth;
  it.color = itemColor();
  it.overlay = overlayPage_ > 0;
  page().items.append(it);
  page().extentY = std::max(page().extentY, it.rect.bottom() + ds_.penWidth);
}

void PrintSurface::DrawPicture(const QImage& image) {
  // A picture without a rectangle from setPictureRect() is ignored.
  if ((!open_ && !overlayPage_) || image.isNull() || ds_.pictureRect.isEmpty()) return;
  DisplayItem it;
  it.kind = DisplayItem::Kind::Picture;
  it.rect = ds_.pictureRect;
  it.picture = image;
  it.overlay = overlayPage_ > 0;
  page().items.append(it);
  page().extentY = std::max(page().extentY, ds_.pictureRect.bottom());
}

void PrintSurface::setPreviewPage(int p) {
  // Page 1 is accepted even when there are no pages. Values out of range leave the preview page
  // unchanged.
  if (p >= 1 && p <= std::max(1, pageCount())) previewPage_ = p;
}

bool PrintSurface::startOverlay(int pageNo) {
  // Overlays are only for pages of an ended document.
  if (open_ || pageNo < 1 || pageNo > pageCount()) return false;
  overlayPage_ = pageNo;
  return true;
}

void PrintSurface::endOverlay() { overlayPage_ = 0; }

QStringList PrintSurface::pageTexts(int pageNo) const {
  QStringList out;
  if (pageNo < 1 || pageNo > pageCount()) return out;
  QList<DisplayItem> items;
  for (const DisplayItem& it : doc_.pages[pageNo - 1].items)
    if (it.kind == DisplayItem::Kind::Text) items << it;
  // Items whose tops are within one twip count as one line and are ordered left to right. The
  // stable sort keeps drawing order for equal positions.
  std::stable_sort(items.begin(), items.end(), [](const DisplayItem& a, const DisplayItem& b) {
    if (qAbs(a.rect.top() - b.rect.top()) > 1) return a.rect.top() < b.rect.top();
    return a.rect.left() < b.rect.left();
  });
  for (const DisplayItem& it : items) out << it.text;
  return out;
}

}  // namespace qz
