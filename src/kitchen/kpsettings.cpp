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

// A parameter switch: on when its upper-cased value is "Y".
bool flag(const char* id) { return paramUpper(id, QStringLiteral("N")) == QLatin1String("Y"); }
bool yes(const QString& v) { return v.toUpper() == QLatin1String("Y"); }

KitchenCustomer customerOf(const QString& custApp) {
  static const struct {
    const char* code;
    KitchenCustomer c;
  } known[] = {{"Bunting", KitchenCustomer::Bunting}, {"Finch", KitchenCustomer::Finch},
               {"Heron", KitchenCustomer::Heron},     {"Kestrel", KitchenCustomer::Kestrel},
               {"TK", KitchenCustomer::TK},           {"Wren", KitchenCustomer::Wren}};
  for (const auto& k : known)
    if (custApp.compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0) return k.c;
  return KitchenCustomer::Other;
}

}  // namespace

bool kpRegistryOn(const QString& key) {
  return IsYes(settingsStore().get(QStringLiteral("QZ3"), QStringLiteral("KP"), key));
}

KitchenSettings loadKitchenSettings() {
  KitchenSettings s;
  s.escPrint = flag("KPPrintESC");
  s.escCut = flag("KPESC_CUT");
  s.itemNoSeqIn = flag("KPItemNoSeqIN");
  s.addOnsWithItem = flag("KP_A1PS");
  s.menuRemark = flag("KPPrintMenuRemark");
  s.priceCapTail = flag("KPPriceCapTail");
  s.logDocuments = flag("LogMode");
  s.addOnLines = flag("KPSlipA1Line");
  s.returnNoSlip = flag("KPReturnNoSlip");
  s.noTakeOut = flag("KPNoTakeOut");
  s.takeOutNoSlip = flag("TakeOutNoSlip");
  s.takeOutSplit = flag("KPTakeOutSplit");
  s.takeOutRed = flag("KPTakeOutRED");
  s.itemFontSize = static_cast<int>(Val(param("KPItemFontSize", QStringLiteral("18"))));
  if (s.itemFontSize < 9) s.itemFontSize = 18;
  s.addTableName = flag("KPAddTblName");
  s.noSerial = flag("KPNoNo");
  s.sortByType = paramUpper("KPSortByType", QString());
  s.alertQty = flag("KPAlertQty");
  s.longSize = flag("KPLongSize");
  s.slipMinLen = Val(param("KPSlipMinLen", QStringLiteral("0")));
  s.listMinLen = Val(param("KPListMinLen", QStringLiteral("0")));
  s.itemRed2 = flag("KPItemRed2");
  s.changeItemRed = flag("KPChangeItemRed");
  s.thrushStyle = param("KPCustStyle", QString()).trimmed().compare(QLatin1String("Thrush"), Qt::CaseInsensitive) == 0;
  s.fire = paramUpper("KPFire", QString());
  if (s.fire == QLatin1String("N")) s.fire.clear();
  s.bellAll = flag("KPBELL_ALL");
  s.orderAddNo = flag("PrintOrderAddNo");
  s.tkSlipRemark = param("TKSlipRemark", QString());
  s.noFreeRemark = flag("KPNoFreeRemark");
  s.kListEnglish = flag("PrintKListENG");
  s.kListFontBold = flag("KPListFontBold");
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
  s.kListFontSize = getParamValue(QStringLiteral("KPListFontSize"), lfs) && Val(lfs) > 0 ? Val(lfs)
                    : s.chkKListNoAmt                                                    ? 13
                                                                                         : 12;

  const StartValues& v = startValues();
  const QString timeMark = v.hideTimeMark.toUpper();
  s.timeMark = timeMark == QLatin1String("Y")   ? TimeMark::Hidden
               : timeMark == QLatin1String("P") ? TimeMark::Short
                                                : TimeMark::Shown;
  s.splitS1Item = yes(v.kpSplitS1Item);
  s.splitS2Item = yes(v.kpSplitS2Item);
  s.printPrice = yes(v.kpPrintPrice);
  s.printItemCode = yes(v.kpPrintItemCode);
  s.fontSize = v.kpFontSize > 0 ? v.kpFontSize : 14;
  s.customer = customerOf(v.custApp);
  s.hideCheckNo = yes(v.hideCheckNo);
  s.posId = v.posId.isEmpty() ? QStringLiteral("WS01") : v.posId;
  if (v.custApp.compare(QLatin1String("KP_AVOCET"), Qt::CaseInsensitive) == 0) s.addOnsWithItem = true;
  s.tableWord = globals().custName == QLatin1String("Dotterel") ? QStringLiteral("桌號") : QString();
  return s;
}

}  // namespace qz
