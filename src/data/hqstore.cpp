/*
 * Runs the headquarters exchange's fixed-table statements through the boundrows helpers, each with
 * its values bound: all gives a list of rows, first gives one row and none runs a statement
 * without rows. Queue rows and sums are read by column position, so the code relies on the order
 * of the columns in each SELECT. Dates go through orderstore::dateValue with the connection's date
 * quote.
 */
#include "data/hqstore.h"

#include "data/boundrows.h"
#include "data/database.h"
#include "data/orderstore.h"
#include "util/text.h"

namespace qz::hqstore {

namespace {

using orderstore::dateValue;
using orderstore::textValue;

// Column 0 is RNo and column 1 is SendMsg, both taken as text, so a queue row's number reaches the
// caller unconverted.
Result<QList<SendBufRow>> sendBufRows(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QList<QSqlRecord>> rows = boundrows::all(db, sql, values);
  if (!rows) return rows.status();
  QList<SendBufRow> out;
  for (const QSqlRecord& r : *rows) out.append({r.value(0).toString(), r.value(1).toString()});
  return out;
}

// Only the first row's first column counts; a NULL sum, as when there are no open checks, has
// empty text.
Result<double> sum(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlRecord> r = boundrows::first(db, sql, values);
  if (!r) return r.status();
  return Val(r->value(0).toString());
}

const QString kSales = QStringLiteral("Select sum(CheckAmt) as SumAmt From OCheck Where OPDate is NULL");

}  // namespace

Result<QList<SendBufRow>> pendingCheckIns(Database& db) {
  return sendBufRows(db, QStringLiteral("Select RNo, SendMsg From KYR_SendBuf where sendtime is null order by RNo "),
                     {});
}

Status markCheckInSent(Database& db, long long rno, const QDateTime& at) {
  return boundrows::none(db, QStringLiteral(" update KYR_SendBuf  set sendtime = ? where rno = ?"),
                         {dateValue(db.dialect().dateQuote, at), rno});
}

Status purgeCheckIns(Database& db, const QDate& before) {
  return boundrows::none(db, QStringLiteral("Delete From KYR_SendBuf Where FileDate < ?"),
                         {dateValue(db.dialect().dateQuote, before)});
}

Result<QList<SendBufRow>> pendingCommands(Database& db, const QString& servType) {
  return sendBufRows(
      db, QStringLiteral("Select RNo, SendMsg From KYRSendBuf where sendtime is null  and servType = ? order by RNo "),
      {textValue(servType)});
}

Status markCommandSent(Database& db, long long rno, const QDateTime& at) {
  return boundrows::none(db, QStringLiteral(" update   KYRSendBuf  set sendtime = ? where rno = ?"),
                         {dateValue(db.dialect().dateQuote, at), rno});
}

Status purgeSentCommands(Database& db, const QDate& before) {
  return boundrows::none(db, QStringLiteral("Delete From KYRSendBuf Where FileDate < ? And SendTime IS NOT NULL"),
                         {dateValue(db.dialect().dateQuote, before)});
}

// count never gives NULL, so a store with no open checks yields 0 here.
Result<long long> openCheckCount(Database& db) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("Select count(CheckNo) as CountCheck From OCheck Where OPDate is NULL"), {});
  if (!r) return r.status();
  return r->value(0).toLongLong();
}

Result<double> openCheckSales(Database& db) { return sum(db, kSales, {}); }

// The bounds are strict and bound as text: a check billed exactly at from or at to is not counted.
Result<double> openCheckSalesBetween(Database& db, const QString& from, const QString& to) {
  return sum(db, kSales + QStringLiteral("  And BillTime > ?  And BillTime < ?"), {textValue(from), textValue(to)});
}

// Because the test is pdatee >= from, a promotion ending on the day from or later is removed, and
// only for the given store; ones that ended earlier stay.
Status deletePromotionsFrom(Database& db, const QDate& from, const QString& storeId) {
  return boundrows::none(db, QStringLiteral("Delete from itempromo  Where pdatee >= ?   And StoreID = ?"),
                         {dateValue(db.dialect().dateQuote, from), textValue(storeId)});
}

}  // namespace qz::hqstore
