#include "orders/printoutbox.h"

#include <QSqlQuery>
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
         QStringLiteral(", Kind VARCHAR(1) NOT NULL, OrderPID VARCHAR(30), OrderTime VARCHAR(10), TblName VARCHAR(20),"
                        " TblSeq INTEGER, TblType VARCHAR(20), AreaNo INTEGER, TblNo INTEGER, NewOrder INTEGER,"
                        " BusinessDate VARCHAR(10), Printer VARCHAR(60))");
}

}  // namespace

PrintOutbox::PrintOutbox(OrderDb& odb) : odb_(odb) {
  timer_.setSingleShot(true);
  timer_.setInterval(kRemoveDelayMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flushRemovals(); });
}

bool PrintOutbox::ensureTable() {
  Database& db = odb_.context().storeDb;
  enabled_ = false;
  if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PRINTOUTBOX WHERE 1 = 0"))) {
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
                     "NewOrder, BusinessDate, Printer) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {kindCode(e.kind), e.kind == Kind::AdvanceOrder ? e.orderNo : j.orderPID, j.orderTime, j.tblName, j.tblSeq,
       j.tblType, j.areaNo, j.tblNo, j.newOrder ? 1 : 0, j.businessDate, e.printer});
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
  return printStored(-1, print, commit, afterCommit, &entry);
}

Status PrintOutbox::printStored(long long rno, const std::function<void()>& print,
                                const std::function<Status()>& commit, const std::function<void()>& afterCommit,
                                const Entry* entry) {
  DataContext& ctx = odb_.context();
  // Printers.ini edited during the run is used from this print on.
  ctx.print.reloadRegistryIfChanged();
  ctx.print.holdPrinting();
  // A failing print statement is undone alone; the posting stands.
  ctx.storeDb.setStatementSavepoints(true);
  try {
    print();
  } catch (const std::exception& ex) { ctx.logs.WriteErrLog(kLabel, 5, QString::fromUtf8(ex.what())); }
  ctx.storeDb.setStatementSavepoints(false);
  // A posting that prints nothing needs no row.
  if (entry && ctx.print.heldJobs() > 0) {
    const Result<long long> added = add(*entry);
    if (!added) {
      ctx.print.discardPrinting();
      odb_.rollback();  // as a failed commit is
      return added.status();
    }
    rno = *added;
  }
  if (const Status st = commit(); !st) {
    ctx.print.discardPrinting();
    return st;
  }
  if (afterCommit) afterCommit();
  Logs* logs = &ctx.logs;
  ctx.print.releasePrinting([this, rno, logs](bool ok) {
    // A job that could not be stored is logged where it failed; printing it
    // again at every start would not help it.
    if (!ok) logs->WriteLog(QStringLiteral("列印失敗: 單據未能全部存入列印佇列"));
    if (rno > 0) removeLater(rno);
  });
  return Status::Ok();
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
  if (st) st = db.exec(QStringLiteral("DELETE FROM PRINTOUTBOX WHERE RNo IN (") + ids.join(QLatin1Char(',')) +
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
                          "BusinessDate, Printer FROM PRINTOUTBOX ORDER BY RNo"));
    if (!st) {
      ctx.logs.WriteErrLog(kLabel, 5, st.message());
      return 0;
    }
    while (q.next()) {
      Entry e;
      e.rno = q.value(0).toLongLong();
      const QString kind = q.value(1).toString().trimmed();
      e.kind = kind == QLatin1String("R") ? Kind::Return : kind == QLatin1String("P") ? Kind::AdvanceOrder : Kind::Order;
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
      rows << e;
    }
  }
  for (const Entry& e : rows) {
    ctx.logs.WriteLog(QStringLiteral("補印未完成的列印: ") + (e.kind == Kind::AdvanceOrder ? e.orderNo : e.job.orderPID) +
                      QLatin1Char(' ') + e.job.orderTime);
    if (const Status st = odb_.begin(); !st) {
      ctx.logs.WriteErrLog(kLabel, 5, st.message());
      continue;
    }
    const Status st = printStored(e.rno, [&] { printEntry(e); }, [&] { return odb_.commit(); }, {});
    if (!st) ctx.logs.WriteErrLog(kLabel, 5, st.message());
  }
  return static_cast<int>(rows.size());
}

}  // namespace qz
