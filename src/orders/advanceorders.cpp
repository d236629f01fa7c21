/*
 * Stores advance orders for two requests: ORDERP numbers a new order and stores its head and lines
 * in one transaction, then either commits at once or, when a counter printer is set, passes the
 * commit and a print of the order to the print outbox; UPDPOD deletes an order's rows by number
 * and stores the uploaded lines again, with prices read from the menu. ADD_PO_H and ADD_PO_I
 * insert one row each and write the new row id back into the record. Failures are logged under the
 * request's label, roll back an open transaction and return the reply text as an error status.
 */
#include "data/datacontext.h"
#include "orders/advanceorders.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "data/advancestore.h"
#include "orders/orderdb.h"
#include "orders/printdispatch.h"
#include "orders/printoutbox.h"
#include "util/dbvalue.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {

// The code written to the error log with every database failure in this file.
constexpr int kDbError = -2147467259;
// Bounds the loop in drawOrderPNo, which ends with the numbering error after this many drawn
// numbers.
constexpr int kMaxNumberTries = 1000;

}  // namespace

// Inserts the head with the server's time and the store's date quoting; on success h.rno holds the
// new row id, and on failure h.rno is left as it was.
bool ADD_PO_H(OrderDb& odb, PoHRecord& h) {
  QSqlQuery q(odb.store());
  const Status ran = odb.exec(q, sqlAddPoH(h, odb.serverNow(), odb.dateQuote()));
  // The row id is only asked for when the insert ran; otherwise the failed status is carried into
  // the result, so a single check covers both.
  const Result<long long> rno = ran ? odb.newRowId() : Result<long long>(ran);
  if (!rno) {
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_PO_H"), kDbError, rno.message());
    return false;
  }
  h.rno = *rno;
  return true;
}

// Same steps as ADD_PO_H, for one line record.
bool ADD_PO_I(OrderDb& odb, PoIRecord& i) {
  QSqlQuery q(odb.store());
  const Status ran = odb.exec(q, sqlAddPoI(i, odb.serverNow(), odb.dateQuote()));
  const Result<long long> rno = ran ? odb.newRowId() : Result<long long>(ran);
  if (!rno) {
    odb.context().logs.WriteErrLog(QStringLiteral("ADD_PO_I"), kDbError, rno.message());
    return false;
  }
  i.rno = *rno;
  return true;
}

namespace {

// A refused request: the reply's text and what the error log shows.
struct Refusal {
  QString reply;
  QString log;
};
// The reply and the log both take the status' message.
Refusal refusalOf(const Status& st) { return {st.message(), st.message()}; }

// Numbering inside the transaction: a refused order leaves no number in use.
Result<QString> drawOrderPNo(OrderDb& odb, const QDate& today) {
  const QString poHead = odb.poHead();
  // Each attempt draws the next "BO" number for today's yyMMdd; with head "A1" and number text
  // "0001" the order number is "A1-0001". A number already taken is skipped by drawing again,
  // while an empty number or a failed lookup ends the loop.
  for (int attempt = 0;; ++attempt) {
    // Once attempt reaches kMaxNumberTries, the error is made here in place of another draw.
    const Result<DocNumber> drawn = attempt >= kMaxNumberTries
                                        ? Result<DocNumber>(Status::Error(QStringLiteral("自動編號程序錯誤")))
                                        : odb.getXXNo(QStringLiteral("BO"), today.toString(QStringLiteral("yyMMdd")));
    if (!drawn || drawn->text.trimmed().isEmpty()) return Status::Error(QStringLiteral("自動編號程序錯誤"));
    const QString& numberText = drawn->text;
    const QString orderNo = poHead.isEmpty() ? numberText : poHead + QLatin1Char('-') + numberText;
    const Result<bool> taken = advancestore::orderNoTaken(odb.context().storeDb, orderNo);
    if (!taken) return taken.status();
    if (!*taken) return orderNo;
  }
}

// The advance order's head: the customer's card when there is one, the
// number given as the phone otherwise.
Result<PoHRecord> orderPHead(OrderDb& odb, const OrderPBody& p, const QString& orderNo, const QDate& today) {
  PoHRecord h;
  h.sourceId = odb.storeId();
  h.orderNo = orderNo;
  h.orderDate = today;
  h.vipNo = p.custNo;
  QString mobile;
  // A failed lookup ends the head; no card found falls to the else branch.
  const Result<std::optional<advancestore::CustRecord>> card = advancestore::customer(odb.context().storeDb, p.custNo);
  if (!card) return card.status();
  if (const std::optional<advancestore::CustRecord>& c = *card) {
    h.custName = c->custName;
    h.addr = c->billAddr1 + c->billAddr2;
    h.tel1 = c->tel1;
    h.ubNo = c->bno;
    mobile = c->mobile;
  } else {
    h.tel1 = p.custNo;
    // Without a card the number is only a phone: "0912345678" also becomes tel2 and shipTel1,
    // while "0223456789" leaves both empty.
    mobile = p.custNo.startsWith(QLatin1String("09")) ? p.custNo : QString();
  }
  h.tel2 = mobile;
  h.shipDate = p.shipDate;
  h.shipTime = p.shipTime;
  // Empty when there is no card, because custName is only set from the card.
  h.shipCustName = h.custName;
  h.shipTel1 = mobile;
  h.payedAmt = p.payedAmt;
  h.posId = p.posId;
  h.userId = p.posId;
  h.storeId = odb.storeId();
  return h;
}

// The order's lines, each with the menu item's kitchen type and codes; the
// sum of their amounts into total.
std::optional<Refusal> addOrderPLines(OrderDb& odb, const OrderPBody& p, const PoHRecord& h, const QString& typeName,
                                      double* total) {
  for (int i = 0; i < p.lines.size(); ++i) {
    const OrderPLine& line = p.lines.at(i);
    // Each line starts from the head's fields, so ADD_PO_H must have run first; list numbers begin
    // at 1.
    PoIRecord r = poiFromHeader(h);
    r.listNo = i + 1;
    r.typeNo = p.typeNo;
    r.typeName = typeName;
    r.itemName = line.itemName;
    r.price = line.price;
    r.qty = line.qty;
    // For example 3 at 40.0 gives 120.0, which is added to total only after the row is stored.
    r.amt = line.qty * line.price;
    r.priceType = line.priceType;
    r.priceCap = line.priceCap;
    const Result<std::optional<advancestore::MenuItemCodes>> codes =
        advancestore::itemCodes(odb.context().storeDb, double(p.typeNo), line.itemName);
    if (!codes) return refusalOf(codes.status());
    // When the menu has no codes for the item, kpType, itemType and itemCode keep what
    // poiFromHeader gave them.
    if (const std::optional<advancestore::MenuItemCodes>& c = *codes) {
      r.kpType = c->kpType;
      r.itemType = c->itemType;
      r.itemCode = c->itemCode;
    }
    // A failing insert stops at this line; lines stored before it stay only until the caller rolls
    // back.
    if (!ADD_PO_I(odb, r)) return Refusal{QStringLiteral("無法新增訂單明細"), QStringLiteral("ADD_PO_I")};
    *total += r.amt;
  }
  return std::nullopt;
}

// The rows of an ORDERP inside the open transaction; its number into orderNo.
std::optional<Refusal> storeOrderP(OrderDb& odb, const OrderPBody& p, QString* orderNo) {
  // The date is read once, so the number's yyMMdd and the head's orderDate agree.
  const QDate today = QDate::currentDate();
  const Result<QString> number = drawOrderPNo(odb, today);
  if (!number) return refusalOf(number.status());
  *orderNo = *number;
  const Result<QString> typeName = advancestore::categoryName(odb.context().storeDb, double(p.typeNo));
  if (!typeName) return refusalOf(typeName.status());
  Result<PoHRecord> head = orderPHead(odb, p, *orderNo, today);
  if (!head) return refusalOf(head.status());
  PoHRecord& h = *head;
  if (!ADD_PO_H(odb, h)) return Refusal{QStringLiteral("新增訂單主檔失敗"), QStringLiteral("ADD_PO_H")};
  double total = 0;
  if (std::optional<Refusal> r = addOrderPLines(odb, p, h, *typeName, &total)) return r;
  // The amount is written to the head after every line is stored, using the row id from ADD_PO_H.
  if (const Status st = advancestore::setOrderAmount(odb.context().storeDb, h.rno, total); !st) return refusalOf(st);
  return std::nullopt;
}

}  // namespace

Status MsgOrdreP(OrderDb& odb, Session& s, const Request& req) {
  const QString& body = req.body;
  odb.context().logs.WriteLog(body);
  OrderPBody p;
  // On a parse failure the line records counted so far and the reason are logged, unless the body
  // is blank.
  if (Status parsed = parseOrderP(body, p); !parsed) {
    if (!body.trimmed().isEmpty()) {
      // The lines are logged as they are counted, then the refusal.
      for (const QString& rec : p.lineRecords) odb.context().logs.WriteLog(rec);
      odb.context().logs.WriteLog(parsed.message() + QLatin1Char(':') + body);
    }
    return parsed;
  }
  for (const QString& rec : p.lineRecords) odb.context().logs.WriteLog(rec);

  // Tells fail whether to roll back; answer clears it after the commit, so no later failure rolls
  // back a committed order.
  bool inTransaction = false;
  auto fail = [&](const Refusal& r) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgOrdreP"), kDbError, r.log);
    if (inTransaction) odb.rollback();
    return Status::Error(r.reply);
  };

  if (const Status st = odb.begin(); !st) return fail(refusalOf(st));
  inTransaction = true;
  QString orderNo;
  if (const std::optional<Refusal> r = storeOrderP(odb, p, &orderNo)) return fail(*r);

  // The success reply: code "00" with empty text, flushed at once.
  auto answer = [&] {
    inTransaction = false;
    s.send(buildReply(odb.apid(), QStringLiteral("ORDERP"), QStringLiteral("00"), QString()));
    s.flush();
  };
  // An empty CPrinter under QZ3/KP means no counter copy, so the order is committed and answered
  // directly.
  const QString printer =
      odb.context().settings.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QStringLiteral("CPrinter")).trimmed();
  if (printer.isEmpty()) {
    if (const Status st = odb.commit(); !st) return fail(refusalOf(st));
    answer();
    return Status::Ok();
  }
  // The counter copies go out once the order is stored, and again after a
  // crash that came before they were in the spool.
  PrintOutbox& outbox = odb.outbox();
  // The entry carries only the order number and the printer.
  const PrintOutbox::Entry entry{0, PrintOutbox::Kind::AdvanceOrder, {}, orderNo, printer, {}};
  // The print callback logs only when the dispatch reports that it printed; a failed print is not
  // a refusal here, since only the status from printAndCommit decides.
  const Status stored = outbox.printAndCommit(
      entry,
      [&] {
        if (odb.printDispatch().printAdvanceOrder(orderNo, printer))
          odb.context().logs.WriteLog(QStringLiteral("己列印訂單(TM)"));
      },
      [&] { return odb.commit(); }, answer);
  // Cleared before fail, so fail logs and refuses without calling rollback itself.
  if (!stored) {
    inTransaction = false;
    return fail(refusalOf(stored));
  }
  return Status::Ok();
}

Status MsgWriteOrderP(OrderDb& odb, Session& s, const Request& req) {
  UpdPodBody b;
  parseUpdPod(req.body, b);

  bool inTransaction = false;
  auto fail = [&](const QString& reply, const QString& logText) {
    odb.context().logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgWriteOrderP"), kDbError, logText);
    if (inTransaction) odb.rollback();
    return Status::Error(reply);
  };

  PoHRecord h;
  {
    // Maps the uploaded source name to its id, before the transaction opens, so a failure here has
    // nothing to roll back.
    const Result<QString> code = advancestore::sourceId(odb.context().storeDb, b.sourceName);
    if (!code) return fail(code.message(), code.message());
    h.sourceId = *code;
  }
  h.orderNo = updPodOrderNo(b);
  h.orderDate = QDate::currentDate();
  h.shipDate = b.shipDate;
  h.shipTime = b.shipTime;
  // posId is the peer's address, and storeId is the uploaded source name rather than
  // odb.storeId().
  h.posId = s.peerAddress();
  h.storeId = b.sourceName;

  if (const Status st = odb.begin(); !st) return fail(st.message(), st.message());
  inTransaction = true;
  // The order's existing rows are deleted inside the transaction, so an upload replaces the order,
  // and any later failure brings them back through the rollback.
  if (const Status st = advancestore::deleteOrder(odb.context().storeDb, h.orderNo); !st)
    return fail(st.message(), st.message());
  if (!ADD_PO_H(odb, h)) return fail(QStringLiteral("無法新增訂單主檔"), QStringLiteral("ADD_PO_H"));

  int stored = 0;
  for (const UpdPodLine& line : b.lines) {
    PoIRecord r = poiFromHeader(h);
    r.listNo = stored + 1;
    r.typeNo = line.typeNo;
    r.typeName = line.typeName;
    r.itemName = line.itemName;
    r.qty = line.qty;
    // The price comes from the menu, not from the upload, and amt is price times qty.
    const Result<double> price = advancestore::itemPrice(odb.context().storeDb, double(line.typeNo), line.itemName);
    if (!price) return fail(price.message(), price.message());
    r.price = *price;
    r.amt = r.price * r.qty;
    // A failed line insert refuses with empty reply text.
    if (!ADD_PO_I(odb, r)) { return fail(QString(), QStringLiteral("ADD_PO_I")); }
    ++stored;
  }
  if (const Status st = odb.commit(); !st) return fail(st.message(), st.message());
  inTransaction = false;
  // The reply carries the number of stored lines as six zero-padded digits, e.g. 7 gives "000007".
  s.send(buildReply(odb.apid(), QStringLiteral("UPDPOD"), QStringLiteral("00"), QStringLiteral("訂單上傳完成"),
                    QStringLiteral("%1").arg(stored, 6, 10, QLatin1Char('0'))));
  return Status::Ok();
}

}  // namespace qz
