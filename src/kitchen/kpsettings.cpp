/*
 * Builds one KitchenSettings value from three sources: store parameters read through
 * getParamValue, the QZ3 per-user settings store, and the start-up values held in the context.
 * Small helpers wrap each lookup with a default and upper-case switch values. Numeric settings
 * outside the accepted ranges are reset to fixed defaults. Some values depend on ones read
 * earlier: the list font size depends on chkKListNoAmt, and CustApp can force addOnsWithItem on,
 * so the order of the assignments matters.
 */
#include "data/datacontext.h"
#include "kitchen/kpsettings.h"

#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/settingsstore.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

// The default is used only when getParamValue reports failure. A parameter that is found but empty
// returns the empty text.
QString param(DataContext& ctx, const char* id, const QString& def) {
  QString v;
  return getParamValue(ctx, QString::fromLatin1(id), v) ? v : def;
}
// The default is trimmed and upper-cased as well, so callers compare against upper-case forms
// only.
QString paramUpper(DataContext& ctx, const char* id, const QString& def) {
  return param(ctx, id, def).trimmed().toUpper();
}

QString kp(DataContext& ctx, const char* key) {
  return ctx.settings.get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key));
}

// A parameter switch: on when its upper-cased value is "Y".
bool flag(DataContext& ctx, const char* id) { return paramUpper(ctx, id, QStringLiteral("N")) == QLatin1String("Y"); }
// Unlike flag, this does not trim, so " Y" counts as off.
bool yes(const QString& v) { return v.toUpper() == QLatin1String("Y"); }

// CustApp is matched case-insensitively against a fixed table, and the first match wins. An empty
// or unknown name gives Other.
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

// The test is delegated to IsYes, with no default passed to the store.
bool kpRegistryOn(DataContext& ctx, const QString& key) {
  return IsYes(ctx.settings.get(QStringLiteral("QZ3"), QStringLiteral("KP"), key));
}

KitchenSettings loadKitchenSettings(DataContext& ctx) {
  KitchenSettings s;
  s.escPrint = flag(ctx, "KPPrintESC");
  s.escCut = flag(ctx, "KPESC_CUT");
  s.itemNoSeqIn = flag(ctx, "KPItemNoSeqIN");
  s.addOnsWithItem = flag(ctx, "KP_A1PS");
  s.menuRemark = flag(ctx, "KPPrintMenuRemark");
  s.priceCapTail = flag(ctx, "KPPriceCapTail");
  s.logDocuments = flag(ctx, "LogMode");
  s.addOnLines = flag(ctx, "KPSlipA1Line");
  s.returnNoSlip = flag(ctx, "KPReturnNoSlip");
  s.noTakeOut = flag(ctx, "KPNoTakeOut");
  s.takeOutNoSlip = flag(ctx, "TakeOutNoSlip");
  s.takeOutSplit = flag(ctx, "KPTakeOutSplit");
  s.takeOutRed = flag(ctx, "KPTakeOutRED");
  // Any result below 9 falls back to 18, so "8" gives 18 and "24" gives 24.
  s.itemFontSize = static_cast<int>(Val(param(ctx, "KPItemFontSize", QStringLiteral("18"))));
  if (s.itemFontSize < 9) s.itemFontSize = 18;
  s.addTableName = flag(ctx, "KPAddTblName");
  s.noSerial = flag(ctx, "KPNoNo");
  // An unset sort mode stays empty rather than taking a default.
  s.sortByType = paramUpper(ctx, "KPSortByType", QString());
  s.alertQty = flag(ctx, "KPAlertQty");
  s.longSize = flag(ctx, "KPLongSize");
  s.slipMinLen = Val(param(ctx, "KPSlipMinLen", QStringLiteral("0")));
  s.listMinLen = Val(param(ctx, "KPListMinLen", QStringLiteral("0")));
  s.itemRed2 = flag(ctx, "KPItemRed2");
  s.changeItemRed = flag(ctx, "KPChangeItemRed");
  // The style name is trimmed and compared without regard to case, so " thrush" turns the style
  // on.
  s.thrushStyle =
      param(ctx, "KPCustStyle", QString()).trimmed().compare(QLatin1String("Thrush"), Qt::CaseInsensitive) == 0;
  s.fire = paramUpper(ctx, "KPFire", QString());
  // "N" is cleared so that it counts the same as unset. This keeps isHeldItem's non-empty test
  // off.
  if (s.fire == QLatin1String("N")) s.fire.clear();
  s.bellAll = flag(ctx, "KPBELL_ALL");
  s.orderAddNo = flag(ctx, "PrintOrderAddNo");
  s.tkSlipRemark = param(ctx, "TKSlipRemark", QString());
  s.noFreeRemark = flag(ctx, "KPNoFreeRemark");
  s.kListEnglish = flag(ctx, "PrintKListENG");
  s.kListFontBold = flag(ctx, "KPListFontBold");
  s.kListRemark = param(ctx, "KListRemark", QString());

  s.chkNoBell = kpRegistryOn(ctx, QStringLiteral("chkNoBell"));
  s.chkNoSeqNo = kpRegistryOn(ctx, QStringLiteral("chkNoSeqNo"));
  s.chkPrintKPortCust = kpRegistryOn(ctx, QStringLiteral("chkPrintKPortCust"));
  s.chkKPortItemTime = kpRegistryOn(ctx, QStringLiteral("chkKPortItemTime"));
  s.chkPrintKPItemRED = kpRegistryOn(ctx, QStringLiteral("chkPrintKPItemRED"));
  s.chkPrintKPremark = kpRegistryOn(ctx, QStringLiteral("chkPrintKPremark"));
  s.kportFORM = kpRegistryOn(ctx, QStringLiteral("KPortFORM"));
  const QString lp = kp(ctx, "KPortLP");
  // A blank value gives 110, and so does any value outside 100 to 200. For example, "250" gives
  // 110 and "150" gives 150.
  s.kportLP = lp.trimmed().isEmpty() ? 110 : static_cast<int>(Val(lp));
  if (s.kportLP < 100 || s.kportLP > 200) s.kportLP = 110;
  s.lblKPortTopMargin = Val(kp(ctx, "lblKPortTopMargin"));
  s.lblSlipTopMargin = Val(kp(ctx, "lblSlipTopMargin"));
  s.chkKListNoAmt = kpRegistryOn(ctx, QStringLiteral("chkKListNoAmt"));
  const QString xlt = ctx.settings.get(QStringLiteral("QZ3"), QStringLiteral("TM"), QStringLiteral("TMXLT"));
  // A blank value, or any value outside 0 to 300, gives 90.
  s.tmxlt = xlt.trimmed().isEmpty() ? 90 : static_cast<int>(Val(xlt));
  if (s.tmxlt < 0 || s.tmxlt > 300) s.tmxlt = 90;
  s.lblTopMarginKP2 = Val(kp(ctx, "lblTopMarginKP2"));
  s.oPrinter2 = kp(ctx, "OPrinter2");
  // The list body size depends on the amount column.
  QString lfs;
  // The parameter is used only when it is found and positive. Otherwise the size is 13 with
  // chkKListNoAmt on, else 12. This relies on chkKListNoAmt having been read above.
  s.kListFontSize = getParamValue(ctx, QStringLiteral("KPListFontSize"), lfs) && Val(lfs) > 0 ? Val(lfs)
                    : s.chkKListNoAmt                                                         ? 13
                                                                                              : 12;

  const StartValues& v = ctx.startValues;
  const QString timeMark = v.hideTimeMark.toUpper();
  // The value is compared after upper-casing, so "p" gives Short. An empty or any other value
  // gives Shown.
  s.timeMark = timeMark == QLatin1String("Y")   ? TimeMark::Hidden
               : timeMark == QLatin1String("P") ? TimeMark::Short
                                                : TimeMark::Shown;
  s.splitS1Item = yes(v.kpSplitS1Item);
  s.splitS2Item = yes(v.kpSplitS2Item);
  s.printPrice = yes(v.kpPrintPrice);
  s.printItemCode = yes(v.kpPrintItemCode);
  // A zero or negative start-up font size falls back to 14.
  s.fontSize = v.kpFontSize > 0 ? v.kpFontSize : 14;
  s.customer = customerOf(v.custApp);
  s.hideCheckNo = yes(v.hideCheckNo);
  s.posId = v.posId.isEmpty() ? QStringLiteral("WS01") : v.posId;
  // This runs after the KP_A1PS flag is read. It can force addOnsWithItem on, but never turns it
  // off.
  if (v.custApp.compare(QLatin1String("KP_AVOCET"), Qt::CaseInsensitive) == 0) s.addOnsWithItem = true;
  // The customer name comparison is exact and case-sensitive. Every other name leaves the table
  // word empty.
  s.tableWord = ctx.globals.custName == QLatin1String("Dotterel") ? QStringLiteral("桌號") : QString();
  return s;
}

}  // namespace qz
