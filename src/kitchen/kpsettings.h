#pragma once
// The kitchen-print settings, read once when the kitchen-print window loads:
// store parameters (xxPARAM), the per-user settings of QZ3/KP (and QZ3/TM),
// and the order module's start-up values they share. Flags are kept
// upper-cased; numbers already clamped to the ranges the layouts accept.
#include <QString>

namespace qz {

struct KitchenSettings {
  // --- parameters
  QString kpPrintESC = QStringLiteral("N");
  QString kpEscCut;
  QString kpItemNoSeqIN = QStringLiteral("N");
  QString kpA1PS = QStringLiteral("N");
  QString kpPrintMenuRemark = QStringLiteral("N");
  QString kpPriceCapTail = QStringLiteral("N");
  QString logMode = QStringLiteral("N");
  QString kpSlipA1Line = QStringLiteral("N");
  QString kpReturnNoSlip = QStringLiteral("N");
  QString kpNoTakeOut = QStringLiteral("N");
  QString takeOutNoSlip = QStringLiteral("N");
  QString kpTakeOutSplit = QStringLiteral("N");
  QString kpTakeOutRED = QStringLiteral("N");
  int kpItemFontSize = 18;
  QString kpAddTblName;
  QString kpNoNo;
  QString kpSortByType;  // upper-cased sort mode; empty when unset
  QString kpAlertQty;
  QString kpLongSize = QStringLiteral("N");
  double kpSlipMinLen = 0;
  double kpListMinLen = 0;
  QString kpItemRed2 = QStringLiteral("N");
  QString kpChangeItemRed = QStringLiteral("N");
  QString kpCustStyle;  // as stored ("Thrush")
  QString kpFire;       // "N" counts as empty
  QString kpBellAll;
  QString printOrderAddNo;
  QString tkSlipRemark;
  QString kpNoFreeRemark;
  // kitchen lists
  QString printKListENG = QStringLiteral("N");
  double kpListFontSize = 12;
  QString kpListFontBold = QStringLiteral("N");
  QString kListRemark;

  // --- per-user settings (QZ3 / KP, QZ3 / TM)
  bool chkNoBell = false;
  bool chkNoSeqNo = false;
  bool chkPrintKPortCust = false;
  bool chkKPortItemTime = false;
  bool chkPrintKPItemRED = false;
  bool chkPrintKPremark = false;
  bool kportFORM = false;
  int kportLP = 110;
  double lblKPortTopMargin = 0;
  double lblSlipTopMargin = 0;
  bool chkKListNoAmt = false;
  int tmxlt = 90;
  double lblTopMarginKP2 = 0;
  QString oPrinter2;

  // --- start-up values of the order module (global)
  QString hideTimeMark = QStringLiteral("N");
  QString kpSplitS1Item = QStringLiteral("N");
  QString kpSplitS2Item = QStringLiteral("N");
  QString kpPrintPrice;
  QString kpPrintItemCode = QStringLiteral("N");
  double kpFontSize = 14;
  QString custApp;  // upper-cased customer code
  QString hideCheckNo;
  QString posId = QStringLiteral("WS01");
  // The table word of item slips, settled at load ("桌號" for one customer name).
  QString tableWord;

  bool hideTime() const { return hideTimeMark == QLatin1String("Y") || hideTimeMark == QLatin1String("P"); }
  bool isCust(const char* code) const { return custApp.compare(QLatin1String(code), Qt::CaseInsensitive) == 0; }
};

// Reads every setting (parameters through getParamValue, the per-user
// settings store, the start-up values).
KitchenSettings loadKitchenSettings();

// The registry flag rule: "Y" (any case) is on.
bool kpRegistryOn(const QString& key);

}  // namespace qz
