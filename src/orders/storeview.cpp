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
Result<double> sumOf(OrderDb& odb, const QString& sql) {
  const Result<QVariant> v = odb.scalar(sql);
  if (!v) return v.status();
  return dbNumber(*v);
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
  if (const Status st = odb.exec(q, sql); !st) {
    odb.context().logs.WriteErrLog(QStringLiteral("fdQZ3_getMainPayType"), 5, st.message());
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

Status StoreView(OrderDb& odb, Session& s, const Request& req) {
  auto fail = [&](const QString& e) {
    odb.context().logs.WriteErrLog(QStringLiteral("StoreView"), 5, e);
    return Status::Error(e);
  };
  // The sums run until one fails; that failure ends the view.
  Status summed;
  auto sum = [&](const QString& sql) -> double {
    if (!summed) return 0;
    const Result<double> v = sumOf(odb, sql);
    if (!v) summed = v.status();
    return v.valueOr(0);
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
    if (const Status st = odb.exec(q, sql); !st) return fail(st.message());
    if (q.next()) {
      f.sumTax = dbNumber(q.value(0));
      f.sumAmt = dbNumber(q.value(1));
      f.sumCashAmt = dbNumber(q.value(2));
      f.sumPayAmt1 = dbNumber(q.value(3));
    }
  }
  const QString join = QString::fromLatin1(kExpenseJoin);
  f.expenses = sum(join + b + QStringLiteral("   And left(i.ItemName, 2)  = '支出' "));
  f.advanceReceipts = sum(join + b + QStringLiteral("  AND i.RefKPtype = 'NI'   AND left(i.ItemName, 2) <> '支出' "));
  f.advanceDeductions = sum(join + b +
                            QStringLiteral("  AND i.RefKPtype = ''    AND i.Price < 0   AND "
                                           "left(i.ItemName, 2) <> '支出' "));
  if (!summed) return fail(summed.message());
  {
    QSqlQuery q(odb.store());
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const QString sql = QStringLiteral(
                            "Select ShiftID, ShiftName, Sum(CheckAmt) as SumCheckAmt  , Sum(c.CashAmt) as SumCashAmt  "
                            ", Sum(c.PayAmt1) as SumPayAmt1    From OCHECK c ") +
                        b + QStringLiteral("  GROUP BY ShiftID, ShiftName   Order BY ShiftID");
    if (const Status st = odb.exec(q, sql); !st) return fail(st.message());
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
    sh.expense = sum(join + b + QStringLiteral("  AND c.ShiftID = ") + QuotStr(sh.id) +
                     QStringLiteral("  AND left(i.ItemName, 2)  = '支出'    AND i.Price < 0 "));
    if (!summed) return fail(summed.message());
  }
  f.openAmount =
      sum(QStringLiteral("SELECT Sum(h.OrderAmt) as SumAmt   FROM ORDERH h   Where 1 = 1   AND OPDate is "
                         "NULL   AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )  AND left(h.TblName, 2) <> "
                         "'收支'   AND left(h.TblName, 2) <> '支出' "));
  f.seatedGuests =
      sum(QStringLiteral("SELECT Sum(h.CustTotal) as SumCustTotal   FROM ORDERH h   Where 1 = 1   AND "
                         "h.OrderDate = ") +
          QuotDate(odb.dateQuote(), dateAsked) + QStringLiteral("  AND ( len(h.CheckNo) <= 6 or h.BillTime = '' )"));
  f.billedGuests = sum(QStringLiteral("SELECT Sum(CustTotal) as SumTotal   FROM OCHECK c ") + b);
  f.seats = sum(QStringLiteral("SELECT Sum(TblSeat) as SumTotal   FROM TBLINFO   Where 1 = 1 "));
  if (!summed) return fail(summed.message());

  const bool godwit = odb.custApp().compare(QLatin1String("Godwit"), Qt::CaseInsensitive) == 0;
  const QString text = buildStoreViewText(f, godwit, pay1, odb.context().globals.amtFmt);
  s.send(buildReply(odb.apid(), QStringLiteral("QSTORE"), QStringLiteral("00"), text));
  return Status::Ok();
}

}  // namespace qz
