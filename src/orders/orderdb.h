#pragma once
// What the order handlers need from the data layer, in one place: the store
// connection and its dialect values, numbering, parameters, the start-up
// values they read and the shared texts they set. Every statement runs on the
// event-loop thread. One OrderDb per store context (the handlers get it).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

#include "data/orderstore.h"
#include "data/xxtables.h"
#include "orders/printdispatch.h"
#include "util/status.h"

namespace qz {

struct DataContext;
struct ServiceSettings;
class PrintOutbox;

// Loop-only.
class OrderDb {
 public:
  // settings carries the system id the replies use (none: "DO35").
  explicit OrderDb(DataContext& ctx, const ServiceSettings* settings = nullptr);
  ~OrderDb();
  DataContext& context() { return ctx_; }
  void setServiceSettings(const ServiceSettings* settings) { settings_ = settings; }

  QSqlDatabase store();
  QString kind();           // "SQLITE", "PG_SQL", ...
  QString serverNow();      // spliced unquoted
  QString dateQuote();      // the SQL date quote (QuotDate)
  QString newRowIdQuery();  // run right after an insert on the same connection
  // The three together, for the data layer's order statements.
  orderstore::SqlDialect sqlDialect();

  // Next number for (code, basis) on the store connection, also inside an open
  // transaction. A failure is already logged by the data layer.
  Result<DocNumber> getXXNo(const QString& code, const QString& basis);
  // A parameter's value when its row exists and the value is not empty.
  std::optional<QString> param(const QString& id);
  // Begins a write transaction on the store (immediate on SQLite, so the write
  // lock is held from the first read and a concurrent writer waits instead of
  // failing half-way).
  Status begin();
  // Commits; a failed commit is rolled back before its failure is returned.
  Status commit();
  void rollback();
  // Runs a statement; the failure carries the driver's text.
  Status exec(QSqlQuery& q, const QString& sql);
  // First column of the first row, or an invalid QVariant when there is none.
  Result<QVariant> scalar(const QString& sql);
  // The new RNo after an insert (the dialect's new-row-id query).
  Result<long long> newRowId();

  // Start-up values read here.
  bool areaPrinterFlag();
  bool kpByArea();
  QString poHead();
  QString storeId();
  QString custApp();
  QString apid();

  // Shared texts set by the handlers.
  void setBusinessDateText(const QString& yyyymmdd);          // every ORDERB / RTNODR
  void setStartupBusinessDate(const QString& yyyySlashMmDd);  // QSTORE
  QString startupBusinessDate();
  // The business date: parameter OPDATE when it is a date, otherwise today.
  QDate businessDate();

  // The hook to printing (a no-op one until printing installs its own).
  OrderPrintDispatch& printDispatch() { return *dispatch_; }
  void setPrintDispatch(std::unique_ptr<OrderPrintDispatch> dispatch);
  // What stored postings still have to print.
  PrintOutbox& outbox();

 private:
  DataContext& ctx_;
  const ServiceSettings* settings_;
  std::unique_ptr<OrderPrintDispatch> dispatch_;
  std::unique_ptr<PrintOutbox> outbox_;
};

}  // namespace qz
