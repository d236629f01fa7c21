/*
 * Downloads advance orders from headquarters in two asynchronous passes, driven by one shared Run
 * object that every query callback keeps alive. Pass one selects other stores' headers for today
 * or tomorrow at this ship term and regroups rows cut by ';'. For each order not yet stored it
 * asks for the lines, then stores header and lines in one transaction, one order after another.
 * Pass two selects this store's own orders shipped elsewhere and marks each one shipped locally. A
 * failure that ends the run goes straight to finish, which calls done once and skips pass two.
 */
#include "orders/podownload.h"

#include <QDateTime>
#include <cmath>
#include <memory>

#include "core/logs.h"
#include "data/database.h"
#include "data/postore.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

// The category under which both the FG log and the application log record this download.
const QString kCategory = QStringLiteral("訂單下載");
// These counts must equal the select lists: 30 columns in sqlHqOrdersToPickUp and 22 in
// sqlHqOrderLines. A query, its constant and its row reader change together.
constexpr int kHeaderColumns = 30;
constexpr int kLineColumns = 22;

// A "#" quote gives the date in slashes between '#' marks; any other quote gives a single-quoted
// yyyy-MM-dd, whatever the quote text is.
QString hqDate(const QDate& d, const QString& quote) {
  if (quote == QLatin1String("#")) return quote + d.toString(QStringLiteral("yyyy/MM/dd")) + quote;
  return QStringLiteral("'") + d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("'");
}

// A date or date-time as headquarters sends it; invalid (NULL) otherwise.
QVariant dateValue(const QString& text) {
  const QString t = text.trimmed();
  // Forms with a time are tried first. A bare date becomes midnight of that day, and any other
  // text becomes NULL rather than an error.
  for (const char* f : {"yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
    if (dt.isValid()) return dt;
  }
  for (const char* f : {"yyyy/MM/dd", "yyyy-MM-dd"}) {
    const QDate d = QDate::fromString(t, QString::fromLatin1(f));
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
  }
  return QVariant();
}

// An empty text is 0; anything else must be a finite number.
bool number(const QString& text, double* out) {
  // Blank or whitespace-only text reads 0. Texts that do not parse, and infinities or NaN, are
  // refused.
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *out = 0;
    return true;
  }
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool wholeNumber(const QString& text, long long* out) {
  double v = 0;
  // Refuses fractions such as 2.5 and magnitudes above 9e15. That bound keeps every accepted value
  // below 2^53, so the cast to long long is exact.
  if (!number(text, &v) || v != std::floor(v) || std::fabs(v) > 9e15) return false;
  *out = static_cast<long long>(v);
  return true;
}

// The state of one download, kept alive by the callbacks.
struct Run : std::enable_shared_from_this<Run> {
  PoDownloadEnv env;
  QDate today;
  QString shipTerm, storeId;
  std::function<void()> done;
  QList<QStringList> orders;
  // Index into orders of the next header to handle; it advances before the order is processed.
  qsizetype next = 0;

  // The FG log always gets the text. The application log gets it only when appLog is true and
  // env.appLog is set.
  void log(const QString& text, bool appLog = true) {
    env.logs->WriteFGLog(kCategory, text);
    if (appLog && env.appLog) env.appLog(kCategory, text);
  }
  // Gives the store's own "now" expression and date quote to the insert statements.
  postore::SqlDialect dialect() const { return {env.serverNow, env.dateQuote, QString()}; }
  void start() {
    auto self = shared_from_this();
    env.select(sqlHqOrdersToPickUp(today, shipTerm, storeId, env.hqDateQuote), [self](const HqRows& r) {
      self->orders = groupHeaderRows(r.rows);
      self->nextOrder();
    });
  }
  // Skipped and already-stored orders call nextOrder directly, so a run of them nests on one
  // stack. Only a lines query returns to the loop between orders.
  void nextOrder() {
    if (next >= orders.size()) {
      log(QStringLiteral("接收訂單張數:") + QString::number(orders.size()), false);
      passTwo();
      return;
    }
    const QStringList row = orders[next++];
    const QString orderNo = row.value(1);
    // A header that does not read (a text holding the list separator splits
    // it) is skipped with its reason; the other orders still come.
    PoHRecord probe;
    // The header is read here only to check it before headquarters is asked for its lines.
    if (const Status read = poHeaderFromRow(row, probe); !read) {
      log(QStringLiteral("新增訂單主檔錯誤:") + orderNo + QStringLiteral(" (") + read.message() + QLatin1Char(')'));
      nextOrder();
      return;
    }
    // A failed lookup in the store ends the whole run, including pass two.
    const Result<bool> stored = postore::orderStored(*env.store, orderNo);
    if (!stored) {
      env.logs->ShowErrLog(QStringLiteral("fmDIRIre_DownloadPO"), 5, stored.message());
      finish();
      return;
    }
    if (*stored) {
      log(QStringLiteral("接收訂單:") + orderNo + QStringLiteral("已在資料庫."), false);
      nextOrder();
      return;
    }
    auto self = shared_from_this();
    // row and orderNo are copied into the callback, since the loop's locals are gone when the
    // answer arrives.
    env.select(sqlHqOrderLines(orderNo), [self, row, orderNo](const HqRows& lines) {
      if (self->store(row, orderNo, lines)) self->nextOrder();
      else self->finish();
    });
  }
  // DownloadPOItem and the header in one transaction. False ends the download.
  bool store(const QStringList& row, const QString& orderNo, const HqRows& lines) {
    if (!lines.answered || !lines.ok) {
      // No answer is no knowledge of the lines: the order waits for the next start.
      env.logs->WriteErrLog(QStringLiteral("fmDIRIre_DownloadPOItem"), 5, QStringLiteral("沒有回應: ") + orderNo);
      return true;
    }
    PoHRecord h;
    // The header is read again into h, because the probe belonged to nextOrder.
    if (const Status read = poHeaderFromRow(row, h); !read) {
      log(QStringLiteral("新增訂單主檔錯誤:") + orderNo + QStringLiteral(" (") + read.message() + QLatin1Char(')'));
      return true;
    }
    Database& db = *env.store;
    if (const Status st = db.beginTrans(); !st) {
      env.logs->ShowErrLog(QStringLiteral("fmDIRIre_DownloadPO"), 5, st.message());
      return false;
    }
    // Lines already under this order number are deleted inside the transaction, so a rerun
    // replaces them instead of doubling them.
    if (const Status st = postore::deleteOrderLines(db, orderNo); !st) {
      db.rollbackTrans();
      env.logs->WriteErrLog(QStringLiteral("fmDIRIre_DownloadPOItem"), 5, st.message());
      return true;
    }
    // Calls env.appLog unguarded; DownloadPO makes sure it is never empty.
    if (lines.rows.isEmpty()) env.appLog(kCategory, QStringLiteral("沒有訂單明細檔: ") + orderNo);
    for (const QStringList& l : lines.rows) {
      PoIRecord i;
      Status added = poLineFromRow(l, i);
      // A line of another order is refused without a text.
      if (added && i.orderNo.trimmed() != orderNo.trimmed()) added = Status::Error(QString());
      // Each step runs only while the previous one succeeded, so the first failure is the one
      // logged.
      if (added) added = postore::insertPoI(db, dialect(), i);
      if (!added) {
        db.rollbackTrans();
        log(QStringLiteral("新增訂單明細檔錯誤: ") + orderNo + QLatin1Char('/') + l.value(5) + QStringLiteral("=>") +
            l.value(8));
        env.logs->WriteErrLog(QStringLiteral("fmDIRIre_DownloadPOItem"), 5, added.message());
        return true;  // the order is not stored; the next one is tried
      }
    }
    // The header goes in after all its lines. A failure here or at commit returns false and ends
    // the run.
    Status stored = postore::insertPoH(db, dialect(), h);
    if (stored) stored = db.commitTrans();
    if (!stored) {
      // A failed commit may leave the transaction open, so it is rolled back only when it still
      // is.
      if (db.inTransaction()) db.rollbackTrans();
      log(QStringLiteral("新增訂單主檔錯誤:") + orderNo);
      env.logs->ShowErrLog(QStringLiteral("fmDIRIre_DownloadPO"), 5, stored.message());
      return false;
    }
    env.appLog(kCategory, QStringLiteral("新增訂單明細檔: ") + orderNo);
    log(QStringLiteral("接收訂單:") + orderNo);
    return true;
  }
  // Runs once every order of pass one has been handled. The first marking that fails stops the
  // loop, but finish is still called. An unanswered query brings no rows and goes straight to
  // finish.
  void passTwo() {
    auto self = shared_from_this();
    env.select(sqlHqOwnOrdersShipped(today, shipTerm, storeId, env.hqDateQuote), [self](const HqRows& r) {
      for (const QStringList& row : r.rows) {
        const QString orderNo = row.value(1);
        if (const Status st = postore::markShipped(*self->env.store, orderNo); !st) {
          self->env.logs->ShowErrLog(QStringLiteral("fmDIRIre_DownloadPO"), 5, st.message());
          break;
        }
        self->log(QStringLiteral("更新訂單為已出貨:") + orderNo);
      }
      self->finish();
    });
  }
  void finish() {
    // done is moved out and cleared before the call, so a second finish does nothing.
    auto d = std::move(done);
    done = nullptr;
    if (d) d();
  }
};

}  // namespace

// Indexes follow the select list of sqlHqOrdersToPickUp. Only the three amounts are checked: an
// unreadable date becomes NULL, and every other column is kept as text.
Status poHeaderFromRow(const QStringList& c, PoHRecord& h) {
  if (c.size() != kHeaderColumns) {
    return Status::Error(QStringLiteral("訂單主檔欄數不對: ") + QString::number(c.size()));
  }
  h = PoHRecord();
  h.orderDate = dateValue(c[0]);
  h.orderNo = c[1];
  h.orderType = c[2];
  h.custName = c[3];
  h.vipNo = c[4];
  h.tel1 = c[5];
  h.ubNo = c[6];
  h.shipDate = dateValue(c[7]);
  h.shipTime = c[8];
  h.discount = c[9];
  if (!number(c[10], &h.miscAmt) || !number(c[11], &h.amt) || !number(c[12], &h.payedAmt)) {
    return Status::Error(QStringLiteral("訂單主檔金額不是數字: ") + c[1]);
  }
  h.payType = c[13];
  h.status = c[14];
  h.remark = c[15];
  h.clearMark = c[16];
  h.userId = c[17];
  h.sourceId = c[18];
  h.storeId = c[19];
  h.shipTerm = c[20];
  h.tel2 = c[21];
  h.shipCustName = c[22];
  h.shipTel1 = c[23];
  h.shipTel2 = c[24];
  h.invCustName = c[25];
  h.areaCode = c[26];
  h.invType = c[27];
  h.tel2 = c[28];
  h.shipAddr = c[29];
  return Status::Ok();
}

// ListNo and TypeNo must be whole numbers, while price, quantity and amount need only be finite.
// Blank numbers read 0, and the indexes follow sqlHqOrderLines.
Status poLineFromRow(const QStringList& c, PoIRecord& i) {
  if (c.size() != kLineColumns) {
    return Status::Error(QStringLiteral("訂單明細欄數不對: ") + QString::number(c.size()));
  }
  i = PoIRecord();
  i.orderDate = dateValue(c[0]);
  i.orderNo = c[1];
  i.orderType = c[2];
  i.shipDate = dateValue(c[3]);
  i.shipTime = c[4];
  if (!wholeNumber(c[5], &i.listNo) || !wholeNumber(c[6], &i.typeNo) || !number(c[12], &i.price) ||
      !number(c[15], &i.qty) || !number(c[16], &i.amt)) {
    return Status::Error(QStringLiteral("訂單明細數量或金額不是數字: ") + c[1] + QLatin1Char('/') + c[5]);
  }
  i.typeName = c[7];
  i.itemName = c[8];
  i.itemCode = c[9];
  i.itemType = c[10];
  i.kpType = c[11];
  i.priceType = c[13];
  i.priceCap = c[14];
  i.delMark = c[17];
  i.remark = c[18];
  i.userId = c[19];
  i.sourceId = c[20];
  i.storeId = c[21];
  return Status::Ok();
}

// Suppose ';' inside one text cuts a record into a 12-column front and a 19-column rest. Because
// the cut field counts in both pieces, 12 + 19 - 1 = 30, so the rest is swallowed.
QList<QStringList> groupHeaderRows(const QList<QStringList>& rows) {
  QList<QStringList> out;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    QStringList row = rows[i];
    // A short row is the front of a record that a ";" inside one of its
    // texts cut; its pieces follow it. They travel with it as one bad order.
    qsizetype j = i + 1;
    qsizetype width = row.size();
    // Pieces are added only while the sum stays at or below 30. A header already 30 wide takes no
    // following row.
    while (width < kHeaderColumns && j < rows.size() && width + rows[j].size() - 1 <= kHeaderColumns) {
      width += rows[j].size() - 1;
      ++j;
    }
    // Pieces are dropped only when they sum exactly to 30. Otherwise every row is kept as it came,
    // and each short one is refused later on its own.
    if (width == kHeaderColumns && j > i + 1) {
      // Keep only the front: its column count marks it as not readable.
      i = j - 1;
    }
    out << row;
  }
  return out;
}

// Selects headers shipping today or tomorrow at this ship term from stores other than this one. It
// excludes order type '1' (NULL is allowed) and status '已取貨'. Column order is what poHeaderFromRow
// reads.
QString sqlHqOrdersToPickUp(const QDate& today, const QString& shipTerm, const QString& storeId, const QString& quote) {
  return QStringLiteral(
             "Select orderdate, orderno, ordertype, custname, vipno, tel1, uBNo, shipdate, shiptime, discount, "
             "miscamt, amt, payedamt, paytype, Status, remark, clearmark, userid, sourceid, storeid, ShipTerm, tel2, "
             "ShipCustName, ShipTEL1, ShipTEL2, invcustname, areacode, invtype, tel2, shipaddr from po_h "
             "where (shipdate = ") +
         hqDate(today, quote) + QStringLiteral(" or shipdate = ") + hqDate(today.addDays(1), quote) +
         QStringLiteral(") and (ordertype is null or ordertype <> '1') and shipterm = ") + QuotStr(shipTerm) +
         QStringLiteral(" and storeid <> ") + QuotStr(storeId) +
         QStringLiteral(" and (status is null or status <> '已取貨')");
}

// Selects this store's orders marked '已出貨' at another ship term for today or yesterday; pass two
// reads only column 1, the order number.
QString sqlHqOwnOrdersShipped(const QDate& today, const QString& shipTerm, const QString& storeId,
                              const QString& quote) {
  return QStringLiteral(
             "Select orderdate, orderno, ordertype, shipdate, shiptime, storeid, ShipTerm, Status, remark, "
             "clearmark, userid, sourceid, storeid, ShipTerm from po_h where (shipdate = ") +
         hqDate(today, quote) + QStringLiteral(" or shipdate = ") + hqDate(today.addDays(-1), quote) +
         QStringLiteral(") and Status = '已出貨' and (ordertype is null or ordertype <> '1') and shipterm <> ") +
         QuotStr(shipTerm) + QStringLiteral(" and storeid = ") + QuotStr(storeId);
}

// The order number reaches the query only through QuotStr.
QString sqlHqOrderLines(const QString& orderNo) {
  return QStringLiteral(
             "Select orderdate, orderno, ordertype, shipdate, shiptime, listno, typeno, typename, itemname, itemcode, "
             "itemtype, kptype, price, pricetype, pricecap, qty, amt, delmark, remark, userid, sourceid, storeid "
             "from po_i  where orderno = ") +
         QuotStr(orderNo);
}

// env is copied into the run, so the caller's copy may go away once this returns.
void DownloadPO(const PoDownloadEnv& env, const QDate& today, const QString& shipTerm, const QString& storeId,
                std::function<void()> done) {
  QZ_ASSERT_LOOP_THREAD();
  auto run = std::make_shared<Run>();
  run->env = env;
  run->today = today;
  run->shipTerm = shipTerm;
  run->storeId = storeId;
  run->done = std::move(done);
  // store() calls env.appLog without a check, so an empty one is replaced by a no-op.
  if (!env.appLog) run->env.appLog = [](const QString&, const QString&) {};
  run->start();
}

}  // namespace qz
