#pragma once
// The print dispatch after an order posting (ORDERB) and after an item return
// (RTNODR): kitchen lists on OPrinter2/OPrinter3 (or the area printers), then
// the kitchen slips of ports "PK" and "PB" by their printer types, writing
// each posting's port serial back as ORDERI.KPMark ("0000" form, "9999" when
// a surface-printed kitchen slip failed). The order, pack and to-go slips
// belong to the order-printing subsystem, which joins through OrderSlipSteps.
// Runs on the event-loop thread; documents are rendered and spooled, never
// waited for at the printer. Failures are logged; the stored order stands.
#include <QString>
#include <memory>
#include <functional>

#include "orders/printdispatch.h"
#include "util/status.h"

namespace qz {

struct DataContext;
class TMSlip;

// Steps of the dispatch that print on the counter printers (frmTM88II).
struct OrderSlipSteps {
  // After ORDERB, between the kitchen lists and the kitchen slips: slip
  // remark, order slip, pack slips.
  std::function<void(const OrderPrintJob& job)> afterOrder;
  // ItemReturn_Print steps 2 to 5 (to-go, order, copy, pack slips) for the
  // return posting of an order read from ORDERH.
  std::function<void(const QString& orderPID, const QString& orderTime, qint64 areaNo, qint64 tblNo,
                     const QString& tblName, qint64 tblSeq)>
      afterReturn;
  // Port-file kitchen slips (TM_LPTKPort): success and the port serial.
  std::function<bool(const QString& orderPID, const QString& orderTime, const QString& port, const QString& lptPort,
                     const QString& printList, const QString& printItem, qint64* slipNo)>
      lptKPort;
  std::function<bool(const QString& orderNo, const QString& printer)> advanceOrder;
};

// Loop-only.
class KitchenPrintDispatch : public OrderPrintDispatch {
 public:
  explicit KitchenPrintDispatch(DataContext& ctx);
  ~KitchenPrintDispatch() override;
  // The kitchen-slip printing window (frmTMSlip) this dispatch prints through.
  TMSlip& slip() { return *slip_; }

  void printOrder(const OrderPrintJob& job) override;
  void itemReturnPrint(const QString& orderPID, const QString& orderTime) override;
  bool printAdvanceOrder(const QString& orderNo, const QString& printer) override;

  OrderSlipSteps& slipSteps() { return steps_; }

 private:
  // One kitchen port ("PK" / "PB"); an error when its KPMark could not be stored.
  Status kitchenPort(const QString& port, QString type, QString printer, const QString& printList,
                     const QString& printItem, const QString& orderPID, const QString& orderTime);
  DataContext& ctx_;
  std::unique_ptr<TMSlip> slip_;
  OrderSlipSteps steps_;
};

}  // namespace qz
