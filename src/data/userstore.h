#pragma once
// The statements on the menu database's user table (ID_User): who owns a
// stored password, and the user list in group and user order. Loop-only
// (the connection's thread).
#include <QString>
#include <optional>

#include "util/status.h"

namespace qz {

class Database;

namespace userstore {

// UserID of the first user whose stored password (UserPWD) is
// storedPassword; none when no user has it.
Result<std::optional<QString>> userIdByPassword(Database& db, const QString& storedPassword);

// The user list in group and user order: UserID, UserName, UserPWD, with
// the group id (grpid) in front when withGroup. No values to bind.
QString userListSql(bool withGroup);

}  // namespace userstore
}  // namespace qz
