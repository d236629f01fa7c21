#pragma once
// The hook between the order handlers and printing. The order handlers call it
// inside the posting's open transaction, with printing held (PrintOutbox):
// the serials and marks it writes commit with the posting, and its documents
// go to the spool only once that commit is stored. The printing subsystems
// install the implementation at start-up (OrderDb::setPrintDispatch). Until
// one is installed nothing prints. A print call never undoes or fails the
// order: an implementation logs its own failures and returns normally; its
// statements run under savepoints of their own. Calls are made on the
// event-loop thread; an implementation may use the store connection (for
// KPMark/KSMark and serial numbers) but must not block on printer I/O.
// Loop-only.
#include <QString>
#include <memory>

namespace qz {

// One ORDERB posting.
struct OrderPrintJob {
  QString orderPID;   // ORDERH/ORDERI OrderPID, e.g. "A5-1"
  QString orderTime;  // OrderTime of the lines of this posting, "hh:mm:ss"
  QString tblName;
  long long tblSeq = 0;
  QString tblType;  // TBLINFO.TblType; empty unless the area-printer flag is "Y"
  long long areaNo = 0;
  long long tblNo = 0;
  bool newOrder = false;  // this posting opened the order
  QString businessDate;   // "YYYY/MM/DD" of the order (ORDERI.OrderDate)
};

class OrderPrintDispatch {
 public:
  virtual ~OrderPrintDispatch() = default;
  // ORDERB: kitchen lists, order slip, pack slips, PK/PB
  // kitchen slips of the lines with job.orderPID and job.orderTime.
  virtual void printOrder(const OrderPrintJob& job) {}
  // RTNODR (ItemReturn_Print): the return line is the ORDERI
  // row of orderPID with OrderTime orderTime and DelMark "D".
  virtual void itemReturnPrint(const QString& orderPID, const QString& orderTime) {}
  // ORDERP, when the counter printer CPrinter is set: the
  // accounting copy "會計聯" and the customer copy "顧客聯" of PO_H.OrderNo.
  // True when both copies were handed to the printer.
  virtual bool printAdvanceOrder(const QString& orderNo, const QString& printer) { return false; }
};

}  // namespace qz
