#include "data/datacontext.h"
#include "orders/orderquery.h"

#include <QSqlRecord>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "data/orderreturns.h"
#include "orders/orderdb.h"
#include "orders/printoutbox.h"
#include "orders/orderintake.h"
#include "orders/ordermodel.h"
#include "orders/printdispatch.h"
#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

namespace {

constexpr int kDbError = -2147467259;

OrderIRecord orderIFromRecord(const QSqlRecord& r) {
  auto t = [&r](const char* c) {
    const QVariant v = r.value(QString::fromLatin1(c));
    return dbText(v);
  };
  auto n = [&r](const char* c) { return dbNumber(r.value(QString::fromLatin1(c))); };
  OrderIRecord i;
  i.rno = static_cast<long long>(n("RNo"));
  i.orderPID = t("OrderPID").trimmed();
  i.orderDate = r.value(QStringLiteral("OrderDate"));
  i.orderTime = t("OrderTime");
  i.tblName = t("TblName");
  i.tblSeq = static_cast<long long>(n("TblSeq"));
  i.typeNo = static_cast<long long>(n("TypeNo"));
  i.listNo = static_cast<long long>(n("ListNo"));
  i.itemName = t("ItemName");
  i.itemType = t("ItemType");
  i.price = n("Price");
  i.qty = n("Qty");
  i.amt = n("Amt");
  i.priceType = t("PriceType");
  i.priceCap = t("PriceCap");
  i.kport = t("KPort");
  i.posId = t("POSID");
  i.delMark = t("DelMark");
  i.kpMark = t("KPMark");
  i.remark = t("Remark");
  i.itemCode = t("ItemCode");
  i.orderUserId = t("OrderUserID");
  i.refCheckNo = t("RefCheckNo");
  i.refKPType = t("RefKPType");
  i.servType = t("ServType");
  i.ksMark = t("KSMark");
  i.storeId = t("StoreID");
  return i;
}

}  // namespace

Status MsgQryOrder(OrderDb& odb, Session& s, const Request& req) {
  const QString apid = odb.apid();
  const QString etx = QString(QLatin1Char(kEtx));
  s.send(apid + QStringLiteral("QryOdr") + QStringLiteral("00") + QStringLiteral("000000"));
  const Result<QList<QSqlRecord>> lines =
      orderstore::unbilledTableLines(odb.context().storeDb, odb.sqlDialect(), req.body, odb.startupBusinessDate());
  if (!lines) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgQryOrder"), kDbError, lines.message());
    return Status::Error(QString());  // logged; the failure reply carries no text
  }
  QString out;
  for (const QSqlRecord& rec : *lines) {
    QStringList values;
    values.reserve(16);
    for (int c = 0; c < 16; ++c) values << qryOdrValue(rec.value(c));
    out += QLatin1Char(';') + values.join(QLatin1Char('\t'));
  }
  const qsizetype rows = lines->size();
  out += etx;
  out += QStringLiteral(";RECORD_") + QString::number(rows) + etx;
  s.send(out);
  return Status::Ok();
}

Status MsgReturnOrder(OrderDb& odb, Session& s, const Request& req) {
  bool inTransaction = false;
  // The failure is in the error log; the terminal's failure reply carries no text.
  auto fail = [&](const QString& text) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgReturnOrder"), kDbError, text);
    if (inTransaction) odb.rollback();
    return Status::Error(QString());
  };

  const QDate business = odb.businessDate();
  odb.setBusinessDateText(business.toString(QStringLiteral("yyyyMMdd")));

  ReturnRequest r;
  parseReturn(req.body, r);
  if (const Status st = odb.begin(); !st) return fail(st.message());
  inTransaction = true;

  Database& db = odb.context().storeDb;
  const orderstore::SqlDialect d = odb.sqlDialect();
  const Result<QSqlRecord> found = orderstore::orderLine(db, r.rno);
  if (!found) return fail(found.message());
  if (found->isEmpty()) return fail(QStringLiteral("查不到原點單項目:") + QString::number(r.rno));
  const OrderIRecord source = orderIFromRecord(*found);

  const double returned = Val(source.delMark) + r.qty;
  // Stamped once the whole line has been returned.
  if (const Status st = orderstore::setReturnedQty(db, d, source.rno, numText(returned), returned >= source.qty); !st)
    return fail(st.message());

  OrderIRecord line = buildReturnLine(source, r);
  const Result<QString> time = batchTimeFor(odb, line.orderPID, line.orderDate);
  if (!time) return fail(time.message());
  line.orderTime = *time;
  if (!ADD_ORDERI(odb, line)) return fail(QStringLiteral("ADD_ORDERI"));

  // The order's own day only: an order id repeats every business day.
  const Result<double> total = orderstore::orderLinesTotal(db, d, line.orderPID, line.orderDate);
  if (!total) return fail(total.message());
  if (const Status st = orderstore::setOrderAmount(db, d, line.orderPID, line.orderDate, *total); !st)
    return fail(st.message());

  // The return prints with its own round, stored with it; 00 once on the disk.
  PrintOutbox& outbox = odb.outbox();
  OrderPrintJob job;
  job.orderPID = line.orderPID;
  job.orderTime = line.orderTime;
  const PrintOutbox::Entry entry{0, PrintOutbox::Kind::Return, job, QString(), QString(), QString()};
  const Status stored = outbox.printAndCommit(
      entry, [&] { odb.printDispatch().itemReturnPrint(line.orderPID, line.orderTime); }, [&] { return odb.commit(); },
      [&] {
        inTransaction = false;
        s.send(buildReply(odb.apid(), QStringLiteral("RTNODR"), QStringLiteral("00"), QString()));
        s.flush();
      });
  if (!stored) {
    inTransaction = false;
    return fail(stored.message());
  }
  return Status::Ok();
}

}  // namespace qz
