// escpos-decode: shows what an ESC/POS job does. Prints a listing of every
// command and text line (CP950 decoded) and writes the paper it would print
// (text, raster images, cuts) as a PNG.
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "platform/print/escposdecode.h"

int main(int argc, char** argv) {
  // Defaulting to the offscreen platform lets the tool start where no display is available, while
  // a platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("escpos-decode"));
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Decode an ESC/POS byte stream into a listing and PNG images."));
  p.addHelpOption();
  p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Job file ('-' for standard input)."));
  QCommandLineOption png(QStringList{QStringLiteral("o"), QStringLiteral("png")},
                         QStringLiteral("Write the paper to FILE.png."), QStringLiteral("FILE"));
  QCommandLineOption rasters(QStringLiteral("rasters"), QStringLiteral("Also write each GS v 0 image as FILE-rN.png."));
  QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Paper width in dots (default 576)."),
                           QStringLiteral("DOTS"), QStringLiteral("576"));
  QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No listing."));
  p.addOptions({png, rasters, width, quiet});
  p.process(app);
  // Anything other than exactly one file argument prints the usage and exits with code 64.
  if (p.positionalArguments().size() != 1) p.showHelp(64);
  const QString in = p.positionalArguments().first();
  QFile f;
  // "-" reads standard input; otherwise the comma operator sets the file name first and makes the
  // open result the value.
  bool opened =
      in == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly) : (f.setFileName(in), f.open(QIODevice::ReadOnly));
  if (!opened) {
    fprintf(stderr, "escpos-decode: cannot read %s\n", qPrintable(in));
    return 1;
  }
  qz::EscPosDecodeOptions opt;
  opt.paperWidthDots = p.value(width).toInt();
  const qz::EscPosDecoded d = qz::DecodeEscPos(f.readAll(), opt);
  if (!p.isSet(quiet)) fputs(d.listing().toUtf8().constData(), stdout);
  if (p.isSet(png)) {
    QString base = p.value(png);
    // FILE and FILE.png give the same base, so the paper goes to FILE.png and rasters to
    // FILE-r1.png, FILE-r2.png and so on.
    if (base.endsWith(QLatin1String(".png"))) base.chop(4);
    const QImage paper = d.paper();
    // A null paper image is skipped without error; only a failed save ends the run with code 1.
    if (!paper.isNull() && !paper.save(base + QStringLiteral(".png"), "PNG")) {
      fprintf(stderr, "escpos-decode: cannot write %s.png\n", qPrintable(base));
      return 1;
    }
    // Raster images are written only together with --png, since their names come from its base.
    if (p.isSet(rasters))
      for (qsizetype i = 0; i < d.rasters.size(); ++i)
        d.rasters[i].image.save(QStringLiteral("%1-r%2.png").arg(base).arg(i + 1), "PNG");
  }
  // Exit code 2 marks a job the decoder reported as truncated, apart from success (0) and read or
  // write failures (1).
  return d.truncated ? 2 : 0;
}
