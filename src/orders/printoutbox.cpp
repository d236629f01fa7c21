#include "orders/printoutbox.h"

#include <algorithm>
#include <QStringList>

#include "core/logs.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "data/printoutboxstore.h"
#include "orders/orderdb.h"
#include "platform/print/printsystem.h"
#include "util/offloop.h"

namespace qz {

namespace {

const QString kLabel = QStringLiteral("PrintOutbox");
// Removals wait this long for others to join them in one commit (short: a
// row still there after a crash prints its posting once more).
constexpr int kRemoveDelayMs = 20;
// A round the spool could not store is tried again after 5 s, then after
// twice as long each time, at most every minute.
constexpr int kRetryFirstMs = 5000;
constexpr int kRetryMaxMs = 60000;
// A round whose layout fails is given up after this many tries.
constexpr int kLayoutTries = 3;
// Rows printed again at once when the spool takes rounds again.
constexpr int kRetryGroup = 8;
const QString kGridCategory = QStringLiteral("列印");

QString kindCode(PrintOutbox::Kind k) {
  switch (k) {
    case PrintOutbox::Kind::Return:
      return QStringLiteral("R");
    case PrintOutbox::Kind::AdvanceOrder:
      return QStringLiteral("P");
    case PrintOutbox::Kind::Order:
      break;
  }
  return QStringLiteral("B");
}

}  // namespace

PrintOutbox::PrintOutbox(OrderDb& odb) : odb_(odb) {
  timer_.setSingleShot(true);
  timer_.setInterval(kRemoveDelayMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flushRemovals(); });
  retryTimer_.setSingleShot(true);
  QObject::connect(&retryTimer_, &QTimer::timeout, [this] { retryDue(); });
}

bool PrintOutbox::ensureTable() {
  QZ_ASSERT_LOOP_THREAD();
  enabled_ = false;
  DataContext& ctx = odb_.context();
  if (const Status made = ensurePrintOutboxTable(ctx.storeDb, ctx.dialect); !made) {
    ctx.logs.WriteErrLog(kLabel, 5, made.message());
    return false;
  }
  enabled_ = true;
  return true;
}

Result<long long> PrintOutbox::add(const Entry& e) {
  QZ_ASSERT_LOOP_THREAD();
  if (!enabled_) return 0LL;
  DataContext& ctx = odb_.context();
  const OrderPrintJob& j = e.job;
  PrintOutboxRecord r;
  r.kind = kindCode(e.kind);
  r.orderPID = e.kind == Kind::AdvanceOrder ? e.orderNo : j.orderPID;
  r.orderTime = j.orderTime;
  r.tblName = j.tblName;
  r.tblSeq = j.tblSeq;
  r.tblType = j.tblType;
  r.areaNo = j.areaNo;
  r.tblNo = j.tblNo;
  r.newOrder = j.newOrder;
  r.businessDate = j.businessDate;
  r.printer = e.printer;
  r.numbers = e.numbers;
  return insertPrintOutbox(ctx.storeDb, ctx.dialect, r);
}

Status PrintOutbox::printAndCommit(const Entry& entry, const std::function<void()>& print,
                                   const std::function<Status()>& commit, const std::function<void()>& afterCommit) {
  QZ_ASSERT_LOOP_THREAD();
  return printStored(entry, print, commit, afterCommit, true);
}

Status PrintOutbox::printStored(Entry e, const std::function<void()>& print, const std::function<Status()>& commit,
                                const std::function<void()>& afterCommit, bool added) {
  QZ_ASSERT_LOOP_THREAD();
  DataContext& ctx = odb_.context();
  // Printers.ini edited during the run is used from this print on.
  ctx.print.reloadRegistryIfChanged();
  ctx.print.holdPrinting();
  // A failing print statement is undone alone; the posting stands.
  ctx.storeDb.setStatementSavepoints(true);
  // A new round records the numbers its documents draw; a stored one prints
  // with the numbers it had, marked as a reprint.
  if (added) ctx.roundNumbers.record();
  else ctx.roundNumbers.replay(e.numbers);
  // Laying out and spooling allocate as much as the documents need; whatever
  // the standard library throws there must not leave printing held or the
  // statement savepoints on.
  try {
    print();
  } catch (const std::exception& ex) { ctx.logs.WriteErrLog(kLabel, 5, QString::fromUtf8(ex.what())); }
  if (added) e.numbers = ctx.roundNumbers.text();
  ctx.roundNumbers.end();
  ctx.storeDb.setStatementSavepoints(false);
  // A posting that prints nothing needs no row.
  if (added) {
    e.rno = -1;
    if (ctx.print.heldJobs() > 0) {
      const Result<long long> row = add(e);
      if (!row) {
        ctx.print.discardPrinting();
        odb_.rollback();  // as a failed commit is
        return row.status();
      }
      e.rno = *row;
    }
  }
  if (const Status st = commit(); !st) {
    ctx.print.discardPrinting();
    return st;
  }
  if (afterCommit) afterCommit();
  if (e.rno > 0 && (stopped_ || spoolFailing_)) {
    // Stopping, or earlier rounds wait for the spool: this one waits behind
    // them (its slips keep their order), stored in its row.
    ctx.print.discardPrinting(true);
    if (!stopped_) retryLater(e);
    return Status::Ok();
  }
  // The outcome may come after this outbox is gone (its store closed first).
  ctx.print.releaseRound(
      [this, alive = std::weak_ptr<int>(alive_), e](const PrintSystem::RoundOutcome& o) {
        if (!alive.expired()) settle(e, o);
      },
      e.rno > 0);
  return Status::Ok();
}

QString PrintOutbox::describe(const Entry& e) {
  return (e.kind == Kind::AdvanceOrder ? e.orderNo : e.job.orderPID) + QLatin1Char(' ') + e.job.orderTime;
}

void PrintOutbox::settle(const Entry& e, const PrintSystem::RoundOutcome& o) {
  Logs& logs = odb_.context().logs;
  retrying_.remove(e.rno);
  if (e.rno <= 0) {
    // Without the outbox a round that failed cannot be printed again.
    if (!o.ok) logs.WriteLog(QStringLiteral("列印失敗: 單據未能全部存入列印佇列"));
    return;
  }
  if (o.cancelled) return;  // stopping: the row stays for the next start
  if (o.ok) {
    layoutTries_.remove(e.rno);
    removeLater(e.rno);
    if (spoolFailing_) {
      spoolFailing_ = false;
      logs.WriteFGLog(kGridCategory, QStringLiteral("列印佇列已恢復, 補印暫存的單據"));
      logs.WriteLog(QStringLiteral("列印佇列已恢復, 補印暫存的單據"));
    }
    backoffMs_ = 0;
    // The rounds that waited go now, in small groups.
    if (!waiting_.isEmpty() && !stopped_) retryTimer_.start(0);
    return;
  }
  if (o.spoolFailed) {
    logs.WriteErrLog(kLabel, 5, QStringLiteral("單據未能存入列印佇列, 稍後重印: ") + describe(e));
    if (!spoolFailing_) {
      spoolFailing_ = true;
      // The reason the operator can act on: free disk space, or a service
      // that holds too many files open (a limit of the system, not the disk).
      const QString line = o.outOfDescriptors
                               ? QStringLiteral("列印佇列無法存入單據(開啟的檔案過多), 單據暫存待印")
                               : QStringLiteral("列印佇列無法存入單據(磁碟已滿或超過上限), 單據暫存待印");
      logs.WriteFGLog(kGridCategory, line);
      logs.WriteLog(line);
    }
    retryLater(e);
    return;
  }
  // Its layout failed (the spool took what it was given): a few tries.
  const int tries = ++layoutTries_[e.rno];
  if (tries >= kLayoutTries) {
    logs.WriteErrLog(kLabel, 5, QStringLiteral("單據排版失敗, 放棄列印: ") + describe(e));
    layoutTries_.remove(e.rno);
    removeLater(e.rno);
    return;
  }
  retryLater(e);
}

void PrintOutbox::retryLater(const Entry& e) {
  waiting_.insert(e.rno, e);
  if (stopped_ || retryTimer_.isActive()) return;
  backoffMs_ = backoffMs_ == 0 ? kRetryFirstMs : std::min(backoffMs_ * 2, kRetryMaxMs);
  retryTimer_.start(backoffMs_);
}

void PrintOutbox::retryNow() {
  QZ_ASSERT_LOOP_THREAD();
  retryTimer_.stop();
  retryDue();
}

void PrintOutbox::retryDue() {
  if (stopped_ || waiting_.isEmpty()) return;
  if (odb_.context().storeDb.inTransaction()) {
    retryTimer_.start(50);
    return;
  }
  // While the spool refuses rounds, the oldest one alone tries it; once it
  // is stored, the others follow, a few at a time.
  const qsizetype n = spoolFailing_ ? (retrying_.isEmpty() ? 1 : 0) : kRetryGroup - retrying_.size();
  QList<Entry> due;
  for (auto it = waiting_.begin(); it != waiting_.end() && due.size() < n;) {
    due << it.value();
    it = waiting_.erase(it);
  }
  const bool failing = spoolFailing_;
  spoolFailing_ = false;  // lets the probe through printStored
  for (const Entry& e : due) {
    retrying_.insert(e.rno);
    printRow(e);
  }
  // A round settles later; until then the others keep waiting behind it.
  if (failing && !spoolFailing_) spoolFailing_ = true;
}

void PrintOutbox::printRow(const Entry& e) {
  Logs& logs = odb_.context().logs;
  if (const Status st = odb_.begin(); !st) {
    logs.WriteErrLog(kLabel, 5, st.message());
    retrying_.remove(e.rno);
    retryLater(e);
    return;
  }
  const Status st = printStored(
      e, [&] { printEntry(e); }, [&] { return odb_.commit(); }, {}, false);
  if (!st) {
    logs.WriteErrLog(kLabel, 5, st.message());
    retrying_.remove(e.rno);
    retryLater(e);
  }
}

void PrintOutbox::stop() {
  QZ_ASSERT_LOOP_THREAD();
  stopped_ = true;
  retryTimer_.stop();
  odb_.context().print.cancelRedoable();
}

void PrintOutbox::removeLater(long long rno) {
  done_ << rno;
  if (!timer_.isActive()) timer_.start();
}

void PrintOutbox::flushRemovals() {
  if (done_.isEmpty()) return;
  Database& db = odb_.context().storeDb;
  if (db.inTransaction()) {
    timer_.start();
    return;
  }
  // Not waiting for the disk: a removal lost to a power cut prints its
  // posting once more, marked as a reprint.
  if (const Status st = removePrintOutboxRows(db, odb_.context().dialect, done_); !st) {
    odb_.context().logs.WriteErrLog(kLabel, 5, st.message());
    timer_.start(5000);
    return;
  }
  done_.clear();
}

void PrintOutbox::printEntry(const Entry& e) {
  OrderPrintDispatch& d = odb_.printDispatch();
  switch (e.kind) {
    case Kind::Order:
      d.printOrder(e.job);
      break;
    case Kind::Return:
      d.itemReturnPrint(e.job.orderPID, e.job.orderTime);
      break;
    case Kind::AdvanceOrder:
      d.printAdvanceOrder(e.orderNo, e.printer);
      break;
  }
}

int PrintOutbox::replay() {
  QZ_ASSERT_LOOP_THREAD();
  if (!enabled_) return 0;
  DataContext& ctx = odb_.context();
  const Result<QList<PrintOutboxRecord>> stored = readPrintOutbox(ctx.storeDb);
  if (!stored) {
    ctx.logs.WriteErrLog(kLabel, 5, stored.message());
    return 0;
  }
  QList<Entry> rows;
  for (const PrintOutboxRecord& r : *stored) {
    Entry e;
    e.rno = r.rno;
    e.kind = r.kind == QLatin1String("R")   ? Kind::Return
             : r.kind == QLatin1String("P") ? Kind::AdvanceOrder
                                            : Kind::Order;
    if (e.kind == Kind::AdvanceOrder) e.orderNo = r.orderPID;
    else e.job.orderPID = r.orderPID;
    e.job.orderTime = r.orderTime;
    e.job.tblName = r.tblName;
    e.job.tblSeq = r.tblSeq;
    e.job.tblType = r.tblType;
    e.job.areaNo = r.areaNo;
    e.job.tblNo = r.tblNo;
    e.job.newOrder = r.newOrder;
    e.job.businessDate = r.businessDate;
    e.printer = r.printer;
    e.numbers = r.numbers;
    rows << e;
  }
  for (const Entry& e : rows) {
    ctx.logs.WriteLog(QStringLiteral("補印未完成的列印: ") +
                      (e.kind == Kind::AdvanceOrder ? e.orderNo : e.job.orderPID) + QLatin1Char(' ') + e.job.orderTime);
    printRow(e);
    // Each row goes as soon as its round is in the spool, so a crash
    // during this start prints only what was not stored yet again.
    ctx.print.collectFinished();
    if (done_.size() >= kRetryGroup) flushRemovals();
  }
  flushRemovals();
  return static_cast<int>(rows.size());
}

}  // namespace qz
