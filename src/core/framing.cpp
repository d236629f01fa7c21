/*
 * Splits a byte stream into 0x03-terminated messages, keeping any unterminated tail for the next
 * feed.
 */
#include "core/framing.h"

namespace qz {

bool FrameBuffer::feed(const QByteArray& data, QList<QByteArray>* out) {
  // Older buffered bytes hold no terminator.
  qsizetype scanFrom = buf_.size();
  buf_.append(data);
  for (;;) {
    qsizetype etx = buf_.indexOf('\x03', scanFrom);
    if (etx < 0) break;
    out->append(buf_.mid(pos_, etx - pos_));
    pos_ = etx + 1;
    scanFrom = pos_;
  }
  if (pos_ > 0) {
    buf_.remove(0, pos_);
    pos_ = 0;
  }
  return buf_.size() <= kMaxPending;
}

}  // namespace qz
