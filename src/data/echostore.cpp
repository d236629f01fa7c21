/*
 * Runs the once-a-second exchange statements through three local helpers, each preparing one
 * statement with bound values by Database::execPrepared: firstValue reads a single value, unsent
 * collects queue rows and run executes a statement that returns none. Dates are bound through
 * orderstore::dateValue with the connection's own date quote, so the bound value follows the
 * dialect the store connection was given.
 */
#include "data/echostore.h"

#include <QSqlQuery>
#include <QVariant>

#include "data/database.h"
#include "data/orderstore.h"
#include "util/text.h"

namespace qz {
namespace echostore {

namespace {

const QString kSales = QStringLiteral("Select sum(CheckAmt) as SumAmt From OCheck Where OPDate is NULL");

// An invalid QVariant stands for no row, and finish() tells the driver no more rows will be
// fetched. A sum over no rows comes back as SQL NULL, whose text is empty.
Result<QVariant> firstValue(Database& db, const QString& sql, const QVariantList& values) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, sql, values); !st) return st;
  const QVariant v = q.next() ? q.value(0) : QVariant();
  q.finish();
  return v;
}

// Columns are read by name from a Select *, so both queues must keep columns named RNo and
// SendMsg; RNo passes through its text into ValInt.
Result<QList<SendBufRecord>> unsent(Database& db, const QString& sql, const QVariantList& values) {
  QSqlQuery q;
  if (const Status st = db.execPrepared(q, sql, values); !st) return st;
  QList<SendBufRecord> rows;
  while (q.next())
    rows.append({ValInt(q.value(QStringLiteral("RNo")).toString()), q.value(QStringLiteral("SendMsg")).toString()});
  return rows;
}

Status run(Database& db, const QString& sql, const QVariantList& values) {
  QSqlQuery q;
  return db.execPrepared(q, sql, values);
}

QVariant date(Database& db, const QVariant& v) { return orderstore::dateValue(db.dialect().dateQuote, v); }

}  // namespace

Result<long long> openCheckCount(Database& db) {
  const Result<QVariant> n =
      firstValue(db, QStringLiteral("Select count(CheckNo) as CountCheck From OCheck Where OPDate is NULL"), {});
  if (!n) return n.status();
  return n->toLongLong();
}

Result<double> openCheckSales(Database& db) {
  const Result<QVariant> sum = firstValue(db, kSales, {});
  if (!sum) return sum.status();
  return Val(sum->toString());
}

// The bounds are bound as text and are strict: with from "10:00" and to "11:00", a check billed at
// exactly "10:00" or "11:00" is left out.
Result<double> openCheckSales(Database& db, const QString& from, const QString& to) {
  const Result<QVariant> sum = firstValue(db, kSales + QStringLiteral("  And BillTime > ?  And BillTime < ?"),
                                          {orderstore::textValue(from), orderstore::textValue(to)});
  if (!sum) return sum.status();
  return Val(sum->toString());
}

Result<QList<SendBufRecord>> unsentCheckIns(Database& db) {
  return unsent(db, QStringLiteral("Select * From KYR_SendBuf where sendtime is null order by RNo "), {});
}

Status markCheckInSent(Database& db, long long rno, const QDateTime& at) {
  return run(db, QStringLiteral("update KYR_SendBuf set sendtime = ? where rno = ?"), {date(db, at), rno});
}

Status purgeCheckIns(Database& db, const QDate& before) {
  return run(db, QStringLiteral("Delete From KYR_SendBuf Where FileDate < ?"), {date(db, before)});
}

Result<QList<SendBufRecord>> unsentPartnerMessages(Database& db, const QString& servType) {
  return unsent(db, QStringLiteral("Select * From KYRSendBuf where sendtime is null and servType = ? order by RNo "),
                {orderstore::textValue(servType)});
}

Status markPartnerMessageSent(Database& db, long long rno, const QDateTime& at) {
  return run(db, QStringLiteral("update KYRSendBuf set sendtime = ? where rno = ?"), {date(db, at), rno});
}

Status purgeSentPartnerMessages(Database& db, const QDate& before) {
  // Unlike purgeCheckIns, only rows already stamped sent are removed; an unsent partner message
  // stays queued however old it is.
  return run(db, QStringLiteral("Delete From KYRSendBuf Where FileDate < ? And SendTime IS NOT NULL"),
             {date(db, before)});
}

}  // namespace echostore
}  // namespace qz
