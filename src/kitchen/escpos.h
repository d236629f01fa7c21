#pragma once
// ESC/POS byte sequences the service sends, and the pass-through block.
// Commands are built as texts of single characters whose codes are the
// command bytes (all below 128, so the CP950 conversion keeps them).
#include <QByteArray>
#include <QString>
#include <initializer_list>

namespace qz {

// A command as a text: EscCmd({0x1B, 0x40}) is ESC @.
QString EscCmd(std::initializer_list<int> bytes);

// Named sequences used by the layouts (as texts).
namespace esc {
QString Init();                      // 1B 40
QString Justify(int n);              // 1B 61 n
QString PrintMode(int n);            // 1B 21 n
QString KanjiMode(int n);            // 1C 21 n
QString LineSpacing(int n);          // 1B 33 n
QString RightSpacing(int n);         // 1B 20 n
QString KanjiSpacing(int l, int r);  // 1C 53 l r
QString FeedLines(int n);            // 1B 64 n
QString PartialCut();                // 1B 69 01 (the cut and the byte 01 after it)
}  // namespace esc

// The pass-through block: byte count (low, high) then the CP950 bytes of text.
QByteArray EscBlock(const QString& text);

// GS ( k: select model m (50 = model 2), module size s, error level e (49 = M),
// store the CP950 bytes of text, print: n + 41 bytes.
QByteArray QRCodeCmd(int model, int moduleSize, int errorLevel, const QString& text);

}  // namespace qz
