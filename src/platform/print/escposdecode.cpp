/*
 * Decodes an ESC/POS byte stream into a command listing, the printed text lines, raster images,
 * stored QR data and counts of cuts and buzzers, and can also draw what the printer would put on
 * paper, one image per cut piece. A Decoder walks the bytes once. Printable bytes gather as text.
 * A control byte first turns that text into a Run carrying the current print modes, then goes to
 * the ESC, GS, FS or DLE decoding. Feeds call printLine, which wraps the runs and draws them onto
 * canvas_ at y_. ensure grows the canvas within maxPaperDots, and cuts hand the canvas to
 * finishPiece. A stream that ends inside a command is marked truncated, and its remaining bytes
 * are listed as cut off; listing() and paper() format the result afterwards.
 */
#include "platform/print/escposdecode.h"

#include <qrencode.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

#include "util/cp950.h"

namespace qz {
namespace {

// Opaque ARGB pixel values; raster() compares pixels against kWhite to tell ink from background.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr int kPieceGap = 24;                         // between cut pieces in paper()
constexpr int kMaxPaperWidth = kEscPosMaxPaperWidth;  // five times the widest roll
constexpr int kMaxPieceDots = 1 << 30;                // keeps the feed count in range

// Upper-case two-digit hex of at most max bytes, separated by spaces, with " .." when bytes were
// left out; bytes 0x1B 0x40 give "1B 40".
QString hexOf(const QByteArray& b, int max = 12) {
  QString out;
  for (qsizetype i = 0; i < b.size() && i < max; ++i) {
    if (i) out += QLatin1Char(' ');
    out += QStringLiteral("%1").arg(static_cast<uchar>(b[i]), 2, 16, QLatin1Char('0')).toUpper();
  }
  if (b.size() > max) out += QStringLiteral(" ..");
  return out;
}

// One stretch of text with the print modes in force when it was flushed; printLine sizes, spaces
// and colours every character from its run.
struct Run {
  QByteArray bytes;
  int asciiMode = 0;  // ESC ! n
  int kanjiMode = 0;  // FS ! n
  int sizeMode = 0;   // GS ! n
  bool bold = false;
  bool red = false;
  int rightSpacing = 0;
  int kanjiLeft = 0, kanjiRight = 0;
};

// Single-pass decoder: run() moves out_ away, so each instance decodes once. in_ is a reference,
// so the bytes must outlive the decoder, as they do inside DecodeEscPos.
class Decoder {
 public:
  Decoder(const QByteArray& in, const EscPosDecodeOptions& opt) : in_(in), opt_(opt) {
    // Text is drawn only when a QGuiApplication exists, since fonts need one. Raster images and QR
    // symbols are still drawn whenever renderPaper is set.
    canDraw_ = opt.renderPaper && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // The paper is never narrower than 8 dots.
    width_ = std::max(8, opt.paperWidthDots);
    reset();
  }

  // After the last byte: flushes pending text, prints an unfinished line without feeding, and
  // keeps the last piece as uncut paper.
  EscPosDecoded run() {
    while (pos_ < in_.size()) step();
    flushText();
    printLine(false);
    finishPiece(false);
    return std::move(out_);
  }

 private:
  // Power-on modes, also used by ESC @: line spacing 30 dots, left justification, no enlargement,
  // bold, red or extra spacing. QR settings, paper width and y_ are left as they are.
  void reset() {
    asciiMode_ = kanjiMode_ = sizeMode_ = 0;
    bold_ = red_ = false;
    justify_ = 0;
    lineSpacing_ = 30;
    rightSpacing_ = kanjiLeft_ = kanjiRight_ = 0;
  }

  uchar at(qsizetype i) const { return static_cast<uchar>(in_[i]); }
  // True when n bytes from pos_ are present; otherwise it marks the stream truncated. It never
  // moves pos_.
  bool need(qsizetype n) {
    if (pos_ + n <= in_.size()) return true;
    out_.truncated = true;
    return false;
  }

  // Keeps a record while there is room for it, counts it otherwise.
  bool roomForCommand() {
    if (out_.commands.size() < opt_.maxListed) return true;
    ++out_.unlistedCommands;
    return false;
  }
  // Lines past maxListed are only counted, so the listing stays bounded on long jobs.
  void addLine(const QString& text) {
    if (out_.lines.size() < opt_.maxListed) out_.lines << text;
    else ++out_.unlistedLines;
  }

  // Records the len bytes at pos_ as one command and moves past them; past maxListed it only
  // counts and skips. Every command path must end in add, or step would read the same byte again.
  void add(qsizetype len, const QString& name, const QString& detail) {
    if (!roomForCommand()) {
      pos_ += len;
      return;
    }
    EscPosCommand c;
    c.offset = pos_;
    c.bytes = in_.mid(pos_, len);
    c.name = name;
    c.detail = detail;
    out_.commands << c;
    pos_ += len;
  }

  // --- text -------------------------------------------------------------
  void flushText() {
    if (text_.isEmpty()) return;
    if (roomForCommand()) {
      EscPosCommand c;
      c.offset = textStart_;
      // The stream's own bytes (a tab's blanks are in the text, not the stream).
      c.bytes = in_.mid(textStart_, std::max<qsizetype>(0, pos_ - textStart_));
      c.name = QStringLiteral("TEXT");
      // Detail holds the text decoded from CP950, including a tab's blanks.
      c.detail = fromCp950(text_);
      out_.commands << c;
    }
    Run r;
    r.bytes = text_;
    r.asciiMode = asciiMode_;
    r.kanjiMode = kanjiMode_;
    r.sizeMode = sizeMode_;
    r.bold = bold_;
    r.red = red_;
    r.rightSpacing = rightSpacing_;
    r.kanjiLeft = kanjiLeft_;
    r.kanjiRight = kanjiRight_;
    line_ << r;
    lineText_ += text_;
    text_.clear();
  }

  // Width multiplier from GS ! bits 4 to 6 plus one (1 to 8); ESC ! 0x20, or FS ! 0x04 for
  // two-byte characters, raises it to at least 2. GS ! 0x11 gives 2 wide and, through hMul, 2
  // high.
  int wMul(const Run& r, bool kanji) const {
    int m = (r.sizeMode >> 4 & 7) + 1;
    if (kanji ? (r.kanjiMode & 0x04) : (r.asciiMode & 0x20)) m = std::max(m, 2);
    return m;
  }
  // Height multiplier from GS ! bits 0 to 2 plus one; ESC ! 0x10 or FS ! 0x08 makes it at least 2.
  int hMul(const Run& r, bool kanji) const {
    int m = (r.sizeMode & 7) + 1;
    if (kanji ? (r.kanjiMode & 0x08) : (r.asciiMode & 0x10)) m = std::max(m, 2);
    return m;
  }

  // Prints the buffered line; feedDots < 0 means a normal line feed.
  void printLine(bool feed, int feedDots = -1) {
    flushText();
    if (line_.isEmpty()) {
      if (feed) advance(feedDots >= 0 ? feedDots : lineSpacing_);
      return;
    }
    struct Cell {
      QString ch;
      int w, h;
      bool kanji;
      const Run* run;
    };
    QList<Cell> cells;
    for (const Run& r : line_) {
      const QString t = fromCp950(r.bytes);
      for (QChar ch : t) {
        // Decoded characters from U+0080 up are two-byte characters of 24x24 dots; ASCII is 12x24,
        // or 9x17 when ESC ! bit 0 is set.
        const bool kanji = ch.unicode() >= 0x80;
        const int baseW = kanji ? 24 : ((r.asciiMode & 1) ? 9 : 12);
        const int baseH = kanji ? 24 : ((r.asciiMode & 1) ? 17 : 24);
        const int spacing = kanji ? r.kanjiLeft + r.kanjiRight : r.rightSpacing;
        // Spacing is added before the width multiplier: an ASCII cell with right spacing 2 at
        // double width is (12+2)*2 = 28 dots.
        Cell c{QString(ch), (baseW + spacing) * wMul(r, kanji), baseH * hMul(r, kanji), kanji, &r};
        cells << c;
      }
    }
    // The listed line is the whole line as sent, before any wrapping.
    addLine(fromCp950(lineText_));
    lineText_.clear();
    // The printer wraps: a character that would pass the paper's right edge
    // starts the next printed line (each justified on its own).
    QList<QList<Cell>> rows{{}};
    int rowW = 0;
    for (const Cell& c : cells) {
      // A cell wider than the paper still lands on a row, because an empty row always takes the
      // next cell. On 576 dots, 48 cells of 12 fill a row exactly, and the 49th starts a new one.
      if (rowW + c.w > width_ && !rows.last().isEmpty()) {
        rows.append(QList<Cell>());
        rowW = 0;
      }
      rows.last() << c;
      rowW += c.w;
    }
    for (qsizetype k = 0; k < rows.size(); ++k) {
      const QList<Cell>& row = rows[k];
      int w = 0, h = 0;
      for (const Cell& c : row) {
        w += c.w;
        h = std::max(h, c.h);
      }
      // Centre puts half the spare width on the left: a 240-dot row on 576-dot paper starts at
      // 168. A row wider than the paper starts at 0.
      int x = justify_ == 1 ? std::max(0, (width_ - w) / 2) : justify_ == 2 ? std::max(0, width_ - w) : 0;
      if (canDraw_ && ensure(y_ + h)) {
        QPainter p(&canvas_);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        for (const Cell& c : row) {
          QFont f;
          f.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("WenQuanYi Micro Hei"),
                         QStringLiteral("AR PL UMing TW")});
          // Each glyph is drawn at 20 px and then stretched by the multipliers, so enlarged
          // characters are scaled copies of the base glyph.
          f.setPixelSize(20);
          f.setBold(c.run->bold);
          f.setHintingPreference(QFont::PreferFullHinting);
          p.save();
          const int wm = wMul(*c.run, c.kanji), hm = hMul(*c.run, c.kanji);
          // Cells share the row's bottom edge: each one moves down by the row height minus its
          // own, so normal cells beside a double-height cell line up at the bottom.
          p.translate(x, y_ + h - c.h);
          p.scale(wm, hm);
          p.setFont(f);
          p.setPen(QColor::fromRgba(c.run->red ? kRed : kBlack));
          p.drawText(QRectF(0, 0, c.w / double(wm), c.h / double(hm)), Qt::AlignLeft | Qt::AlignVCenter, c.ch);
          p.restore();
          x += c.w;
        }
      }
      // Every wrapped row but the last advances by the larger of its height and the line spacing.
      // The last row moves only on a feed, by the larger of its height and feedDots (or the line
      // spacing): a 48-dot row with spacing 30 advances 48.
      if (k + 1 < rows.size()) advance(std::max(h, lineSpacing_));
      else if (feed) advance(std::max(h, feedDots >= 0 ? feedDots : lineSpacing_));
    }
    // Cells point into line_, so the line is cleared only after every row has been drawn.
    line_.clear();
  }

  // --- paper -------------------------------------------------------------
  // Makes the current piece at least h dots long; false once the drawing
  // has reached its limit (maxPaperDots over every piece, gaps included,
  // at the widest piece's width), after which nothing more is drawn.
  bool ensure(int h) {
    if (!opt_.renderPaper || out_.paperLimited) return false;
    const qsizetype width = std::max(widest_, width_);
    // Rows still allowed: maxPaperDots divided by the widest width, minus the rows already kept.
    // With 5,760,000 dots at 576 wide and 1,000 rows kept, 9,000 remain.
    const qsizetype budget = std::max<qsizetype>(0, opt_.maxPaperDots / width - drawnHeight_);
    if (h > budget) {
      out_.paperLimited = true;
      return false;
    }
    if (canvas_.isNull()) {
      // The first canvas has at least 1024 rows, so that short feeds don't reallocate it, and
      // never more than the budget.
      canvas_ = QImage(width_, int(std::min<qsizetype>(std::max(h, 1024), budget)), QImage::Format_RGB32);
      canvas_.fill(kWhite);
      return true;
    }
    if (h <= canvas_.height()) return true;
    // Growth doubles the height (capped by the budget), keeping reallocation rare; the old picture
    // is copied to the top of the new canvas.
    QImage bigger(canvas_.width(), int(std::min<qsizetype>(std::max(h, canvas_.height() * 2), budget)),
                  QImage::Format_RGB32);
    bigger.fill(kWhite);
    QPainter p(&bigger);
    p.drawImage(0, 0, canvas_);
    p.end();
    canvas_ = bigger;
    return true;
  }
  // Negative feeds are ignored and y_ stops at kMaxPieceDots. ensure makes blank feeds lengthen
  // the paper too, and it may set paperLimited.
  void advance(int dots) {
    y_ = int(std::min<qsizetype>(qsizetype(y_) + std::max(0, dots), kMaxPieceDots));
    ensure(y_);
  }
  // Keeps the canvas down to y_ as a finished piece and adds its height plus the gap to
  // drawnHeight_, so ensure's budget counts it. A cut on an empty piece still counts as a cut but
  // adds no image.
  void finishPiece(bool cut) {
    if (cut) ++out_.cuts;
    const int h = canvas_.isNull() ? 0 : std::min(y_, canvas_.height());
    if (opt_.renderPaper && h > 0) {
      out_.pieces << canvas_.copy(0, 0, canvas_.width(), h);
      widest_ = std::max(widest_, canvas_.width());
      drawnHeight_ += h + kPieceGap;
    }
    canvas_ = QImage();
    y_ = 0;
  }

  // Turns GS v 0 data into an image, one bit per dot with the high bit leftmost, then draws it at
  // y_ scaled by m (bit 0 doubles the width, bit 1 the height). The image goes to rasters even
  // when paper isn't drawn. It runs before add, so pos_ and offset are still at the command's
  // start.
  void raster(int m, int xBytes, int rows, qsizetype dataPos) {
    EscPosRasterImage r;
    r.offset = pos_;
    r.widthDots = xBytes * 8;
    r.heightDots = rows;
    r.red = red_;
    r.image = QImage(r.widthDots, rows, QImage::Format_RGB32);
    r.image.fill(kWhite);
    const QRgb ink = red_ ? kRed : kBlack;
    for (int yy = 0; yy < rows; ++yy) {
      QRgb* line = reinterpret_cast<QRgb*>(r.image.scanLine(yy));
      // Row yy begins yy*xBytes bytes after the data start; gsRasterImage has already checked that
      // every row is present.
      const uchar* src = reinterpret_cast<const uchar*>(in_.constData()) + dataPos + qsizetype(yy) * xBytes;
      for (int xb = 0; xb < xBytes; ++xb) {
        const uchar b = src[xb];
        if (!b) continue;
        for (int bit = 0; bit < 8; ++bit)
          if (b & (0x80 >> bit)) line[xb * 8 + bit] = ink;
      }
    }
    const int sx = (m & 1) ? 2 : 1, sy = (m & 2) ? 2 : 1;
    if (opt_.renderPaper) {
      const int wider = std::min(r.widthDots * sx, kMaxPaperWidth);
      if (rows > 0 && r.widthDots * sx > kMaxPaperWidth) out_.imageCut = true;
      const qsizetype tall = drawnHeight_ + (canvas_.isNull() ? 0 : canvas_.height());
      // The paper widens only while the whole drawing so far, at the new width, still fits within
      // maxPaperDots.
      if (wider > width_ && !out_.paperLimited && tall * std::max(widest_, wider) <= opt_.maxPaperDots) {
        // A wider image than the paper: widen the paper (up to a limit far
        // past any roll) rather than lose it; what is wider still is cut.
        width_ = wider;
        if (!canvas_.isNull()) {
          QImage w(width_, canvas_.height(), QImage::Format_RGB32);
          w.fill(kWhite);
          QPainter p(&w);
          p.drawImage(0, 0, canvas_);
          p.end();
          canvas_ = w;
        }
      }
      const int x0 = std::max(0, justify_ == 1   ? (width_ - r.widthDots * sx) / 2
                                 : justify_ == 2 ? width_ - r.widthDots * sx
                                                 : 0);
      if (rows > 0 && ensure(y_ + rows * sy)) {
        if (sx == 1 && sy == 1) {
          // Ink only: white parts of the image leave what is there.
          const int w = std::min(r.widthDots, width_ - x0);
          for (int yy = 0; yy < rows; ++yy) {
            const QRgb* s = reinterpret_cast<const QRgb*>(r.image.constScanLine(yy));
            QRgb* d = reinterpret_cast<QRgb*>(canvas_.scanLine(y_ + yy)) + x0;
            for (int xx = 0; xx < w; ++xx)
              if (s[xx] != kWhite) d[xx] = s[xx];
          }
        } else {
          QPainter p(&canvas_);
          p.drawImage(QRect(x0, y_, r.widthDots * sx, rows * sy), r.image);
        }
      }
      // y_ moves by the image's full height even when nothing could be drawn, so what follows
      // keeps its place.
      y_ = int(std::min<qsizetype>(qsizetype(y_) + qsizetype(rows) * sy, kMaxPieceDots));
    }
    out_.rasters << r;
  }

  // --- commands ----------------------------------------------------------
  void step() {
    const uchar c = at(pos_);
    // Every byte from 0x20 up is text; a control byte first flushes the text, so its command
    // applies after what came before.
    if (c >= 0x20 || (c >= 0x80)) {
      if (text_.isEmpty()) textStart_ = pos_;
      text_ += in_[pos_];
      // A CP950 lead byte takes its trail byte with it (the trail may be < 0x80).
      if (c >= 0x81 && c <= 0xFE && pos_ + 1 < in_.size()) text_ += in_[++pos_];
      ++pos_;
      return;
    }
    flushText();
    switch (c) {
      case 0x0A:
        add(1, QStringLiteral("LF"), QStringLiteral("print and feed one line"));
        if (line_.isEmpty()) addLine(QString());  // an empty line is a line too
        printLine(true);
        return;
      case 0x0D:
        add(1, QStringLiteral("CR"), QString());
        return;
      case 0x09:
        add(1, QStringLiteral("HT"), QStringLiteral("tab"));
        // add has already moved pos_ past the tab, so the next TEXT entry's bytes start after it,
        // while its blanks go into the text and print as spaces.
        text_ += "        ";
        textStart_ = pos_;
        return;
      case 0x0C:
        add(1, QStringLiteral("FF"), QStringLiteral("print"));
        // FF prints and feeds like LF but doesn't cut or end the piece.
        printLine(true);
        return;
      case 0x1B:
        esc();
        return;
      case 0x1D:
        gs();
        return;
      case 0x1C:
        fs();
        return;
      case 0x10:
        dle();
        return;
      default:
        // Any other control byte is listed alone and has no effect.
        add(1, QStringLiteral("CTL %1").arg(hexOf(QByteArray(1, char(c)))), QStringLiteral("ignored"));
        return;
    }
  }

  // A command of ESC or GS, found by the byte after the prefix. The handler
  // decodes it at pos_ and returns false when the stream ends inside it.
  using Handler = bool (Decoder::*)(uchar k);
  struct Command {
    uchar key;
    Handler run;
  };
  // An ESC command with one parameter byte: its name in the listing and the
  // handler that applies the byte and says what it did.
  using ParamHandler = QString (Decoder::*)(int n);
  struct ParamCommand {
    uchar key;
    const char* name;
    ParamHandler apply;
  };
  static const Command kEscCommands[];
  static const ParamCommand kEscParamCommands[];
  static const Command kGsCommands[];

  // Defined after the tables.
  void esc();
  void gs();

  // Runs the table's handler for k; "unknown command" when there is none.
  template <size_t N>
  void dispatch(const char* prefix, const Command (&table)[N], uchar k) {
    for (const Command& c : table) {
      if (c.key != k) continue;
      if (!(this->*c.run)(k))
        add(in_.size() - pos_, QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(QChar(k)),
            QStringLiteral("(cut off)"));
      return;
    }
    // An unknown key consumes only the prefix and the key; any parameter bytes after it are then
    // read as text or commands.
    add(2, QStringLiteral("%1 %2").arg(QLatin1String(prefix), hexOf(QByteArray(1, char(k)))),
        QStringLiteral("unknown command"));
  }

  // --- ESC with one parameter byte ----------------------------------------
  QString escPrintMode(int n) {
    asciiMode_ = n;
    bold_ = n & 8;
    return QStringLiteral("print mode%1%2%3")
        .arg(n & 0x20 ? " double-width" : "", n & 0x10 ? " double-height" : "", n & 8 ? " bold" : "");
  }
  QString escRightSpacing(int n) {
    rightSpacing_ = n;
    return QStringLiteral("right spacing %1 dots").arg(n);
  }
  QString escLineSpacing(int n) {
    lineSpacing_ = n;
    return QStringLiteral("line spacing %1 dots").arg(n);
  }
  QString escBold(int n) {
    bold_ = n & 1;
    return QStringLiteral("bold %1").arg(n & 1 ? "on" : "off");
  }
  QString escJustify(int n) {
    // Taking n modulo 48 makes 0 to 2 and '0' to '2' equivalent: 49 gives centre. Values other
    // than 1 and 2 draw left-aligned.
    justify_ = n % 48;
    return QStringLiteral("justify %1").arg(justify_ == 1 ? "centre" : justify_ == 2 ? "right" : "left");
  }
  QString escColour(int n) {
    red_ = n & 1;
    return QStringLiteral("colour %1").arg(red_ ? "red" : "black");
  }
  // This and the commands below are listed only; nothing they set changes the drawing.
  QString escUnderline(int n) { return QStringLiteral("underline %1").arg(n); }
  QString escDoubleStrike(int n) { return QStringLiteral("double strike %1").arg(n & 1); }
  QString escFont(int n) { return QStringLiteral("font %1").arg(n); }
  QString escCharacterSet(int n) { return QStringLiteral("character set %1").arg(n); }
  QString escCodeTable(int n) { return QStringLiteral("code table %1").arg(n); }
  QString escRotate(int n) { return QStringLiteral("rotate %1").arg(n); }
  QString escUpsideDown(int n) { return QStringLiteral("upside down %1").arg(n); }
  QString escUnidirectional(int n) { return QStringLiteral("unidirectional %1").arg(n); }

  // --- other ESC commands -------------------------------------------------
  bool escInitialise(uchar) {
    reset();
    add(2, QStringLiteral("ESC @"), QStringLiteral("initialise printer"));
    return true;
  }
  // ESC 2 restores the 30-dot line spacing that reset also uses.
  bool escDefaultLineSpacing(uchar) {
    lineSpacing_ = 30;
    add(2, QStringLiteral("ESC 2"), QStringLiteral("default line spacing"));
    return true;
  }
  // ESC J prints the line and feeds exactly n dots, or the row height when that is taller.
  bool escFeedDots(uchar) {
    if (!need(3)) return false;
    const int n = at(pos_ + 2);
    add(3, QStringLiteral("ESC J %1").arg(n), QStringLiteral("print and feed %1 dots").arg(n));
    printLine(true, n);
    return true;
  }
  // The line feed inside printLine counts as the first line, so ESC d 3 feeds 3 lines, and ESC d 0
  // still feeds one.
  bool escFeedLines(uchar) {
    if (!need(3)) return false;
    const int n = at(pos_ + 2);
    add(3, QStringLiteral("ESC d %1").arg(n), QStringLiteral("print and feed %1 lines").arg(n));
    printLine(true);
    for (int i = 1; i < n; ++i) advance(lineSpacing_);
    return true;
  }
  // ESC i and ESC m print the pending line without feeding and end the current piece as a cut.
  bool escPartialCut(uchar k) {
    add(2, QStringLiteral("ESC %1").arg(QChar(k)),
        k == 'i' ? QStringLiteral("partial cut") : QStringLiteral("partial cut (one point left)"));
    printLine(false);
    finishPiece(true);
    return true;
  }
  bool escBuzzer(uchar) {
    if (!need(4)) return false;
    ++out_.buzzers;
    add(4, QStringLiteral("ESC B %1 %2").arg(at(pos_ + 2)).arg(at(pos_ + 3)), QStringLiteral("buzzer"));
    return true;
  }
  bool escDrawerPulse(uchar) {
    if (!need(5)) return false;
    add(5, QStringLiteral("ESC p"), QStringLiteral("drawer pulse"));
    return true;
  }
  bool escAbsolutePosition(uchar) {
    if (!need(4)) return false;
    add(4, QStringLiteral("ESC $"), QStringLiteral("absolute position %1").arg(at(pos_ + 2) + 256 * at(pos_ + 3)));
    return true;
  }
  bool escRelativePosition(uchar) {
    if (!need(4)) return false;
    add(4, QStringLiteral("ESC \\"), QStringLiteral("relative position"));
    return true;
  }
  bool escPanelSetting(uchar) {
    if (!need(4)) return false;
    add(4, QStringLiteral("ESC c %1").arg(QChar(at(pos_ + 2))), QStringLiteral("panel/sensor setting"));
    return true;
  }
  // m 32 and 33 take three bytes per column, other modes one: m 33 with 100 columns is 5 + 300 =
  // 305 bytes. The image is listed, not drawn.
  bool escBitImage(uchar) {
    if (!need(5)) return false;
    const int m = at(pos_ + 2), n = at(pos_ + 3) + 256 * at(pos_ + 4);
    const qsizetype len = 5 + qsizetype(n) * ((m == 32 || m == 33) ? 3 : 1);
    if (!need(len)) return false;
    add(len, QStringLiteral("ESC * %1").arg(m), QStringLiteral("bit image %1 columns").arg(n));
    return true;
  }
  // ESC ( fn pL pH is followed by pL + 256*pH bytes; fn 'A' counts as a buzzer.
  bool escParenFunction(uchar) {
    if (!need(5)) return false;
    const int fn = at(pos_ + 2);
    const qsizetype len = 5 + at(pos_ + 3) + 256 * at(pos_ + 4);
    if (!need(len)) return false;
    if (fn == 'A') ++out_.buzzers;
    add(len, QStringLiteral("ESC ( %1").arg(QChar(fn)), fn == 'A' ? QStringLiteral("buzzer") : QString());
    return true;
  }

  // --- GS commands --------------------------------------------------------
  bool gsCharacterSize(uchar) {
    if (!need(3)) return false;
    sizeMode_ = at(pos_ + 2);
    add(3, QStringLiteral("GS ! %1").arg(sizeMode_),
        QStringLiteral("character size %1x%2").arg((sizeMode_ >> 4 & 7) + 1).arg((sizeMode_ & 7) + 1));
    return true;
  }
  // m 65, 66, 97, 98, 103 and 104 carry an extra byte. Even m is a full cut except 66, and 65 is
  // full too; so 0 and 48 are full, while 1 and 49 are partial.
  bool gsCut(uchar) {
    if (!need(3)) return false;
    const int m = at(pos_ + 2);
    const qsizetype len = (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) ? 4 : 3;
    if (!need(len)) return false;
    add(len, QStringLiteral("GS V %1").arg(m),
        (m % 2 == 0 && m != 66) || m == 65 ? QStringLiteral("full cut") : QStringLiteral("partial cut"));
    printLine(false);
    finishPiece(true);
    return true;
  }
  bool gsRasterImage(uchar) {
    if (!need(8)) return false;
    // GS v 0 m xL xH yL yH is an 8-byte header followed by xb*rows bytes: xb 72 and 100 rows make
    // 7208 bytes.
    const int m = at(pos_ + 3), xb = at(pos_ + 4) + 256 * at(pos_ + 5), rows = at(pos_ + 6) + 256 * at(pos_ + 7);
    const qsizetype len = 8 + qsizetype(xb) * rows;
    // Only subcommand '0' is decoded; any other returns false, and the rest of the stream is
    // listed as cut off.
    if (at(pos_ + 2) != '0' || !need(len)) return false;
    // Pending text is printed first, so the image lands below it.
    printLine(false);
    raster(m, xb, rows, pos_ + 8);
    add(len, QStringLiteral("GS v 0"),
        QStringLiteral("raster image %1x%2 dots%3").arg(xb * 8).arg(rows).arg(red_ ? " red" : ""));
    return true;
  }
  // GS ( k / GS ( L with 2-byte length; GS 8 L with 4-byte length.
  bool gsFunction(uchar k) {
    const bool big = k == '8';
    if (!need(big ? 7 : 5)) return false;
    const int fn = at(pos_ + 2);
    // GS 8 L carries a four-byte little-endian length; GS ( uses two bytes.
    qsizetype plen = big ? (qsizetype(at(pos_ + 3)) | qsizetype(at(pos_ + 4)) << 8 | qsizetype(at(pos_ + 5)) << 16 |
                            qsizetype(at(pos_ + 6)) << 24)
                         : at(pos_ + 3) + 256 * at(pos_ + 4);
    const qsizetype head = big ? 7 : 5;
    if (!need(head + plen)) return false;
    // Only GS ( k with at least two parameter bytes is decoded as a QR function.
    const QString detail = !big && fn == 'k' && plen >= 2 ? qrFunction(plen) : QString();
    add(head + plen, QStringLiteral("GS %1 %2").arg(QChar(k)).arg(QChar(fn)), detail);
    return true;
  }
  // GS ( k of the QR symbol (cn 49), plen bytes of parameters: what it did.
  QString qrFunction(qsizetype plen) {
    // pos_+5 is cn, pos_+6 the function and pos_+7 its first parameter. Store data starts at
    // pos_+8, after that byte, so it is plen - 3 bytes long.
    const int cn = at(pos_ + 5), f = at(pos_ + 6);
    if (cn != 49) return QString();
    switch (f) {
      case 80: {
        if (plen < 3) return QString();
        const QByteArray data = in_.mid(pos_ + 8, plen - 3);
        // Every store is kept; printing uses the last one.
        out_.qrCodes << data;
        return QStringLiteral("QR store data \"%1\"").arg(fromCp950(data));
      }
      case 81:
        printLine(false);
        qrSymbol();
        return QStringLiteral("QR print");
      case 65:
        return QStringLiteral("QR model %1").arg(plen >= 3 ? at(pos_ + 7) : 0);
      case 67:
        // The module size drawn is clamped to 1..16, while the listing shows the byte as sent.
        qrModule_ = std::clamp(static_cast<int>(at(pos_ + 7)), 1, 16);
        return QStringLiteral("QR module size %1").arg(at(pos_ + 7));
      case 69:
        // The raw byte is kept; qrSymbol maps it to a level.
        qrLevel_ = at(pos_ + 7);
        return QStringLiteral("QR error level %1").arg(at(pos_ + 7));
      default:
        return QString();
    }
  }
  // m 0 to 6 ends its data at a NUL byte and fails when there is none. Higher m gives a length
  // byte: m 73 with 10 bytes makes 14 in all. Barcodes are listed, not drawn.
  bool gsBarcode(uchar) {
    if (!need(4)) return false;
    const int m = at(pos_ + 2);
    qsizetype len;
    if (m <= 6) {
      const qsizetype nul = in_.indexOf('\0', pos_ + 3);
      if (nul < 0) return false;
      len = nul - pos_ + 1;
    } else {
      len = 4 + at(pos_ + 3);
      if (!need(len)) return false;
    }
    add(len, QStringLiteral("GS k %1").arg(m), QStringLiteral("barcode"));
    return true;
  }
  // The value is nL + 256*nH: bytes 0 and 2 give 512.
  bool gsTwoByteSetting(uchar k) {
    if (!need(4)) return false;
    add(4, QStringLiteral("GS %1").arg(QChar(k)),
        QStringLiteral("%1 %2")
            .arg(k == 'L'   ? "left margin"
                 : k == 'W' ? "print width"
                            : "motion units")
            .arg(at(pos_ + 2) + 256 * at(pos_ + 3)));
    return true;
  }
  // Each of these keys takes one parameter byte and is listed under this label, with on or off
  // from that byte.
  bool gsAutomaticStatusBack(uchar) {
    if (!need(3)) return false;
    add(3, QStringLiteral("GS a %1").arg(at(pos_ + 2)),
        QStringLiteral("automatic status back %1").arg(at(pos_ + 2) ? "on" : "off"));
    return true;
  }
  bool gsTransmitStatus(uchar) {
    if (!need(3)) return false;
    add(3, QStringLiteral("GS r %1").arg(at(pos_ + 2)), QStringLiteral("status request: transmit status"));
    return true;
  }
  bool gsOneByteSetting(uchar k) {
    if (!need(3)) return false;
    add(3, QStringLiteral("GS %1 %2").arg(QChar(k)).arg(at(pos_ + 2)), QString());
    return true;
  }

  // FS ! sets the two-byte modes and FS S their left and right spacing, both of which printLine
  // uses. A known key without enough bytes breaks to the shared cut-off entry below.
  void fs() {
    if (!need(2)) {
      add(in_.size() - pos_, QStringLiteral("FS"), QStringLiteral("(cut off)"));
      return;
    }
    const uchar k = at(pos_ + 1);
    switch (k) {
      case '!':
        if (!need(3)) break;
        kanjiMode_ = at(pos_ + 2);
        add(3, QStringLiteral("FS ! %1").arg(kanjiMode_),
            QStringLiteral("two-byte print mode%1%2")
                .arg(kanjiMode_ & 4 ? " double-width" : "", kanjiMode_ & 8 ? " double-height" : ""));
        return;
      case '&':
        add(2, QStringLiteral("FS &"), QStringLiteral("two-byte characters on"));
        return;
      case '.':
        add(2, QStringLiteral("FS ."), QStringLiteral("two-byte characters off"));
        return;
      case '-':
      case 'W':
      case 'C':
        if (!need(3)) break;
        add(3, QStringLiteral("FS %1 %2").arg(QChar(k)).arg(at(pos_ + 2)), QString());
        return;
      case 'S':
        if (!need(4)) break;
        kanjiLeft_ = at(pos_ + 2);
        kanjiRight_ = at(pos_ + 3);
        add(4, QStringLiteral("FS S %1 %2").arg(kanjiLeft_).arg(kanjiRight_),
            QStringLiteral("two-byte character spacing"));
        return;
      default:
        add(2, QStringLiteral("FS %1").arg(hexOf(QByteArray(1, char(k)))), QStringLiteral("unknown command"));
        return;
    }
    add(in_.size() - pos_, QStringLiteral("FS %1").arg(QChar(k)), QStringLiteral("(cut off)"));
  }

  // DLE EOT n takes 3 bytes and DLE DC4 takes 5. When those bytes run short, need marks the stream
  // truncated, and the two bytes present are listed as an unknown command.
  void dle() {
    if (!need(2)) {
      add(in_.size() - pos_, QStringLiteral("DLE"), QStringLiteral("(cut off)"));
      return;
    }
    const uchar k = at(pos_ + 1);
    if (k == 0x04 && need(3)) {
      const int n = at(pos_ + 2);
      const char* what = n == 1   ? "printer status"
                         : n == 2 ? "off-line cause"
                         : n == 3 ? "error cause"
                         : n == 4 ? "roll paper sensor"
                                  : "unknown";
      add(3, QStringLiteral("DLE EOT %1").arg(n), QStringLiteral("status request: %1").arg(QLatin1String(what)));
      return;
    }
    if (k == 0x14 && need(5)) {
      add(5, QStringLiteral("DLE DC4"), QStringLiteral("real-time request"));
      return;
    }
    add(2, QStringLiteral("DLE %1").arg(hexOf(QByteArray(1, char(k)))), QStringLiteral("unknown command"));
  }

  // The stored QR data as the printer draws it: the symbol in modules of the
  // chosen size, with the quiet zone around it, placed by the justification.
  void qrSymbol() {
    if (out_.qrCodes.isEmpty()) return;
    const QByteArray& data = out_.qrCodes.last();
    // 48 or 0 gives L, 50 or 2 gives Q, 51 or 3 gives H, and anything else gives M.
    const QRecLevel level = qrLevel_ == 48 || qrLevel_ == 0   ? QR_ECLEVEL_L
                            : qrLevel_ == 50 || qrLevel_ == 2 ? QR_ECLEVEL_Q
                            : qrLevel_ == 51 || qrLevel_ == 3 ? QR_ECLEVEL_H
                                                              : QR_ECLEVEL_M;
    // Version 0 lets libqrencode pick the smallest symbol that holds the data.
    QRcode* code = QRcode_encodeData(static_cast<int>(data.size()),
                                     reinterpret_cast<const unsigned char*>(data.constData()), 0, level);
    if (!code) return;
    const int quiet = 4 * qrModule_;
    // The quiet zone is 4 modules on each side: a 21-module symbol at size 3 is 63 + 24 = 87 dots
    // square.
    const int side = code->width * qrModule_ + 2 * quiet;
    if (ensure(y_ + side)) {
      QPainter p(&canvas_);
      const int x0 = std::max(0, justify_ == 1 ? (width_ - side) / 2 : justify_ == 2 ? width_ - side : 0);
      for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
          if (code->data[y * code->width + x] & 1)
            p.fillRect(x0 + quiet + x * qrModule_, y_ + quiet + y * qrModule_, qrModule_, qrModule_, Qt::black);
    }
    QRcode_free(code);
    // y_ moves past the symbol even when it couldn't be drawn.
    y_ = int(std::min<qsizetype>(qsizetype(y_) + side, kMaxPieceDots));
  }

  const QByteArray& in_;
  EscPosDecodeOptions opt_;
  EscPosDecoded out_;
  qsizetype pos_ = 0;
  // Text bytes not yet flushed, and the offset where they began in the stream.
  QByteArray text_;
  qsizetype textStart_ = 0;
  // Runs of the line not yet printed, and its raw bytes for the listed line.
  QList<Run> line_;
  QByteArray lineText_;
  int asciiMode_ = 0, kanjiMode_ = 0, sizeMode_ = 0;
  bool bold_ = false, red_ = false;
  int justify_ = 0, lineSpacing_ = 30, rightSpacing_ = 0, kanjiLeft_ = 0, kanjiRight_ = 0;
  // Current paper width in dots, widened by raster() for wide images.
  int width_ = 576;
  int widest_ = 0;             // the widest finished piece
  qsizetype drawnHeight_ = 0;  // finished pieces and the gaps between them
  // QR module size and raw error-level byte; ESC @ leaves them unchanged.
  int qrModule_ = 3, qrLevel_ = 48;
  // Dots fed on the current piece; canvas_ stays null until ensure first needs it.
  int y_ = 0;
  QImage canvas_;
  bool canDraw_ = false;
};

// esc() searches this table before kEscCommands; every entry here takes exactly one parameter
// byte.
const Decoder::ParamCommand Decoder::kEscParamCommands[] = {
    {'!', "ESC !", &Decoder::escPrintMode},  {' ', "ESC SP", &Decoder::escRightSpacing},
    {'-', "ESC -", &Decoder::escUnderline},  {'3', "ESC 3", &Decoder::escLineSpacing},
    {'E', "ESC E", &Decoder::escBold},       {'G', "ESC G", &Decoder::escDoubleStrike},
    {'M', "ESC M", &Decoder::escFont},       {'R', "ESC R", &Decoder::escCharacterSet},
    {'t', "ESC t", &Decoder::escCodeTable},  {'V', "ESC V", &Decoder::escRotate},
    {'{', "ESC {", &Decoder::escUpsideDown}, {'U', "ESC U", &Decoder::escUnidirectional},
    {'a', "ESC a", &Decoder::escJustify},    {'r', "ESC r", &Decoder::escColour},
};

const Decoder::Command Decoder::kEscCommands[] = {
    {'@', &Decoder::escInitialise},       {'2', &Decoder::escDefaultLineSpacing},
    {'J', &Decoder::escFeedDots},         {'d', &Decoder::escFeedLines},
    {'i', &Decoder::escPartialCut},       {'m', &Decoder::escPartialCut},
    {'B', &Decoder::escBuzzer},           {'p', &Decoder::escDrawerPulse},
    {'$', &Decoder::escAbsolutePosition}, {'\\', &Decoder::escRelativePosition},
    {'c', &Decoder::escPanelSetting},     {'*', &Decoder::escBitImage},
    {'(', &Decoder::escParenFunction},
};

// '(' and '8' share gsFunction, which tells them apart by the key.
const Decoder::Command Decoder::kGsCommands[] = {
    {'!', &Decoder::gsCharacterSize},
    {'V', &Decoder::gsCut},
    {'v', &Decoder::gsRasterImage},
    {'(', &Decoder::gsFunction},
    {'8', &Decoder::gsFunction},
    {'k', &Decoder::gsBarcode},
    {'L', &Decoder::gsTwoByteSetting},
    {'W', &Decoder::gsTwoByteSetting},
    {'P', &Decoder::gsTwoByteSetting},
    {'B', &Decoder::gsAutomaticStatusBack},
    {'H', &Decoder::gsAutomaticStatusBack},
    {'h', &Decoder::gsAutomaticStatusBack},
    {'w', &Decoder::gsAutomaticStatusBack},
    {'a', &Decoder::gsAutomaticStatusBack},
    {'r', &Decoder::gsTransmitStatus},
    {'f', &Decoder::gsOneByteSetting},
    {'I', &Decoder::gsOneByteSetting},
    {'b', &Decoder::gsOneByteSetting},
};

// ESC needs at least the key byte; a one-parameter command is then applied and listed as 3 bytes,
// and any other goes to the table dispatch.
void Decoder::esc() {
  if (!need(2)) {
    add(in_.size() - pos_, QStringLiteral("ESC"), QStringLiteral("(cut off)"));
    return;
  }
  const uchar k = at(pos_ + 1);
  for (const ParamCommand& c : kEscParamCommands) {
    if (c.key != k) continue;
    const QString name = QLatin1String(c.name);
    if (!need(3)) {
      add(in_.size() - pos_, name, QStringLiteral("(cut off)"));
      return;
    }
    const int n = at(pos_ + 2);
    const QString d = (this->*c.apply)(n);
    add(3, name + QStringLiteral(" %1").arg(n), d);
    return;
  }
  dispatch("ESC", kEscCommands, k);
}

void Decoder::gs() {
  if (!need(2)) {
    add(in_.size() - pos_, QStringLiteral("GS"), QStringLiteral("(cut off)"));
    return;
  }
  dispatch("GS", kGsCommands, at(pos_ + 1));
}

}  // namespace

// A fresh decoder for each call, so no state carries over between jobs.
EscPosDecoded DecodeEscPos(const QByteArray& bytes, const EscPosDecodeOptions& options) {
  return Decoder(bytes, options).run();
}

// Offsets print as six lower-case hex digits (0x1A gives 00001a). Non-text entries show at most 12
// bytes in a left-aligned 24-character column. The totals include entries that weren't listed.
QString EscPosDecoded::listing() const {
  QString out;
  for (const EscPosCommand& c : commands) {
    if (c.name == QLatin1String("TEXT")) {
      out += QStringLiteral("%1  TEXT \"%2\"\n").arg(c.offset, 6, 16, QLatin1Char('0')).arg(c.detail);
      continue;
    }
    out += QStringLiteral("%1  %2  %3%4\n")
               .arg(c.offset, 6, 16, QLatin1Char('0'))
               .arg(hexOf(c.bytes), -24)
               .arg(c.name)
               .arg(c.detail.isEmpty() ? QString() : QStringLiteral("  (") + c.detail + QLatin1Char(')'));
  }
  if (unlistedCommands > 0) out += QStringLiteral("... %1 more command(s) not listed\n").arg(unlistedCommands);
  out += QStringLiteral("-- %1 command(s), %2 text line(s), %3 raster image(s), %4 cut(s), %5 buzzer(s)%6%7%8\n")
             .arg(commands.size() + unlistedCommands)
             .arg(lines.size() + unlistedLines)
             .arg(rasters.size())
             .arg(cuts)
             .arg(buzzers)
             .arg(truncated ? QStringLiteral(", stream ends inside a command") : QString())
             .arg(paperLimited ? QStringLiteral(", paper drawn only to its limit") : QString())
             .arg(imageCut ? QStringLiteral(", an image cut at %1 dots").arg(kEscPosMaxPaperWidth) : QString());
  return out;
}

// Stacks the pieces top to bottom on paper as wide as the widest, leaving narrower pieces white on
// the right. A dashed grey line across the middle of each gap marks a cut.
QImage EscPosDecoded::paper() const {
  if (pieces.isEmpty()) return QImage();
  int w = 0, h = 0;
  const int gap = kPieceGap;
  for (const QImage& p : pieces) {
    w = std::max(w, p.width());
    h += p.height() + gap;
  }
  QImage out(w, h - gap, QImage::Format_RGB32);
  out.fill(kWhite);
  QPainter p(&out);
  int y = 0;
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    p.drawImage(0, y, pieces[i]);
    y += pieces[i].height();
    if (i + 1 < pieces.size()) {
      p.setPen(QPen(QColor(128, 128, 128), 2, Qt::DashLine));
      p.drawLine(0, y + gap / 2, w, y + gap / 2);
      y += gap;
    }
  }
  return out;
}

}  // namespace qz
