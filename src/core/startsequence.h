#pragma once
// The start sequence's steps. Service::cmdStart_Click runs step "00.", then
// the registered steps in order, then "30.2" (listen, exchange timer on) and
// finally the afterStart hooks ("30.3"), which run even after a failed step.
// A step may finish at once or later (work moved off the event loop): it
// returns StepResult::wait() and calls the StartRun::resumer() exactly once.
// Loop-only.
#include <QString>
#include <functional>
#include <memory>

#include "util/status.h"

namespace qz {

// Where the sequence goes after a step; a failure carries its Status (the
// error text and the code for the error log).
struct StepResult {
  enum class Kind { Next, Fail, Jump, Wait };
  Kind kind = Kind::Next;
  Status error;    // Fail
  QString target;  // Jump: marker of the step to go on with

  static StepResult next() { return {}; }
  static StepResult fail(Status error) { return {Kind::Fail, std::move(error), QString()}; }
  static StepResult fail(const QString& err, int code = Status::kDefaultCode) { return fail(Status::Error(err, code)); }
  static StepResult jump(const QString& marker) { return {Kind::Jump, Status(), marker}; }
  static StepResult wait() { return {Kind::Wait, Status(), QString()}; }
};

// What a step sees of the run it belongs to.
class StartRun {
 public:
  virtual ~StartRun() = default;
  // The current step marker; a step may refine it ("23.2") so that a failure is
  // logged under the exact point.
  QString marker;
  // For a step that returns wait(): the callable that ends it (call it once, on
  // the event-loop thread). Safe to keep: it does nothing once the run was abandoned.
  virtual std::function<void(const StepResult&)> resumer() = 0;
  // Keeps the run reachable from later callbacks (to refine the marker).
  virtual std::shared_ptr<StartRun> handle() = 0;
  // False once the run was abandoned (stop, restart or program end).
  virtual bool alive() const = 0;
};

struct StartStep {
  QString marker;
  std::function<StepResult(StartRun& run)> run;
};

}  // namespace qz
