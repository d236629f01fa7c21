#pragma once
// The headquarters exchange joins the service: the FTP worker and routines,
// the FTPGET / FTPPUT handlers and the start-sequence download hooks.
namespace qz {
class Service;
struct DataContext;
struct StartHooks;

// ctx and hooks outlive the service; the start-sequence download hooks are set on hooks.
void registerHqSubsystem(Service& service, DataContext& ctx, StartHooks& hooks);
}  // namespace qz
