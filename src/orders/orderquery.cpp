/*
 * Answers QRYODR with the open lines of the table named in the body, and RTNODR by returning a
 * quantity of one order line. The return reads the source line, raises its returned count, adds
 * the return line under a fresh batch time and recomputes the order total, all in one transaction.
 * The print outbox then prints, commits, and sends 00 only after the commit.
 */
#include "data/datacontext.h"
#include "orders/orderquery.h"

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "data/orderquerystore.h"
#include "orders/orderdb.h"
#include "orders/printoutbox.h"
#include "orders/orderintake.h"
#include "orders/ordermodel.h"
#include "orders/printdispatch.h"
#include "util/text.h"

namespace qz {

namespace {

constexpr int kDbError = -2147467259;

}  // namespace

Status MsgQryOrder(OrderDb& odb, Session& s, const Request& req) {
  const QString apid = odb.apid();
  const QString etx = QString(QLatin1Char(kEtx));
  // The heading goes out before the query runs, so a failing query leaves it sent with no records
  // after it.
  s.send(apid + QStringLiteral("QryOdr") + QStringLiteral("00") + QStringLiteral("000000"));
  const Result<QList<orderquerystore::OpenOrderLine>> lines =
      orderquerystore::openLinesOfTable(odb.context().storeDb, odb.dateQuote(), req.body, odb.startupBusinessDate());
  if (!lines) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgQryOrder"), kDbError, lines.message());
    return Status::Error(QString());  // logged; the failure reply carries no text
  }
  int rows = 0;
  QString out;
  for (const orderquerystore::OpenOrderLine& line : *lines) {
    QStringList values;
    values.reserve(16);
    for (const QVariant& v : line.columns()) values << qryOdrValue(v);
    // Each record starts with ';'; a table with no open lines gets only ETX and ";RECORD_0"
    // followed by ETX.
    out += QLatin1Char(';') + values.join(QLatin1Char('\t'));
    ++rows;
  }
  out += etx;
  out += QStringLiteral(";RECORD_") + QString::number(rows) + etx;
  s.send(out);
  return Status::Ok();
}

Status MsgReturnOrder(OrderDb& odb, Session& s, const Request& req) {
  // Tells fail whether a rollback is owed. It is cleared once printAndCommit has ended the
  // transaction.
  bool inTransaction = false;
  // The failure is in the error log; the terminal's failure reply carries no text.
  auto fail = [&](const QString& text) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgReturnOrder"), kDbError, text);
    if (inTransaction) odb.rollback();
    return Status::Error(QString());
  };

  const QDate business = odb.businessDate();
  // The business date text is set before any statement of the return runs.
  odb.setBusinessDateText(business.toString(QStringLiteral("yyyyMMdd")));

  ReturnRequest r;
  parseReturn(req.body, r);
  if (const Status st = odb.begin(); !st) return fail(st.message());
  inTransaction = true;

  Database& db = odb.context().storeDb;
  const Result<std::optional<OrderIRecord>> found = orderquerystore::orderLine(db, r.rno);
  if (!found) return fail(found.message());
  if (!*found) { return fail(QStringLiteral("查不到原點單項目:") + QString::number(r.rno)); }
  const OrderIRecord& source = **found;

  // DelMark holds, as text, how much of the line was returned so far. For example "2" plus a
  // return of 1 gives 3, and with a quantity of 3 the line is stamped as wholly returned.
  const double returned = Val(source.delMark) + r.qty;
  // Stamped once the whole line has been returned.
  if (const Status st =
          orderquerystore::setReturnedQty(db, odb.serverNow(), source.rno, returned, returned >= source.qty);
      !st)
    return fail(st.message());

  OrderIRecord line = buildReturnLine(source, r);
  const Result<QString> time = batchTimeFor(odb, line.orderPID, line.orderDate);
  if (!time) return fail(time.message());
  line.orderTime = *time;
  if (!ADD_ORDERI(odb, line)) return fail(QStringLiteral("ADD_ORDERI"));

  // The order's own day only: an order id repeats every business day.
  const Result<double> total = orderquerystore::orderLinesTotal(db, odb.dateQuote(), line.orderPID, line.orderDate);
  if (!total) return fail(total.message());
  if (const Status st = orderquerystore::setOrderAmount(db, odb.dateQuote(), line.orderPID, line.orderDate, *total);
      !st)
    return fail(st.message());
  // The return prints with its own round, stored with it; 00 once on the disk.
  PrintOutbox& outbox = odb.outbox();
  OrderPrintJob job;
  job.orderPID = line.orderPID;
  job.orderTime = line.orderTime;
  const PrintOutbox::Entry entry{0, PrintOutbox::Kind::Return, job, QString(), QString(), QString()};
  // The print runs with printing held. The reply closure sends 00 and flushes only after commit
  // has succeeded.
  const Status stored = outbox.printAndCommit(
      entry, [&] { odb.printDispatch().itemReturnPrint(line.orderPID, line.orderTime); }, [&] { return odb.commit(); },
      [&] {
        inTransaction = false;
        s.send(buildReply(odb.apid(), QStringLiteral("RTNODR"), QStringLiteral("00"), QString()));
        s.flush();
      });
  if (!stored) {
    // Cleared before fail, so the failure is logged but rollback is not called on a transaction
    // printAndCommit already handled.
    inTransaction = false;
    return fail(stored.message());
  }
  return Status::Ok();
}

}  // namespace qz
