#pragma once
// The statements of the once-a-second exchange cycle on the store
// connection: the open checks and their sales (the sales snapshot), and the
// two send queues, the check-in queue (KYR_SendBuf) and the partner queue
// (KYRSendBuf): their unsent rows in order, a row marked sent, old rows
// purged. Values are bound; dates in the connection's date form.
// Loop-only (the store connection's thread).
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include "util/status.h"

namespace qz {

class Database;

namespace echostore {

// How many checks are open (OCheck rows without OPDate).
Result<long long> openCheckCount(Database& db);
// The amount of the open checks, all of them or only those billed strictly
// between from and to ("HH:mm"); a sum of no rows is 0.
Result<double> openCheckSales(Database& db);
Result<double> openCheckSales(Database& db, const QString& from, const QString& to);

// One queued message.
struct SendBufRecord {
  long long rno = 0;
  QString sendMsg;
};

// The check-in queue's unsent rows, oldest first.
Result<QList<SendBufRecord>> unsentCheckIns(Database& db);
// Stamps the row's SendTime.
Status markCheckInSent(Database& db, long long rno, const QDateTime& at);
// Removes the rows filed before the day.
Status purgeCheckIns(Database& db, const QDate& before);

// The partner queue's unsent rows of a service type, oldest first.
Result<QList<SendBufRecord>> unsentPartnerMessages(Database& db, const QString& servType);
Status markPartnerMessageSent(Database& db, long long rno, const QDateTime& at);
// Removes the rows filed before the day that were sent.
Status purgeSentPartnerMessages(Database& db, const QDate& before);

}  // namespace echostore
}  // namespace qz
