#include "data/userstore.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "data/database.h"
#include "data/orderstore.h"

namespace qz {
namespace userstore {

Result<std::optional<QString>> userIdByPassword(Database& db, const QString& storedPassword) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, QStringLiteral("Select * from ID_User Where UserPWD = ?"),
                                        {orderstore::textValue(storedPassword)});
      !st)
    return st;
  if (!q.next()) return std::optional<QString>();
  return std::optional<QString>(q.value(q.record().indexOf(QStringLiteral("UserID"))).toString());
}

QString userListSql(bool withGroup) {
  return (withGroup ? QStringLiteral("Select grpid ,UserID , UserName , UserPWD From ID_User ")
                    : QStringLiteral("Select UserID , UserName , UserPWD From ID_User ")) +
         QStringLiteral(" Order by GrpID , UserID ");
}

}  // namespace userstore
}  // namespace qz
