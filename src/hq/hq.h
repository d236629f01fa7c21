#pragma once
// The headquarters exchange joins the service: the FTP worker and routines,
// the FTPGET / FTPPUT handlers and the start-sequence download hooks.
namespace qz {
class Service;
void registerHqSubsystem(Service& service);
}  // namespace qz
