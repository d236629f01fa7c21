#include "data/userstore.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "data/database.h"
#include "data/orderstore.h"

namespace qz {

Result<QString> userIdByPassword(Database& menuDb, const QString& storedPassword) {
  const Result<QSqlQuery*> q = menuDb.runCached(QStringLiteral("Select * from ID_User Where UserPWD = ?"),
                                                {orderstore::textValue(storedPassword)});
  if (!q) return q.status();
  const bool found = (*q)->next();
  const QString id = found ? (*q)->value((*q)->record().indexOf(QStringLiteral("UserID"))).toString() : QString();
  (*q)->finish();
  if (!found) return Status::NotFound(QStringLiteral("no user with this password"));
  return id;
}

QString userListSql(bool withGroup) {
  return (withGroup ? QStringLiteral("Select grpid ,UserID , UserName , UserPWD From ID_User ")
                    : QStringLiteral("Select UserID , UserName , UserPWD From ID_User ")) +
         QStringLiteral(" Order by GrpID , UserID ");
}

}  // namespace qz
