#pragma once
// The ID_User table of the menu database: finding a user by the stored form
// of a card code (bound), and the statements that list the users for the
// streamed answer. Loop-only (the menu connection's thread).
#include <QString>

#include "util/status.h"

namespace qz {

class Database;

// The UserID of the row whose UserPWD is storedPassword; a NotFound status
// when there is none.
Result<QString> userIdByPassword(Database& menuDb, const QString& storedPassword);
// Every user in group and id order: grpid, UserID, UserName, UserPWD with
// withGroup, else UserID, UserName, UserPWD.
QString userListSql(bool withGroup);

}  // namespace qz
