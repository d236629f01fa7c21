#include "data/storesums.h"

#include <QSqlQuery>

#include "data/database.h"
#include "data/orderstore.h"
#include "util/dbvalue.h"

namespace qz {

namespace {

using orderstore::dateValue;
using orderstore::textValue;

// A SUM that found no rows reads 0. Numbers are read through dbNumber, so a
// NUMERIC sum read as text gives the same value as one read as a double.
Result<double> sumOf(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlQuery*> q = db.runCached(sql, values);
  if (!q) return q.status();
  const double v = (*q)->next() ? dbNumber((*q)->value(0)) : 0;
  (*q)->finish();
  return v;
}

// The bills of the date asked (the condition and its values).
struct BillCondition {
  QString sql;
  QVariantList values;
};

BillCondition billCondition(const QString& dateQuote, const QString& dateAsked, const QString& businessDate) {
  const QVariant date = dateValue(dateQuote, dateAsked);
  if (dateAsked == businessDate)
    return {QStringLiteral("  Where ( c.OPDate is NULL   OR c.OPDate = ?)  AND c.BillTime <> '' "), {date}};
  return {QStringLiteral(" Where c.OPDate = ?  AND c.BillTime <> '' "), {date}};
}

// ORDERI lines joined to their bills.
const char kExpenseJoin[] =
    "SELECT Sum(i.Amt) as SumAmt   FROM ORDERI i LEFT JOIN OCHECK c     ON i.Refcheckno = c.checkno ";

}  // namespace

Result<QStringList> mainPayTypeNames(Database& db, const Dialect& d) {
  QString sql = QStringLiteral("SELECT Code, Dscp From XXCODE");
  sql +=
      d.isPg() ? QStringLiteral(" WHERE upper(CodeType) = 'PAYTYPE' ") : QStringLiteral(" WHERE CodeType = 'PayType' ");
  sql += QStringLiteral("   AND Code in ('1', '2', '3', '4') ORDER BY Code");
  const Result<QSqlQuery*> q = db.runCached(sql);
  if (!q) return q.status();
  const QStringList kCodes{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
  QStringList names(4);
  while ((*q)->next()) {
    const qsizetype at = kCodes.indexOf((*q)->value(0).toString().trimmed());
    if (at >= 0) names[at] = (*q)->value(1).toString();
  }
  (*q)->finish();
  return names;
}

Result<StoreFigures> sumStoreFigures(Database& db, const QString& dateQuote, const QString& dateAsked,
                                     const QString& businessDate) {
  const BillCondition b = billCondition(dateQuote, dateAsked, businessDate);
  StoreFigures f;
  {
    const Result<QSqlQuery*> q = db.runCached(
        QStringLiteral("SELECT Sum(c.Tax) as SumTax , Sum(c.CheckAmt) as SumAmt   , Sum(c.CashAmt) as SumCashAmt  "
                       ", Sum(c.PayAmt1) as SumPayAmt1    FROM OCHECK c ") +
            b.sql,
        b.values);
    if (!q) return q.status();
    if ((*q)->next()) {
      f.sumTax = dbNumber((*q)->value(0));
      f.sumAmt = dbNumber((*q)->value(1));
      f.sumCashAmt = dbNumber((*q)->value(2));
      f.sumPayAmt1 = dbNumber((*q)->value(3));
    }
    (*q)->finish();
  }
  // The sums run until one fails; that failure ends the figures.
  Status summed;
  auto sum = [&](const QString& sql, const QVariantList& values) -> double {
    if (!summed) return 0;
    const Result<double> v = sumOf(db, sql, values);
    if (!v) summed = v.status();
    return v.valueOr(0);
  };
  const QString join = QString::fromLatin1(kExpenseJoin) + b.sql;
  f.expenses = sum(join + QStringLiteral("   And left(i.ItemName, 2)  = '支出' "), b.values);
  f.advanceReceipts =
      sum(join + QStringLiteral("  AND i.RefKPtype = 'NI'   AND left(i.ItemName, 2) <> '支出' "), b.values);
  f.advanceDeductions = sum(join + QStringLiteral("  AND i.RefKPtype = ''    AND i.Price < 0   AND "
                                                  "left(i.ItemName, 2) <> '支出' "),
                            b.values);
  if (!summed) return summed;
  {
    const Result<QSqlQuery*> q = db.runCached(
        QStringLiteral("Select ShiftID, ShiftName, Sum(CheckAmt) as SumCheckAmt  , Sum(c.CashAmt) as SumCashAmt  "
                       ", Sum(c.PayAmt1) as SumPayAmt1    From OCHECK c ") +
            b.sql + QStringLiteral("  GROUP BY ShiftID, ShiftName   Order BY ShiftID"),
        b.values);
    if (!q) return q.status();
    while ((*q)->next()) {
      StoreShift sh;
      sh.id = (*q)->value(0).toString();
      sh.name = (*q)->value(1).toString();
      sh.sumCheckAmt = dbNumber((*q)->value(2));
      sh.sumCashAmt = dbNumber((*q)->value(3));
      sh.sumPayAmt1 = dbNumber((*q)->value(4));
      f.shifts.push_back(sh);
    }
    (*q)->finish();
  }
  for (StoreShift& sh : f.shifts) {
    sh.expense =
        sum(join + QStringLiteral("  AND c.ShiftID = ?  AND left(i.ItemName, 2)  = '支出'    AND i.Price < 0 "),
            b.values + QVariantList{textValue(sh.id)});
    if (!summed) return summed;
  }
  f.openAmount = sum(QStringLiteral("SELECT Sum(h.OrderAmt) as SumAmt   FROM ORDERH h   Where 1 = 1   AND OPDate is "
                                    "NULL   AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )  AND left(h.TblName, 2) <> "
                                    "'收支'   AND left(h.TblName, 2) <> '支出' "),
                     {});
  f.seatedGuests = sum(QStringLiteral("SELECT Sum(h.CustTotal) as SumCustTotal   FROM ORDERH h   Where 1 = 1   AND "
                                      "h.OrderDate = ?  AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )"),
                       {dateValue(dateQuote, dateAsked)});
  f.billedGuests = sum(QStringLiteral("SELECT Sum(CustTotal) as SumTotal   FROM OCHECK c ") + b.sql, b.values);
  f.seats = sum(QStringLiteral("SELECT Sum(TblSeat) as SumTotal   FROM TBLINFO   Where 1 = 1 "), {});
  if (!summed) return summed;
  return f;
}

}  // namespace qz
