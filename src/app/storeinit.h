#pragma once
// --init: lays out a new store under the root (folders, the service INI with
// its defaults, the settings store) and lets each subsystem add its part.
#include <QString>
#include <functional>
#include <vector>

#include "util/status.h"

namespace qz {

struct Options;

struct StoreContext;

// Subsystems append their own init steps (database, printers ...) to
// StoreContext::initSteps. Each returns false with a message on failure.
using InitStep = std::function<Status(const Options& opt)>;
// Returns the process exit status: 0 created, 2 a store exists, 1 failure.
int initStore(StoreContext& ctx, const Options& opt);

}  // namespace qz
