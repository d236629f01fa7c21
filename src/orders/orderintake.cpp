#include "data/datacontext.h"
#include "orders/orderintake.h"

#include <QDateTime>
#include <QSqlQuery>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "orders/orderdb.h"
#include "orders/printdispatch.h"
#include "orders/printoutbox.h"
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

bool ADD_ORDERH(OrderDb& odb, OrderHRecord& h) {
  const QString sql = sqlAddOrderH(h, odb.serverNow(), odb.dateQuote());
  QSqlQuery q(odb.store());
  const Status ran = odb.exec(q, sql);
  const Result<long long> rno = ran ? odb.newRowId() : Result<long long>(ran);
  if (!rno) {
    odb.context().logs.WriteLog(sql);
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_ORDERH"), kDbError, rno.message());
    return false;
  }
  h.rno = *rno;
  return true;
}

bool ADD_ORDERI(OrderDb& odb, OrderIRecord& i) {
  const QString sql = sqlAddOrderI(i, odb.serverNow(), odb.dateQuote());
  QSqlQuery q(odb.store());
  const Status ran = odb.exec(q, sql);
  const Result<long long> rno = ran ? odb.newRowId() : Result<long long>(ran);
  if (!rno) {
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_ORDERI:") + sql, kDbError, rno.message());
    return false;
  }
  i.rno = *rno;
  return true;
}

bool orderPostingTimes(OrderDb& odb, const QString& orderPID, QStringList& times) {
  times.clear();
  QSqlQuery q(odb.store());
  // Row ids grow with every stored line, so the first row of a batch places
  // it in time across midnight, where the time of day alone would not.
  const QString sql =
      QStringLiteral("Select OrderTime, Min(RNo) As FirstRNo From ORDERI Where OPDate Is Null   And OrderPID = ") +
      QuotStr(orderPID) + QStringLiteral("   And (DelMark Is Null Or DelMark <> 'D') Group By OrderTime Order By 2");
  if (const Status st = odb.exec(q, sql); !st) {
    odb.context().logs.WriteErrLog(QStringLiteral("getOrderAddNo"), kDbError, st.message());
    return false;
  }
  while (q.next()) times << q.value(0).toString().trimmed();
  return true;
}

QString getOrderAddNo(OrderDb& odb, const QString& orderPID, const QString& orderTime) {
  QStringList times;
  if (!orderPostingTimes(odb, orderPID, times)) return QString();
  const qsizetype k = times.indexOf(orderTime.trimmed());
  return k > 0 ? QString::number(k) : QString();
}

Result<QString> batchTimeFor(OrderDb& odb, const QString& orderPID, const QVariant& orderDate, const QTime& now) {
  // The order's newest batch (returns included: they need a time of their own too).
  QSqlQuery q(odb.store());
  const QString sql = QStringLiteral("Select OrderTime From ORDERI Where OPDate is NULL   And OrderPID = ") +
                      QuotStr(orderPID) + QStringLiteral("   And OrderDate = ") + QuotDate(odb.dateQuote(), orderDate) +
                      QStringLiteral(" Order By RNo Desc");
  if (Status st = odb.exec(q, sql); !st) return st;
  return nextBatchTime(now, q.next() ? q.value(0).toString() : QString());
}

Status MsgOrdreB(OrderDb& odb, Session& s, const Request& req) {
  bool inTransaction = false;
  // The failure is in the error log; the terminal's failure reply carries no text.
  auto fail = [&](int code, const QString& text) {
    odb.context().logs.WriteErrLog(kLabel, code, text);
    if (inTransaction) odb.rollback();
    return Status::Error(QString());
  };

  OrderPosting posting;
  if (const Status parsed = parseOrderB(req.body, posting); !parsed) return fail(kDataError, parsed.message());
  const OrderHeaderFields& hd = posting.header;

  const QDate business = odb.businessDate();
  odb.setBusinessDateText(business.toString(QStringLiteral("yyyyMMdd")));
  const QVariant orderDate = business;

  QString tblType;
  if (odb.areaPrinterFlag()) {
    const Result<QVariant> v =
        odb.scalar(QStringLiteral("Select TblType From TblInfo  Where TblName = ") + QuotStr(hd.tblName));
    if (!v) return fail(kDbError, v.message());
    tblType = v->isValid() ? v->toString() : QString();
  }

  bool weekdayNs = false;
  if (odb.param(QStringLiteral("CalcWeekDayNS")).value_or(QStringLiteral("N")).trimmed().toUpper() ==
      QLatin1String("Y")) {
    const auto hourE = odb.param(QStringLiteral("CalcWeekDayNS_HourE"));
    weekdayNs =
        weekdayNsActive(QDateTime::currentDateTime(), weekdayNsEndHour(hourE.has_value(), hourE.value_or(QString())));
  }

  if (const Status st = odb.begin(); !st) return fail(kDbError, st.message());
  inTransaction = true;

  QString orderPID;
  long long tblSeq = 0;
  bool newOrder = false;
  {
    QSqlQuery q(odb.store());
    const QString sql =
        QStringLiteral("Select Rno , OrderPID ,TblSeq  From OrderH  Where ( opdate is null or opdate =  ") +
        QuotDate(odb.dateQuote(), orderDate) + QStringLiteral(")   And BillTime = ''    And TblName = ") + QuotStr(hd.tblName) +
        QStringLiteral("   And OrderDate= ") + QuotDate(odb.dateQuote(), orderDate) + QStringLiteral(" order by tblseq desc ");
    if (const Status st = odb.exec(q, sql); !st) return fail(kDbError, st.message());
    if (q.next()) {
      const long long rno = q.value(0).toLongLong();
      orderPID = q.value(1).toString().trimmed();
      tblSeq = q.value(2).toLongLong();
      q.finish();
      QString upd = QStringLiteral("Update OrderH set  OrderAmt = orderamt + ") + sqlNumber(hd.orderAmt);
      if (!hd.remark.trimmed().isEmpty()) upd += QStringLiteral(" , remark = ") + QuotStr(hd.remark);
      if (hd.custTotal != 0) upd += QStringLiteral(" , CustTotal = ") + sqlNumber(hd.custTotal);
      upd += QStringLiteral(" Where rno = ") + sqlNumber(rno);
      QSqlQuery u(odb.store());
      if (const Status st = odb.exec(u, upd); !st) return fail(kDbError, st.message());
    }
  }

  if (orderPID.isEmpty()) {
    newOrder = true;
    const QString code = orderNumberCode(hd.areaNo, hd.tblNo);
    const QString basis = business.toString(QStringLiteral("yyyyMMdd"));
    for (int attempt = 0;; ++attempt) {
      long long number = 0;
      QString numberText;
      if (attempt >= kMaxNumberTries || !odb.getXXNo(code, basis, number, numberText)) {
        odb.setLastMessage(QStringLiteral("自動編號程序錯誤"));
        return fail(kDbError, QStringLiteral("自動編號程序錯誤"));
      }
      tblSeq = number;
      orderPID = hd.tblName + QLatin1Char('-') + QString::number(tblSeq);
      const Result<QVariant> taken =
          odb.scalar(QStringLiteral("Select OrderPID From OrderH  WHERE OrderDate = ") +
                     QuotDate(odb.dateQuote(), orderDate) + QStringLiteral("   AND OrderPID = ") + QuotStr(orderPID));
      if (!taken) return fail(kDbError, taken.message());
      if (!taken->isValid()) break;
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
    if (!ADD_ORDERH(odb, h)) return fail(kDbError, QStringLiteral("ADD_ORDERH"));
    QSqlQuery u(odb.store());
    if (const Status st = odb.exec(
            u, QStringLiteral("UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE TblName = ") + QuotStr(hd.tblName));
        !st)
      return fail(kDbError, st.message());
  }

  QString orderTime;
  if (newOrder) {
    orderTime = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  } else {
    const Result<QString> time = batchTimeFor(odb, orderPID, orderDate);
    if (!time) return fail(kDbError, time.message());
    orderTime = *time;
  }

  const bool byArea = odb.kpByArea();
  for (OrderIRecord& line : posting.lines) {
    line.orderPID = orderPID;
    line.orderDate = orderDate;
    line.orderTime = orderTime;
    line.tblSeq = tblSeq;
    line.itemType = retypeItem(line.itemType, line.itemName, weekdayNs);
    if (byArea) line.kport = kportByArea(hd.areaNo, line.refKPType);
    if (!ADD_ORDERI(odb, line)) return fail(kDbError, QStringLiteral("ADD_ORDERI"));
  }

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
  PrintOutbox& outbox = odb.outbox();
  const PrintOutbox::Entry entry{0, PrintOutbox::Kind::Order, job, QString(), QString(), QString()};

  // The print round's serials and marks are stored with the posting; the
  // terminal hears 00 only once all of it is on the disk, and the slips go
  // to the spool after that.
  const Status stored = outbox.printAndCommit(
      entry, [&] { odb.printDispatch().printOrder(job); }, [&] { return odb.commit(); },
      [&] {
        inTransaction = false;
        s.send(buildReply(odb.apid(), QStringLiteral("SELECT"), QStringLiteral("00"), QString()));
        s.flush();
      });
  if (!stored) {
    inTransaction = false;  // a failed commit is rolled back
    return fail(kDbError, stored.message());
  }
  return Status::Ok();
}

}  // namespace qz
