#pragma once
// Per-connection framing: bytes accumulate until the terminator 0x03; every
// complete message of an arrival is returned, in order. 0x03 never occurs
// inside a CP950 character, so cutting on bytes is safe.
// Not shared: one framer per session, used on the loop.
#include <QByteArray>
#include <QList>

namespace qz {

class FrameBuffer {
 public:
  static constexpr qsizetype kMaxPending = 1024 * 1024;

  // Appends data; complete messages (terminator removed) go to out.
  // Returns false when the pending text passed kMaxPending without a terminator.
  bool feed(const QByteArray& data, QList<QByteArray>* out);
  qsizetype pending() const { return buf_.size() - pos_; }
  void clear() {
    buf_.clear();
    pos_ = 0;
  }

 private:
  QByteArray buf_;
  qsizetype pos_ = 0;  // start of the unconsumed part
};

}  // namespace qz
