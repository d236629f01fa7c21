#pragma once
// Lines for standard output, written by a thread of their own so that a slow
// or stalled reader (a paused terminal, a full pipe, a busy journal) never
// holds up the event loop. Lines keep their order. At most kMaxQueued lines
// wait; further lines are dropped and counted until the reader catches up,
// and a note then says how many were lost.
// Thread-safe: lines may be queued from any thread.
#include <QByteArray>
#include <memory>

namespace qz {

class StdoutWriter {
 public:
  static constexpr int kMaxQueued = 20000;
  StdoutWriter();
  // Lines still queued are written after this returns; the thread ends then
  // (a reader that never reads keeps it, not the program, waiting).
  ~StdoutWriter();
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;
  void write(QByteArray line);
  // Waits up to ms for the queued lines to be written (at program end).
  void drain(int ms);

 private:
  struct State;
  std::shared_ptr<State> d_;
};

}  // namespace qz
