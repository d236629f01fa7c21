#pragma once
// The headquarters exchange's statements on the store connection with fixed
// tables: the check-in and command queues (KYR_SendBuf, KYRSendBuf), the open
// checks' sales (OCheck) and the item promotions being replaced (ItemPromo).
// Each is one prepared statement with its values bound (texts as QuotStr
// gives them, dates as the text inside QuotDate's quotes). What a downloaded
// file names itself (tables, columns, values) stays with its loader.
// Loop-only (the store connection's thread).
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include "util/status.h"

namespace qz {

class Database;

namespace hqstore {

// A queued message not sent yet.
struct SendBufRow {
  QString rno;
  QString msg;
};

// KYR_SendBuf: check-ins waiting, oldest first; one marked sent; those
// stored before a day removed.
Result<QList<SendBufRow>> pendingCheckIns(Database& db);
Status markCheckInSent(Database& db, long long rno, const QDateTime& at);
Status purgeCheckIns(Database& db, const QDate& before);

// KYRSendBuf: commands of one service type waiting, oldest first; one
// marked sent; sent ones stored before a day removed.
Result<QList<SendBufRow>> pendingCommands(Database& db, const QString& servType);
Status markCommandSent(Database& db, long long rno, const QDateTime& at);
Status purgeSentCommands(Database& db, const QDate& before);

// The number of open checks, and the sum of their amounts: all of them, or
// those billed after from and before to ("HH:mm"). A sum is the leading
// number of what the engine gives (0 for none).
Result<long long> openCheckCount(Database& db);
Result<double> openCheckSales(Database& db);
Result<double> openCheckSalesBetween(Database& db, const QString& from, const QString& to);

// Removes a store's promotions that end on or after a day.
Status deletePromotionsFrom(Database& db, const QDate& from, const QString& storeId);

}  // namespace hqstore
}  // namespace qz
