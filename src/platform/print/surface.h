#pragma once
// The printer surface: a document model of the drawing operations the slip
// layouts use (printer, document name, start/end document, pages, fonts,
// colour, line spacing, the current position in twips, text, paragraphs,
// tables, lines, pictures, alignment, margins, overlays, pass-through bytes).
// Every operation is laid out at once and recorded in a display list that
// tests read; ending the document hands it to the printer's renderer (ESC/POS
// raster or PDF) and the spool. One document at a time: whenIdle() holds a
// print request back until the open document has ended, without blocking.
// Loop-only with a print system (printing, choosing a printer by name); a
// surface without one lays out on whichever single thread owns it (a render
// thread). A finished SurfaceDocument is a plain value that render threads read.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/print/printerregistry.h"

namespace qz {

class PrintSystem;

struct SurfaceFont {
  QString name = QStringLiteral("Arial");
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const SurfaceFont&) const = default;
};

// Fonts of the kitchen printer's driver and what they mean here.
enum class DriverFont { None, Cpi8, Cpi8Red, Control };
DriverFont driverFontOf(const QString& fontName);

struct DisplayItem {
  enum class Kind { Text, Line, Rect, Picture, PassThrough, Control };
  Kind kind = Kind::Text;
  QRectF rect;   // twips on the page: the text's own box, a picture, a cell border
  QLineF line;   // Line
  QString text;  // Text, Control
  SurfaceFont font;
  QColor color = Qt::black;
  double ascent = 0;  // Text: baseline = rect.top() + ascent
  double penWidth = 0;
  QImage picture;
  QByteArray bytes;  // PassThrough: the block as built (count + data); Control: printer bytes
  bool overlay = false;
  int table = -1, row = -1, col = -1;  // table cells (rows count header rows too)
};

struct SurfacePage {
  QList<DisplayItem> items;
  double extentY = 0;  // lowest point reached (items or the current Y), twips
};

struct SurfaceDocument {
  QString docName;
  QString printer;
  double pageWidth = 0, pageHeight = 0;  // twips
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  QList<SurfacePage> pages;
};

// What a surface draws with besides the document itself: fonts, colour,
// spacing, alignment, margins, pen, table and picture settings. A plain value,
// so that a document can be laid out on another surface (another thread)
// exactly as it would have been on this one.
struct SurfaceDrawingState {
  SurfaceFont font;
  long textColor = 0;
  int lineSpacing = 100;
  int align = 6;
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  double penWidth = 1;
  QChar cellSep = QLatin1Char('|'), rowSep = QLatin1Char(';');
  int tableBorder = 0;
  QRectF pictureRect;
};

// Handle for pass-through while a document is open (the device context).
struct DeviceContext {
  class PrintSurface* surface = nullptr;
  quint64 doc = 0;
  explicit operator bool() const { return surface != nullptr; }
};

class PrintSurface : public QObject {
  Q_OBJECT
 public:
  explicit PrintSurface(PrintSystem* system = nullptr, QObject* parent = nullptr);

  // --- printer -----------------------------------------------------------
  // False (and nothing changed) when the name is not a known printer.
  bool setPrinter(const QString& name);
  // Uses this printer description directly (tests, previews of unknown printers).
  void setPrinterInfo(const PrinterInfo& info);
  QString printer() const { return printer_.name; }
  const PrinterInfo& printerInfo() const { return printer_; }
  int printerCount() const;
  QString printerName(int index) const;

  void setPreview(bool on) { preview_ = on; }
  bool preview() const { return preview_; }
  void setDocName(const QString& name) { docName_ = name; }
  QString docName() const { return docName_; }

  // --- document ----------------------------------------------------------
  bool startDoc();
  // Ends the document; without preview it is printed (rendered and spooled).
  bool endDoc();
  // Drops an open document without printing (error paths).
  void abortDoc();
  bool newPage();
  bool docOpen() const { return open_; }
  // Sends the ended document, or pages from..to (1-based, inclusive), to the
  // selected printer. False when nothing to print or it could not be spooled.
  bool printDoc(int fromPage = 1, int toPage = -1);
  // The spool job ids of the last print, and the last error.
  const QStringList& lastJobIds() const { return lastJobIds_; }
  const QString& lastError() const { return lastError_; }
  DeviceContext hDC();
  // Records a pass-through block (count low, count high, data) into the open
  // document; its data goes to the printer unchanged.
  bool passThrough(const DeviceContext& dc, const QByteArray& block);

  // Runs job now when no document is open, else after the open one (and any
  // requests before it) have ended.
  void whenIdle(std::function<void()> job);
  int waitingRequests() const { return static_cast<int>(waiting_.size()); }

  // --- state -------------------------------------------------------------
  void setFontName(const QString& n) { ds_.font.name = n; }
  void setFontSize(double pt) {
    if (pt > 0) ds_.font.size = pt;
  }
  void setFontBold(bool b) { ds_.font.bold = b; }
  void setFontItalic(bool b) { ds_.font.italic = b; }
  void setFontUnderline(bool b) { ds_.font.underline = b; }
  const SurfaceFont& font() const { return ds_.font; }
  QString fontName() const { return ds_.font.name; }
  double fontSize() const { return ds_.font.size; }
  bool fontBold() const { return ds_.font.bold; }
  // VB colour number: 0 black, 255 (&HFF) red; bytes are red, green, blue from the low end.
  void setTextColor(long rgbNumber);
  long textColor() const { return ds_.textColor; }
  void setLineSpacing(int percent) {
    if (percent > 0) ds_.lineSpacing = percent;
  }
  int lineSpacing() const { return ds_.lineSpacing; }
  void setCurrentX(double twips) { x_ = twips; }
  void setCurrentY(double twips);
  double currentX() const { return x_; }
  double currentY() const { return y_; }
  // Alignment codes: 6 (and 0) left, 1 and 7 centred, 2 and 8 right.
  void setTextAlign(int code) { ds_.align = code; }
  int textAlign() const { return ds_.align; }
  void setMarginLeft(double t) { ds_.marginLeft = t; }
  void setMarginTop(double t) { ds_.marginTop = t; }
  void setMarginRight(double t) { ds_.marginRight = t; }
  void setMarginBottom(double t) { ds_.marginBottom = t; }
  double marginLeft() const { return ds_.marginLeft; }
  double marginTop() const { return ds_.marginTop; }
  double marginRight() const { return ds_.marginRight; }
  double marginBottom() const { return ds_.marginBottom; }
  double pageWidth() const;
  double pageHeight() const;
  void setPenWidth(double twips) { ds_.penWidth = twips; }
  // Cell separator and row end of table texts ("|;" unless set).
  void setTableSeparators(const QString& two);
  QString tableSeparators() const { return QString(ds_.cellSep) + ds_.rowSep; }
  // 0 none; any other value draws a border around every cell.
  void setTableBorder(int code) { ds_.tableBorder = code; }
  int tableBorder() const { return ds_.tableBorder; }
  SurfaceDrawingState drawingState() const;
  void setDrawingState(const SurfaceDrawingState& st);

  // --- drawing -------------------------------------------------------------
  // At the current position, no line end; CR LF inside starts a new line.
  void Text(const QString& text);
  // The text and a line end; an empty text prints an empty line.
  void Paragraph(const QString& text);
  // format "<2750|^900;" (< left, ^ centre, > right, width in twips), rows
  // split by the table separators; header rows first, then body rows. The
  // table starts at the current X (left alignment) or is centred / set right
  // between the margins; afterwards Y is below it and X at the left margin.
  void AddTable(const QString& format, const QString& header, const QString& body);
  void DrawLine(double x1, double y1, double x2, double y2);
  void setPictureRect(double x1, double y1, double x2, double y2) {
    ds_.pictureRect = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
  }
  void DrawPicture(const QImage& image);

  // --- pages of an ended document -----------------------------------------
  int pageCount() const { return static_cast<int>(doc_.pages.size()); }
  int previewPage() const { return previewPage_; }
  void setPreviewPage(int p);
  // Draw on page p (1-based) of the ended document until endOverlay().
  bool startOverlay(int page);
  void endOverlay();

  // The display list of the current (or last) document.
  const SurfaceDocument& document() const { return doc_; }
  // Every text item of a page, top to bottom (a test convenience).
  QStringList pageTexts(int page = 1) const;

  // Width of text in the current font, twips (layouts that centre by hand).
  double textWidth(const QString& text) const;
  double lineHeight() const;

 signals:
  void documentEnded();

 private:
  SurfacePage& page();
  void ensureRoom(double height);
  void newLine();
  void placeRun(const QString& run, bool lineEnd);
  void addText(double x, double y, double w, const QString& text);
  QColor itemColor() const;
  void runWaiting();
  PrintSystem* system() const { return system_; }
  // The print system printers and jobs go to (none: no printer is known).
  void setSystem(PrintSystem* system) { system_ = system; }

  PrintSystem* system_ = nullptr;
  PrinterInfo printer_;
  bool preview_ = false;
  QString docName_;
  bool open_ = false;
  quint64 docSerial_ = 0;
  int overlayPage_ = 0;  // 1-based while an overlay is open
  SurfaceDocument doc_;
  SurfaceDrawingState ds_;  // font, colour, spacing, alignment, margins, pen, table and picture settings
  double x_ = 0, y_ = 0;
  int tables_ = 0;
  int previewPage_ = 1;
  QStringList lastJobIds_;
  QString lastError_;
  std::deque<std::function<void()>> waiting_;
  bool drainScheduled_ = false;
};

}  // namespace qz
