#pragma once
// The print outbox: what a stored posting still has to print. A posting's
// transaction adds its row (table PRINTOUTBOX) together with the order and
// the print round's serials and marks; the row is removed once every job of
// that round is in the spool (removals are grouped and their commit does not
// wait for the disk). Rows left by a crash are printed again at start, before
// terminals are served, from the stored lines and their stored serials (the
// kitchen slips then carry the reprint mark). So a stored posting prints at
// least once. Loop-only; one per store context.
#include <QList>
#include <QString>
#include <QTimer>

#include "orders/printdispatch.h"
#include "util/status.h"

namespace qz {

class OrderDb;

class PrintOutbox {
 public:
  enum class Kind { Order, Return, AdvanceOrder };
  struct Entry {
    long long rno = 0;
    Kind kind = Kind::Order;
    OrderPrintJob job;  // Order: all of it; Return: orderPID and orderTime
    QString orderNo;    // AdvanceOrder: PO_H.OrderNo
    QString printer;    // AdvanceOrder: the counter printer
  };

  explicit PrintOutbox(OrderDb& odb);

  // Makes the table where a store made by an earlier version has none.
  // False (logged) when it can neither be read nor made: postings then print
  // as before, without the outbox.
  bool ensureTable();
  bool enabled() const { return enabled_; }

  // Runs the posting's print round inside its open transaction and stores it:
  // print() runs with printing held; when it printed anything, the posting's
  // outbox row (entry) joins the transaction; commit() stores the whole
  // posting, and afterCommit (the reply) runs once it is on the disk. Only
  // then do the held jobs go to the spool, and the row goes once they are
  // stored. On a failure the transaction is rolled back, nothing prints and
  // the failure is returned.
  Status printAndCommit(const Entry& entry, const std::function<void()>& print, const std::function<Status()>& commit,
                        const std::function<void()>& afterCommit = {});

  // Prints every row left from an earlier run again (each in a transaction of
  // its own) and returns how many there were.
  int replay();

  // Removes the rows whose jobs are stored now (tests; otherwise a timer).
  void flushRemovals();

 private:
  // The entry's row, in the open transaction.
  Result<long long> add(const Entry& e);
  // Runs the print round of a row already stored (replay at start).
  // (entry: the row to add when the round printed anything; rno then unused.)
  Status printStored(long long rno, const std::function<void()>& print, const std::function<Status()>& commit,
                     const std::function<void()>& afterCommit, const Entry* entry = nullptr);
  void removeLater(long long rno);
  void printEntry(const Entry& e);

  OrderDb& odb_;
  bool enabled_ = false;
  QList<long long> done_;
  QTimer timer_;
};

}  // namespace qz
