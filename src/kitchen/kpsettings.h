#pragma once
// The kitchen-print settings, read once when the kitchen-print window loads:
// store parameters (xxPARAM), the per-user settings of QZ3/KP (and QZ3/TM),
// and the order module's start-up values they share. Each is held as the
// layouts use it: switches as booleans (on when the stored value is "Y", in
// any case), styles as enums, numbers already clamped to the ranges the
// layouts accept. The comment names the setting a value comes from.
// A plain value: copied freely, read on any thread.
#include <QString>

namespace qz {

// The customer a store's kitchen layouts follow.
enum class KitchenCustomer { Other, Bunting, Finch, Heron, Kestrel, TK, Wren };

// How slip serials and times show.
enum class TimeMark {
  Shown,   // anything else
  Hidden,  // "Y": no serial in the title
  Short,   // "P": "-C" and the serial's last two digits
};

struct DataContext;

struct KitchenSettings {
  // --- parameters
  bool escPrint = false;        // KPPrintESC
  bool escCut = false;          // KPESC_CUT
  bool itemNoSeqIn = false;     // KPItemNoSeqIN
  bool addOnsWithItem = false;  // KP_A1PS (also on for CustApp KP_AVOCET)
  bool menuRemark = false;      // KPPrintMenuRemark
  bool priceCapTail = false;    // KPPriceCapTail
  bool logDocuments = false;    // LogMode
  bool addOnLines = false;      // KPSlipA1Line
  bool returnNoSlip = false;    // KPReturnNoSlip
  bool noTakeOut = false;       // KPNoTakeOut
  bool takeOutNoSlip = false;   // TakeOutNoSlip
  bool takeOutSplit = false;    // KPTakeOutSplit
  bool takeOutRed = false;      // KPTakeOutRED
  int itemFontSize = 18;        // KPItemFontSize
  bool addTableName = false;    // KPAddTblName
  bool noSerial = false;        // KPNoNo
  QString sortByType;           // KPSortByType: upper-cased sort mode, empty when unset
  bool alertQty = false;        // KPAlertQty
  bool longSize = false;        // KPLongSize
  double slipMinLen = 0;        // KPSlipMinLen
  double listMinLen = 0;        // KPListMinLen
  bool itemRed2 = false;        // KPItemRed2
  bool changeItemRed = false;   // KPChangeItemRed
  bool thrushStyle = false;     // KPCustStyle = "Thrush"
  QString fire;                 // KPFire: "N" counts as empty
  bool bellAll = false;         // KPBELL_ALL
  bool orderAddNo = false;      // PrintOrderAddNo
  QString tkSlipRemark;         // TKSlipRemark
  bool noFreeRemark = false;    // KPNoFreeRemark
  // kitchen lists
  bool kListEnglish = false;   // PrintKListENG
  double kListFontSize = 12;   // KPListFontSize
  bool kListFontBold = false;  // KPListFontBold
  QString kListRemark;         // KListRemark

  // --- per-user settings (QZ3 / KP, QZ3 / TM)
  bool chkNoBell = false;          // chkNoBell
  bool chkNoSeqNo = false;         // chkNoSeqNo
  bool chkPrintKPortCust = false;  // chkPrintKPortCust
  bool chkKPortItemTime = false;   // chkKPortItemTime
  bool chkPrintKPItemRED = false;  // chkPrintKPItemRED
  bool chkPrintKPremark = false;   // chkPrintKPremark
  bool kportFORM = false;          // KPortFORM
  int kportLP = 110;               // KPortLP
  double lblKPortTopMargin = 0;    // lblKPortTopMargin
  double lblSlipTopMargin = 0;     // lblSlipTopMargin
  bool chkKListNoAmt = false;      // chkKListNoAmt
  int tmxlt = 90;                  // TM / TMXLT
  double lblTopMarginKP2 = 0;      // lblTopMarginKP2
  QString oPrinter2;               // OPrinter2

  // --- start-up values of the order module (global)
  TimeMark timeMark = TimeMark::Shown;                // HideTimeMark
  bool splitS1Item = false;                           // KPSplitS1Item
  bool splitS2Item = false;                           // KPSplitS2Item
  bool printPrice = false;                            // KPPrintPrice
  bool printItemCode = false;                         // KPPrintItemCode
  double fontSize = 14;                               // KPFontSize
  KitchenCustomer customer = KitchenCustomer::Other;  // CustApp
  bool hideCheckNo = false;                           // HideCheckNo
  QString posId = QStringLiteral("WS01");             // POSID
  // The table word of item slips, settled at load ("桌號" for one customer name).
  QString tableWord;

  bool hideTime() const { return timeMark != TimeMark::Shown; }
  bool is(KitchenCustomer c) const { return customer == c; }
};

// Reads every setting (parameters through getParamValue, the per-user
// settings store, the start-up values).
KitchenSettings loadKitchenSettings(DataContext& ctx);

// The registry flag rule: "Y" (any case) is on.
bool kpRegistryOn(DataContext& ctx, const QString& key);

}  // namespace qz
