#pragma once
// Reads an ESC/POS byte stream the way a receipt printer would: a listing of
// every command and printed text line (CP950 decoded), and the paper it would
// come out as (text in the printer's cells, wrapped at the paper's edge as the
// printer wraps it, GS v 0 raster images, feeds, red
// after ESC r 1), one image per piece between cuts. Used by escpos-decode, the
// file: printers and the tests.
// Thread-safe (pure functions).
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace qz {

struct EscPosCommand {
  qsizetype offset = 0;
  QByteArray bytes;  // the command as sent (text runs: the text bytes)
  QString name;      // "ESC @", "GS v 0", "TEXT", "LF" ...
  QString detail;    // readable meaning; for TEXT the decoded text
};

struct EscPosRasterImage {
  qsizetype offset = 0;
  int widthDots = 0, heightDots = 0;
  bool red = false;
  QImage image;  // Format_Mono-like: RGB32 black/red on white
};

struct EscPosDecoded {
  QList<EscPosCommand> commands;
  QStringList lines;                 // text lines as sent, one per feed (modes not shown; the paper shows the wrapping)
  QList<EscPosRasterImage> rasters;  // every GS v 0 image
  QList<QImage> pieces;              // the paper, one image per cut piece
  int cuts = 0;
  int buzzers = 0;
  QList<QByteArray> qrCodes;  // data stored with GS ( k
  bool truncated = false;     // the stream ended inside a command
  bool paperLimited = false;  // the drawing stopped at maxPaperDots (the listing goes on)
  bool imageCut = false;      // an image wider than the widest paper drawn was cut at its edge
  // Commands and lines past maxListed: counted, not kept.
  qsizetype unlistedCommands = 0;
  qsizetype unlistedLines = 0;

  QString listing() const;
  // All pieces stacked with a dashed cut mark between them.
  QImage paper() const;
};

struct EscPosDecodeOptions {
  int paperWidthDots = 576;
  bool renderPaper = true;  // draw pieces (text needs a QGuiApplication)
  // The most paper drawn, in dots over all pieces (64 Mdots: about 14 m of an
  // 80 mm roll, 256 MB of image); a stream asking for more is listed whole
  // and drawn up to here.
  qsizetype maxPaperDots = qsizetype(64) << 20;
  // The most command records, and the most text lines, kept (each record
  // costs far more than its bytes: a stream of line feeds would otherwise
  // take gigabytes); the rest are counted. The paper is drawn whole.
  qsizetype maxListed = 200000;
};

// The widest paper drawn, in dots: a wider image is cut there.
constexpr int kEscPosMaxPaperWidth = 4096;

EscPosDecoded DecodeEscPos(const QByteArray& bytes, const EscPosDecodeOptions& options = EscPosDecodeOptions());

}  // namespace qz
