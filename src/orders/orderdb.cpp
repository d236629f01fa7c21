/*
 * Gives the order handlers one OrderDb over a DataContext. Most accessors forward to the context's
 * store database, dialect, globals or start-up values. The statement methods assert that they run
 * on the event-loop thread before they touch the connection. A write goes begin, then exec, scalar
 * or newRowId on the same connection, then commit or rollback. newRowId has to run right after the
 * insert whose id it reads. The print outbox is created on first use, and the print dispatch is
 * never null.
 */
#include "orders/orderdb.h"

#include <QDate>
#include <QSqlError>

#include "core/settings.h"
#include "data/datacontext.h"
#include "data/database.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "orders/printoutbox.h"
#include "util/dates.h"
#include "util/offloop.h"

namespace qz {

OrderDb::OrderDb(DataContext& ctx, const ServiceSettings* settings)
    : ctx_(ctx), settings_(settings), dispatch_(std::make_unique<OrderPrintDispatch>()) {}

OrderDb::~OrderDb() = default;

PrintOutbox& OrderDb::outbox() {
  // Constructed with this OrderDb on the first request and then kept, owned by it.
  if (!outbox_) outbox_ = std::make_unique<PrintOutbox>(*this);
  return *outbox_;
}

void OrderDb::setPrintDispatch(std::unique_ptr<OrderPrintDispatch> dispatch) {
  // A null dispatch installs a fresh default one, so printDispatch() can always dereference
  // dispatch_.
  dispatch_ = dispatch ? std::move(dispatch) : std::make_unique<OrderPrintDispatch>();
}

QSqlDatabase OrderDb::store() { return ctx_.storeDb.db(); }
QString OrderDb::kind() { return ctx_.dialect.kind; }
QString OrderDb::serverNow() { return ctx_.dialect.serverNow; }
QString OrderDb::dateQuote() { return ctx_.globals.sqlDateQuote; }
QString OrderDb::newRowIdQuery() { return ctx_.dialect.newRowIdSql; }
orderstore::SqlDialect OrderDb::sqlDialect() { return {serverNow(), dateQuote(), newRowIdQuery()}; }

Status OrderDb::begin() {
  QZ_ASSERT_LOOP_THREAD();
  return ctx_.storeDb.beginTrans();
}
Status OrderDb::commit() {
  QZ_ASSERT_LOOP_THREAD();
  Status st = ctx_.storeDb.commitTrans();
  // Rolling back here leaves the caller no half-open transaction to clean up after a failed
  // commit.
  if (!st) ctx_.storeDb.rollbackTrans();
  return st;
}
void OrderDb::rollback() {
  QZ_ASSERT_LOOP_THREAD();
  ctx_.storeDb.rollbackTrans();
}

Status OrderDb::exec(QSqlQuery& q, const QString& sql) {
  QZ_ASSERT_LOOP_THREAD();
  return ctx_.storeDb.run(q, sql);
}

Result<QVariant> OrderDb::scalar(const QString& sql) {
  QZ_ASSERT_LOOP_THREAD();
  QSqlQuery q(store());
  // Numeric columns come back as double rather than as exact decimal text, which newRowId turns
  // into an integer with toLongLong.
  q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  if (Status st = exec(q, sql); !st) return st;
  if (q.next()) return q.value(0);
  return QVariant();
}

Result<long long> OrderDb::newRowId() {
  const Result<QVariant> v = scalar(newRowIdQuery());
  if (!v) return v.status();
  // A query that yields no row becomes an error rather than row id 0.
  if (!v->isValid()) return Status::Error(QStringLiteral("no new row id"));
  return v->toLongLong();
}

Result<DocNumber> OrderDb::getXXNo(const QString& code, const QString& basis) { return qz::getXXNo(ctx_, code, basis); }

std::optional<QString> OrderDb::param(const QString& id) {
  QZ_ASSERT_LOOP_THREAD();
  QString v;
  if (!getParamValue(ctx_, id, v)) return std::nullopt;
  return v;
}

// Case and surrounding spaces are ignored, so " y " counts as set, and anything else, empty
// included, counts as not set.
bool OrderDb::areaPrinterFlag() { return ctx_.startValues.areaPrinterFlag.trimmed().toUpper() == QLatin1String("Y"); }
bool OrderDb::kpByArea() { return ctx_.startValues.kpByArea.trimmed().toUpper() == QLatin1String("Y"); }
QString OrderDb::poHead() { return ctx_.startValues.poHead.trimmed(); }
QString OrderDb::storeId() { return ctx_.startValues.storeId; }
QString OrderDb::custApp() { return ctx_.startValues.custApp; }
// Without settings, the reply system id falls back to DO35.
QString OrderDb::apid() { return settings_ ? settings_->apid : QStringLiteral("DO35"); }

void OrderDb::setBusinessDateText(const QString& yyyymmdd) { ctx_.startValues.opDateText = yyyymmdd; }
void OrderDb::setStartupBusinessDate(const QString& d) { ctx_.startValues.opDate = d; }
QString OrderDb::startupBusinessDate() { return ctx_.startValues.opDate; }

QDate OrderDb::businessDate() {
  QZ_ASSERT_LOOP_THREAD();
  // An OPDATE that is missing, empty or not a date falls back to today's date.
  if (const auto v = param(QStringLiteral("OPDATE"))) {
    bool ok = false;
    const QDateTime dt = toDateTime(v->trimmed(), &ok);
    if (ok) return dt.date();
  }
  return QDate::currentDate();
}

}  // namespace qz
