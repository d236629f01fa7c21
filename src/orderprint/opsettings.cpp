/*
 * Builds an OrderPrintSettings in one pass from three optional sources. Store parameters come
 * through env.param, per-user QZ3/KP and QZ3/TM values through env.settings, and start-up values
 * through env.start and env.globals. A missing source leaves the struct's defaults in place, and
 * the numeric values are clamped to fixed fallbacks.
 */
#include "orderprint/opsettings.h"

#include "data/startvalues.h"
#include "orderprint/openv.h"
#include "platform/settingsstore.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

// The match trims and ignores case, so " curlew " gives Curlew. Any unknown code gives Other.
SlipCustomer customerOf(const QString& custApp) {
  static const struct {
    const char* code;
    SlipCustomer c;
  } known[] = {{"Bunting", SlipCustomer::Bunting},
               {"Curlew", SlipCustomer::Curlew},
               {"Finch", SlipCustomer::Finch},
               {"Linnet", SlipCustomer::Linnet},
               {"Wren", SlipCustomer::Wren}};
  for (const auto& k : known)
    if (custApp.trimmed().compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0) return k.c;
  return SlipCustomer::Other;
}

// A lower-case "y" counts as on.
bool yes(const QString& v) { return v.trimmed().toUpper() == QLatin1String("Y"); }

}  // namespace

// As the serviceRate field's comment says, only the numeric prefix counts, so the default "10%"
// gives 10.
double OrderPrintSettings::rate() const { return Val(serviceRate); }

// For example, "" gives 90, "120" gives 120, and both "-5" and "400" give 90. A fractional value
// is truncated by the cast.
int tmxltOf(const QString& stored) {
  const QString t = stored.trimmed();
  const double v = Val(t.isEmpty() ? QStringLiteral("90") : t);
  if (v < 0 || v > 300) return 90;
  return static_cast<int>(v);
}

OrderPrintSettings loadOrderPrintSettings(const OrderPrintEnv& env) {
  // The default is used only when there is no hook or the hook returns false. A stored empty value
  // is returned as empty.
  auto param = [&](const char* id, const QString& def) {
    QString v;
    return env.param && env.param(QString::fromLatin1(id), v) ? v : def;
  };
  auto upper = [&](const char* id, const QString& def) { return param(id, def).trimmed().toUpper(); };
  // An unset flag reads as "N", that is off.
  auto flag = [&](const char* id) { return upper(id, QStringLiteral("N")) == QLatin1String("Y"); };
  auto kp = [&](const char* key) {
    return env.settings ? env.settings->get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key))
                        : QString();
  };

  OrderPrintSettings s;
  s.addNo = flag("PrintOrderAddNo");
  s.addHao = flag("PrintOrderAddHAO") ? QStringLiteral("號") : QString();
  s.noCustId = flag("PrintOrderNoCustID");
  s.addBox = flag("PrintOrderAddBox");
  s.fontSize = Val(param("PrintOrderFontSize", QStringLiteral("13")));
  // A zero, negative or non-numeric size falls back to the default; the same holds for the header
  // size below.
  if (s.fontSize <= 0) s.fontSize = 13;
  s.fontSizeH = Val(param("PrintOrderFontSizeH", QStringLiteral("15")));
  if (s.fontSizeH <= 0) s.fontSizeH = 15;
  s.addLine = flag("PrintOrderAddLine");
  s.noTime = flag("PrintOrderNoTime");
  s.enterTime = flag("PrintOrderEnterTime");
  s.calcService = flag("CalcService");
  s.serviceRate = param("Servicerate", QStringLiteral("10%"));
  s.takeOutNS = flag("TakeOutNS");
  s.sortByType = upper("KPSortByType", QString());
  s.tagStoreId = param("TagFansStoreID", QString()).trimmed();
  s.tagStationId = param("TagFansStationID", QString()).trimmed();
  s.tagNoteId = param("TagFansNoteID", QString()).trimmed();
  s.tagRemark = param("TagFansRemark", QString()).trimmed();
  // The default host is kept when the parameter is missing. Trailing slashes are stripped, so
  // "host//" becomes "host".
  s.tagHost = param("TagFansHost", s.tagHost).trimmed();
  while (s.tagHost.endsWith(QLatin1Char('/'))) s.tagHost.chop(1);
  // The store type is read only when a store id is set.
  if (!s.tagStoreId.isEmpty()) s.tagStoreType = param("TagFansStoreType", QString()).trimmed();
  if (!s.tagStoreId.isEmpty() && !s.tagStationId.isEmpty() && !s.tagNoteId.isEmpty()) {
    // The loyalty tag needs all three ids. Executable QZPOS02, in any case, uses the check number
    // form, and every other executable the order form.
    s.loyalty = env.exeName.compare(QLatin1String("QZPOS02"), Qt::CaseInsensitive) == 0 ? LoyaltyTag::CheckNo
                                                                                        : LoyaltyTag::Order;
  }
  s.printTakeOutNo = flag("PrintTakeOutNo");
  s.printPackAddr = flag("PrintPackAddr");
  s.packSumKPType = flag("PackSumKPTYPE");
  s.packRemark1 = param("PrintPackRemark1", QString());
  s.packRemark2 = param("PrintPackRemark2", QString());
  s.packFontSize = Val(param("PrintPackFontSize", QStringLiteral("14")));
  // Sizes below 5, including unreadable ones, fall back to 14.
  if (s.packFontSize < 5) s.packFontSize = 14;

  s.chkOrderSort = yes(kp("ChkOrderSort"));
  s.chkNoSeqNo = yes(kp("chkNoSeqNo"));
  s.chkPrintOrderListAll = yes(kp("chkPrintOrderListAll"));
  s.chkPrintCheck58 = yes(kp("chkPrintCheck58"));
  s.topMargin = Val(kp("lblTopMarginOrder"));
  s.chkLPTRemarkDW = yes(kp("chkLPTRemarkDW"));
  s.chkLPTNoAdjustHS = yes(kp("chkLPTNoAdjustHS"));
  s.tmxlt =
      tmxltOf(env.settings ? env.settings->get(QStringLiteral("QZ3"), QStringLiteral("TM"), QStringLiteral("TMXLT"))
                           : QString());

  if (env.start) {
    s.customer = customerOf(env.start->custApp);
    s.noAmount = env.start->printOrderNoAmt.trimmed().toUpper() == QLatin1String("Y");
    // Only a CalAmtMode of exactly "2", after trimming, turns on half-up rounding.
    s.roundHalfUp = env.start->calAmtMode.trimmed() == QLatin1String("2");
    const QString tm = env.start->hideTimeMark.trimmed().toUpper();
    // "Y" hides the mark, "P" shows it plain, and any other value leaves it shown.
    s.timeMark = tm == QLatin1String("Y")   ? SlipTimeMark::Hidden
                 : tm == QLatin1String("P") ? SlipTimeMark::Plain
                                            : SlipTimeMark::Shown;
  }
  // An empty AmtFmt keeps the "#,##0" default.
  if (env.globals && !env.globals->amtFmt.isEmpty()) s.amtFmt = env.globals->amtFmt;
  return s;
}

}  // namespace qz
