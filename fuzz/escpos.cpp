// An ESC/POS stream as a printer would take it: the listing always, the
// paper (text drawn offscreen) when the first byte is odd, a listing kept
// to a few records when its second bit is set.
#include "platform/print/escposdecode.h"
#include "targets.h"

namespace qzfuzz {

int escpos(const uint8_t* data, size_t size) {
  ensureApp();
  if (size == 0) return 0;
  qz::EscPosDecodeOptions options;
  options.renderPaper = data[0] & 1;
  if (data[0] & 2) options.maxListed = 8;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const qz::EscPosDecoded d = qz::DecodeEscPos(bytes, options);
  d.listing();
  if (options.renderPaper) d.paper();
  for (const qz::EscPosCommand& c : d.commands)
    check(c.offset >= 0 && c.offset + c.bytes.size() <= bytes.size(), "a command outside the stream");
  check(d.commands.size() <= options.maxListed && d.lines.size() <= options.maxListed, "more records than kept");
  return 0;
}

}  // namespace qzfuzz
