#pragma once
// What the order handlers need from the data layer, in one place: the store
// connection and its dialect values, numbering, parameters, the start-up
// values they read and the shared texts they set. Every statement runs on the
// event-loop thread.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>

namespace qz {
class Service;
}

namespace qz::orderdb {

QSqlDatabase store();
QString kind();           // "SQLITE", "PG_SQL", ...
QString serverNow();      // spliced unquoted
QString newRowIdQuery();  // run right after an insert on the same connection

// Next number for (code, basis) on the store connection, also inside an open
// transaction. False when numbering failed (the data layer has logged it).
bool getXXNo(const QString& code, const QString& basis, long long& number, QString& numberText);
// A parameter's value when its row exists and the value is not empty.
std::optional<QString> param(const QString& id);

// Begins a write transaction on the store (immediate on SQLite, so the write
// lock is held from the first read and a concurrent writer waits instead of
// failing half-way).
bool begin(QString& err);
bool commit(QString& err);
void rollback();

// Runs a statement; false with the driver's text in err.
bool exec(QSqlQuery& q, const QString& sql, QString& err);
// First column of the first row, or an invalid QVariant when there is none.
bool scalar(const QString& sql, QVariant& out, QString& err);
// The new RNo after an insert (the dialect's new-row-id query).
bool newRowId(long long& rno, QString& err);

// Start-up values read here.
bool areaPrinterFlag();
bool kpByArea();
QString poHead();
QString storeId();
QString custApp();
QString apid();
// The service whose settings (system id) the replies carry.
void setService(Service* service);

// Shared texts set by the handlers.
void setBusinessDateText(const QString& yyyymmdd);          // every ORDERB / RTNODR
void setStartupBusinessDate(const QString& yyyySlashMmDd);  // QSTORE
QString startupBusinessDate();
void setLastMessage(const QString& text);

// The business date: parameter OPDATE when it is a date, otherwise today.
QDate businessDate();

}  // namespace qz::orderdb
