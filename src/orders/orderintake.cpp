#include "orders/orderintake.h"

#include <QDateTime>
#include <QSqlQuery>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "orders/orderdb.h"
#include "orders/printdispatch.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kLabel = QStringLiteral("fmDIRIre_MsgOrdreB");
constexpr int kDbError = -2147467259;  // what a failed statement reports
constexpr int kDataError = 9;          // a body that cannot be read
// A numbering that keeps handing out ids in use is broken, not busy.
constexpr int kMaxNumberTries = 1000;

}  // namespace

bool ADD_ORDERH(OrderHRecord& h) {
  const QString sql = sqlAddOrderH(h, orderdb::serverNow());
  QSqlQuery q(orderdb::store());
  QString err;
  if (!orderdb::exec(q, sql, err) || !orderdb::newRowId(h.rno, err)) {
    logs().WriteLog(sql);
    logs().WriteErrLog(QStringLiteral("ADD_ORDERH"), kDbError, err);
    return false;
  }
  return true;
}

bool ADD_ORDERI(OrderIRecord& i) {
  const QString sql = sqlAddOrderI(i, orderdb::serverNow());
  QSqlQuery q(orderdb::store());
  QString err;
  if (!orderdb::exec(q, sql, err) || !orderdb::newRowId(i.rno, err)) {
    logs().WriteErrLog(QStringLiteral("ADD_ORDERI:") + sql, kDbError, err);
    return false;
  }
  return true;
}

bool orderPostingTimes(const QString& orderPID, QStringList& times) {
  times.clear();
  QSqlQuery q(orderdb::store());
  QString err;
  // Row ids grow with every stored line, so the first row of a batch places
  // it in time across midnight, where the time of day alone would not.
  const QString sql =
      QStringLiteral("Select OrderTime, Min(RNo) As FirstRNo From ORDERI Where OPDate Is Null   And OrderPID = ") +
      QuotStr(orderPID) + QStringLiteral("   And (DelMark Is Null Or DelMark <> 'D') Group By OrderTime Order By 2");
  if (!orderdb::exec(q, sql, err)) {
    logs().WriteErrLog(QStringLiteral("getOrderAddNo"), kDbError, err);
    return false;
  }
  while (q.next()) times << q.value(0).toString().trimmed();
  return true;
}

QString getOrderAddNo(const QString& orderPID, const QString& orderTime) {
  QStringList times;
  if (!orderPostingTimes(orderPID, times)) return QString();
  const qsizetype k = times.indexOf(orderTime.trimmed());
  return k > 0 ? QString::number(k) : QString();
}

bool batchTimeFor(const QString& orderPID, const QVariant& orderDate, QString& time, QString& err, const QTime& now) {
  // The order's newest batch (returns included: they need a time of their own too).
  QSqlQuery q(orderdb::store());
  const QString sql = QStringLiteral("Select OrderTime From ORDERI Where OPDate is NULL   And OrderPID = ") +
                      QuotStr(orderPID) + QStringLiteral("   And OrderDate = ") + QuotDate(orderDate) +
                      QStringLiteral(" Order By RNo Desc");
  if (!orderdb::exec(q, sql, err)) return false;
  time = nextBatchTime(now, q.next() ? q.value(0).toString() : QString());
  return true;
}

bool MsgOrdreB(Session& s, const Request& req, QString& replyText) {
  replyText.clear();
  s.send(buildReply(orderdb::apid(), QStringLiteral("SELECT"), QStringLiteral("00"), QString()));
  s.flush();

  bool inTransaction = false;
  auto fail = [&](int code, const QString& text) {
    logs().WriteErrLog(kLabel, code, text);
    if (inTransaction) orderdb::rollback();
    return false;
  };

  OrderPosting posting;
  QString err;
  if (!parseOrderB(req.body, posting, err)) return fail(kDataError, err);
  const OrderHeaderFields& hd = posting.header;

  const QDate business = orderdb::businessDate();
  orderdb::setBusinessDateText(business.toString(QStringLiteral("yyyyMMdd")));
  const QVariant orderDate = business;

  QString tblType;
  if (orderdb::areaPrinterFlag()) {
    QVariant v;
    if (!orderdb::scalar(QStringLiteral("Select TblType From TblInfo  Where TblName = ") + QuotStr(hd.tblName), v, err))
      return fail(kDbError, err);
    tblType = v.isValid() ? v.toString() : QString();
  }

  bool weekdayNs = false;
  if (orderdb::param(QStringLiteral("CalcWeekDayNS")).value_or(QStringLiteral("N")).trimmed().toUpper() ==
      QLatin1String("Y")) {
    const auto hourE = orderdb::param(QStringLiteral("CalcWeekDayNS_HourE"));
    weekdayNs =
        weekdayNsActive(QDateTime::currentDateTime(), weekdayNsEndHour(hourE.has_value(), hourE.value_or(QString())));
  }

  if (!orderdb::begin(err)) return fail(kDbError, err);
  inTransaction = true;

  QString orderPID;
  long long tblSeq = 0;
  bool newOrder = false;
  {
    QSqlQuery q(orderdb::store());
    const QString sql =
        QStringLiteral("Select Rno , OrderPID ,TblSeq  From OrderH  Where ( opdate is null or opdate =  ") +
        QuotDate(orderDate) + QStringLiteral(")   And BillTime = ''    And TblName = ") + QuotStr(hd.tblName) +
        QStringLiteral("   And OrderDate= ") + QuotDate(orderDate) + QStringLiteral(" order by tblseq desc ");
    if (!orderdb::exec(q, sql, err)) return fail(kDbError, err);
    if (q.next()) {
      const long long rno = q.value(0).toLongLong();
      orderPID = q.value(1).toString().trimmed();
      tblSeq = q.value(2).toLongLong();
      q.finish();
      QString upd = QStringLiteral("Update OrderH set  OrderAmt = orderamt + ") + sqlNumber(hd.orderAmt);
      if (!hd.remark.trimmed().isEmpty()) upd += QStringLiteral(" , remark = ") + QuotStr(hd.remark);
      if (hd.custTotal != 0) upd += QStringLiteral(" , CustTotal = ") + sqlNumber(hd.custTotal);
      upd += QStringLiteral(" Where rno = ") + sqlNumber(rno);
      QSqlQuery u(orderdb::store());
      if (!orderdb::exec(u, upd, err)) return fail(kDbError, err);
    }
  }

  if (orderPID.isEmpty()) {
    newOrder = true;
    const QString code = orderNumberCode(hd.areaNo, hd.tblNo);
    const QString basis = business.toString(QStringLiteral("yyyyMMdd"));
    for (int attempt = 0;; ++attempt) {
      long long number = 0;
      QString numberText;
      if (attempt >= kMaxNumberTries || !orderdb::getXXNo(code, basis, number, numberText)) {
        orderdb::setLastMessage(QStringLiteral("自動編號程序錯誤"));
        return fail(kDbError, QStringLiteral("自動編號程序錯誤"));
      }
      tblSeq = number;
      orderPID = hd.tblName + QLatin1Char('-') + QString::number(tblSeq);
      QVariant taken;
      if (!orderdb::scalar(QStringLiteral("Select OrderPID From OrderH  WHERE OrderDate = ") + QuotDate(orderDate) +
                               QStringLiteral("   AND OrderPID = ") + QuotStr(orderPID),
                           taken, err))
        return fail(kDbError, err);
      if (!taken.isValid()) break;
    }
    OrderHRecord h;
    h.orderPID = orderPID;
    h.orderDate = orderDate;
    h.areaNo = hd.areaNo;
    h.tblNo = hd.tblNo;
    h.tblName = hd.tblName;
    h.tblSeq = tblSeq;
    h.orderAmt = hd.orderAmt;
    h.custTotal = hd.custTotal;
    h.servId = hd.servId;
    h.remark = hd.remark;
    h.posId = hd.posId;
    if (!ADD_ORDERH(h)) return fail(kDbError, QStringLiteral("ADD_ORDERH"));
    QSqlQuery u(orderdb::store());
    if (!orderdb::exec(
            u, QStringLiteral("UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE TblName = ") + QuotStr(hd.tblName),
            err))
      return fail(kDbError, err);
  }

  QString orderTime;
  if (newOrder) {
    orderTime = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  } else if (!batchTimeFor(orderPID, orderDate, orderTime, err)) {
    return fail(kDbError, err);
  }

  const bool byArea = orderdb::kpByArea();
  for (OrderIRecord& line : posting.lines) {
    line.orderPID = orderPID;
    line.orderDate = orderDate;
    line.orderTime = orderTime;
    line.tblSeq = tblSeq;
    line.itemType = retypeItem(line.itemType, line.itemName, weekdayNs);
    if (byArea) line.kport = kportByArea(hd.areaNo, line.refKPType);
    if (!ADD_ORDERI(line)) return fail(kDbError, QStringLiteral("ADD_ORDERI"));
  }

  if (!orderdb::commit(err)) return fail(kDbError, err);
  inTransaction = false;

  OrderPrintJob job;
  job.orderPID = orderPID;
  job.orderTime = orderTime;
  job.tblName = hd.tblName;
  job.tblSeq = tblSeq;
  job.tblType = tblType;
  job.areaNo = hd.areaNo;
  job.tblNo = hd.tblNo;
  job.newOrder = newOrder;
  job.businessDate = business.toString(QStringLiteral("yyyy/MM/dd"));
  // Printing never undoes or fails a stored order.
  try {
    orderPrintDispatch().printOrder(job);
  } catch (const std::exception& ex) { logs().WriteErrLog(kLabel, 5, QString::fromUtf8(ex.what())); }
  return true;
}

}  // namespace qz
