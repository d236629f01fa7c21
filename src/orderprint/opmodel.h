#pragma once
// The order data the order-print layouts read, and the rules they share that
// involve no printer: take-out tables, service-exempt lines, the service
// charge (CalcOrderService), the rounding of subtotals, the add-on grid of
// the port order slip (GetA1T1Remark), the loyalty QR text and URLEncode.
// Pure functions of their arguments; any thread.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "data/orderrecords.h"
#include "kitchen/kprows.h"
#include "orderprint/opsettings.h"

namespace qz {

// The ORDERH row of the order a slip prints.
using SlipHead = OrderHRecord;

// Table number 0 or area 90 and above: a take-out table.
bool isTakeOutTable(qint64 areaNo, qint64 tblNo);
// Pack slips: a delivery order (name beginning "外送", or area 91 and above).
bool isDeliveryOrder(const QString& tblName, qint64 areaNo);
// "F" (any case) in DelMark with amount 0: on the house.
bool isComplimentary(const KRow& r);
// Types that bear no service charge (withIA: "IA" too, as the charge itself counts it).
bool isServiceExemptType(const QString& itemType, bool withIA);
// Add-on and taste types: A1, AN, T1, TN.
bool isAddOnOrTaste(const QString& itemType);
// Set members: S2, SX.
bool isSetMember(const QString& itemType);

// The service charge of an order (CalcOrderService): lines are every line of
// the order; tblType is TBLINFO.TblType of its table (read when CalcService is on).
struct ServiceCharge {
  double service = 0;
  double orderAmount = 0;
  double deduction = 0;
  double exempt = 0;
};
ServiceCharge calcOrderService(const QList<KRow>& lines, const SlipHead& head, const QString& tblType,
                               const OrderPrintSettings& s);

// A subtotal as the slips print it: with AmtFmt "#,##0" cut to a whole
// number (half up with CalAmtMode "2").
double roundSubtotal(double subtotal, const OrderPrintSettings& s);
// The amount format ("#,##0") of a number.
QString amountText(double v, const OrderPrintSettings& s);

// One row of the add-on grid: a main line with its add-on and taste lines.
struct AddOnRow {
  QString name;
  double qty = 0;
  double amt = 0;
  QString remark;    // the main line's remark followed by the add-on text
  double total = 0;  // amount with the add-ons
};
// GetA1T1Remark: the rows of main lines that carry "A1"/"T1" lines.
QList<AddOnRow> addOnGrid(const QList<KRow>& lines);

// URLEncode: printable ASCII stays; every other character becomes its UTF-8
// bytes as "%XX".
QString URLEncode(const QString& text);

// The loyalty QR text of an order. head is null when no order row was found.
QString tagFansUrl(const OrderPrintSettings& s, const QString& orderPID, const SlipHead* head, const QDateTime& now);

}  // namespace qz
