#pragma once
// The slips drawn on the order-print surface, as pure layouts: each takes
// the slip's data (read beforehand), the settings as typed values and an
// open document on a surface, and only draws. No database, no printer.
//  - layoutPrintOrder: the framed order slip with page head and foot ("TM-88II")
//  - layoutPrintOrderS1: the configurable order slip ("TM-88S1"; wren: the Wren form)
//  - layoutPrintPack, layoutPrintToGo: the pack and to-go number slips
//  - layoutAdvanceOrder: one copy of an advance order (PrintOrder_TM)
// Any thread (a surface belongs to its caller).
#include <QList>
#include <QString>
#include <QStringList>

#include "kitchen/kprows.h"
#include "orderprint/opmodel.h"
#include "orderprint/opsettings.h"

namespace qz {

class PrintSurface;

// Layout constants of the order-print window (twips).
constexpr double kOrderTop = 100;
constexpr double kOrderRule = 3680;
constexpr double kOrderPage = 8000;

// What an order slip prints besides the settings.
struct OrderSlipData {
  SlipHead head;
  QList<KRow> lines;         // the lines in print order
  QString orderTime;         // the posting's time; empty for a reprint
  QString slipNoText;        // "點單號 - 0007" ...
  QString addRound;          // PrintOrderAddNo: the posting's add-on round
  QString custName;          // the customer of a delivery or phone order
  QStringList orderRemarks;  // xxCode OrderRemark, code order
  ServiceCharge charge;      // CalcOrderService of the order
  QString footer;            // the slip remark
  QString businessDate;      // "YYYY/MM/DD"
  QString orderDateText;     // the order's date as the store shows dates
  // Read at every print.
  bool printTotal = false;     // chkPrintOrderTotal
  bool printService = false;   // chkPrintOrderSVC
  bool tableAgain = false;     // chkPrintTableAgain
  bool noSeqNoNow = false;     // chkNoSeqNo as it is now
  bool loyaltyDashes = false;  // Wren with the loyalty tag: the dashed lead
};

void layoutPrintOrder(PrintSurface& vsp, const OrderPrintSettings& s, const OrderSlipData& d);
void layoutPrintOrderS1(PrintSurface& vsp, const OrderPrintSettings& s, const OrderSlipData& d, bool wren);

struct PackSlipData {
  SlipHead head;
  QList<KRow> lines;
  QString orderTime;
  QString nowHHmm;                         // "補印:" time of a reprint
  QString nowStamp;                        // "MM/DD HH:mm"
  QString today;                           // "YYYY/MM/DD"
  QList<QPair<QString, double>> deptSums;  // PackSumKPTYPE: department name, quantity
  bool delivery = false;                   // the delivery block prints
  QString custName, custPhone, custAddr1, custAddr2, custRemark;
  bool printTotal = false;  // chkPrintOrderTotal
  bool bell = true;         // not chkNoBell
  bool noSeqNo = false;     // chkNoSeqNo
  bool custFound = false;   // the delivery customer has a Cust row
};
// Returns the quantity sum printed (for tests).
void layoutPrintPack(PrintSurface& vsp, const OrderPrintSettings& s, const PackSlipData& d);

struct ToGoSlipData {
  QString tblName;
  qint64 tblSeq = 0;
  QString orderTime;
  QString businessDate;
  bool noSeqNo = false;
};
void layoutPrintToGo(PrintSurface& vsp, const OrderPrintSettings& s, const ToGoSlipData& d);

// One advance-order copy (PO_H and its PO_I lines as records of name/value).
struct AdvanceOrderData {
  QString custNameTitle;  // the store's customer name (INI CustName)
  QString copyTitle;      // "會計聯" / "顧客聯"
  bool reprint = false;   // printed again: a "補印" line under the copy title
  QString invHead2, invHead3;
  QString orderNo, orderDate, shipDate, shipTime, shipTerm;
  QString custName, tel1, tel2, shipCustName, shipAddr, remark;
  double payedAmt = 0, amt = 0;
  struct Line {
    QString itemName, priceCap, remark;
    double price = 0, qty = 0;
  };
  QList<Line> lines;
  QString amtFmt = QStringLiteral("#,##0");
};
void layoutAdvanceOrder(PrintSurface& vsp, const AdvanceOrderData& d);
// The remark cell of an advance-order line: parts not led by a letter.
QString advanceRemark(const QString& remark);

}  // namespace qz
