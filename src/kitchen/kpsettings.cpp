#include "kitchen/kpsettings.h"

#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/settingsstore.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

QString param(const char* id, const QString& def) {
  QString v;
  return getParamValue(QString::fromLatin1(id), v) ? v : def;
}
QString paramUpper(const char* id, const QString& def) { return param(id, def).trimmed().toUpper(); }

QString kp(const char* key) {
  return settingsStore().get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key));
}

}  // namespace

bool kpRegistryOn(const QString& key) {
  return IsYes(settingsStore().get(QStringLiteral("QZ3"), QStringLiteral("KP"), key));
}

KitchenSettings loadKitchenSettings() {
  KitchenSettings s;
  const QString n = QStringLiteral("N");
  s.kpPrintESC = paramUpper("KPPrintESC", n);
  s.kpEscCut = paramUpper("KPESC_CUT", QString());
  s.kpItemNoSeqIN = paramUpper("KPItemNoSeqIN", n);
  s.kpA1PS = paramUpper("KP_A1PS", n);
  s.kpPrintMenuRemark = paramUpper("KPPrintMenuRemark", n);
  s.kpPriceCapTail = paramUpper("KPPriceCapTail", n);
  s.logMode = paramUpper("LogMode", n);
  s.kpSlipA1Line = paramUpper("KPSlipA1Line", n);
  s.kpReturnNoSlip = paramUpper("KPReturnNoSlip", n);
  s.kpNoTakeOut = paramUpper("KPNoTakeOut", n);
  s.takeOutNoSlip = paramUpper("TakeOutNoSlip", n);
  s.kpTakeOutSplit = paramUpper("KPTakeOutSplit", n);
  s.kpTakeOutRED = paramUpper("KPTakeOutRED", n);
  s.kpItemFontSize = static_cast<int>(Val(param("KPItemFontSize", QStringLiteral("18"))));
  if (s.kpItemFontSize < 9) s.kpItemFontSize = 18;
  s.kpAddTblName = paramUpper("KPAddTblName", QString());
  s.kpNoNo = paramUpper("KPNoNo", QString());
  s.kpSortByType = paramUpper("KPSortByType", QString());
  s.kpAlertQty = paramUpper("KPAlertQty", QString());
  s.kpLongSize = paramUpper("KPLongSize", n);
  s.kpSlipMinLen = Val(param("KPSlipMinLen", QStringLiteral("0")));
  s.kpListMinLen = Val(param("KPListMinLen", QStringLiteral("0")));
  s.kpItemRed2 = paramUpper("KPItemRed2", n);
  s.kpChangeItemRed = paramUpper("KPChangeItemRed", n);
  s.kpCustStyle = param("KPCustStyle", QString()).trimmed();
  s.kpFire = paramUpper("KPFire", QString());
  if (s.kpFire == n) s.kpFire.clear();
  s.kpBellAll = paramUpper("KPBELL_ALL", QString());
  s.printOrderAddNo = paramUpper("PrintOrderAddNo", QString());
  s.tkSlipRemark = param("TKSlipRemark", QString());
  s.kpNoFreeRemark = paramUpper("KPNoFreeRemark", n);
  s.printKListENG = paramUpper("PrintKListENG", n);
  s.kpListFontBold = paramUpper("KPListFontBold", n);
  s.kListRemark = param("KListRemark", QString());

  s.chkNoBell = kpRegistryOn(QStringLiteral("chkNoBell"));
  s.chkNoSeqNo = kpRegistryOn(QStringLiteral("chkNoSeqNo"));
  s.chkPrintKPortCust = kpRegistryOn(QStringLiteral("chkPrintKPortCust"));
  s.chkKPortItemTime = kpRegistryOn(QStringLiteral("chkKPortItemTime"));
  s.chkPrintKPItemRED = kpRegistryOn(QStringLiteral("chkPrintKPItemRED"));
  s.chkPrintKPremark = kpRegistryOn(QStringLiteral("chkPrintKPremark"));
  s.kportFORM = kpRegistryOn(QStringLiteral("KPortFORM"));
  const QString lp = kp("KPortLP");
  s.kportLP = lp.trimmed().isEmpty() ? 110 : static_cast<int>(Val(lp));
  if (s.kportLP < 100 || s.kportLP > 200) s.kportLP = 110;
  s.lblKPortTopMargin = Val(kp("lblKPortTopMargin"));
  s.lblSlipTopMargin = Val(kp("lblSlipTopMargin"));
  s.chkKListNoAmt = kpRegistryOn(QStringLiteral("chkKListNoAmt"));
  const QString xlt = settingsStore().get(QStringLiteral("QZ3"), QStringLiteral("TM"), QStringLiteral("TMXLT"));
  s.tmxlt = xlt.trimmed().isEmpty() ? 90 : static_cast<int>(Val(xlt));
  if (s.tmxlt < 0 || s.tmxlt > 300) s.tmxlt = 90;
  s.lblTopMarginKP2 = Val(kp("lblTopMarginKP2"));
  s.oPrinter2 = kp("OPrinter2");
  // The list body size depends on the amount column.
  QString lfs;
  s.kpListFontSize = getParamValue(QStringLiteral("KPListFontSize"), lfs) && Val(lfs) > 0 ? Val(lfs)
                     : s.chkKListNoAmt                                                    ? 13
                                                                                          : 12;

  const StartValues& v = startValues();
  s.hideTimeMark = v.hideTimeMark.toUpper();
  s.kpSplitS1Item = v.kpSplitS1Item.toUpper();
  s.kpSplitS2Item = v.kpSplitS2Item.toUpper();
  s.kpPrintPrice = v.kpPrintPrice.toUpper();
  s.kpPrintItemCode = v.kpPrintItemCode.toUpper();
  s.kpFontSize = v.kpFontSize > 0 ? v.kpFontSize : 14;
  s.custApp = v.custApp.toUpper();
  s.hideCheckNo = v.hideCheckNo.toUpper();
  s.posId = v.posId.isEmpty() ? QStringLiteral("WS01") : v.posId;
  if (s.custApp == QLatin1String("KP_AVOCET")) s.kpA1PS = QStringLiteral("Y");
  s.tableWord = globals().custName == QLatin1String("Dotterel") ? QStringLiteral("桌號") : QString();
  return s;
}

}  // namespace qz
