#pragma once
// The readers of the order documents: each reads what one document prints
// from the store into its record (surfaceslips.h, portslips.h), so the
// drawn and the port variant of a slip lay out the same record. Numbers,
// clocks of the print and the printer are the window's; a reader only reads.
//
// A reader fails with NotFound when the order has no ORDERH row (the window
// says so in its own words), with the database's failure otherwise. A read
// that never stopped a slip (joined tables, remarks, the service charge) is
// logged under the window's label and the slip goes on without it.
// Loop-only (the store connection's thread).
#include <QString>
#include <QVariant>
#include <optional>

#include "orderprint/openv.h"
#include "orderprint/opsettings.h"
#include "orderprint/portslips.h"
#include "orderprint/surfaceslips.h"
#include "util/status.h"

namespace qz {

// The order slip variants (the lines each reads).
enum class OrderSlipForm {
  Framed,  // TM-88II: one posting's lines, no extras
  Drawn,   // TM-88S1
  Wren,    // the Wren form of TM-88S1
  Port,    // the port order slip (orderDate picks the order)
  Mm58,    // the 58 mm raw slip
};

// A date as the store shows dates.
QString storeDateText(const OrderPrintEnv& env, const QVariant& v);

class OrderDocReader {
 public:
  // label: the window procedure the failures are logged under.
  OrderDocReader(const OrderPrintEnv& env, const OrderPrintSettings& s, QString label);

  // The order slip's record: head (joined tables added to its remark except
  // Framed), lines in print order (empty: nothing to print, nothing else is
  // read), and the variant's extras. The slip number and the clocks are
  // left to the window.
  Result<PortOrderData> readOrderSlip(OrderSlipForm form, const QString& orderPID, const QString& orderTime,
                                      const QVariant& orderDate);
  // CalcOrderService: the service charge of an order (its lines and, with
  // CalcService, its table's type).
  Result<ServiceCharge> readServiceCharge(const QVariant& opDate, const SlipHead& head);
  // The pack slip of a table's posting: grouped lines (the drawn slip with
  // KPSortByType "Y"), department sums with PackSumKPTYPE, the delivery
  // customer when delivery is asked and the order is one.
  Result<PackSlipData> readPackSlip(const QString& orderPID, const QString& orderTime, bool grouped, bool delivery);
  // The port kitchen slips of a posting's kitchen port (lines empty: none).
  Result<PortKitchenData> readPortKitchen(const QString& orderPID, const QString& orderTime, const QString& kport);
  // The loyalty tag's order row (nullopt: none, or the store type reads none).
  Result<std::optional<SlipHead>> readTagFansHead(const QString& orderPID);
  // One advance order's copy (NotFound when PO_H has no row).
  Result<AdvanceOrderData> readAdvanceOrder(const QString& orderNo, const QString& copyTitle);

 private:
  QString dateQuote() const;
  QString kp(const char* key) const;
  void warn(const Status& st, const QString& label = QString()) const;
  QString joinedTables(const SlipHead& head, const QVariant& orderDate) const;
  QStringList orderRemarks() const;
  Status readSlipLines(OrderSlipForm form, const QString& orderPID, const QString& orderTime, const QVariant& orderDate,
                       PortOrderData& d) const;
  Status readSlipExtras(OrderSlipForm form, const QString& orderPID, const QString& orderTime,
                        const QVariant& orderDate, OrderSlipData& d);
  Status readDeliveryCustomer(PackSlipData& d) const;
  Status readDeptSums(const QString& pid, const QString& orderTime, bool takeOut, PackSlipData& d) const;

  const OrderPrintEnv& env_;
  const OrderPrintSettings& s_;
  QString label_;
};

}  // namespace qz
