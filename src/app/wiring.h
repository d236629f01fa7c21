#pragma once
// Connects every subsystem to the service: handlers, start steps, init steps.
namespace qz {

class Service;
struct Options;
struct StoreContext;

// Called before option handling so --init and --spool see every subsystem.
void registerInitSteps(StoreContext& ctx);
void registerSubsystems(StoreContext& ctx, Service& service, const Options& opt);

}  // namespace qz
