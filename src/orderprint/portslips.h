#pragma once
// The order documents written as text and ESC/POS bytes to a port (LPT1,
// LPT2, COM1..COM8) or as a raw job: the port order slip (TM_LPTorder), the
// 58 mm order slip (PrintOrder58mm), the port kitchen slips (TM_LPTKPort
// with TM_LPTKPortItem), the port pack and to-go slips (TM_LPTpack,
// TM_LPTtogo) and the loyalty QR tag (PrintTagFans). Pure layouts: each
// returns the job's bytes (CP950 text, CR LF line ends, command bytes as
// they are) from data read beforehand.
// Any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "orderprint/opmodel.h"
#include "orderprint/opsettings.h"
#include "orderprint/surfaceslips.h"

namespace qz {

// The 30-byte item row of the port order slip: the first `width` bytes
// (padded) and, unless noAmount, a space and the amount in 7 bytes; a longer
// text goes on from the next line. A two-byte character is never cut: when
// it would straddle the edge it starts the next line.
QByteArray portItemRow(const QString& text, const QString& amount, int width, int amountWidth, bool noAmount,
                       bool overflow);

// An order counts as take-out on port slips: table 0, area 90 and above, or a
// name beginning "外帶", "外賣" or "外送".
bool isPortTakeOut(const SlipHead& head);

struct PortOrderData {
  OrderSlipData slip;      // head, lines, time, number text, remarks, totals switches, footer, date
  QList<AddOnRow> addOns;  // ChkOrderSort: the add-on grid
  bool reprint = false;    // order time empty
  QString posId;           // 58 mm: QZ3/SYS/POSID
  QString nowHHmm;         // 58 mm: print time
};
QByteArray portOrderSlip(const OrderPrintSettings& s, const PortOrderData& d);
QByteArray order58mmSlip(const OrderPrintSettings& s, const PortOrderData& d);

struct PortKitchenData {
  SlipHead head;
  QList<KRow> lines;
  QString orderTime;
  QString slipText;  // "PK出菜單-0003" / "PK補印單-0012"
  QString businessDate;
  QString nowTime;  // "hh:mm:ss"
  bool list = false, items = false;
};
QByteArray portKitchenSlips(const PortKitchenData& d);

struct PortPackData {
  PackSlipData pack;
  QString today;    // "YYYY/MM/DD"
  QString todayYY;  // "YY/MM/DD"
  bool custFound = false;
};
QByteArray portPackSlip(const OrderPrintSettings& s, const PortPackData& d);
QByteArray portToGoSlip(const OrderPrintSettings& s, const ToGoSlipData& d);

// The loyalty tag: blank lines, the QR code of the encoded text, the remark and a rule.
QByteArray tagFansSlip(const OrderPrintSettings& s, int blankLines, const QString& qrText);

}  // namespace qz
