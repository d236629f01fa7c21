#pragma once
// The remote operation messages: files, server control, users, system
// information and database queries. registerRemoteHandlers puts every handler
// of this subsystem into the service's dispatch table.
namespace qz {

struct GlobalSettings;

struct DataContext;

class Service;

void registerRemoteHandlers(Service& service, DataContext& ctx);

// The family password key used for user passwords (EncryptHex, DecryptPWD):
// [Param] PasswordKey of the shared parameter file, the built-in default when
// missing. Called once at start.
void loadPasswordKey(const Service& service, GlobalSettings& globals);

}  // namespace qz
