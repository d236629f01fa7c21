#include "data/startstore.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "data/database.h"
#include "data/datacontext.h"
#include "data/orderstore.h"
#include "util/text.h"

namespace qz {
namespace startstore {

Result<std::optional<ParamWithNumber>> paramWithNumber(Database& db, const QString& idUpper) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, QStringLiteral("Select * From xxPARAM Where upper(ParamID) = ?"),
                                        {orderstore::textValue(idUpper)});
      !st)
    return st;
  if (!q.next()) return std::optional<ParamWithNumber>();
  const QSqlRecord r = q.record();
  ParamWithNumber p;
  p.value = q.value(r.indexOf(QStringLiteral("ParamValue"))).toString().trimmed();
  p.number = static_cast<int>(ValInt(q.value(r.indexOf(QStringLiteral("Remark"))).toString()));
  return std::optional<ParamWithNumber>(p);
}

Result<std::optional<QString>> updNextDay(DataContext& ctx) {
  QSqlQuery q;
  const QString sql = ctx.dialect.isPg()
                          ? QStringLiteral("Select ParamValue From xxPARAM Where upper(ParamID) = 'UPDNEXTDAY'")
                          : QStringLiteral("Select ParamValue From xxPARAM Where ParamID = 'UpdNextDay'");
  if (const Status st = ctx.storeDb.query(q, sql); !st) return st;
  if (!q.next()) return std::optional<QString>();
  return std::optional<QString>(q.value(0).toString());
}

Result<QList<CodeRecord>> areaPrinterCodes(Database& db) {
  QSqlQuery q;
  if (const Status st =
          db.query(q, QStringLiteral("select code , Dscp , Remark from xxcode where codetype = 'AreaPrinter'"));
      !st)
    return st;
  QList<CodeRecord> rows;
  while (q.next()) rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
  return rows;
}

Result<QString> octopusPayCode(Database& db) {
  QSqlQuery q;
  if (const Status st =
          db.query(q, QStringLiteral("Select Code From xxCODE Where CodeType = 'PayType' And Dscp = '八達通'"));
      !st)
    return st;
  return q.next() ? q.value(0).toString() : QString();
}

Result<std::optional<QString>> shipTermOfStore(Database& db, const QString& storeId) {
  QSqlQuery q;
  if (const Status st =
          db.execPrepared(q, QStringLiteral("Select * From xxCode Where CodeType = 'ShipTerm' And Dscp Like ?"),
                          {orderstore::textValue(QStringLiteral("%") + storeId + QStringLiteral("%"))});
      !st)
    return st;
  if (!q.next()) return std::optional<QString>();
  return std::optional<QString>(q.value(q.record().indexOf(QStringLiteral("Code"))).toString());
}

Status compactStore(DataContext& ctx) {
  Database& db = ctx.storeDb;
  if (ctx.dialect.isMsSql()) return db.exec(QStringLiteral("DBCC SHRINKDATABASE(QZSQL, 1)"));
  if (db.engineIsSqlite() || db.engineIsPg()) {
    if (const Status st = db.exec(QStringLiteral("VACUUM")); !st)
      ctx.logs.WriteLog(QStringLiteral("VACUUM: ") + st.message());
  }
  return Status::Ok();
}

}  // namespace startstore
}  // namespace qz
