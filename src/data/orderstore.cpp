/*
 * Holds the order-writing statements on the connection's cached queries and the value converters
 * the order stores share. textValue, numberValue and dateValue turn a value into the bound form of
 * the literal the statement would otherwise have carried. The ORDERH functions find, check, insert
 * and grow an open order's header, and insertOrderI adds its lines. The port and kitchen readers
 * select open lines by OrderPID, OrderTime and KPort. Each insert reads its new RNo back right
 * away through newRowId.
 */
#include "data/orderstore.h"

#include <QDateTime>
#include <QSqlQuery>

#include "data/boundrows.h"
#include "data/database.h"
#include "util/dates.h"
#include "util/dbvalue.h"

namespace qz {
namespace orderstore {

namespace {

// The shared readers over the connection's cached statements.
constexpr auto* rows = &boundrows::all;
// tableType, orderIdTaken and latestBatchTime take an empty record from firstRow to mean no
// matching row.
constexpr auto* firstRow = &boundrows::first;
constexpr auto* run = &boundrows::none;

// Runs right after an insert with nothing in between and takes the first column of the first row
// as the new RNo. No row or a NULL value is an error, not 0.
Result<long long> newRowId(Database& db, const SqlDialect& d) {
  const Result<QSqlQuery*> q = db.runCached(d.newRowIdSql);
  if (!q) return q.status();
  const bool got = (*q)->next();
  const QVariant v = got ? (*q)->value(0) : QVariant();
  (*q)->finish();
  if (!v.isValid() || v.isNull()) return Status::Error(QStringLiteral("no new row id"));
  return v.toLongLong();
}

}  // namespace

QVariant textValue(const QString& v) {
  // As QuotStr: spaces only are trimmed, and the value is never NULL.
  qsizetype from = 0, to = v.size();
  while (from < to && v.at(from) == QLatin1Char(' ')) ++from;
  while (to > from && v.at(to - 1) == QLatin1Char(' ')) --to;
  // Tabs and line breaks stay: "  ab\t " binds as "ab\t".
  QString t = v.mid(from, to - from);
  // The mid of a null QString is null; replacing it with an empty string makes the driver bind ''
  // instead of NULL.
  if (t.isNull()) t = QStringLiteral("");
  return t;
}

// Numbers are bound as the text numberText produces, not as doubles.
QVariant numberValue(double v) { return numberText(v); }

QVariant dateValue(const QString& dateQuote, const QVariant& v) {
  // The text QuotDate puts between its quotes (NULL where it writes NULL).
  const QString lit = QuotDate(dateQuote, v);
  // A typed null QString, so the bound value is a NULL of string type rather than an invalid
  // QVariant.
  if (lit == QLatin1String("NULL")) return QVariant(QMetaType::fromType<QString>());
  // A literal wrapped in matching single quotes or # marks is bound as the text between them; a
  // literal shorter than two characters skips this.
  if (lit.size() >= 2 && lit.front() == lit.back() &&
      (lit.front() == QLatin1Char('\'') || lit.front() == QLatin1Char('#')))
    return lit.mid(1, lit.size() - 2);
  // TO_DATE: the date and time in its own format.
  bool ok = false;
  // Any other literal is taken to be the TO_DATE form, and its text is rebuilt from v itself.
  return toDateTime(v, &ok).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// The date is converted once and bound twice, for OPDate and OrderDate. Only BillTime = '' counts
// as open here, and the highest TblSeq wins when a table has several open orders. With no match, a
// default-constructed OpenOrder comes back, not an error.
Result<OpenOrder> findOpenOrder(Database& db, const SqlDialect& d, const QString& tblName, const QVariant& orderDate) {
  const QVariant date = dateValue(d.dateQuote, orderDate);
  const Result<QSqlQuery*> q =
      db.runCached(QStringLiteral("Select Rno , OrderPID ,TblSeq  From OrderH  Where ( opdate is null or opdate =  ?)"
                                  "   And BillTime = ''    And TblName = ?   And OrderDate= ? order by tblseq desc "),
                   {date, textValue(tblName), date});
  if (!q) return q.status();
  OpenOrder o;
  if ((*q)->next()) {
    o.rno = (*q)->value(0).toLongLong();
    o.orderPID = (*q)->value(1).toString().trimmed();
    o.tblSeq = (*q)->value(2).toLongLong();
  }
  (*q)->finish();
  return o;
}

// The amount is added to OrderAmt, not set. A blank remark and guests 0 leave Remark and CustTotal
// as they are. For example, an empty remark with guests 4 builds "... orderamt + ? , CustTotal = ?
// Where rno = ?", bound with the amount, 4 and rno.
Status addToOpenOrder(Database& db, long long rno, double amount, const QString& remark, long long guests) {
  QString sql = QStringLiteral("Update OrderH set  OrderAmt = orderamt + ?");
  QVariantList v{numberValue(amount)};
  if (!remark.trimmed().isEmpty()) {
    sql += QStringLiteral(" , remark = ?");
    v << textValue(remark);
  }
  if (guests != 0) {
    sql += QStringLiteral(" , CustTotal = ?");
    v << numberValue(static_cast<double>(guests));
  }
  sql += QStringLiteral(" Where rno = ?");
  v << rno;
  return run(db, sql, v);
}

Result<QString> tableType(Database& db, const QString& tblName) {
  const Result<QSqlRecord> r =
      firstRow(db, QStringLiteral("Select TblType From TblInfo  Where TblName = ?"), {textValue(tblName)});
  if (!r) return r.status();
  // No TBLINFO row gives an empty QString, the same as a row with an empty TblType.
  return r->isEmpty() ? QString() : r->value(0).toString();
}

// Any ORDERH row of that OrderDate with that id counts, open or closed, because no OPDate
// condition is applied.
Result<bool> orderIdTaken(Database& db, const SqlDialect& d, const QVariant& orderDate, const QString& orderPID) {
  const Result<QSqlRecord> r =
      firstRow(db, QStringLiteral("Select OrderPID From OrderH  WHERE OrderDate = ?   AND OrderPID = ?"),
               {dateValue(d.dateQuote, orderDate), textValue(orderPID)});
  if (!r) return r.status();
  return !r->isEmpty();
}

// A table name with no TBLINFO row updates nothing.
Status countTableOrder(Database& db, const QString& tblName) {
  return run(db, QStringLiteral("UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE TblName = ?"), {textValue(tblName)});
}

// The statement itself writes OPDate NULL, empty CheckNo, BillTime and StoreID, zero CustCount01
// to 04, and FileDate from serverNow. h.rno, checkNo, userId, billTime and fileDate are not read.
Result<long long> insertOrderH(Database& db, const SqlDialect& d, const OrderHRecord& h) {
  const QString sql =
      QStringLiteral(
          "INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
          "CheckNo, BillTime, CustTotal, CustCount01, CustCount02, CustCount03, CustCount04, "
          "ServID, UserID, Remark, POSID, StoreID, FileDate) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, '', '', ?, 0, 0, 0, 0, "
          "?, ?, ?, ?, '', ") +
      d.serverNow + QLatin1Char(')');
  // Twelve values, one per placeholder in column order. h.servId fills both the ServID and UserID
  // placeholders, so removing either entry shifts every later column.
  const QVariantList v{textValue(h.orderPID),
                       dateValue(d.dateQuote, h.orderDate),
                       numberValue(static_cast<double>(h.areaNo)),
                       numberValue(static_cast<double>(h.tblNo)),
                       textValue(h.tblName),
                       numberValue(static_cast<double>(h.tblSeq)),
                       numberValue(h.orderAmt),
                       numberValue(static_cast<double>(h.custTotal)),
                       textValue(h.servId),
                       textValue(h.servId),
                       textValue(h.remark),
                       textValue(h.posId)};
  if (const Status st = run(db, sql, v); !st) return st;
  return newRowId(db, d);
}

// Writes OPDate and UpdDate as NULL and FileDate from serverNow. i.rno is not read; the new id
// comes back from newRowId.
Result<long long> insertOrderI(Database& db, const SqlDialect& d, const OrderIRecord& i) {
  const QString sql =
      QStringLiteral(
          "INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
          "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, Remark, "
          "ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, UpdDate, FileDate) VALUES (NULL, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ") +
      d.serverNow + QLatin1Char(')');
  // Twenty-six values in the column order of the INSERT list; a new column needs its placeholder
  // and its entry at the same position.
  const QVariantList v{textValue(i.orderPID),
                       dateValue(d.dateQuote, i.orderDate),
                       textValue(i.orderTime),
                       textValue(i.tblName),
                       numberValue(static_cast<double>(i.tblSeq)),
                       numberValue(static_cast<double>(i.typeNo)),
                       numberValue(static_cast<double>(i.listNo)),
                       textValue(i.itemName),
                       textValue(i.itemType),
                       numberValue(i.price),
                       numberValue(i.qty),
                       numberValue(i.amt),
                       textValue(i.priceType),
                       textValue(i.priceCap),
                       textValue(i.kport),
                       textValue(i.posId),
                       textValue(i.delMark),
                       textValue(i.kpMark),
                       textValue(i.remark),
                       textValue(i.itemCode),
                       textValue(i.orderUserId),
                       textValue(i.refCheckNo),
                       textValue(i.refKPType),
                       textValue(i.servType),
                       textValue(i.ksMark),
                       textValue(i.storeId)};
  if (const Status st = run(db, sql, v); !st) return st;
  return newRowId(db, d);
}

// Takes the newest open line first by RNo, so the OrderTime of the line stored last is returned;
// the result is empty when the order has no open line.
Result<QString> latestBatchTime(Database& db, const SqlDialect& d, const QString& orderPID, const QVariant& orderDate) {
  const Result<QSqlRecord> r = firstRow(
      db,
      QStringLiteral("Select OrderTime From ORDERI Where OPDate is NULL   And OrderPID = ?   And OrderDate = ? "
                     "Order By RNo Desc"),
      {textValue(orderPID), dateValue(d.dateQuote, orderDate)});
  if (!r) return r.status();
  return r->isEmpty() ? QString() : r->value(0).toString();
}

// Lines marked D are left out; DelMark NULL needs its own test because NULL <> 'D' is not true in
// SQL. The times are trimmed, and each OrderTime appears only once.
Result<QStringList> postingTimes(Database& db, const QString& orderPID) {
  // Row ids grow with every stored line, so the first row of a batch places
  // it in time across midnight, where the time of day alone would not.
  const Result<QList<QSqlRecord>> r =
      rows(db,
           QStringLiteral("Select OrderTime, Min(RNo) As FirstRNo From ORDERI Where OPDate Is Null   And OrderPID = ?"
                          "   And (DelMark Is Null Or DelMark <> 'D') Group By OrderTime Order By 2"),
           {textValue(orderPID)});
  if (!r) return r.status();
  QStringList times;
  for (const QSqlRecord& rec : *r) times << rec.value(0).toString().trimmed();
  return times;
}

// There is no OrderDate condition: if open rows for the id exist on several dates, which one comes
// first depends on the engine's row order.
Result<QSqlRecord> openOrderHeader(Database& db, const QString& orderPID) {
  return firstRow(db, QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null   AND OrderPID = ?"),
                  {textValue(orderPID)});
}

Result<QSqlRecord> tableArea(Database& db, long long areaNo) {
  return firstRow(db, QStringLiteral("Select * From TBLAREA WHERE AreaNo = ?"), {areaNo});
}

// Lines whose ItemName starts with ^ are left out; the rest of the posting on that port come back
// in ListNo order.
Result<QList<QSqlRecord>> postingPortRows(Database& db, const QString& orderPID, const QString& orderTime,
                                          const QString& port) {
  return rows(db,
              QStringLiteral(" SELECT * From ORDERI WHERE OrderPID = ?   AND OPDate Is Null   AND OrderTime = ?"
                             "   AND KPort = ?   AND Left(ItemName, 1) <> '^'    ORDER BY ListNO"),
              {textValue(orderPID), textValue(orderTime), textValue(port)});
}

// Takes lines whose RefKPType starts with K or equals AK, leaving out the one port the statement
// names and any ^ lines.
Result<QList<QSqlRecord>> postingKitchenListRows(Database& db, const QString& orderPID, const QString& orderTime) {
  return rows(db,
              QStringLiteral(" SELECT * From ORDERI Where OPDate Is Null   AND OrderPID = ?"
                             "   AND ( Left(RefKPType, 1) = 'K'      OR RefKPType = 'AK' ) "
                             "   AND KPort <> '補單'    AND Left(ItemName, 1) <> '^'    AND OrderTime = ?"
                             "   ORDER BY ListNO"),
              {textValue(orderPID), textValue(orderTime)});
}

Result<QList<QSqlRecord>> menuItemsByTypeAndName(Database& db, long long typeNo, const QString& itemName) {
  return rows(db, QStringLiteral("Select * From MENUITEM Where TypeNo = ? And ItemName = ?"),
              {typeNo, textValue(itemName)});
}

// Ordered by TypeNo, so the first record is the lowest type that carries the name.
Result<QList<QSqlRecord>> menuItemsByName(Database& db, const QString& itemName) {
  return rows(db, QStringLiteral("Select * From MENUITEM Where ItemName = ? Order By TypeNo"), {textValue(itemName)});
}

Status setItemSerial(Database& db, const QString& serial, long long rno) {
  return run(db, QStringLiteral("UPDATE ORDERI SET KSMark = ? WHERE RNo = ?"), {textValue(serial), rno});
}

// Marks every open line of the posting on that port, including the ^ lines that postingPortRows
// skips.
Status setPortMark(Database& db, const QString& mark, const QString& orderPID, const QString& orderTime,
                   const QString& port) {
  return run(db,
             QStringLiteral("UPDATE ORDERI SET KPMark = ? WHERE OrderPID = ?   AND OPDate is NULL   AND OrderTime = ?"
                            "   AND KPort = ?"),
             {textValue(mark), textValue(orderPID), textValue(orderTime), textValue(port)});
}

}  // namespace orderstore
}  // namespace qz
