#pragma once
// The store's small shared tables on the store connection: parameters
// (xxPARAM), codes (xxCODE), document numbers (xxNO, getXXNo) and the
// application log (xxAPLOG); plus LoadText2DB, the loader of comma-separated
// text files into a table. Each routine logs its own failures under its label
// and returns false (getXXNo a failed result); none throws.
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "util/status.h"

namespace qz {

class Database;
struct DataContext;

// True when the row exists and its value is not empty; value gets ParamValue
// (left unchanged when there is no row). Keys compare upper-cased on PG_SQL.
bool getParamValue(DataContext& ctx, const QString& id, QString& value);
// True when the row exists, even with an empty value (for the settings where
// an empty row means "set to nothing" rather than "use the default").
bool getParamRow(DataContext& ctx, const QString& id, QString& value);
// Updates the row (stamping UpdDate) or inserts it (stamping FileDate).
bool SetParamValue(DataContext& ctx, const QString& id, const QString& value);
// True when the (type, code) row exists; dscp and remark get its values.
bool getCodeDscp(DataContext& ctx, const QString& codeType, const QString& code, QString& dscp,
                 QString* remark = nullptr);
// One xxPARAM row as read (texts as the engine gives them).
struct ParamRecord {
  QString id;
  QString value;
  QString remark;
};
// The row whose upper-cased ParamID is idUpper; nullopt when there is none.
Result<std::optional<ParamRecord>> readParamUpper(Database& db, const QString& idUpper);
// The row of id as getParamValue finds it (upper-cased on PG_SQL); nullopt
// when there is none. Failures are returned, not logged.
Result<std::optional<ParamRecord>> readParam(DataContext& ctx, const QString& id);

// One xxCODE row as read (texts as the engine gives them).
struct CodeRecord {
  QString code;
  QString dscp;
  QString remark;
};
// The rows of a code type (compared as written).
Result<QList<CodeRecord>> readCodes(Database& db, const QString& codeType);
// The first row of a code type whose Dscp equals dscp, or (withLike) matches
// it as a LIKE pattern; nullopt when there is none.
Result<std::optional<CodeRecord>> findCodeByDscp(Database& db, const QString& codeType, const QString& dscp,
                                                 bool withLike = false);

// Appends one xxAPLOG row (user id, computer name, now).
void WriteAPLog(DataContext& ctx, const QString& progId, const QString& actionId, const QString& message,
                const std::optional<QString>& remark = std::nullopt);

// A document number drawn from xxNO: its value and its display text.
struct DocNumber {
  qint64 number = 0;
  QString text;
};

// The next number of a (number code, number basis) pair, by the path the
// dialect values choose: getNoNext (server-now not "now()"), getNoMDB ("now()"
// with date quote "#"), the getnonext function ("now()" with "'"). A failure
// is written to xxAPLOG and its text ("編號程序錯誤-NoCode:…/NoBy:…") is the
// result's message.
Result<DocNumber> getXXNo(DataContext& ctx, const QString& noCode, const QString& noBy);
// The stored-procedure path. On SQLite the same contract runs in our code in
// one immediate transaction (a savepoint when a transaction is already open);
// on PostgreSQL through getnonext. A failure is logged under "getNoNext" and
// its engine text is the result's message.
Result<DocNumber> getNoNext(DataContext& ctx, const QString& noCode, const QString& noBy);
// The record-update path of Access stores, done as one transaction (a failure
// logged under "getNoMDB").
Result<DocNumber> getNoMDB(DataContext& ctx, const QString& noCode, const QString& noBy);
// Display form: basis & "-000" style for 1..999, basis & the number from 1000 on.
QString noText(const QString& noBy, qint64 number);

// Loads a CP950 text file: a header line of column names, then one line of
// SQL literals per row. Lines whose field count differs, or whose fields are
// not plain literals, are logged and counted in errors; so are failed
// inserts. False only when the file cannot be read (or the table or a column
// name is not a plain name).
bool LoadText2DB(DataContext& ctx, const QString& path, const QString& table, Database& conn, qint64& lineCount,
                 qint64& errorCount);

// A quoted date or date-time literal of a data file ('YYYY/MM/DD' or
// 'YYYY/MM/DD HH:MM:SS') as SQLite keeps dates ('YYYY-MM-DD ...'), so they
// compare and sort as dates; any other field is left as it is.
QString sqliteDateLiteral(const QString& field);
// The columns of an SQLite table declared as dates or times (a declared
// type holding DATE or TIME), upper-cased: the only columns whose values
// sqliteDateLiteral rewrites; a text column keeps a date-like text as written.
QSet<QString> sqliteDateColumns(Database& conn, const QString& table);
// A single SQL literal: NULL, a number, or a quoted text ('..', '' inside).
bool isSqlLiteral(const QString& field);
// A plain table or column name (letters, digits, _ ; may be dotted schema.name).
bool isSqlName(const QString& name);

// The text of a message id from the message database. This service opens
// none, so the result is always empty (and the miss is logged).
QString IDMSG(DataContext& ctx, const QString& id, const std::optional<QString>& v1 = std::nullopt,
              const std::optional<QString>& v2 = std::nullopt, const std::optional<QString>& v3 = std::nullopt);

// Makes sure the check-in queue KYR_SendBuf exists (errors ignored).
void CheckTable(DataContext& ctx);
// Makes sure the partner queue KYRSendBuf exists (errors ignored).
void CheckTable_SendBuf(DataContext& ctx);

}  // namespace qz
