/*
 * Builds the ESC/POS sequences as texts whose characters carry the command bytes, the pass-through
 * block as a little-endian byte count ahead of the CP950 text, and the QR code command as raw
 * bytes with its own length field.
 */
#include "data/datacontext.h"
#include "kitchen/escpos.h"

#include "util/cp950.h"

namespace qz {

QString EscCmd(std::initializer_list<int> bytes) {
  QString s;
  // Only the low byte is kept, so 0x141 becomes 0x41 and -1 becomes 0xFF.
  for (int b : bytes) s += QChar(static_cast<ushort>(b & 0xFF));
  return s;
}

namespace esc {
QString Init() { return EscCmd({0x1B, 0x40}); }
QString Justify(int n) { return EscCmd({0x1B, 0x61, n}); }
QString PrintMode(int n) { return EscCmd({0x1B, 0x21, n}); }
QString KanjiMode(int n) { return EscCmd({0x1C, 0x21, n}); }
QString LineSpacing(int n) { return EscCmd({0x1B, 0x33, n}); }
QString RightSpacing(int n) { return EscCmd({0x1B, 0x20, n}); }
QString KanjiSpacing(int l, int r) { return EscCmd({0x1C, 0x53, l, r}); }
QString FeedLines(int n) { return EscCmd({0x1B, 0x64, n}); }
QString PartialCut() { return EscCmd({0x1B, 0x69, 0x01}); }
}  // namespace esc

QByteArray EscBlock(const QString& text) {
  const QByteArray data = toCp950(text);
  // The count field holds 16 bits; the layouts send lines, far below that.
  const int n = static_cast<int>(std::min<qsizetype>(data.size(), 0xFFFF));
  QByteArray block;
  block.reserve(n + 2);
  // A 300-byte text gives 44 then 1 (300 = 256 + 44); past 0xFFFF bytes the rest of the text is
  // cut off.
  block += static_cast<char>(n % 256);
  block += static_cast<char>(n / 256);
  block += data.left(n);
  return block;
}

QByteArray QRCodeCmd(int model, int moduleSize, int errorLevel, const QString& text) {
  const QByteArray d = toCp950(text);
  const int n = static_cast<int>(d.size());
  QByteArray out;
  out.reserve(n + 41);
  out += QByteArray("\x1D\x28\x6B\x04\x00\x31\x41", 7);
  out += static_cast<char>(model);
  out += '\0';
  out += QByteArray("\x1D\x28\x6B\x03\x00\x31\x43", 7);
  out += static_cast<char>(moduleSize);
  out += QByteArray("\x1D\x28\x6B\x03\x00\x31\x45", 7);
  out += static_cast<char>(errorLevel);
  out += QByteArray("\x1D\x28\x6B", 3);
  // The length counts the three bytes after it plus the data: 10 bytes of text give 13 and 0.
  out += static_cast<char>((n + 3) % 256);
  out += static_cast<char>(((n + 3) / 256) & 0xFF);
  out += QByteArray("\x31\x50\x30", 3);
  out += d;
  out += QByteArray("\x1D\x28\x6B\x03\x00\x31\x51\x30", 8);
  return out;
}

}  // namespace qz
