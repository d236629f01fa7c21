/*
 * Handles the ORDERB table-order posting. The body is parsed, and the business date, the optional
 * table type and the night-shift flag are read first. Then one store transaction finds or creates
 * the table's ORDERH, inserts one ORDERI per line and hands the print job to the outbox. The
 * outbox commits and only then lets the 00 reply go out. The ADD_ helpers insert single rows and
 * log both the statement text and the driver message on failure. The batch-time helpers keep each
 * posting of an open order under its own HH:mm:ss time, so an add-on round can be counted by its
 * position among the order's times.
 */
#include "data/datacontext.h"
#include "orders/orderintake.h"

#include <QDateTime>
#include <QSqlQuery>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "data/database.h"
#include "data/orderstore.h"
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
  const Result<long long> rno = orderstore::insertOrderH(odb.context().storeDb, odb.sqlDialect(), h);
  if (!rno) {
    // The rebuilt INSERT text goes to the general log, and the driver message goes to the error
    // log.
    odb.context().logs.WriteLog(sqlAddOrderH(h, odb.serverNow(), odb.dateQuote()));
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_ORDERH"), kDbError, rno.message());
    return false;
  }
  // rno is written back only on success; on failure the record keeps the rno it had.
  h.rno = *rno;
  return true;
}

bool ADD_ORDERI(OrderDb& odb, OrderIRecord& i) {
  const Result<long long> rno = orderstore::insertOrderI(odb.context().storeDb, odb.sqlDialect(), i);
  if (!rno) {
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_ORDERI:") + sqlAddOrderI(i, odb.serverNow(), odb.dateQuote()),
                                   kDbError, rno.message());
    return false;
  }
  i.rno = *rno;
  return true;
}

bool orderPostingTimes(OrderDb& odb, const QString& orderPID, QStringList& times) {
  // Cleared first, so a failed query leaves the caller an empty list.
  times.clear();
  const Result<QStringList> got = orderstore::postingTimes(odb.context().storeDb, orderPID);
  if (!got) {
    odb.context().logs.WriteErrLog(QStringLiteral("getOrderAddNo"), kDbError, got.message());
    return false;
  }
  times = *got;
  return true;
}

QString getOrderAddNo(OrderDb& odb, const QString& orderPID, const QString& orderTime) {
  QStringList times;
  if (!orderPostingTimes(odb, orderPID, times)) return QString();
  const qsizetype k = times.indexOf(orderTime.trimmed());
  // Index 0 is the first batch and -1 is a time not among the postings (a return), and both give
  // "". With times 11:00:00, 11:20:00, 11:45:00, the time 11:45:00 gives "2".
  return k > 0 ? QString::number(k) : QString();
}

Result<QString> batchTimeFor(OrderDb& odb, const QString& orderPID, const QVariant& orderDate, const QTime& now) {
  // The order's newest batch (returns included: they need a time of their own too).
  const Result<QString> latest =
      orderstore::latestBatchTime(odb.context().storeDb, odb.sqlDialect(), orderPID, orderDate);
  if (!latest) return latest.status();
  // The latest stored time only moves the result when it lies at most ten minutes ahead of now;
  // otherwise the result is now as HH:mm:ss.
  return nextBatchTime(now, *latest);
}

namespace {

// The ORDERH a posting goes to: the table's open order, or a new one.
struct OrderTarget {
  QString orderPID;
  // The per-table number drawn from numbering; it is also the suffix of orderPID.
  long long tblSeq = 0;
  // True only when newOrderFor inserted the header, which makes the batch time plain now.
  bool newOrder = false;
};

// Whether the weekday night-shift item types apply now (CalcWeekDayNS).
bool weekdayNsNow(OrderDb& odb) {
  // A missing or empty CalcWeekDayNS counts as N, so retyping stays off unless the parameter is Y
  // in any case.
  if (odb.param(QStringLiteral("CalcWeekDayNS")).value_or(QStringLiteral("N")).trimmed().toUpper() !=
      QLatin1String("Y"))
    return false;
  const auto hourE = odb.param(QStringLiteral("CalcWeekDayNS_HourE"));
  // The end hour comes from CalcWeekDayNS_HourE and is 18 when that parameter is absent.
  return weekdayNsActive(QDateTime::currentDateTime(), weekdayNsEndHour(hourE.has_value(), hourE.value_or(QString())));
}

// A new ORDERH for the table, numbered for the business day; a failure's
// message is the error log's text.
Result<OrderTarget> newOrderFor(OrderDb& odb, const OrderHeaderFields& hd, const QDate& business) {
  Database& db = odb.context().storeDb;
  const QVariant orderDate = business;
  const QString code = orderNumberCode(hd.areaNo, hd.tblNo);
  // Numbers restart per business day: the basis is the date as yyyyMMdd, and the code is per area
  // and table.
  const QString basis = business.toString(QStringLiteral("yyyyMMdd"));
  OrderTarget t{QString(), 0, true};
  // Draws until the resulting orderPID is unused for that order date. For example, table A5
  // drawing 3 gives A5-3, and if A5-3 exists the next number is drawn. Once kMaxNumberTries draws
  // have been made, the numbering error is returned instead of looping on.
  for (int attempt = 0;; ++attempt) {
    const Result<DocNumber> drawn = attempt >= kMaxNumberTries
                                        ? Result<DocNumber>(Status::Error(QStringLiteral("自動編號程序錯誤")))
                                        : odb.getXXNo(code, basis);
    if (!drawn) return Status::Error(QStringLiteral("自動編號程序錯誤"));
    t.tblSeq = drawn->number;
    t.orderPID = hd.tblName + QLatin1Char('-') + QString::number(t.tblSeq);
    const Result<bool> taken = orderstore::orderIdTaken(db, odb.sqlDialect(), orderDate, t.orderPID);
    if (!taken) return taken.status();
    if (!*taken) break;
  }
  OrderHRecord h;
  h.orderPID = t.orderPID;
  h.orderDate = orderDate;
  h.areaNo = hd.areaNo;
  h.tblNo = hd.tblNo;
  h.tblName = hd.tblName;
  h.tblSeq = t.tblSeq;
  h.orderAmt = hd.orderAmt;
  h.custTotal = hd.custTotal;
  h.servId = hd.servId;
  h.remark = hd.remark;
  h.posId = hd.posId;
  if (!ADD_ORDERH(odb, h)) return Status::Error(QStringLiteral("ADD_ORDERH"));
  // The table's order count is bumped only after the header insert succeeded, inside the same
  // transaction.
  if (const Status st = orderstore::countTableOrder(db, hd.tblName); !st) return st;
  return t;
}

// The table's open order with the posting's amounts added, or a new order.
Result<OrderTarget> targetOrder(OrderDb& odb, const OrderHeaderFields& hd, const QDate& business) {
  Database& db = odb.context().storeDb;
  const Result<orderstore::OpenOrder> open = orderstore::findOpenOrder(db, odb.sqlDialect(), hd.tblName, business);
  if (!open) return open.status();
  // An empty orderPID from findOpenOrder means the table has no open order for the business day.
  if (open->orderPID.isEmpty()) return newOrderFor(odb, hd, business);
  // The posting's amount, guest count and remark are added onto the existing header before its
  // lines are inserted.
  if (const Status st = orderstore::addToOpenOrder(db, open->rno, hd.orderAmt, hd.remark, hd.custTotal); !st) return st;
  return OrderTarget{open->orderPID, open->tblSeq, false};
}

OrderPrintJob orderPrintJob(const OrderTarget& t, const QString& orderTime, const OrderHeaderFields& hd,
                            const QString& tblType, const QDate& business) {
  OrderPrintJob job;
  job.orderPID = t.orderPID;
  job.orderTime = orderTime;
  job.tblName = hd.tblName;
  job.tblSeq = t.tblSeq;
  job.tblType = tblType;
  job.areaNo = hd.areaNo;
  job.tblNo = hd.tblNo;
  job.newOrder = t.newOrder;
  job.businessDate = business.toString(QStringLiteral("yyyy/MM/dd"));
  return job;
}

}  // namespace

Status MsgOrdreB(OrderDb& odb, Session& s, const Request& req) {
  // Tells fail whether to roll back. It is cleared once the commit has happened or failed.
  bool inTransaction = false;
  // The failure is in the error log; the terminal's failure reply carries no text.
  auto fail = [&](int code, const QString& text) {
    odb.context().logs.WriteErrLog(kLabel, code, text);
    if (inTransaction) odb.rollback();
    return Status::Error(QString());
  };

  OrderPosting posting;
  // A parse failure comes before any transaction, so nothing needs undoing.
  if (const Status parsed = parseOrderB(req.body, posting); !parsed) return fail(kDataError, parsed.message());
  const OrderHeaderFields& hd = posting.header;

  const QDate business = odb.businessDate();
  // The shared business-date text is set on every posting, including one that later fails.
  odb.setBusinessDateText(business.toString(QStringLiteral("yyyyMMdd")));
  const QVariant orderDate = business;

  QString tblType;
  // The table type is read only when area printing is on, and before the transaction opens.
  if (odb.areaPrinterFlag()) {
    const Result<QString> v = orderstore::tableType(odb.context().storeDb, hd.tblName);
    if (!v) return fail(kDbError, v.message());
    tblType = *v;
  }
  // Read once, so every line of one posting gets the same night-shift decision.
  const bool weekdayNs = weekdayNsNow(odb);

  if (const Status st = odb.begin(); !st) return fail(kDbError, st.message());
  inTransaction = true;

  const Result<OrderTarget> target = targetOrder(odb, hd, business);
  if (!target) return fail(kDbError, target.message());
  QString orderTime;
  // A new order's first batch takes plain now; a posting to an open order needs a time distinct
  // from its earlier batches.
  if (target->newOrder) {
    orderTime = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  } else {
    const Result<QString> time = batchTimeFor(odb, target->orderPID, orderDate);
    if (!time) return fail(kDbError, time.message());
    orderTime = *time;
  }

  const bool byArea = odb.kpByArea();
  for (OrderIRecord& line : posting.lines) {
    line.orderPID = target->orderPID;
    line.orderDate = orderDate;
    line.orderTime = orderTime;
    line.tblSeq = target->tblSeq;
    line.itemType = retypeItem(line.itemType, line.itemName, weekdayNs);
    // With kitchen printing by area, the line's own kport is replaced by P, then the area number,
    // then its ref type.
    if (byArea) line.kport = kportByArea(hd.areaNo, line.refKPType);
    // A failed line rolls back the header change and every line inserted before it.
    if (!ADD_ORDERI(odb, line)) return fail(kDbError, QStringLiteral("ADD_ORDERI"));
  }

  const OrderPrintJob job = orderPrintJob(*target, orderTime, hd, tblType, business);
  PrintOutbox& outbox = odb.outbox();
  const PrintOutbox::Entry entry{0, PrintOutbox::Kind::Order, job, QString(), QString(), QString()};

  // The print round's serials and marks are stored with the posting; the
  // terminal hears 00 only once all of it is on the disk, and the slips go
  // to the spool after that.
  const Status stored = outbox.printAndCommit(
      entry, [&] { odb.printDispatch().printOrder(job); }, [&] { return odb.commit(); },
      [&] {
        // From here on the data is committed, so a later failure must not roll back.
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
