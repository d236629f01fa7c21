/*
 * Fills the context's start values in the numbered steps 1 to 9 from the parameters and the QZ3
 * settings, writing back the values it corrects (UseInvE, OPDATE, POSID), then brings the store
 * schema up to date. The steps share ctx.startValues and run in order: useInvE is read before
 * readInvoiceMode, which may change it. Only step 7 queries the store; its failure skips steps 8
 * and 9 and is logged, yet the schema upgrades still run. The SQL variants are chosen by
 * ctx.dialect, so the dialect values must be set before InitQZ3.
 */
#include "data/initqz3.h"

#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "core/operatorui.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/process.h"
#include "util/text.h"

namespace qz {

namespace {

// frmSure.SHOWMSG with only an OK button (headless: logged, not waited for).
void showMsg(DataContext& ctx, const QString& text) { ctx.tellOperator(QStringLiteral("訊息視窗"), text); }

// A parameter: its value, or def when not set.
QString param(DataContext& ctx, const char* id, const QString& def = QString()) {
  // def only applies when the parameter is not found; one that is found with an empty value gives
  // empty.
  QString v;
  return getParamValue(ctx, QString::fromLatin1(id), v) ? v : def;
}

// Only a found value is upper-cased; def is returned as given.
QString paramUpper(DataContext& ctx, const char* id, const QString& def = QString()) {
  QString v;
  return getParamValue(ctx, QString::fromLatin1(id), v) ? v.toUpper() : def;
}

}  // namespace

// The SCREEN check comes first, so a screen type needs no port; after that, a type without a port
// or a port without a type clears both. Type "screen" with no port gives "screen"/"SCREEN";
// "LED8N" with no port, or port "COM1" with no type, gives two empty values.
void customerDisplayRule(const QString& type, const QString& port, QString* typeOut, QString* portOut) {
  QString t = type.trimmed(), p = port.trimmed();
  if (t.compare(QLatin1String("SCREEN"), Qt::CaseInsensitive) == 0) p = QStringLiteral("SCREEN");
  if (p.isEmpty()) t.clear();
  if (t.isEmpty()) p.clear();
  *typeOut = t;
  *portOut = p;
}

namespace {

// 2. The e-invoice mode from the settings (the invoice printer's type
// decides for ML01 and CHT01); UseInvE is set to match it.
void readInvoiceMode(DataContext& ctx, StartValues& v) {
  SettingsStore& st = ctx.settings;
  // N counts as no mode; the invoice printer's type then overrides whatever InvE says.
  QString mode = st.get(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("InvE")).toUpper();
  if (mode == QLatin1String("N")) mode.clear();
  v.invPrintType = st.get(QStringLiteral("QZ3"), QStringLiteral("IP"), QStringLiteral("InvPrintType"));
  if (v.invPrintType == QLatin1String("ML01")) {
    mode = QStringLiteral("ML");
    const QString dir = QStringLiteral("C:\\551inv\\green_inv_tran\\InvoiceData\\Receiver");
    // A missing folder only tells the operator; the mode stays ML.
    if (!QDir(ctx.paths.local(dir)).exists())
      showMsg(ctx, QStringLiteral("盟立電子發票資料夾") + dir + QStringLiteral("找不到!"));
  } else if (v.invPrintType == QLatin1String("CHT01")) {
    mode = QStringLiteral("CHT01");
  }
  // Y and ML make UseInvE Y, written only when it was not Y already; CHT01 always writes it empty;
  // any other mode leaves it as read.
  if (mode == QLatin1String("Y") || mode == QLatin1String("ML")) {
    if (v.useInvE != QLatin1String("Y")) {
      SetParamValue(ctx, QStringLiteral("UseInvE"), QStringLiteral("Y"));
      v.useInvE = QStringLiteral("Y");
    }
  } else if (mode == QLatin1String("CHT01")) {
    SetParamValue(ctx, QStringLiteral("UseInvE"), QString());
    v.useInvE.clear();
  }
  v.invEMode = mode;
}

// 4. The customer display and its serial port, made ready when it is one.
void readCustomerDisplay(DataContext& ctx, StartValues& v) {
  SettingsStore& st = ctx.settings;
  customerDisplayRule(st.get(QStringLiteral("QZ3"), QStringLiteral("CD"), QStringLiteral("CDtype")),
                      st.get(QStringLiteral("QZ3"), QStringLiteral("CD"), QStringLiteral("CDport")), &v.cdType,
                      &v.cdPort);
  // Only a COM port is opened, so SCREEN and empty ports stop here.
  if (!v.cdPort.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return;
  // A port that will not open is only logged. LED8N passes "2400" to ResetComPort; every other
  // type passes an empty text.
  if (!PortReady(v.cdPort, ctx.print.portResolver()))
    ctx.logs.WriteLog(QStringLiteral("CD連接埠:") + v.cdPort + QStringLiteral("無法開啟"));
  else
    ResetComPort(
        v.cdPort,
        v.cdType.compare(QLatin1String("LED8N"), Qt::CaseInsensitive) == 0 ? QStringLiteral("2400") : QString(),
        ctx.logs.report(), ctx.print.portResolver());
}

// 5. The business date; one that is no calendar date is reset to today.
void readBusinessDate(DataContext& ctx, StartValues& v) {
  QString opdate;
  bool isDate = false;
  QDate d;
  if (getParamValue(ctx, QStringLiteral("OPDATE"), opdate)) {
    // Only a real calendar date counts (2024/02/30 does not).
    const QDateTime dt = toDateTime(opdate.trimmed(), &isDate);
    if (isDate) d = dt.date();
  }
  // Both an absent OPDATE and an invalid one come here: today is written back as the parameter,
  // shown to the operator and logged on one line.
  if (!isDate) {
    d = QDate::currentDate();
    const QString text = d.toString(QStringLiteral("yyyy/MM/dd"));
    SetParamValue(ctx, QStringLiteral("OPDATE"), text);
    const QString msg = QStringLiteral("營業日期設定錯誤") + QLatin1Char('\n') + QStringLiteral("重設為: ") + text;
    ctx.tellOperator(QStringLiteral("通訊服務"), msg);
    ctx.logs.WriteLog(QString(msg).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  }
  // Two forms of the same day: 5 March 2024 gives "2024/03/05" and "20240305".
  v.opDate = d.toString(QStringLiteral("yyyy/MM/dd"));
  v.opDateText = d.toString(QStringLiteral("yyyyMMdd"));
}

// 6. The store's and the terminal's names, the slip footer and the logo.
void readStoreIdentity(DataContext& ctx, StartValues& v) {
  SettingsStore& st = ctx.settings;
  v.storeId = param(ctx, "StoreID", ctx.globals.custName);
  // An empty SlipRemark row prints no footer; only a missing one takes the corporation name.
  if (!getParamRow(ctx, QStringLiteral("SlipRemark"), v.slipRemark)) v.slipRemark = ctx.globals.corpName;
  v.posId = st.get(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID"));
  // A missing POSID becomes WS01 and is stored, so later starts read it back.
  if (v.posId.isEmpty()) {
    v.posId = QStringLiteral("WS01");
    st.set(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID"), v.posId);
  }
  QString logo;
  // The logo path is built in Windows form beside the program folder: logo "a.bmp" gives the
  // program folder followed by "\..\DAT\a.bmp". Without LogoFile, globals.logoFile is left as it
  // was.
  if (getParamValue(ctx, QStringLiteral("LogoFile"), logo))
    ctx.globals.logoFile = ctx.paths.programDirWin() + QStringLiteral("\\..\\DAT\\") + logo;
}

// 7. The EasyCard pay code, which must be one of the main pay types.
Status readEasyCardPayCode(DataContext& ctx, StartValues& v) {
  QString sql = QStringLiteral("Select * From xxCode");
  // PostgreSQL compares an upper-cased CodeType with PAYTYPE; other engines compare the mixed-case
  // text as their collation does.
  sql += ctx.dialect.isPg() ? QStringLiteral(" Where upper(CodeType) = 'PAYTYPE'")
                            : QStringLiteral(" Where CodeType = 'PayType'");
  sql += QStringLiteral(" And Dscp = '悠遊卡'");
  QSqlQuery q;
  if (const Status st = ctx.storeDb.query(q, sql); !st) return st;
  // Only the first matching row counts; no row leaves the code empty and raises no message. A code
  // outside 1 to 4 is told to the operator but kept.
  v.easyCardPayCode = q.next() ? q.value(q.record().indexOf(QStringLiteral("Code"))).toString() : QString();
  static const QStringList kMain{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
  if (!v.easyCardPayCode.isEmpty() && !kMain.contains(v.easyCardPayCode))
    showMsg(ctx,
            QStringLiteral("悠遊卡付款別設定錯誤!") + QLatin1Char('\n') + QStringLiteral("需設為1/2/3/4(主要付款別)"));
  return Status::Ok();
}

// Steps 1-9: the start values from the parameters and the settings. A failed
// read ends them where it happened.
Status readStartValues(DataContext& ctx) {
  StartValues& v = ctx.startValues;
  // 1. amount mode, e-invoice switch
  v.calAmtMode = param(ctx, "CalAmtMode", QStringLiteral("1"));
  v.useInvE = paramUpper(ctx, "UseInvE");
  readInvoiceMode(ctx, v);

  // 3.
  v.hideCheckNo = paramUpper(ctx, "HideCheckNo");
  v.vipPointRate = Val(param(ctx, "VIPPointRate"));
  v.kpPrintPrice = paramUpper(ctx, "KPPrintPrice");
  v.hideTimeMark = paramUpper(ctx, "HideTimeMark", QStringLiteral("N"));

  readCustomerDisplay(ctx, v);
  readBusinessDate(ctx, v);
  readStoreIdentity(ctx, v);
  v.prodApp = paramUpper(ctx, "ProdAPP", QStringLiteral("N"));
  v.kpSplitS1Item = paramUpper(ctx, "KPSplitS1item", QStringLiteral("N"));
  v.kpSplitS2Item = paramUpper(ctx, "KPSplitS2item", QStringLiteral("N"));
  if (const Status st = readEasyCardPayCode(ctx, v); !st) return st;

  // 8.
  v.useNatecCard = paramUpper(ctx, "UseNatecCard", QStringLiteral("N"));
  // FLM is only told to the operator; the value is kept.
  if (v.useNatecCard == QLatin1String("FLM")) showMsg(ctx, QStringLiteral("UseNatecCard參數已不再支援!"));

  // 9.
  v.printOrderNoAmt = paramUpper(ctx, "PrintOrderNoAmt", QStringLiteral("N"));
  v.kpPrintItemCode = paramUpper(ctx, "KPPrintItemCode", QStringLiteral("N"));
  QString fs;
  // A set KPFontSize goes through Val even when it is empty; only an absent one gives 14.
  v.kpFontSize = getParamValue(ctx, QStringLiteral("KPFontSize"), fs) ? Val(fs) : 14;
  v.custApp = paramUpper(ctx, "CustApp");
  return Status::Ok();
}

}  // namespace

void InitQZ3(DataContext& ctx) {
  // The failure goes to the error log with code 5 and start-up continues.
  if (const Status read = readStartValues(ctx); !read)
    ctx.logs.ShowErrLog(QStringLiteral("fdQZ3_InitQZ3"), 5, read.message());
  Database& db = ctx.storeDb;

  // 10. schema upgrades; every error is ignored.
  const bool pg = ctx.dialect.isPg();
  // PostgreSQL changes a column's type with Alter Column ... TYPE; the other form also keeps the
  // column nullable.
  db.exec(pg ? QStringLiteral("Alter Table MATLIST Alter Column MatType TYPE Varchar(20) ")
             : QStringLiteral("Alter Table MATLIST Alter Column MatType NVarchar(20) NULL "))
      .ignore();
  // Each Where 1 <> 1 probe returns no rows but fails when the table or column is missing, so
  // OldVIPNo is added only when vippointi exists without it.
  if (db.exec(QStringLiteral("Select * from vippointi ") + QStringLiteral(" Where 1 <> 1 ")) &&
      !db.exec(QStringLiteral("Select oldvipno from vippointi ") + QStringLiteral(" Where 1 <> 1 ")))
    db.exec(pg ? QStringLiteral("ALTER TABLE vippointi ADD COLUMN oldvipno varchar(15) NULL")
               : QStringLiteral("ALTER TABLE VIPPointI ADD OldVIPNo nvarChar(15) NULL "))
        .ignore();
  db.exec(pg ? QStringLiteral("Alter Table vcardlog Alter Column cardno TYPE varchar(30) ")
             : QStringLiteral("Alter Table vcardlog Alter Column cardno nvarchar(30) NULL"))
      .ignore();
}

}  // namespace qz
