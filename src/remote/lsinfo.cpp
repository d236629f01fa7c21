#include "remote/lsinfo.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSqlField>

#include "core/session.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include <QSqlQuery>
#include <QSqlRecord>

#include "data/datacontext.h"
#include "data/xxtables.h"
#include "platform/print/printsystem.h"
#include "remote/remotecommon.h"
#include "util/globals.h"
#include "util/offloop.h"
#include "util/text.h"

namespace qz {

namespace {

// LSINFO's reads of the store database.
class StoreInfoSource : public InfoSource {
 public:
  explicit StoreInfoSource(DataContext& ctx) : ctx_(ctx) {}
  bool param(const QString& id, QString* value) override {
    QString v;
    const bool set = getParamValue(ctx_, id, v);
    *value = v;
    return set;
  }
  Status query(const QString& sql, const std::function<void(const QSqlRecord&)>& row) override {
    QSqlQuery q;
    if (Status st = ctx_.storeDb.query(q, sql); !st) return st;
    // Rows are collected first: the callers send while iterating, and one
    // statement at a time keeps PostgreSQL connections simple.
    QList<QSqlRecord> rows;
    while (q.next()) rows << q.record();
    for (const QSqlRecord& r : rows) row(r);
    return Status::Ok();
  }

 private:
  DataContext& ctx_;
};

}  // namespace

QList<PrinterEntry> printerList(const PrintSystem& print) {
  QList<PrinterEntry> out;
  const QString defaultName = print.registry().defaultPrinter();
  for (const QString& name : print.printerNames()) {
    const PrinterInfo* p = print.printer(name);
    out.append({name, p ? p->device.text : QString(), name == defaultName, print.printerStateWords(name)});
  }
  return out;
}

QStringList allUsersAutostartDirs() {
  QString dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
  if (dirs.trimmed().isEmpty()) dirs = QStringLiteral("/etc/xdg");
  QStringList out;
  for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) out << d + QStringLiteral("/autostart");
  return out;
}

QString userAutostartDir() {
  QString home = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  if (home.trimmed().isEmpty()) home = QDir::homePath() + QStringLiteral("/.config");
  return home + QStringLiteral("/autostart");
}

QStringList autostartEntries(const QStringList& dirs) {
  QStringList out;
  for (const QString& d : dirs) {
    const QFileInfoList l = QDir(d).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& fi : l) out << fi.completeBaseName();
  }
  return out;
}

namespace {

bool pidAlive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

bool processNamed(const QString& name) {
  const QFileInfoList procs = QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo& p : procs) {
    bool num = false;
    p.fileName().toLongLong(&num);
    if (!num) continue;
    QFile comm(p.filePath() + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll()).trimmed() == name.left(15))
      return true;
    QFile cmd(p.filePath() + QStringLiteral("/cmdline"));
    if (cmd.open(QIODevice::ReadOnly)) {
      const QByteArray argv0 = cmd.readAll().split('\0').value(0);
      if (!argv0.isEmpty() && QFileInfo(QString::fromLocal8Bit(argv0)).fileName() == name) return true;
    }
  }
  return false;
}

QString localIp() {
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
  return QStringLiteral("127.0.0.1");
}

QString field(const QSqlRecord& rec, const char* name) {
  const QVariant v = rec.value(QString::fromLatin1(name));
  return v.isNull() ? QString() : v.toString();
}

}  // namespace

bool kitchenServiceRunning(DataContext& ctx, const Service& sv) {
  QZ_ASSERT_LOOP_THREAD();
  const QString pidFile = sv.readIni(QStringLiteral("PARAM"), QStringLiteral("KPServicePidFile")).trimmed();
  if (!pidFile.isEmpty()) {
    QFile f(ctx.paths.local(pidFile));
    if (f.open(QIODevice::ReadOnly) && pidAlive(QString::fromLatin1(f.readAll()).trimmed().toLongLong())) return true;
  }
  const QString name = sv.readIni(QStringLiteral("PARAM"), QStringLiteral("KPServiceProcess")).trimmed();
  return !name.isEmpty() && processNamed(name);
}

namespace {

// LSINFO's list, one section at a time; a failed read of the store database
// ends it.
class InfoList {
 public:
  InfoList(DataContext& ctx, Service& sv, Session& s, InfoSource* db) : ctx_(ctx), sv_(sv), s_(s), db_(db) {}

  Status write() {
    s_.send(sv_.settings.apid + QStringLiteral("LSINFO00000000"));
    storeLines();
    printerSettings();
    kitchenLines();
    if (db_)
      if (Status st = databaseLists(); !st) return st;
    item(QStringLiteral("日期分隔號(DateSep)"), ctx_.globals.dateSep);
    item(QStringLiteral("金額格式(AmtFmt)"), ctx_.globals.amtFmt);
    ftpLines();
    if (Status st = invoiceLines(); !st) return st;
    printerLines();
    for (const QString& n : autostartEntries(allUsersAutostartDirs())) item(QStringLiteral("啟動資料夾-All User"), n);
    for (const QString& n : autostartEntries({userAutostartDir()})) item(QStringLiteral("啟動資料夾-使用者"), n);
    s_.send(QStringLiteral("系統參數檢查;"));
    if (db_) paramCheck();
    s_.send(QString(QChar(3)));
    return Status::Ok();
  }

 private:
  QString qz3(const char* section, const char* key) const {
    return ctx_.settings.get(QStringLiteral("QZ3"), QString::fromLatin1(section), QString::fromLatin1(key));
  }
  QString ftp(const char* key) const {
    return ctx_.settings.get(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QString::fromLatin1(key));
  }
  void item(const QString& l, const QString& v) { s_.send(l + QLatin1Char('\t') + v + QLatin1Char(';')); }
  bool param(const QString& id, QString* v) {
    v->clear();
    return db_ && db_->param(id, v);
  }
  Status query(const QString& sql, const std::function<void(const QSqlRecord&)>& row) { return db_->query(sql, row); }
  QString printChoice(const char* list, const char* one) const {
    QString v;
    if (IsYes(qz3("KP", list))) v += QStringLiteral("出菜單");
    if (IsYes(qz3("KP", one))) v += QStringLiteral(" 出菜條");
    return v;
  }
  // A setting's line, and a second one only when the first is set.
  void itemWithName(const QString& label, const QString& type, const QString& nameLabel, const char* nameKey) {
    item(label, type);
    if (!type.isEmpty()) item(nameLabel, qz3("KP", nameKey));
  }

  void storeLines() {
    const GlobalSettings& g = ctx_.globals;
    item(QStringLiteral("店代號(StoreID)"), ctx_.startValues.storeId.isEmpty() ? g.custName : ctx_.startValues.storeId);
    item(QStringLiteral("報表抬頭(CustName)"), g.custName);
    item(QStringLiteral("電腦名稱"), GetComputerNameText());
    item(QStringLiteral("系統帳號"), GetUserNameText());
    item(QStringLiteral("IP位置"), localIp());
    item(QStringLiteral("工作站代號(POSID)"), qz3("SYS", "POSID"));
  }

  void printerSettings() {
    item(QStringLiteral("結帳單印表機型別"), qz3("KP", "PrintCheck"));
    item(QStringLiteral("結帳單印表機名稱"), qz3("KP", "CPrinter"));
    itemWithName(QStringLiteral("點單印表機型"), qz3("KP", "PrintOrder"), QStringLiteral("點單印表名稱"), "OPrinter");
    item(QStringLiteral("出菜口印表機名稱"), qz3("KP", "OPrinter2"));
    if (!qz3("KP", "OPrinter3").isEmpty()) item(QStringLiteral("第2出菜口印表機"), qz3("KP", "OPrinter3"));
    itemWithName(QStringLiteral("號碼單印表機型別"), qz3("KP", "PrintToGo"), QStringLiteral("號碼單印表機名稱"),
                 "ToGoPrinter");
    itemWithName(QStringLiteral("打包單印表機型別"), qz3("KP", "PrintPack"), QStringLiteral("打包單印表機名稱"),
                 "PackPrinter");
    QString drawer = qz3("WS", "DrawerPort");
    if (drawer.isEmpty()) param(QStringLiteral("CashDrawerPort"), &drawer);
    item(QStringLiteral("錢箱連接埠"), drawer);
    if (!drawer.isEmpty()) {
      QString type;
      param(QStringLiteral("CashDrawerType"), &type);
      item(QStringLiteral("錢箱控制型別"), type);
    }
  }

  void kitchenLines() {
    const QString kType = qz3("KP", "KPrinterType");
    item(QStringLiteral("K廚房印表機型別"), kType);
    if (!kType.isEmpty()) {
      item(QStringLiteral("K廚房印表機名稱"), qz3("KP", "KPrinter"));
      item(QStringLiteral("K廚列印"), printChoice("KPrintList", "KPrintItem"));
    }
    const QString bType = qz3("KP", "BPrinterType");
    item(QStringLiteral("B廚房印表機型別"), bType);
    if (!bType.isEmpty()) {
      item(QStringLiteral("B廚房印表機名稱"), qz3("KP", "BPrinter"));
      item(QStringLiteral("B廚列印"), printChoice("BPrintList", "BPrintItem"));
    }
    for (const QString& d : allUsersAutostartDirs())
      if (QFileInfo::exists(d + QStringLiteral("/送廚印表服務程式.desktop"))) kpShortcut_ = true;
    item(QStringLiteral("送廚印表服務"), kpShortcut_ ? QStringLiteral("開機自動執行") : QStringLiteral("[X]"));
    item(QStringLiteral("送廚印表服務"),
         kitchenServiceRunning(ctx_, sv_) ? QStringLiteral("正在執行中") : QStringLiteral("沒有執行"));
  }

  Status databaseLists() {
    if (kpShortcut_) {
      int n = 0;
      const Status read =
          query(QStringLiteral("Select * From KPORT Where KPortType <> '' "), [&](const QSqlRecord& rec) {
            ++n;
            item(field(rec, "KPort") + QLatin1Char('[') + field(rec, "KPortType") + QLatin1Char(']'),
                 field(rec, "KPortName") + QLatin1Char('[') + field(rec, "PrintList") + QLatin1Char('/') +
                     field(rec, "PRINTITEM") + QLatin1Char(']'));
          });
      if (!read) return read;
      if (n == 0) item(QStringLiteral("部門代碼(KPTYPE)"), QStringLiteral("未設定!!"));
    }
    int n = 0;
    const Status payTypes = query(QStringLiteral("Select * From xxcode Where codeType = 'PayType' order by code "),
                                  [&](const QSqlRecord& rec) {
                                    ++n;
                                    item(QStringLiteral("付款別-") + field(rec, "Code"), field(rec, "Dscp"));
                                  });
    if (!payTypes) return payTypes;
    if (n == 0) item(QStringLiteral("付款別代碼(PayType)"), QStringLiteral("未設定!!"));
    QString typeNo;
    bool found = false;
    const Status menuType =
        query(QStringLiteral("Select * From MenuType Where TypeName = '非折扣類' "), [&](const QSqlRecord& rec) {
          if (found) return;
          found = true;
          typeNo = field(rec, "TypeNo");
        });
    if (!menuType) return menuType;
    item(QStringLiteral("非折扣類"),
         found ? QStringLiteral("編號(") + typeNo + QLatin1Char(')') : QStringLiteral("未設定!!"));
    return Status::Ok();
  }

  void ftpLines() {
    const QString ftpHost = ftp("FtpHostIP");
    item(QStringLiteral("FTP主機IP"), ftpHost);
    if (ftpHost.trimmed().isEmpty()) return;
    item(QStringLiteral("  FTP登入帳號"), ftp("FtpUserName"));
    item(QStringLiteral("  FTP登入密碼"), ftp("FtpPassword").isEmpty() ? QString() : QStringLiteral("****"));
    item(QStringLiteral("  上傳目錄"), ftp("SendDir"));
    item(QStringLiteral("  下載目錄"), ftp("GetDir"));
    if (!ftp("HostIP2").isEmpty()) item(QStringLiteral("  第2台FTP主機IP"), ftp("HostIP2"));
  }

  Status invoiceLines() {
    const QString inv = qz3("IP", "InvPrintType");
    item(QStringLiteral("發票印表機"), inv);
    if (inv.isEmpty()) return Status::Ok();
    item(QStringLiteral("發票印表機連接埠:"), qz3("IP", "InvPrintPort"));
    item(QStringLiteral("  下一張發票號碼"), qz3("IP", "NextInvNo"));
    item(QStringLiteral("  發票列印"), qz3("IP", "PrintInvoice"));
    item(QStringLiteral("  列印明細"), qz3("IP", "PrintDetail"));
    if (!db_) return Status::Ok();
    return query(QStringLiteral("Select * From xxPARAM Where ParamID like 'InvHead%' Order by ParamID "),
                 [&](const QSqlRecord& rec) {
                   item(QStringLiteral("  發票章_") + field(rec, "ParamID"), field(rec, "ParamValue"));
                 });
  }

  void printerLines() {
    int pos = 0;
    const QList<PrinterEntry> printers = printerList(ctx_.print);
    for (const PrinterEntry& p : printers) {
      ++pos;
      item(p.isDefault ? QStringLiteral("印表機-[預設]") : QStringLiteral("印表機-[%1]").arg(pos),
           p.name + QLatin1Char('[') + p.port + QLatin1Char(']'));
    }
    // Each printer's paper/cover state, in the same order.
    pos = 0;
    for (const PrinterEntry& p : printers)
      item(QStringLiteral("印表機狀態-[%1]").arg(++pos), p.name + QLatin1Char(':') + p.state);
  }

  void paramCheck() {
    auto check = [&](const char* id, bool onlyWhenSet) {
      QString v;
      const bool set = param(QString::fromLatin1(id), &v);
      if (onlyWhenSet && !set) return;
      if (qstrcmp(id, "DailyClearAll") == 0 && IsYes(v)) return;
      item(QStringLiteral("  ") + QString::fromLatin1(id), v);
    };
    for (const char* id :
         {"BakPath", "QZSendKYR", "CustApp", "CustCheckType", "DailyClearAll", "SingleSEQ", "UseXPay", "UseCashCheck"})
      check(id, false);
    for (const char* id : {"BatchKey", "CalcWeekDayNS", "ClearOrderDOM", "ClearOrderDOW", "ConfirmClearTbl",
                           "DispItemRemark", "HideTimeMark", "HS_Link", "MenuID", "LoginCard", "LoginCheck",
                           "MinAmtCust", "OpenTableFirst", "ProdAPP", "PrintRptSum", "ShiftReportByPOSID"})
      check(id, true);
  }

  DataContext& ctx_;
  Service& sv_;
  Session& s_;
  InfoSource* db_;
  bool kpShortcut_ = false;
};

}  // namespace

Status MsglsInfo(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  QZ_ASSERT_LOOP_THREAD();
  ctx.settings.reload();  // other programs of the store keep their settings there too
  StoreInfoSource source(ctx);
  InfoList list(ctx, sv, s, ctx.storeDb.isOpen() ? &source : nullptr);
  if (Status st = list.write(); !st) {
    // A failed read ends the list: an error block, and the failure without a text.
    ctx.logs.WriteErrLog(QStringLiteral("fmDIRIre_MsglsInfo"), 5, st.message());
    return Status::Error(QString());
  }
  return Status::Ok();
}

}  // namespace qz
