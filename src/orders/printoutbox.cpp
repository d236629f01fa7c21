#include "orders/printoutbox.h"

#include <QSqlQuery>
#include <algorithm>
#include <QStringList>

#include "core/logs.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "orders/orderdb.h"
#include "platform/print/printsystem.h"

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

QString createSql(const QString& kind) {
  QString id = QStringLiteral("RNo INTEGER PRIMARY KEY AUTOINCREMENT");
  if (kind == QLatin1String("PG_SQL")) id = QStringLiteral("RNo SERIAL PRIMARY KEY");
  else if (kind == QLatin1String("MS_SQL")) id = QStringLiteral("RNo INT IDENTITY(1,1) PRIMARY KEY");
  return QStringLiteral("CREATE TABLE PRINTOUTBOX (") + id +
         QStringLiteral(
             ", Kind VARCHAR(1) NOT NULL, OrderPID VARCHAR(30), OrderTime VARCHAR(10), TblName VARCHAR(20),"
             " TblSeq INTEGER, TblType VARCHAR(20), AreaNo INTEGER, TblNo INTEGER, NewOrder INTEGER,"
             " BusinessDate VARCHAR(10), Printer VARCHAR(60), Numbers VARCHAR(200))");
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
  Database& db = odb_.context().storeDb;
  enabled_ = false;
  if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTOUTBOX WHERE 1 = 0"))) {
    // A table made by an earlier version keeps no numbers: add the column.
    if (!db.scalar(QStringLiteral("SELECT COUNT(Numbers) FROM PRINTOUTBOX WHERE 1 = 0"))) {
      const Status added = db.exec(QStringLiteral("ALTER TABLE PRINTOUTBOX ADD Numbers VARCHAR(200)"));
      if (!added) {
        odb_.context().logs.WriteErrLog(kLabel, 5, added.message());
        return false;
      }
    }
    enabled_ = true;
    return true;
  }
  const Status made = db.exec(createSql(odb_.kind()));
  if (!made) {
    odb_.context().logs.WriteErrLog(kLabel, 5, made.message());
    return false;
  }
  enabled_ = true;
  return true;
}

Result<long long> PrintOutbox::add(const Entry& e) {
  if (!enabled_) return 0LL;
  Database& db = odb_.context().storeDb;
  const OrderPrintJob& j = e.job;
  const Result<QSqlQuery*> st = db.runCached(
      QStringLiteral("INSERT INTO PRINTOUTBOX (Kind, OrderPID, OrderTime, TblName, TblSeq, TblType, AreaNo, TblNo, "
                     "NewOrder, BusinessDate, Printer, Numbers) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {kindCode(e.kind), e.kind == Kind::AdvanceOrder ? e.orderNo : j.orderPID, j.orderTime, j.tblName, j.tblSeq,
       j.tblType, j.areaNo, j.tblNo, j.newOrder ? 1 : 0, j.businessDate, e.printer, e.numbers});
  if (!st) return st.status();
  (*st)->finish();
  const Result<QSqlQuery*> id = db.runCached(odb_.newRowIdQuery());
  if (!id) return id.status();
  const QVariant v = (*id)->next() ? (*id)->value(0) : QVariant();
  (*id)->finish();
  if (!v.isValid() || v.isNull()) return Status::Error(QStringLiteral("no new row id"));
  return v.toLongLong();
}

Status PrintOutbox::printAndCommit(const Entry& entry, const std::function<void()>& print,
                                   const std::function<Status()>& commit, const std::function<void()>& afterCommit) {
  return printStored(entry, print, commit, afterCommit, true);
}

Status PrintOutbox::printStored(Entry e, const std::function<void()>& print, const std::function<Status()>& commit,
                                const std::function<void()>& afterCommit, bool added) {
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
  QStringList ids;
  for (long long r : done_) ids << QString::number(r);
  // Not waiting for the disk: a removal lost to a power cut prints its
  // posting once more, marked as a reprint.
  Status st = db.beginTransNoSync();
  if (st && odb_.kind() == QLatin1String("PG_SQL")) st = db.exec(QStringLiteral("SET LOCAL synchronous_commit TO OFF"));
  if (st)
    st = db.exec(QStringLiteral("DELETE FROM PRINTOUTBOX WHERE RNo IN (") + ids.join(QLatin1Char(',')) +
                 QLatin1Char(')'));
  if (st) st = db.commitTrans();
  if (!st) {
    db.rollbackTrans();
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
  if (!enabled_) return 0;
  DataContext& ctx = odb_.context();
  QList<Entry> rows;
  {
    QSqlQuery q = ctx.storeDb.newQuery();
    const Status st = ctx.storeDb.query(
        q, QStringLiteral("SELECT RNo, Kind, OrderPID, OrderTime, TblName, TblSeq, TblType, AreaNo, TblNo, NewOrder, "
                          "BusinessDate, Printer, Numbers FROM PRINTOUTBOX ORDER BY RNo"));
    if (!st) {
      ctx.logs.WriteErrLog(kLabel, 5, st.message());
      return 0;
    }
    while (q.next()) {
      Entry e;
      e.rno = q.value(0).toLongLong();
      const QString kind = q.value(1).toString().trimmed();
      e.kind = kind == QLatin1String("R")   ? Kind::Return
               : kind == QLatin1String("P") ? Kind::AdvanceOrder
                                            : Kind::Order;
      const QString pid = q.value(2).toString().trimmed();
      if (e.kind == Kind::AdvanceOrder) e.orderNo = pid;
      else e.job.orderPID = pid;
      e.job.orderTime = q.value(3).toString().trimmed();
      e.job.tblName = q.value(4).toString().trimmed();
      e.job.tblSeq = q.value(5).toLongLong();
      e.job.tblType = q.value(6).toString().trimmed();
      e.job.areaNo = q.value(7).toLongLong();
      e.job.tblNo = q.value(8).toLongLong();
      e.job.newOrder = q.value(9).toInt() != 0;
      e.job.businessDate = q.value(10).toString().trimmed();
      e.printer = q.value(11).toString().trimmed();
      e.numbers = q.value(12).toString().trimmed();
      rows << e;
    }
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
