#pragma once
// The print outbox: what a stored posting still has to print. A posting's
// transaction adds its row (table PRINTOUTBOX) together with the order and
// the print round's serials and marks; the row is removed once every job of
// that round is in the spool (removals are grouped and their commit does not
// wait for the disk). A round the spool could not store (full disk, over its
// limit) keeps its row and is printed again with back-off until it is stored;
// later rounds wait behind it. A round whose layout fails is given up after
// a few tries. Rows left by a crash or a stop are printed again at start,
// before terminals are served, from the stored lines and their stored
// serials (the kitchen slips then carry the reprint mark). So a stored
// posting prints at least once. Loop-only; one per store context.
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

#include "orders/printdispatch.h"
#include "platform/print/printsystem.h"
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
    QString numbers;    // the round's kitchen-list and order-slip numbers (RoundNumbers)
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

  // The service is stopping: no row is laid out or printed any more (the
  // rounds not yet being stored are dropped); what is left stays in the
  // table for the next start. Removals already due are made.
  void stop();
  // Rows waiting to be printed again (tests).
  int waiting() const { return static_cast<int>(waiting_.size()); }
  // Prints the waiting rows now instead of at the retry timer (tests).
  void retryNow();

 private:
  // The entry's row, in the open transaction.
  Result<long long> add(const Entry& e);
  // Runs the print round of e: with added, the row is added when the round
  // printed anything (a new posting); otherwise e.rno is its stored row.
  Status printStored(Entry e, const std::function<void()>& print, const std::function<Status()>& commit,
                     const std::function<void()>& afterCommit, bool added);
  // How the spool took a row's round: remove the row, retry it, or give up.
  void settle(const Entry& e, const PrintSystem::RoundOutcome& o);
  void retryLater(const Entry& e);
  void retryDue();
  void printRow(const Entry& e);
  void removeLater(long long rno);
  void printEntry(const Entry& e);
  static QString describe(const Entry& e);

  OrderDb& odb_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool enabled_ = false;
  bool stopped_ = false;
  QList<long long> done_;
  QTimer timer_;
  // Rows to print again, oldest first, and the retry's back-off.
  QMap<long long, Entry> waiting_;
  QHash<long long, int> layoutTries_;
  QSet<long long> retrying_;  // taken from waiting_, not settled yet
  QTimer retryTimer_;
  int backoffMs_ = 0;
  // The spool refuses rounds now: told once, and once when it takes them again.
  bool spoolFailing_ = false;
};

}  // namespace qz
