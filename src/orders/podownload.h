#pragma once
// DownloadPO / DownloadPOItem, the advance-order download at start: copies
// from headquarters the advance orders of other stores to be picked up here
// today or tomorrow, and marks as shipped ("已出貨") this store's own orders
// that headquarters reports shipped to another pick-up point (unless picked
// up here). Headquarters is asked through a query function (SelectData on the
// headquarters link); each order's header and lines are stored in one
// transaction, so an order is either stored whole or not at all. Values from
// headquarters' rows reach SQL only as bound values, quoted texts, checked
// numbers or dates.
// Loop-only.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "orders/ordermodel.h"
#include "util/status.h"

namespace qz {

class Database;
class Logs;

// The rows of one headquarters query; none when it got no answer in time.
struct HqRows {
  bool answered = false;
  bool ok = false;
  QList<QStringList> rows;
};

struct PoDownloadEnv {
  Database* store = nullptr;
  Logs* logs = nullptr;
  // Application log (program name, action, text).
  std::function<void(const QString& action, const QString& text)> appLog;
  // Asks headquarters.
  std::function<void(const QString& sql, std::function<void(const HqRows&)> done)> select;
  QString hqDateQuote = QStringLiteral("'");                // of SQL sent to headquarters
  QString serverNow = QStringLiteral("CURRENT_TIMESTAMP");  // of the store
  QString dateQuote = QStringLiteral("'");                  // of the store
};

// The header and line query rows as records; the reason when a row is
// malformed (wrong column count, a number that is no number).
Status poHeaderFromRow(const QStringList& row, PoHRecord& h);
Status poLineFromRow(const QStringList& row, PoIRecord& i);

// The header rows of headquarters' answer, one entry per order: a record cut
// into pieces by a ";" inside one of its texts comes back as its front piece
// alone (too few columns, so poHeaderFromRow refuses it), never as extra
// orders made of the remaining pieces.
QList<QStringList> groupHeaderRows(const QList<QStringList>& rows);

// The queries sent to headquarters (dates in the given quote).
QString sqlHqOrdersToPickUp(const QDate& today, const QString& shipTerm, const QString& storeId, const QString& quote);
QString sqlHqOwnOrdersShipped(const QDate& today, const QString& shipTerm, const QString& storeId,
                              const QString& quote);
QString sqlHqOrderLines(const QString& orderNo);

// Runs both passes; done is called once when they are over.
void DownloadPO(const PoDownloadEnv& env, const QDate& today, const QString& shipTerm, const QString& storeId,
                std::function<void()> done);

}  // namespace qz
