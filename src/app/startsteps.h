#pragma once
// The start sequence: the steps "01." to "30.1" as a table of named step
// functions (startsteps.cpp, kStartSteps), "30.3" through afterStart, the
// TCPCNT database kinds, and closing the connections at the end.
// Loop-only.
#include <QString>

namespace qz {

class Service;
struct DataContext;
struct StoreContext;
class StartRun;
struct StepResult;

// What a step function works on.
struct StartEnv {
  StoreContext& ctx;
  Service& service;
};
// One row of the start-sequence table: the step marker and its function.
struct StartStepDef {
  const char* marker;
  StepResult (*run)(StartEnv& env, StartRun& run);
};

// The start sequence and the database subsystem's hooks on the service.
void registerDataSubsystem(StoreContext& ctx, Service& service);
void registerStartSequence(StoreContext& ctx, Service& service);

}  // namespace qz
