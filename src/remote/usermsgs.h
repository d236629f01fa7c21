#pragma once
// User messages on the menu database's ID_User table: CHKUSR (who owns an
// employee card) and GETUSR (the user list in the SELECT layout, passwords
// readable with the "TEXT" bodies).
#include <QString>

#include "util/text.h"
#include "util/status.h"

namespace qz {

struct DataContext;

class Service;
class Session;
struct Request;

Status MsgCheckUser(DataContext& ctx, Service& sv, Session& s, const Request& r);
Status MsgGetUser(DataContext& ctx, Service& sv, Session& s, const Request& r);

// Stored password text (four hexadecimal digits per character, low byte
// first, as EncryptHex writes it) back to the password; empty when shorter
// than one group or not hexadecimal.
QString DecryptPWD(const QString& stored, const QString& key = kDefaultPasswordKey);

}  // namespace qz
