// frmTMSlip: window state, the document frame, and PrintKPort with its list
// slip and item-slip loop.
#include "data/datacontext.h"
#include "orders/orderdb.h"
#include "kitchen/kslips.h"
#include "kitchen/tmslip.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "data/database.h"
#include "data/kitchenstore.h"
#include "data/orderstore.h"
#include "data/xxtables.h"
#include "kitchen/channels.h"
#include "orders/orderintake.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kArial = QStringLiteral("Arial");

}  // namespace

// `vsp_` is the surface `kp_` gives out, and every printer setup and preview switch below goes
// through it.
TMSlip::TMSlip(DataContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx), kp_(ctx), vsp_(kp_.surface()) {}
TMSlip::~TMSlip() = default;

// `PrintKPort` calls this lazily while `loaded_` is false. After that the settings are not read
// again unless `Load` is called once more.
void TMSlip::Load() {
  QZ_ASSERT_LOOP_THREAD();
  s_ = loadKitchenSettings(ctx_);
  kp_.setUp(ctx_.globals.programName);
  loaded_ = true;
}

bool TMSlip::IsPrinterInstalled(const QString& printerName) const { return qz::IsPrinterInstalled(ctx_, printerName); }

// Sets the order state directly for slips printed outside `PrintKPort`. Take-out is worked out
// from the area and order id, just as `preparePosting` does.
void TMSlip::setOrderContext(const KOrder& order, const QString& areaRemark, const QString& port,
                             const QString& printer, const QString& orderTime) {
  order_ = order;
  areaRemark_ = areaRemark;
  port_ = port;
  printer_ = printer;
  orderTime_ = orderTime;
  takeOut_ = isTakeOutOrder(order.areaNo, order.orderPID);
  orderRemark_ = order.remark;
}

// ---------------------------------------------------------------- frame

bool TMSlip::openDocument(const QString& printer, const QString& docName) {
  return kp_.openDocument(printer, docName, label_);
}

void TMSlip::closeDocument(const QString& printer, bool withBuzzer) {
  (void)printer;
  kp_.closeDocument(withBuzzer, s_.logDocuments, label_);
}

bool TMSlip::flushBatch() { return kp_.flushBatch(QStringLiteral("PrintKPort")); }

// ---------------------------------------------------------------- PrintKPort

void TMSlip::beginRound() {
  QZ_ASSERT_LOOP_THREAD();
  roundOpen_ = true;
  roundHeaders_.clear();
  roundAreaRemarks_.clear();
}

void TMSlip::endRound() {
  QZ_ASSERT_LOOP_THREAD();
  roundOpen_ = false;
  roundHeaders_.clear();
  roundAreaRemarks_.clear();
}

// Within a round, each order id's header is read once and kept, even when it comes back empty.
// Outside a round it is read on every call.
bool TMSlip::readOrder(const QString& orderPID, const QString& label, bool withFlag) {
  QSqlRecord header;
  if (roundOpen_ && roundHeaders_.contains(orderPID)) {
    header = roundHeaders_.value(orderPID);
  } else {
    const Result<QSqlRecord> read = orderstore::openOrderHeader(ctx_.storeDb, orderPID);
    if (!read) {
      ctx_.logs.WriteErrLog(label, 5, read.message());
      return false;
    }
    header = *read;
    if (roundOpen_) roundHeaders_.insert(orderPID, header);
  }
  // An empty record means there is no header. The function returns false without logging, and the
  // caller writes its own log line.
  if (header.isEmpty()) return false;
  order_ = orderFromRecord(header);
  orderRemark_ = order_.remark;
  // Banquet orders list their other tables in the remark.
  if (orderRemark_.startsWith(QStringLiteral("桌數:"))) {
    const Result<QStringList> tables = kitchenstore::banquetTables(ctx_.storeDb, order_.tblName);
    if (tables) {
      for (const QString& t : *tables) orderRemark_ += QLatin1Char('/') + t;
    } else {
      ctx_.logs.WriteErrLog(label, 5, tables.message());
    }
  }
  // Written back, so slip contexts built later from `order_` print the remark with its tables.
  order_.remark = orderRemark_;
  return true;
}

namespace {

// True when this posting adds to the order: it is no return (returns are no
// add-on postings) and the header was changed after it was made, or the
// open order has an earlier posting (by date and time, across midnight).
bool postedBefore(DataContext& ctx, const KOrder& o, const QString& orderTime) {
  const Result<QStringList> times = orderstore::postingTimes(ctx.storeDb, o.orderPID);
  if (!times) {
    ctx.logs.WriteErrLog(QStringLiteral("getOrderAddNo"), -2147467259, times.message());
    return false;
  }
  const QStringList& postings = *times;
  // The posting time is trimmed before the look-up. A time that is not among the postings returns
  // false.
  const qsizetype at = postings.indexOf(orderTime.trimmed());
  if (at < 0) return false;  // a return
  const QDateTime upd = o.updDate.toDateTime(), file = o.fileDate.toDateTime();
  // A header updated at a time other than its filing time counts as an add-on, even for the
  // order's first posting.
  if (!o.updDate.isNull() && upd.isValid() && upd != file) return true;
  return at > 0;
}

}  // namespace

// When `why` is given, a read error goes to it instead of the log. A missing area row leaves the
// remark empty but still returns true, and that empty remark is cached for the round.
bool TMSlip::readAreaRemark(const QString& label, QString* why) {
  const auto kept = roundAreaRemarks_.constFind(order_.areaNo);
  if (roundOpen_ && kept != roundAreaRemarks_.constEnd()) {
    areaRemark_ = *kept;
    return true;
  }
  areaRemark_.clear();
  const Result<QSqlRecord> area = orderstore::tableArea(ctx_.storeDb, order_.areaNo);
  if (!area) {
    if (why) *why = area.message();
    else ctx_.logs.WriteErrLog(label, 5, area.message());
    return false;
  }
  if (!area->isEmpty()) areaRemark_ = area->value(QStringLiteral("Remark")).toString().trimmed();
  if (roundOpen_) roundAreaRemarks_.insert(order_.areaNo, areaRemark_);
  return true;
}

// Failed means the header could not be read. Nothing means a blocked take-out order, a failed item
// read, or no rows for this port. The header is read first because the take-out test needs its
// area.
TMSlip::PrepareResult TMSlip::preparePosting(const QString& orderPID, const QString& orderTime, const QString& port,
                                             const QString& printer, Posting& p) {
  if (!readOrder(orderPID, label_, true)) {
    ctx_.logs.WriteLog(QStringLiteral("無法讀取點單主檔:") + orderPID);
    return PrepareResult::Failed;
  }
  port_ = port;
  printer_ = printer;
  orderTime_ = orderTime;
  // Falls back to the requested id when the header carries none.
  takeOut_ = isTakeOutOrder(order_.areaNo, order_.orderPID.isEmpty() ? orderPID : order_.orderPID);
  if (takeOut_ && s_.noTakeOut) return PrepareResult::Nothing;

  // The result is not checked: a failed read is logged, and the remark stays empty for this
  // posting.
  readAreaRemark(label_);

  const Result<QList<QSqlRecord>> items = orderstore::postingPortRows(ctx_.storeDb, orderPID, orderTime, port);
  if (!items) {
    ctx_.logs.WriteErrLog(label_, 5, items.message());
    return PrepareResult::Nothing;
  }
  p.items = rowSet(*items);
  if (p.items.rows.isEmpty()) return PrepareResult::Nothing;

  const KRow& first = p.items.rows.first();
  p.taker = first.orderUserID;
  p.kpType = first.refKPType.trimmed();
  // The department is the KPTYPE description. When the look-up fails or gives an empty text, the
  // print type itself is used.
  if (!getCodeDscp(ctx_, QStringLiteral("KPTYPE"), p.kpType, p.dept, &p.codeRemark) || p.dept.isEmpty())
    p.dept = p.kpType;
  p.codeRemark = p.codeRemark.trimmed();
  const QString& dept = p.dept;
  const QString kpMark = first.kpMark;
  const QString noBy = businessNoBy(ctx_);

  // An empty kpMark on the first row means a first print, so a new list number is drawn from the
  // port's counter. If the draw fails it is logged and the number stays 0.
  if (kpMark.isEmpty()) {
    qint64 n = 0;
    if (const Result<DocNumber> drawn = getXXNo(ctx_, portNoCode(port), portNoBy(port, noBy)); drawn) n = drawn->number;
    else
      ctx_.logs.WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + port + QStringLiteral("/NoBy:") +
                         noBy);
    kportSlipNo_ = n;
    p.nnnn = fmt0000(n);
    if (s_.hideTime()) title_ = dept + QStringLiteral("出菜單");
    else if (postedBefore(ctx_, order_, orderTime)) title_ = dept + QStringLiteral("加點單-") + p.nnnn;
    else title_ = dept + QStringLiteral("出菜單-") + p.nnnn;
  } else {
    // A reprint reuses kpMark as the number. The timeMark settings override the title: for
    // example, Short with kpMark "0123" gives dept + "出菜單-C23".
    kportSlipNo_ = ValInt(kpMark);
    p.nnnn = kpMark;
    const QString kt = p.kpType.toUpper();
    title_ = (kt == QLatin1String("AK") || kt == QLatin1String("KA")) ? dept + QStringLiteral("出菜單-") + kpMark
                                                                      : dept + QStringLiteral("補印單-") + kpMark;
    if (s_.timeMark == TimeMark::Hidden) title_ = dept + QStringLiteral("出菜單");
    else if (s_.timeMark == TimeMark::Short) title_ = dept + QStringLiteral("出菜單-C") + kpMark.right(2);
  }
  return PrepareResult::Ready;
}

// ESC printing takes over entirely after the printer checks. The call returns false only when the
// printer is unusable or the header cannot be read; a posting with nothing to print returns true.
bool TMSlip::PrintKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                        const QString& printList, const QString& printItem, bool preview, const QString& noSort) {
  QZ_ASSERT_LOOP_THREAD();
  label_ = QStringLiteral("PrintKPort");
  if (!loaded_) Load();
  orderRemark_.clear();
  vsp_.setPreview(preview);
  if (printer.trimmed().isEmpty()) {
    ctx_.logs.WriteLog(QStringLiteral("廚房印表機設定錯誤(pvPrinter), 無法列印:") + printer);
    return false;
  }
  if (!IsPrinterInstalled(printer)) {
    ctx_.logs.WriteLog(QStringLiteral("廚房印表機尚未安裝(pvPrinter), 無法列印:") + printer);
    return false;
  }
  if (s_.escPrint) return ESCKPort(orderPID, orderTime, port, printer, printList, printItem, false);

  if (!vsp_.setPrinter(printer)) ctx_.logs.WriteErrLog(label_, 5, vsp_.lastError());
  // The bell counts as already rung when chkNoBell is set or the printer is "CPrinter".
  kp_.setBellDone(s_.chkNoBell || printer == QLatin1String("CPrinter"));

  Posting p;
  const PrepareResult pr = preparePosting(orderPID, orderTime, port, printer, p);
  if (pr == PrepareResult::Failed) return false;
  if (pr == PrepareResult::Nothing) return true;
  KRowSet& items = p.items;
  const QString& taker = p.taker;
  const QString& dept = p.dept;
  const QString& codeRemark = p.codeRemark;
  const QString& nnnn = p.nnnn;

  QString sortMode;
  bool listed = false;
  // noSort "Y" clears the sort mode, so the list keeps the posting order.
  if (printList == QLatin1String("Y")) {
    sortMode = noSort == QLatin1String("Y") ? QString() : s_.sortByType;
    printListSlip(orderPID, orderTime, port, printer, dept, codeRemark, nnnn, taker, sortMode, items);
    listed = true;
  }
  if (printItem != QLatin1String("Y")) return true;
  if (printer == QLatin1String("CPrinter")) kp_.setBellDone(true);
  if (takeOut_ && s_.takeOutNoSlip) return true;
  // Grouped item slips are used only when this call printed the list in WREN or ITEM mode.
  const bool grouped = listed && (sortMode == QLatin1String("WREN") || sortMode == QLatin1String("ITEM"));
  label_ = QStringLiteral("PrintKPort");
  printItemSlips(orderPID, orderTime, port, printer, dept, grouped, items);
  return true;
}

// ---------------------------------------------------------------- list slip

void TMSlip::printListSlip(const QString& orderPID, const QString& orderTime, const QString& port,
                           const QString& printer, const QString& dept, const QString& codeRemark, const QString& nnnn,
                           const QString& taker, const QString& sortMode, const KRowSet& postingRows) {
  label_ = QStringLiteral("PrintKPort");
  const QString docName = QStringLiteral("[出單機_") + printer + QStringLiteral("][部門_") + dept +
                          QStringLiteral("][桌次_") + orderPID + QStringLiteral("] 總單號:") + nnnn;
  // When the document cannot be opened, nothing is drawn and `closeDocument` is not called.
  if (!openDocument(printer, docName)) return;

  // What the list prints, read before it draws.
  SlipContext c = slipContext(nnnn, 0, order_.custTotal, dept);
  c.orderPID = orderPID;
  c.orderTime = orderTime;
  c.taker = taker;
  c.sortMode = sortMode;
  c.amtFmt = ctx_.globals.amtFmt;
  // The header prints red by registry switch, or when the KPTYPE code remark is "RED".
  c.listRedHeader = kpRegistryOn(ctx_, QStringLiteral("chkPrintKPortRED")) || codeRemark == QLatin1String("RED");
  if (s_.orderAddNo) {
    OrderDb odb(ctx_);
    c.addNo = getOrderAddNo(odb, orderPID, orderTime);
  }
  // Starts from the posting rows with the cursor reset. A sort mode replaces them with the sorted
  // rows, and if that read fails the posting order is kept.
  KRowSet rs = postingRows;
  rs.pos = 0;
  if (kitchenstore::isListSortMode(sortMode)) {
    const Result<QList<QSqlRecord>> sorted =
        kitchenstore::listSortRows(ctx_.storeDb, sortMode, orderPID, orderTime, port);
    if (sorted) rs = rowSet(*sorted);
    else ctx_.logs.WriteErrLog(label_, 5, sorted.message());
  }
  // Menu names are read only for the rows the list will print, using the same skip test as the
  // item slips.
  for (int i = 0; i < rs.count(); ++i) {
    const KRow& r = rs.rows[i];
    const QString nm = r.itemName.trimmed();
    if (nm == QLatin1String("---") || nm == QLatin1String("------") || isHeldItem(r, s_.fire)) continue;
    readMenuNames(c, rs, i, s_.menuRemark, s_.printItemCode);
  }

  // The context and rows are moved into the layout, so they must not be used after this point.
  kp_.layOut([c = std::move(c), rs = std::move(rs)](PrintSurface& s) { layoutPortList(c, rs, s); });
  closeDocument(printer, true);
}

// ---------------------------------------------------------------- item slips

QString TMSlip::itemSerial(const KRow& row, const QString& port, bool apLog, bool* isNew) {
  if (isNew) *isNew = false;
  if (!row.ksMark.isEmpty()) {
    if (apLog)
      WriteAPLog(ctx_, ctx_.globals.programName, QStringLiteral("補印菜條"),
                 order_.orderPID + QLatin1Char(':') + row.itemName + QLatin1Char('(') + QString::number(row.rno) +
                     QLatin1Char(')'));
    return QStringLiteral("補") + row.ksMark;
  }
  const qint64 n = getXXNo(ctx_, itemNoCode(port), itemNoBy(port, businessNoBy(ctx_))).valueOr(DocNumber{}).number;
  if (isNew) *isNew = true;
  return fmt0000(n);
}

// Reads the menu row through a one-row set and a throwaway context, so the name matches what the
// slip layouts print.
QString TMSlip::menuPrintName(const KRow& r, bool menuRemark, bool itemCode, bool listRule) {
  SlipContext c;
  KRowSet one;
  one.rows << r;
  readMenuNames(c, one, 0, menuRemark, itemCode);
  return qz::menuPrintName(r, c.menuOf(0), menuRemark, itemCode, listRule);
}

// Grouped slips take precedence over the long layout, and the long layout over one slip per row.
void TMSlip::printItemSlips(const QString& orderPID, const QString& orderTime, const QString& port,
                            const QString& printer, const QString& dept, bool grouped, KRowSet& postingRows) {
  if (grouped) printGroupedItemSlips(orderPID, orderTime, port, dept);
  else if (s_.longSize) printLongItemSlips(postingRows, port);
  else printEachItemSlip(postingRows, port, dept);
}

// One slip per group of like rows (the list's sort modes WREN and ITEM); the
// group's serial is written to every row of it.
void TMSlip::printGroupedItemSlips(const QString& orderPID, const QString& orderTime, const QString& port,
                                   const QString& dept) {
  // The groups are read fresh from the database, not from the posting rows.
  const qint64 guests = order_.custTotal;
  const bool areaRed = areaRemark_ == QLatin1String("RED");
  const Result<QList<QSqlRecord>> groups = kitchenstore::groupedItemRows(ctx_.storeDb, orderPID, orderTime, port);
  if (!groups) {
    ctx_.logs.WriteErrLog(label_, 5, groups.message());
    return;
  }
  KRowSet rs = rowSet(*groups);
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    KRow& g = rs.rows[rs.pos];
    const QString nm = g.itemName.trimmed();
    if (nm == QLatin1String("---") || nm == QLatin1String("------") || isHeldItem(g, s_.fire)) continue;
    // Grouped rows carry no order columns: take them from the header.
    g.orderPID = order_.orderPID;
    g.tblName = order_.tblName;
    bool isNew = false;
    const QString serial = itemSerial(g, port, true, &isNew);
    // Only a newly drawn serial is written back, to every unmarked row of the group. A failed
    // write is logged and the slip still prints.
    if (isNew) {
      const kitchenstore::ItemGroup group{g.itemName, g.itemType, g.servType, qtyText(g.price), g.refKPType, g.remark};
      if (const Status st = kitchenstore::setGroupSerial(ctx_.storeDb, serial, orderPID, orderTime, port, group); !st)
        ctx_.logs.WriteErrLog(label_, 5, st.message());
    }
    QString shown = serial;
    // The stored serial stays whole; only the printed one changes. For example, "0042" prints as
    // "-C42" when time is hidden, or blank with noSerial. Reprints keep their "補" form.
    if (isNew && s_.hideTime()) shown = QStringLiteral("-C") + serial.right(2);
    if (isNew && s_.noSerial) shown.clear();
    title_ = shown;
    // Negative quantities also print red here; the per-row path below does not test qty for this.
    const bool red = ((takeOut_ || g.servType == QStringLiteral("外帶")) && s_.takeOutRed) ||
                     g.itemName.endsWith(QStringLiteral("!R")) || g.qty < 0 || g.remark.startsWith(QLatin1Char('!'));
    label_ = QStringLiteral("PrintKPort");
    if (red || areaRed) PrintKPortRed(rs, shown, 0, guests, dept);
    else PrintKPortShortSize(rs, shown, 0, guests, dept);
  }
}

// The long layout: one slip per row with its place among the posting's rows.
void TMSlip::printLongItemSlips(const KRowSet& postingRows, const QString& port) {
  // Every row gets a slip, with no rows skipped. Its place is 1-based out of count, the posting's
  // total row count.
  KRowSet rs = postingRows;
  const int count = rs.count();
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    const KRow row = rs.cur();
    QString serial;
    if (row.ksMark.isEmpty()) {
      serial = itemSerial(row, port, false, nullptr);
      if (const Status st = orderstore::setItemSerial(ctx_.storeDb, serial, row.rno); !st)
        ctx_.logs.WriteErrLog(label_, 5, st.message());
      // The copy is updated so the layouts of later rows see this row as marked.
      rs.rows[rs.pos].ksMark = serial;
      if (s_.hideTime()) serial = QStringLiteral("-C") + serial.right(2);
      if (s_.noSerial) serial.clear();
    } else {
      serial = QStringLiteral("補") + row.ksMark;
    }
    title_ = serial;
    PrintKPortItem(rs, serial, rs.pos + 1, count, order_.servID);
  }
}

// Whether a row is printed as units of one: a set's main item or part, or a
// "PS" item, of more than one (take-out rows only where splitting is set).
bool TMSlip::splitsIntoUnits(const KRow& row) const {
  const QString t = row.itemType.trimmed().toUpper();
  const double q = row.qty;
  bool split = false;
  if ((t == QLatin1String("S1") || t == QLatin1String("SN")) && s_.splitS1Item && q > 1) split = true;
  if (isSetComponentType(t) && s_.splitS2Item && q > 1) split = true;
  if (t == QLatin1String("PS") && q > 1) split = true;
  if ((takeOut_ || row.servType == QStringLiteral("外帶")) && !s_.takeOutSplit) split = false;
  return split;
}

// One slip per item row (or per unit of a split row), its serial drawn and
// written before it prints.
void TMSlip::printEachItemSlip(const KRowSet& postingRows, const QString& port, const QString& dept) {
  const qint64 guests = order_.custTotal;
  const bool areaRed = areaRemark_ == QLatin1String("RED");
  KRowSet rs = postingRows;
  for (rs.pos = 0; !rs.eof(); ++rs.pos) {
    // With bellAll set, the bell is re-armed before each row's slip.
    if (s_.bellAll) kp_.setBellDone(false);
    const KRow row = rs.cur();
    const QString nm = row.itemName.trimmed();
    if (nm == QLatin1String("---") || nm == QLatin1String("------") || (row.qty < 0 && s_.returnNoSlip) ||
        row.itemName.endsWith(QLatin1Char('^')) || isHeldItem(row, s_.fire))
      continue;
    bool isNew = false;
    QString serial = itemSerial(row, port, true, &isNew);
    // The serial is stored whole; the shortened and blank forms below affect only the printed
    // title.
    if (isNew) {
      // Written before the slip prints: a slip is never printed under a serial the database does not hold.
      if (const Status st = orderstore::setItemSerial(ctx_.storeDb, serial, row.rno); !st)
        ctx_.logs.WriteErrLog(label_, 5, st.message());
      rs.rows[rs.pos].ksMark = serial;
      if (s_.hideTime()) serial = QStringLiteral("-C") + serial.right(2);
      if (s_.noSerial) serial.clear();
    }
    title_ = serial;
    const bool red = row.itemName.endsWith(QStringLiteral("!R")) ||
                     ((takeOut_ || row.servType == QStringLiteral("外帶")) && s_.takeOutRed) ||
                     row.remark.startsWith(QLatin1Char('!'));
    const int itemPos = rs.pos;
    auto slip = [&](int k) {
      label_ = QStringLiteral("PrintKPort");
      if (red || areaRed) PrintKPortRed(rs, serial, k, guests, dept);
      else PrintKPortShortSize(rs, serial, k, guests, dept);
    };
    if (splitsIntoUnits(row)) {
      // The unit count is truncated toward zero: a qty of 2.5 gives two slips.
      const int units = static_cast<int>(row.qty);
      int last = itemPos;
      // Every unit slip is drawn from the item row; the record set ends
      // where the first unit left it (after the add-ons).
      for (int k = 1; k <= units; ++k) {
        // Each unit restarts at the item row, because a layout moves the cursor past the add-ons
        // it prints.
        rs.pos = itemPos;
        slip(k);
        if (k == 1) last = rs.pos;
      }
      rs.pos = last;
    } else {
      slip(0);
      // Heron kitchen rows get a second short-size copy. The cursor is left at the furthest row
      // either slip reached.
      if (s_.is(KitchenCustomer::Heron) && row.refKPType.trimmed().toUpper().startsWith(QLatin1Char('K'))) {
        const int after = rs.pos;
        rs.pos = itemPos;
        PrintKPortShortSize(rs, serial, 0, guests, dept);
        rs.pos = std::max(after, rs.pos);
        ctx_.logs.WriteLog(QStringLiteral("Heron菜條副本:") + row.itemName);
      }
    }
    // The add-on rows after the item are stepped over, so they get no slips of their own.
    if (s_.addOnsWithItem) {
      while (rs.pos + 1 < rs.count() && isAddOnType(rs.rows[rs.pos + 1].itemType)) ++rs.pos;
    }
  }
}

}  // namespace qz
