#pragma once
// Date display (including the Republic of China calendar), SQL date literals
// in the dialect's quote style, and the four-digit time-of-day check.
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace qz {

struct GlobalSettings;

// Date part of value in format (or the calendar setting of g, with its date
// separator); empty when not a date.
QString DBDateDisp(const GlobalSettings& g, const QVariant& value, const QString& format = QString());
// SQL literal for a date-time in the SQL date quote dateQuote ("'", "#" or
// "TO_DATE"; the store's is GlobalSettings::sqlDateQuote); "NULL" when not a date.
QString QuotDate(const QString& dateQuote, const QVariant& value, const QString& provider = QString());
// Four digits HHMM; on success value becomes "HH:MM". Empty returns whenEmpty.
bool CheckTime(QString& value, QString* message, bool whenEmpty);
// Converts a variant holding a date, a date-time or a date text to a QDateTime.
QDateTime toDateTime(const QVariant& value, bool* ok = nullptr);

}  // namespace qz
