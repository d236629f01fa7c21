#pragma once
// The order-print settings, read once when the order-print window loads:
// store parameters (xxPARAM, with their defaults when the row is missing),
// the per-user settings of QZ3/KP (and QZ3/TM), and the order module's
// start-up values they share. Switches are booleans (on when the stored value
// is "Y", any case), styles enums, numbers clamped to what the layouts take.
// The comment names the setting a value comes from.
// A plain value: copied freely, read on any thread.
#include <QString>

namespace qz {

struct OrderPrintEnv;

// The customers whose order slips differ.
enum class SlipCustomer { Other, Bunting, Curlew, Finch, Linnet, Wren };

// How slip numbers show.
enum class SlipTimeMark {
  Shown,   // anything else
  Hidden,  // "Y": "O" and the number's last two digits
  Plain,   // "P": table name without its sequence
};

// The loyalty QR tag.
enum class LoyaltyTag {
  None,
  Order,    // "Y": looked up by order id
  CheckNo,  // "C": the POS program, looked up by check number
};

struct OrderPrintSettings {
  // --- parameters
  bool addNo = false;                                           // PrintOrderAddNo
  QString addHao;                                               // PrintOrderAddHAO: "號" when "Y"
  bool noCustId = false;                                        // PrintOrderNoCustID
  bool addBox = false;                                          // PrintOrderAddBox
  double fontSize = 13;                                         // PrintOrderFontSize
  double fontSizeH = 15;                                        // PrintOrderFontSizeH
  bool addLine = false;                                         // PrintOrderAddLine
  bool noTime = false;                                          // PrintOrderNoTime
  bool enterTime = false;                                       // PrintOrderEnterTime
  bool calcService = false;                                     // CalcService
  QString serviceRate = QStringLiteral("10%");                  // Servicerate (its numeric prefix is the percent)
  bool takeOutNS = false;                                       // TakeOutNS
  QString sortByType;                                           // KPSortByType: upper-cased, empty when unset
  QString tagStoreId;                                           // TagFansStoreID
  QString tagStationId;                                         // TagFansStationID
  QString tagNoteId;                                            // TagFansNoteID
  QString tagRemark;                                            // TagFansRemark
  QString tagStoreType;                                         // TagFansStoreType
  QString tagHost = QStringLiteral("https://tagfans.example");  // TagFansHost: the loyalty service's address
  LoyaltyTag loyalty = LoyaltyTag::None;                        // the three TagFans ids all set
  bool printTakeOutNo = false;                                  // PrintTakeOutNo
  bool printPackAddr = false;                                   // PrintPackAddr
  bool packSumKPType = false;                                   // PackSumKPTYPE
  QString packRemark1;                                          // PrintPackRemark1
  QString packRemark2;                                          // PrintPackRemark2
  double packFontSize = 14;                                     // PrintPackFontSize (below 5: 14)

  // --- per-user settings (QZ3 / KP, QZ3 / TM)
  bool chkOrderSort = false;          // ChkOrderSort
  bool chkNoSeqNo = false;            // chkNoSeqNo
  bool chkPrintOrderListAll = false;  // chkPrintOrderListAll
  bool chkPrintCheck58 = false;       // chkPrintCheck58
  double topMargin = 0;               // lblTopMarginOrder
  bool chkLPTRemarkDW = false;        // chkLPTRemarkDW
  bool chkLPTNoAdjustHS = false;      // chkLPTNoAdjustHS
  int tmxlt = 90;                     // TM / TMXLT (0 to 300; else 90)

  // --- start-up values of the order module
  SlipCustomer customer = SlipCustomer::Other;  // CustApp
  bool noAmount = false;                        // PrintOrderNoAmt
  bool roundHalfUp = false;                     // CalAmtMode "2"
  SlipTimeMark timeMark = SlipTimeMark::Shown;  // HideTimeMark
  QString amtFmt = QStringLiteral("#,##0");     // AmtFmt (INI)

  bool is(SlipCustomer c) const { return customer == c; }
  // The service rate in percent.
  double rate() const;
};

// Reads every setting; exeName decides the "C" loyalty form.
OrderPrintSettings loadOrderPrintSettings(const OrderPrintEnv& env);

// TMXLT as the layouts take it: "90" when empty, 90 outside 0..300.
int tmxltOf(const QString& stored);

}  // namespace qz
