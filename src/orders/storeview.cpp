#include "data/datacontext.h"
#include "orders/storeview.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "orders/orderdb.h"
#include "orders/ordermodel.h"
#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

// A SUM that found no rows reads 0.
double sumOf(OrderDb& odb, const QString& sql, QString& err, bool& ok) {
  QVariant v;
  if (!odb.scalar(sql, v, err)) {
    ok = false;
    return 0;
  }
  return dbNumber(v);
}

// ORDERI lines joined to their bills.
const char kExpenseJoin[] =
    "SELECT Sum(i.Amt) as SumAmt   FROM ORDERI i LEFT JOIN OCHECK c     ON i.Refcheckno = c.checkno ";

}  // namespace

bool getMainPayType(OrderDb& odb, QString& pay1, QString& pay2, QString& pay3, QString& pay4) {
  pay1.clear();
  pay2.clear();
  pay3.clear();
  pay4.clear();
  QString sql = QStringLiteral("SELECT Code, Dscp From XXCODE");
  sql += odb.kind() == QLatin1String("PG_SQL") ? QStringLiteral(" WHERE upper(CodeType) = 'PAYTYPE' ")
                                                    : QStringLiteral(" WHERE CodeType = 'PayType' ");
  sql += QStringLiteral("   AND Code in ('1', '2', '3', '4') ORDER BY Code");
  QSqlQuery q(odb.store());
  QString err;
  if (!odb.exec(q, sql, err)) {
    odb.context().logs.WriteErrLog(QStringLiteral("fdQZ3_getMainPayType"), 5, err);
    return false;
  }
  while (q.next()) {
    const QString code = q.value(0).toString().trimmed();
    const QString dscp = q.value(1).toString();
    if (code == QLatin1String("1")) pay1 = dscp;
    else if (code == QLatin1String("2")) pay2 = dscp;
    else if (code == QLatin1String("3")) pay3 = dscp;
    else if (code == QLatin1String("4")) pay4 = dscp;
  }
  return true;
}

bool StoreView(OrderDb& odb, Session& s, const Request& req, QString& replyText) {
  replyText.clear();
  QString err;
  bool ok = true;
  auto fail = [&](const QString& e) {
    replyText = e;
    odb.context().logs.WriteErrLog(QStringLiteral("StoreView"), 5, e);
    return false;
  };
  const QString dateAsked = req.body;
  const QString business = odb.businessDate().toString(QStringLiteral("yyyy/MM/dd"));
  odb.setStartupBusinessDate(business);
  const QString b = storeBillCondition(odb.dateQuote(), dateAsked, business);

  QString pay1, pay2, pay3, pay4;
  getMainPayType(odb, pay1, pay2, pay3, pay4);

  StoreFigures f;
  {
    QSqlQuery q(odb.store());
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const QString sql = QStringLiteral(
                            "SELECT Sum(c.Tax) as SumTax , Sum(c.CheckAmt) as SumAmt   , Sum(c.CashAmt) as SumCashAmt  "
                            ", Sum(c.PayAmt1) as SumPayAmt1    FROM OCHECK c ") +
                        b;
    if (!odb.exec(q, sql, err)) return fail(err);
    if (q.next()) {
      f.sumTax = dbNumber(q.value(0));
      f.sumAmt = dbNumber(q.value(1));
      f.sumCashAmt = dbNumber(q.value(2));
      f.sumPayAmt1 = dbNumber(q.value(3));
    }
  }
  const QString join = QString::fromLatin1(kExpenseJoin);
  f.expenses = sumOf(odb, join + b + QStringLiteral("   And left(i.ItemName, 2)  = '支出' "), err, ok);
  if (ok)
    f.advanceReceipts =
        sumOf(odb, join + b + QStringLiteral("  AND i.RefKPtype = 'NI'   AND left(i.ItemName, 2) <> '支出' "), err, ok);
  if (ok)
    f.advanceDeductions = sumOf(odb, join + b +
                                    QStringLiteral("  AND i.RefKPtype = ''    AND i.Price < 0   AND "
                                                   "left(i.ItemName, 2) <> '支出' "),
                                err, ok);
  if (!ok) return fail(err);
  {
    QSqlQuery q(odb.store());
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const QString sql = QStringLiteral(
                            "Select ShiftID, ShiftName, Sum(CheckAmt) as SumCheckAmt  , Sum(c.CashAmt) as SumCashAmt  "
                            ", Sum(c.PayAmt1) as SumPayAmt1    From OCHECK c ") +
                        b + QStringLiteral("  GROUP BY ShiftID, ShiftName   Order BY ShiftID");
    if (!odb.exec(q, sql, err)) return fail(err);
    while (q.next()) {
      StoreShift sh;
      sh.id = q.value(0).toString();
      sh.name = q.value(1).toString();
      sh.sumCheckAmt = dbNumber(q.value(2));
      sh.sumCashAmt = dbNumber(q.value(3));
      sh.sumPayAmt1 = dbNumber(q.value(4));
      f.shifts.push_back(sh);
    }
  }
  for (StoreShift& sh : f.shifts) {
    sh.expense = sumOf(odb, join + b + QStringLiteral("  AND c.ShiftID = ") + QuotStr(sh.id) +
                           QStringLiteral("  AND left(i.ItemName, 2)  = '支出'    AND i.Price < 0 "),
                       err, ok);
    if (!ok) return fail(err);
  }
  f.openAmount =
      sumOf(odb, QStringLiteral("SELECT Sum(h.OrderAmt) as SumAmt   FROM ORDERH h   Where 1 = 1   AND OPDate is "
                           "NULL   AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )  AND left(h.TblName, 2) <> "
                           "'收支'   AND left(h.TblName, 2) <> '支出' "),
            err, ok);
  if (ok)
    f.seatedGuests = sumOf(odb, QStringLiteral("SELECT Sum(h.CustTotal) as SumCustTotal   FROM ORDERH h   Where 1 = 1   AND "
                                          "h.OrderDate = ") +
                               QuotDate(odb.dateQuote(), dateAsked) + QStringLiteral("  AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )"),
                           err, ok);
  if (ok) f.billedGuests = sumOf(odb, QStringLiteral("SELECT Sum(CustTotal) as SumTotal   FROM OCHECK c ") + b, err, ok);
  if (ok) f.seats = sumOf(odb, QStringLiteral("SELECT Sum(TblSeat) as SumTotal   FROM TBLINFO   Where 1 = 1 "), err, ok);
  if (!ok) return fail(err);

  const bool godwit = odb.custApp().compare(QLatin1String("Godwit"), Qt::CaseInsensitive) == 0;
  const QString text = buildStoreViewText(f, godwit, pay1, odb.context().globals.amtFmt);
  s.send(buildReply(odb.apid(), QStringLiteral("QSTORE"), QStringLiteral("00"), text));
  return true;
}

}  // namespace qz
