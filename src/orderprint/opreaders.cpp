/*
 * Builds the records that the order, pack, port kitchen, loyalty tag and advance order documents
 * print. Each read calls orderdocstore queries on env_.db and turns their QSqlRecord rows into
 * KRow lists or named fields. Every public read starts from a head row: the order head, or the
 * PO_H row for advance orders. A missing head gives NotFound and a failed query returns its
 * status, while joined table names, order remarks and the slip's service charge are only logged
 * through warn and left empty. readOrderSlip runs readSlipLines, then readSlipExtras, and skips
 * the extras when there are no lines.
 */
#include "orderprint/opreaders.h"

#include <QDateTime>
#include <QSqlRecord>

#include "core/logs.h"
#include "data/startvalues.h"
#include "data/orderdocstore.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

// Keeps the query's row order, which is the order the slips print in.
QList<KRow> krows(const QList<QSqlRecord>& records) {
  QList<KRow> out;
  out.reserve(records.size());
  for (const QSqlRecord& r : records) out << KRow::fromRecord(r);
  return out;
}

// These are the forms whose lines lose DelMark in readOrderSlip when ChkOrderSort is on.
bool drawnForm(OrderSlipForm f) {
  return f == OrderSlipForm::Drawn || f == OrderSlipForm::Wren || f == OrderSlipForm::Mm58;
}

}  // namespace

// Without globals the date falls back to a fixed yyyy/MM/dd text.
QString storeDateText(const OrderPrintEnv& env, const QVariant& v) {
  return env.globals ? DBDateDisp(*env.globals, v) : toDateTime(v).toString(QStringLiteral("yyyy/MM/dd"));
}

OrderDocReader::OrderDocReader(const OrderPrintEnv& env, const OrderPrintSettings& s, QString label)
    : env_(env), s_(s), label_(std::move(label)) {}

// This is the quote passed to every orderdocstore query that takes a date. It is a single quote
// when the window gives no globals.
QString OrderDocReader::dateQuote() const { return env_.globals ? env_.globals->sqlDateQuote : QStringLiteral("'"); }

// Reads a per-user value from QZ3/KP. With no settings store every key reads as an empty string.
QString OrderDocReader::kp(const char* key) const {
  return env_.settings ? env_.settings->get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key))
                       : QString();
}

// Logs at level 5 under the reader's label unless the caller names its own. Nothing is logged
// without env_.logs.
void OrderDocReader::warn(const Status& st, const QString& label) const {
  if (env_.logs) env_.logs->WriteErrLog(label.isEmpty() ? label_ : label, 5, st.message());
}

// Only a remark starting with "桌數:" triggers the lookup. Each name found is appended as " /name",
// so names A and B give " /A /B". A failed query is logged and yields nothing, and the slip prints
// without them.
QString OrderDocReader::joinedTables(const SlipHead& head, const QVariant& orderDate) const {
  QString out;
  if (!head.remark.startsWith(QStringLiteral("桌數:"))) return out;
  const Result<QStringList> names = orderdocstore::joinedTableNames(*env_.db, dateQuote(), head.tblName, orderDate);
  if (!names) {
    warn(names.status());
    return out;
  }
  for (const QString& n : *names) out += QStringLiteral(" /") + n;
  return out;
}

// A failed read is logged and gives an empty list.
QStringList OrderDocReader::orderRemarks() const {
  const Result<QStringList> r = orderdocstore::orderRemarks(*env_.db);
  if (!r) warn(r.status());
  return r.valueOr({});
}

// ---------------------------------------------------------------- order slips

Result<PortOrderData> OrderDocReader::readOrderSlip(OrderSlipForm form, const QString& orderPID,
                                                    const QString& orderTime, const QVariant& orderDate) {
  QZ_ASSERT_LOOP_THREAD();
  PortOrderData d;
  OrderSlipData& o = d.slip;
  // Port reads the head as of orderDate, and every other form reads the open order.
  const Result<std::optional<SlipHead>> head =
      form == OrderSlipForm::Port ? orderdocstore::orderHeadOn(*env_.db, dateQuote(), orderPID, orderDate)
                                  : orderdocstore::openOrderHead(*env_.db, orderPID);
  if (!head) return head.status();
  // A query that succeeds but finds no row is reported as NotFound, not as a database failure.
  if (!head->has_value()) return Status::NotFound(QStringLiteral("無法讀取點單資料"));
  o.head = **head;
  // Port looks up joined tables on orderDate, and Drawn, Wren and Mm58 with a null date. Framed
  // adds none.
  if (form == OrderSlipForm::Port) o.head.remark += joinedTables(o.head, orderDate);
  else if (form != OrderSlipForm::Framed) o.head.remark += joinedTables(o.head, QVariant());
  if (const Status st = readSlipLines(form, orderPID, orderTime, orderDate, d); !st) return st;
  // With no lines the record goes back holding only its head. The reprint flag, extras and POS id
  // stay unset.
  if (o.lines.isEmpty()) return d;
  // Because DelMark is cleared here, isComplimentary is false for every line of these forms.
  if (s_.chkOrderSort && drawnForm(form))
    for (KRow& r : o.lines) r.delMark.clear();
  // An empty orderTime marks the slip as a reprint.
  d.reprint = orderTime.isEmpty();
  if (const Status st = readSlipExtras(form, orderPID, orderTime, orderDate, o); !st) return st;
  if (form == OrderSlipForm::Mm58) {
    d.posId = env_.settings ? env_.settings->get(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID"))
                            : QString();
    // An Mm58 slip with no POSID setting prints "WS01".
    if (d.posId.isEmpty()) d.posId = QStringLiteral("WS01");
  }
  return d;
}

// The lines of an order slip: one posting's (Framed); for the others every
// posting with chkPrintOrderListAll or a reprint, grouped with ChkOrderSort.
Status OrderDocReader::readSlipLines(OrderSlipForm form, const QString& orderPID, const QString& orderTime,
                                     const QVariant& orderDate, PortOrderData& d) const {
  Database& db = *env_.db;
  // An empty time asks the query for every posting, which happens on a reprint or with
  // chkPrintOrderListAll. Framed ignores this and uses orderTime as given.
  const QString time = orderTime.isEmpty() || s_.chkPrintOrderListAll ? QString() : orderTime;
  // Starts as an empty successful result so that each branch below only has to replace it.
  Result<QList<QSqlRecord>> rows = QList<QSqlRecord>();
  if (form == OrderSlipForm::Framed) {
    rows = orderdocstore::postingLines(db, orderPID, orderTime);
  } else if (!s_.chkOrderSort) {
    rows = orderdocstore::orderSlipLines(db, dateQuote(), orderPID, time, orderDate);
  } else if (form == OrderSlipForm::Port) {
    // The add-on grid is built from the ungrouped lines before the grouped query supplies the
    // printed rows.
    const Result<QList<QSqlRecord>> raw = orderdocstore::orderSlipLines(db, dateQuote(), orderPID, time, orderDate);
    if (!raw) return raw.status();
    d.addOns = addOnGrid(krows(*raw));
    rows =
        orderdocstore::portOrderGroupedLines(db, dateQuote(), orderPID, time, orderDate, s_.is(SlipCustomer::Curlew));
  } else {
    // The name order applies only when KPSortByType is "NAME", and never to the Wren form.
    const bool byName = form != OrderSlipForm::Wren && s_.sortByType == QLatin1String("NAME");
    rows = orderdocstore::orderSlipGroupedLines(db, dateQuote(), orderPID, time, orderDate, byName);
  }
  // When a query fails, d.slip.lines is left untouched and its status is returned.
  if (!rows) return rows.status();
  d.slip.lines = krows(*rows);
  return Status::Ok();
}

// What an order slip prints besides its rows: the add-on round and the
// customer (the drawn forms), the totals switches and the service charge,
// the order remarks.
Status OrderDocReader::readSlipExtras(OrderSlipForm form, const QString& orderPID, const QString& orderTime,
                                      const QVariant& orderDate, OrderSlipData& d) {
  // Only Framed and Port print the order date text.
  if (form == OrderSlipForm::Framed || form == OrderSlipForm::Port)
    d.orderDateText = storeDateText(env_, d.head.orderDate);
  if (form == OrderSlipForm::Framed) return Status::Ok();
  const bool wren = form == OrderSlipForm::Wren;
  if (form == OrderSlipForm::Drawn || wren) {
    // The add-on round is read only for Drawn, with PrintOrderAddNo on and an orderAddNo hook
    // present.
    if (s_.addNo && !wren && env_.orderAddNo) d.addRound = env_.orderAddNo(orderPID, orderTime);
    // "外送+" looks up the customer on both forms, "來電+" only on Drawn. The lookup uses the customer
    // number in the head's remark, and an empty record leaves custName empty.
    if (d.head.tblName == QStringLiteral("外送+") || (!wren && d.head.tblName == QStringLiteral("來電+"))) {
      const Result<QSqlRecord> c = orderdocstore::customer(*env_.db, false, d.head.remark);
      if (!c) return c.status();
      if (!c->isEmpty()) d.custName = c->value(QStringLiteral("CustName")).toString();
    }
    // These switches are re-read from QZ3/KP for every slip, not taken from the settings loaded
    // with the window.
    d.tableAgain = IsYes(kp("chkPrintTableAgain"));
    d.noSeqNoNow = IsYes(kp("chkNoSeqNo"));
  }
  // Mm58 reads neither the totals switches nor the service charge.
  if (form != OrderSlipForm::Mm58) {
    d.printTotal = IsYes(kp("chkPrintOrderTotal"));
    d.printService = IsYes(kp("chkPrintOrderSVC"));
    // The charge is read only when both the total and the service switches are on and the slip
    // does not list every posting. On failure d.charge keeps its zero defaults.
    if (d.printTotal && d.printService && !s_.chkPrintOrderListAll) {
      // A charge that cannot be read prints as none.
      const Result<ServiceCharge> c = readServiceCharge(orderDate, d.head);
      if (c) d.charge = *c;
      else warn(c.status(), QStringLiteral("frmTM88II_CalcOrderService"));
    }
  }
  // Every form except Framed reads the order remarks.
  d.orderRemarks = orderRemarks();
  return Status::Ok();
}

Result<ServiceCharge> OrderDocReader::readServiceCharge(const QVariant& opDate, const SlipHead& head) {
  QZ_ASSERT_LOOP_THREAD();
  const Result<QList<QSqlRecord>> lines = orderdocstore::serviceLines(*env_.db, dateQuote(), head.orderPID, opDate);
  if (!lines) return lines.status();
  QString tblType;
  // Without CalcService no table query runs, and an empty tblType is passed on.
  if (s_.calcService) {
    const Result<QString> t = orderdocstore::tableTypeInArea(*env_.db, head.tblName, head.areaNo);
    if (!t) return t.status();
    tblType = *t;
  }
  return calcOrderService(krows(*lines), head, tblType, s_);
}

// ---------------------------------------------------------------- pack slips

Result<PackSlipData> OrderDocReader::readPackSlip(const QString& pid, const QString& orderTime, bool grouped,
                                                  bool delivery) {
  QZ_ASSERT_LOOP_THREAD();
  PackSlipData d;
  // Pack slips always read the open order head, whatever the caller's order time.
  const Result<std::optional<SlipHead>> head = orderdocstore::openOrderHead(*env_.db, pid);
  if (!head) return head.status();
  if (!head->has_value()) return Status::NotFound(QStringLiteral("無法讀取點單資料") + pid);
  d.head = **head;
  // The take-out test picks both the lines query and the department sums query.
  const bool takeOut = isTakeOutTable(d.head.areaNo, d.head.tblNo);
  const Result<QList<QSqlRecord>> lines = orderdocstore::packLines(*env_.db, pid, orderTime, takeOut, grouped);
  if (!lines) return lines.status();
  d.lines = krows(*lines);
  // With no lines only the head is filled, and the switches, sums and customer stay unread.
  if (d.lines.isEmpty()) return d;
  d.orderTime = orderTime;
  d.printTotal = IsYes(kp("chkPrintOrderTotal"));
  // The bell rings unless chkNoBell is "Y".
  d.bell = !IsYes(kp("chkNoBell"));
  d.noSeqNo = s_.chkNoSeqNo;
  // Unlike the service charge, a failed department sum stops the whole pack slip.
  if (s_.packSumKPType)
    if (const Status st = readDeptSums(pid, orderTime, takeOut, d); !st) return st;
  // Both the caller's delivery flag and the order itself must qualify: a table name starting with
  // "外送", or area 91 and up.
  if (delivery && isDeliveryOrder(d.head.tblName, d.head.areaNo)) {
    d.delivery = true;
    if (const Status st = readDeliveryCustomer(d); !st) return st;
  }
  return d;
}

// The delivery customer of a pack slip: by name for areas from 91 on (the
// table name is the customer's), else by the customer number in the remark.
Status OrderDocReader::readDeliveryCustomer(PackSlipData& d) const {
  // Area 91 looks the customer up by table name, and area 5 by the number in the remark.
  const bool byName = d.head.areaNo >= 91;
  const Result<QSqlRecord> c = orderdocstore::customer(*env_.db, byName, byName ? d.head.tblName : d.head.remark);
  if (!c) return c.status();
  // No customer found is not an error: custFound stays false and the slip prints without customer
  // details.
  if (c->isEmpty()) return Status::Ok();
  const QSqlRecord& r = *c;
  d.custFound = true;
  d.custName = byName ? d.head.tblName : r.value(QStringLiteral("CustName")).toString();
  d.custPhone = r.value(QStringLiteral("Tel1")).toString();
  // The Mobile fallback applies only to name lookups.
  if (byName && d.custPhone.isEmpty()) d.custPhone = r.value(QStringLiteral("Mobile")).toString();
  d.custAddr1 = r.value(QStringLiteral("BillAddr1")).toString();
  d.custAddr2 = r.value(QStringLiteral("BillAddr2")).toString();
  d.custRemark = r.value(QStringLiteral("Remark1")).toString();
  return Status::Ok();
}

// The portions per kitchen department of a pack slip (PackSumKPTYPE).
Status OrderDocReader::readDeptSums(const QString& pid, const QString& orderTime, bool takeOut, PackSlipData& d) const {
  d.deptSums.clear();
  const Result<QList<QSqlRecord>> sums = orderdocstore::packDepartmentSums(*env_.db, pid, orderTime, takeOut);
  if (!sums) return sums.status();
  for (const QSqlRecord& r : *sums) {
    // Column 0 holds the department code and column 1 its portion sum.
    const QString code = r.value(0).toString();
    QString dscp;
    // A missing hook, a failed lookup or an empty description all fall back to the code plus "部門",
    // so code "3" prints "3部門".
    if (!env_.codeDscp || !env_.codeDscp(QStringLiteral("KPTYPE"), code, dscp) || dscp.isEmpty())
      dscp = code + QStringLiteral("部門");
    d.deptSums << qMakePair(dscp, Val(r.value(1).toString()));
  }
  return Status::Ok();
}

// ---------------------------------------------------------------- port kitchen slips, loyalty tag

Result<PortKitchenData> OrderDocReader::readPortKitchen(const QString& orderPID, const QString& orderTime,
                                                        const QString& kport) {
  QZ_ASSERT_LOOP_THREAD();
  PortKitchenData d;
  const Result<std::optional<SlipHead>> head = orderdocstore::openOrderHead(*env_.db, orderPID);
  if (!head) return head.status();
  if (!head->has_value()) return Status::NotFound(QStringLiteral("無法讀取點單資料"));
  d.head = **head;
  QString sortBy;
  // KPSortByType is read afresh here through param and must be "Y" after trimming and
  // upper-casing. This is separate from s_.sortByType.
  const bool byType = env_.param && env_.param(QStringLiteral("KPSortByType"), sortBy) &&
                      sortBy.trimmed().toUpper() == QLatin1String("Y");
  const Result<QList<QSqlRecord>> lines = orderdocstore::kitchenPortLines(*env_.db, orderPID, orderTime, kport, byType);
  if (!lines) return lines.status();
  d.lines = krows(*lines);
  d.orderTime = orderTime;
  return d;
}

Result<std::optional<SlipHead>> OrderDocReader::readTagFansHead(const QString& orderPID) {
  QZ_ASSERT_LOOP_THREAD();
  // Any other store type returns an empty optional without querying.
  if (s_.tagStoreType != QStringLiteral("銅盤")) return std::optional<SlipHead>();
  // The CheckNo form looks the row up by check number instead of by order id.
  return orderdocstore::openOrderHeadBy(*env_.db, s_.loyalty == LoyaltyTag::CheckNo, orderPID);
}

// ---------------------------------------------------------------- advance orders

Result<AdvanceOrderData> OrderDocReader::readAdvanceOrder(const QString& orderNo, const QString& copyTitle) {
  QZ_ASSERT_LOOP_THREAD();
  AdvanceOrderData d;
  d.copyTitle = copyTitle;
  // A reprint is marked only when the hook exists and returns true.
  d.reprint = env_.reprintRound && env_.reprintRound();
  if (env_.param) {
    env_.param(QStringLiteral("InvHead2"), d.invHead2);
    env_.param(QStringLiteral("InvHead3"), d.invHead3);
  }
  // An empty InvHead2 falls back to the store id.
  if (d.invHead2.isEmpty() && env_.start) d.invHead2 = env_.start->storeId;
  if (env_.globals) {
    d.custNameTitle = env_.globals->custName;
    // An empty AmtFmt in globals keeps the record's default format.
    d.amtFmt = env_.globals->amtFmt.isEmpty() ? d.amtFmt : env_.globals->amtFmt;
    // A copy always names the store: without a customer name, the corporation's.
    if (d.custNameTitle.isEmpty()) d.custNameTitle = env_.globals->corpName;
  }
  // The title falls back in turn to the customer name, the corporation name, then the store id.
  if (d.custNameTitle.isEmpty() && env_.start) d.custNameTitle = env_.start->storeId;
  const Result<QSqlRecord> h = orderdocstore::advanceOrderHead(*env_.db, orderNo);
  if (!h) return h.status();
  // An empty head record is NotFound, and the message carries the order number.
  if (h->isEmpty()) return Status::NotFound(QStringLiteral("找不到訂單,訂單號:") + orderNo);
  // Every column is read as text, and numeric columns then go through Val.
  auto txt = [](const QSqlRecord& r, const char* c) { return r.value(QString::fromLatin1(c)).toString(); };
  d.orderNo = txt(*h, "OrderNo");
  d.orderDate = storeDateText(env_, h->value(QStringLiteral("OrderDate")));
  d.shipDate = storeDateText(env_, h->value(QStringLiteral("ShipDate")));
  d.shipTime = txt(*h, "ShipTime");
  d.shipTerm = txt(*h, "ShipTerm");
  d.custName = txt(*h, "CustName");
  d.tel1 = txt(*h, "TEL1");
  d.tel2 = txt(*h, "TEL2");
  d.shipCustName = txt(*h, "ShipCustName");
  d.shipAddr = txt(*h, "ShipAddr");
  d.remark = txt(*h, "Remark");
  d.payedAmt = Val(txt(*h, "PayedAmt"));
  d.amt = Val(txt(*h, "Amt"));
  const Result<QList<QSqlRecord>> lines = orderdocstore::advanceOrderLines(*env_.db, orderNo);
  if (!lines) return lines.status();
  for (const QSqlRecord& r : *lines)
    d.lines << AdvanceOrderData::Line{txt(r, "ItemName"), txt(r, "PriceCap"), txt(r, "Remark"), Val(txt(r, "Price")),
                                      Val(txt(r, "Qty"))};
  return d;
}

}  // namespace qz
