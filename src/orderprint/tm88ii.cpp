#include "orderprint/tm88ii.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/logs.h"
#include "data/database.h"
#include "data/startvalues.h"
#include "orderprint/portslips.h"
#include "platform/settingsstore.h"
#include "util/dates.h"
#include "util/globals.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kMing = QStringLiteral("細明體");
const QString kQ = QStringLiteral("   AND OrderPID = ");

QString openOrDate(const QVariant& orderDate, const QString& prefix, const QString& dateQuote) {
  return orderDate.isNull() || orderDate.toString().isEmpty()
             ? prefix + QStringLiteral("OPDate Is Null")
             : prefix + QStringLiteral("OrderDate = ") + QuotDate(dateQuote, orderDate);
}

}  // namespace

TM88II::TM88II(OrderPrintEnv env, QObject* parent) : QObject(parent), env_(std::move(env)), vsp_(env_.print) {}
TM88II::~TM88II() = default;

QString TM88II::kp(const char* key) const {
  return env_.settings ? env_.settings->get(QStringLiteral("QZ3"), QStringLiteral("KP"), QString::fromLatin1(key))
                       : QString();
}

bool TM88II::param(const char* id, QString& value) const {
  return env_.param && env_.param(QString::fromLatin1(id), value);
}

QString TM88II::dateQuote() const { return env_.globals ? env_.globals->sqlDateQuote : QStringLiteral("'"); }

QString TM88II::dateText(const QVariant& v) const {
  return env_.globals ? DBDateDisp(*env_.globals, v) : toDateTime(v).toString(QStringLiteral("yyyy/MM/dd"));
}

QString TM88II::businessDate() const {
  if (env_.start && !env_.start->opDate.isEmpty()) return env_.start->opDate;
  return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

QString TM88II::noBy() const {
  if (env_.start && !env_.start->opDateText.isEmpty()) return env_.start->opDateText;
  return QString(businessDate()).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
}

QString TM88II::slipRemark() const {
  if (slipRemark_) return *slipRemark_;
  return env_.start ? env_.start->slipRemark : QString();
}

void TM88II::notify(const QString& text) {
  // Boxes of the printing procedures never hold the service: the text goes
  // to the activity log and the status line.
  if (env_.logs) env_.logs->WriteLog(text);
  if (env_.status) env_.status(text);
}

bool TM88II::fail(const QString& why) {
  if (env_.logs) env_.logs->WriteErrLog(label_, 5, why);
  if (vsp_.docOpen()) vsp_.abortDoc();
  return false;
}

void TM88II::Load() {
  s_ = loadOrderPrintSettings(env_);
  if (s_.loyalty == LoyaltyTag::CheckNo && env_.logs) env_.logs->WriteLog(QStringLiteral("mvPrintOrderTagFans=C"));
  vsp_.setTableBorder(10);
  vsp_.setMarginLeft(s_.tmxlt);
  vsp_.setFontName(kMing);
  vsp_.setPreview(false);
  vsp_.setMarginRight(0);
  vsp_.setMarginTop(0);
  vsp_.setMarginBottom(0);
  if (env_.globals) vsp_.setDocName(env_.globals->programName);
  loaded_ = true;
}

bool TM88II::IsPrinterInstalled(const QString& name) const {
  if (name.isEmpty() || !env_.print) return false;
  return env_.print->printerNames().contains(name);
}

qint64 TM88II::nextOrderNo() {
  qint64 n = 0;
  if (!env_.nextNo || !env_.nextNo(QStringLiteral("O"), noBy(), n)) {
    if (env_.apLog)
      env_.apLog(env_.exeName, QStringLiteral("GetNextXXNo"), QStringLiteral("點單自動跳號錯誤:") + noBy());
    n = 0;
  }
  reprintNo_ = env_.reprintRound && env_.reprintRound();
  return n;
}

void TM88II::markReprint(const QString& nnnn) {
  if (!reprintNo_) return;
  // The kitchen slips' reprint form: "補印單-" before the stored number.
  const qsizetype at = slipNoText_.lastIndexOf(nnnn);
  if (at >= 0) slipNoText_.insert(at, QStringLiteral("補印單-"));
  else slipNoText_.prepend(QStringLiteral("補印單-"));
}

// ---------------------------------------------------------------- reading

bool TM88II::readHead(const QString& sql, SlipHead& head, bool& found) {
  found = false;
  QSqlQuery q = env_.db->newQuery();
  if (const Status st = env_.db->query(q, sql); !st) return fail(st.message());
  if (q.next()) {
    head = SlipHead::fromRecord(q.record());
    found = true;
  }
  return true;
}

bool TM88II::readLines(const QString& sql, QList<KRow>& lines) {
  lines.clear();
  QSqlQuery q = env_.db->newQuery();
  if (const Status st = env_.db->query(q, sql); !st) return fail(st.message());
  while (q.next()) lines << KRow::fromRecord(q.record());
  return true;
}

QStringList TM88II::orderRemarks() {
  QStringList out;
  QSqlQuery q = env_.db->newQuery();
  if (const Status st =
          env_.db->query(q, QStringLiteral("Select * From xxCode Where CodeType = 'OrderRemark' Order By Code"));
      !st) {
    fail(st.message());
    return out;
  }
  while (q.next()) out << q.record().value(QStringLiteral("Dscp")).toString();
  return out;
}

QString TM88II::joinedTables(const SlipHead& head, const QVariant& orderDate) {
  QString out;
  if (!head.remark.startsWith(QStringLiteral("桌數:"))) return out;
  QSqlQuery q = env_.db->newQuery();
  const QString sql = QStringLiteral("SELECT TblName, OrderPID, OrderAmt  From OrderH ") +
                      (orderDate.isNull() ? QStringLiteral(" WHERE OPDate is NULL ")
                                          : QStringLiteral(" WHERE OrderDate = ") + QuotDate(dateQuote(), orderDate)) +
                      QStringLiteral("   AND Remark = ") + QuotStr(QStringLiteral("主:") + head.tblName) +
                      QStringLiteral(" order by areano , tblno ");
  if (const Status st = env_.db->query(q, sql); !st) {
    fail(st.message());
    return out;
  }
  while (q.next()) out += QStringLiteral(" /") + q.value(0).toString();
  return out;
}

// ---------------------------------------------------------------- documents

bool TM88II::openDoc(const QString& printer, const QString& docName) {
  if (vsp_.docOpen()) vsp_.abortDoc();  // never two documents at once
  if (vsp_.printer() != printer && !vsp_.setPrinter(printer)) return fail(vsp_.lastError());
  vsp_.setDocName(docName);
  vsp_.setTextColor(0);
  vsp_.setFontName(kMing);
  vsp_.setFontBold(false);
  vsp_.setFontSize(10);
  vsp_.setLineSpacing(100);
  vsp_.setTextAlign(6);
  vsp_.setMarginLeft(s_.tmxlt);
  vsp_.setCurrentX(s_.tmxlt);
  if (!vsp_.startDoc()) return fail(vsp_.lastError());
  return true;
}

void TM88II::closeDoc(bool buzzer) {
  if (!vsp_.docOpen()) return;
  if (buzzer) {
    const QString font = vsp_.fontName();
    vsp_.setFontSize(10);
    vsp_.setFontName(QStringLiteral("control"));
    vsp_.Text(QStringLiteral("C"));
    vsp_.setFontName(font);
  }
  // The surface only ends the document; rendering and the spool run off the loop.
  const bool preview = vsp_.preview();
  vsp_.setPreview(true);
  vsp_.endDoc();
  vsp_.setPreview(preview);
  if (env_.globals) vsp_.setDocName(env_.globals->programName);
  queueJob(PrintSystem::DocumentJob{vsp_.document(), vsp_.printerInfo(), {}}, !preview);
}

void TM88II::queueJob(PrintSystem::DocumentJob job, bool print) {
  if (recording_) recorded_.append(Recorded{job.printer.name, job.doc.docName, job.doc, job.raw});
  if (!print) return;
  last_ = job;
  haveLast_ = true;
  pending_.append(std::move(job));
  if (!batching_) spoolPending();
}

bool TM88II::repeatLast() {
  if (!haveLast_) return false;
  queueJob(last_, true);
  return true;
}

bool TM88II::queueDocument(PrintSurface& vsp) {
  if (!vsp.docOpen()) return false;
  const bool preview = vsp.preview();
  vsp.setPreview(true);
  vsp.endDoc();
  vsp.setPreview(preview);
  PrintSystem::DocumentJob job{vsp.document(), vsp.printerInfo(), {}};
  if (job.printer.name.isEmpty()) return false;
  queueJob(std::move(job), !preview);
  return true;
}

bool TM88II::queueRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes) {
  PrintSystem::DocumentJob job;
  job.doc.docName = docName;
  job.doc.printer = printer.name;
  job.printer = printer;
  job.raw = bytes;
  queueJob(std::move(job), true);
  return true;
}

bool TM88II::queuePort(const QString& port, const QString& docName, const QByteArray& bytes) {
  const PrinterInfo* p = env_.print ? env_.print->port(port) : nullptr;
  if (!p) return false;
  return queueRaw(*p, docName, bytes);
}

void TM88II::beginBatch() { batching_ = true; }

void TM88II::flushBatch() {
  batching_ = false;
  spoolPending();
}

void TM88II::spoolPending() {
  if (pending_.isEmpty() || !env_.print) {
    pending_.clear();
    return;
  }
  QStringList names;
  for (const PrintSystem::DocumentJob& d : pending_) names << d.printer.name + QLatin1Char(' ') + d.doc.docName;
  Logs* logs = env_.logs;
  env_.print->printDocumentsAsync(std::move(pending_), [names, logs](const QStringList& errors) {
    for (qsizetype i = 0; i < errors.size() && i < names.size(); ++i)
      if (!errors[i].isEmpty() && logs)
        logs->WriteErrLog(QStringLiteral("frmTM88II"), 5,
                          QStringLiteral("列印失敗:") + names[i] + QLatin1Char(' ') + errors[i]);
  });
  pending_.clear();
}

// ---------------------------------------------------------------- PrintOrder (TM-88II)

bool TM88II::PrintOrder(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy) {
  label_ = QStringLiteral("frmTM88II_PrintOrder");
  if (!loaded_) Load();
  const QString printer = kp("OPrinter");
  if (printer.isEmpty()) {
    notify(QStringLiteral("未設定點單印表機, 無法列印"));
    return false;
  }
  OrderSlipData d;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null") + kQ + QuotStr(orderPID), d.head, found))
    return false;
  if (!found) {
    notify(env_.idmsg ? env_.idmsg(QStringLiteral("ErrorGetOrderH")) : QString());
    return false;
  }
  if (!readLines(QStringLiteral(" SELECT * From ORDERI Where OPDate Is Null") + kQ + QuotStr(orderPID) +
                     QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime) +
                     QStringLiteral("   ORDER BY ListNO, RNo "),
                 d.lines))
    return false;
  if (d.lines.isEmpty()) {
    notify(env_.idmsg ? env_.idmsg(QStringLiteral("ErrorGetOrderI")) : QString());
    return false;
  }
  if (copy != QLatin1String("Y")) {
    const QString nnnn = QString::number(nextOrderNo()).rightJustified(4, QLatin1Char('0'));
    slipNoText_ = QStringLiteral("點菜單號 - ") + nnnn;
    markReprint(nnnn);
  }
  d.slipNoText = slipNoText_;
  d.orderTime = orderTime;
  d.orderDateText = dateText(d.head.orderDate);
  d.footer = slipRemark();
  d.businessDate = businessDate();
  if (!openDoc(printer, QStringLiteral("點菜單 ") + orderPID)) return false;
  vsp_.setPreview(preview);
  layoutPrintOrder(vsp_, s_, d);
  closeDoc(false);
  return true;
}

// ---------------------------------------------------------------- PrintOrderS1 / Wren

bool TM88II::PrintOrderS1(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                          const QVariant& orderDate, const QString& printer) {
  if (!loaded_) Load();
  if (s_.is(SlipCustomer::Wren)) return orderS1(true, orderPID, orderTime, false, copy, orderDate, printer);
  return orderS1(false, orderPID, orderTime, preview, copy, orderDate, printer);
}

bool TM88II::PrintOrder_Wren(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                             const QVariant& orderDate, const QString& printer) {
  if (!loaded_) Load();
  return orderS1(true, orderPID, orderTime, preview, copy, orderDate, printer);
}

// The lines of the drawn order slip (and the 58 mm slip): grouped with
// ChkOrderSort, else every line in posting order.
QString TM88II::s1LinesSql(bool wren, const QString& orderPID, const QString& orderTime,
                           const QVariant& orderDate) const {
  const QString q = QuotStr(orderPID);
  const bool all = orderTime.isEmpty() || s_.chkPrintOrderListAll;
  QString sql;
  if (s_.chkOrderSort) {
    const QString cols = QStringLiteral(
        "i.OrderTime, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType , i.Remark, i.TypeNO, "
        "i.StoreID, mi.ItemNo, i.OrderUserID ");
    sql = QStringLiteral(
              "Select i.OrderTime, i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , "
              "i.PriceCap, i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) "
              "as Amt  From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = "
              "mi.ItemName  WHERE i.OrderPID = ") +
          q + openOrDate(orderDate, QStringLiteral("   AND i."), dateQuote()) +
          QStringLiteral("   AND Right(i.itemname, 2) <> '..' ");
    if (!all) sql += QStringLiteral("   AND i.OrderTime = ") + QuotStr(orderTime);
    if (!wren && s_.sortByType == QLatin1String("NAME")) {
      sql += QStringLiteral(" Group by ") + cols + QStringLiteral(" Order By ") + cols;
    } else {
      const QString g = QStringLiteral(
          "i.OrderTime, i.TypeNO, i.StoreID, mi.ItemNo, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, "
          "i.RefKPType, i.OrderUserID  , i.Remark");
      sql += QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g;
    }
  } else {
    sql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ") + q +
          openOrDate(orderDate, QStringLiteral("   AND "), dateQuote()) +
          QStringLiteral("   AND Right(itemname, 2) <> '..' ");
    sql += all ? QStringLiteral("   ORDER BY FileDate, ListNo ")
               : QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime) + QStringLiteral("   ORDER BY ListNO");
  }
  return sql;
}

bool TM88II::orderS1(bool wren, const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                     const QVariant& orderDate, const QString& printerArg) {
  label_ = wren ? QStringLiteral("frmTM88II_PrintOrder_Wren") : QStringLiteral("frmTM88II_PrintOrderS1");
  // The printer.
  QString printer;
  if (!wren && copy == QLatin1String("Y")) {
    if (s_.is(SlipCustomer::Bunting)) printer = kp("OPrinter2");
    QString to;
    if (env_.paramRow && env_.paramRow(QStringLiteral("PrintOrderCopyTo"), to)) {
      if (IsPrinterInstalled(to)) printer = to;
      else if (env_.logs) env_.logs->WriteLog(QStringLiteral("CopyTo印表機設定錯誤"));
    }
  }
  if (!printerArg.isEmpty() && IsPrinterInstalled(printerArg)) printer = printerArg;
  if (printer.isEmpty()) printer = kp("OPrinter");
  if (!IsPrinterInstalled(printer)) {
    if (env_.logs) env_.logs->WriteLog(QStringLiteral("沒有安裝印表機:") + printer);
    return false;
  }
  if (!wren && s_.chkPrintCheck58) return PrintOrder58mm(orderPID, orderTime, false, copy, orderDate, printer);

  OrderSlipData d;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null") + kQ + QuotStr(orderPID), d.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料"));
    return false;
  }
  d.head.remark += joinedTables(d.head, QVariant());

  if (!readLines(s1LinesSql(wren, orderPID, orderTime, orderDate), d.lines)) return false;
  if (d.lines.isEmpty()) return false;
  if (s_.chkOrderSort)
    for (KRow& r : d.lines) r.delMark.clear();

  if (s_.loyalty == LoyaltyTag::Order) {
    if (wren) d.loyaltyDashes = true;
    else PrintTagFans(orderPID, printer);
  }
  label_ = wren ? QStringLiteral("frmTM88II_PrintOrder_Wren") : QStringLiteral("frmTM88II_PrintOrderS1");

  // The slip number.
  if (orderTime.isEmpty()) {
    slipNoText_ = orderPID + QStringLiteral(" 補印明細");
  } else if (copy != QLatin1String("Y")) {
    const qint64 n = nextOrderNo();
    const QString nnnn = QString::number(n).rightJustified(4, QLatin1Char('0'));
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("點單號 - O") + nnnn.right(2)
                                                      : QStringLiteral("點單號 - ") + nnnn;
    markReprint(nnnn);
  }
  d.slipNoText = slipNoText_;
  d.orderTime = orderTime;
  if (s_.addNo && !wren && env_.orderAddNo) d.addRound = env_.orderAddNo(orderPID, orderTime);
  const bool custLookup =
      d.head.tblName == QStringLiteral("外送+") || (!wren && d.head.tblName == QStringLiteral("來電+"));
  if (custLookup) {
    QSqlQuery c = env_.db->newQuery();
    if (const Status st = env_.db->query(
            c, QStringLiteral("Select CUSTNO, CUSTNAME, Tel1 , BillAddr1 , BillAddr2, Remark1 From Cust  "
                              "Where CustNo = ") +
                   QuotStr(d.head.remark));
        !st)
      return fail(st.message());
    if (c.next()) d.custName = c.record().value(QStringLiteral("CustName")).toString();
  }
  d.printTotal = IsYes(kp("chkPrintOrderTotal"));
  d.printService = IsYes(kp("chkPrintOrderSVC"));
  d.tableAgain = IsYes(kp("chkPrintTableAgain"));
  d.noSeqNoNow = IsYes(kp("chkNoSeqNo"));
  if (d.printTotal && d.printService && !s_.chkPrintOrderListAll)
    CalcOrderService(orderDate, d.head.orderPID, d.head.areaNo, d.head.tblNo, d.head.tblName, d.charge.service,
                     d.charge.orderAmount, d.charge.deduction);
  label_ = wren ? QStringLiteral("frmTM88II_PrintOrder_Wren") : QStringLiteral("frmTM88II_PrintOrderS1");
  d.orderRemarks = orderRemarks();
  d.footer = slipRemark();
  d.businessDate = businessDate();

  if (!openDoc(printer, QStringLiteral("點菜單 ") + orderPID + QLatin1Char(' ') + slipNoText_)) return false;
  vsp_.setPreview(preview);
  layoutPrintOrderS1(vsp_, s_, d, wren);
  closeDoc(false);
  return true;
}

bool TM88II::CalcOrderService(const QVariant& opDate, const QString& orderPID, qint64 areaNo, qint64 tblNo,
                              const QString& tblName, double& service, double& orderAmt, double& deduction) {
  label_ = QStringLiteral("frmTM88II_CalcOrderService");
  if (!loaded_) Load();
  QList<KRow> lines;
  const QString sql = QStringLiteral("SELECT * FROM ORDERI") +
                      (opDate.isNull() || opDate.toString().isEmpty()
                           ? QStringLiteral("  Where OPDate Is Null")
                           : QStringLiteral("  Where OrderDate = ") +
                                 QuotDate(env_.globals ? env_.globals->sqlDateQuote : QStringLiteral("'"), opDate)) +
                      QStringLiteral("   AND ORDERPID = ") + QuotStr(orderPID) + QStringLiteral(" ORDER BY RNo ");
  if (!readLines(sql, lines)) return false;
  QString tblType;
  if (s_.calcService) {
    QSqlQuery q = env_.db->newQuery();
    if (const Status st =
            env_.db->query(q, QStringLiteral("Select * From TBLINFO WHERE TblName = ") + QuotStr(tblName) +
                                  QStringLiteral("   AND AreaNo = ") + QString::number(areaNo));
        !st)
      return fail(st.message());
    if (q.next()) tblType = q.record().value(QStringLiteral("TblType")).toString();
  }
  SlipHead h;
  h.areaNo = areaNo;
  h.tblNo = tblNo;
  h.tblName = tblName;
  const ServiceCharge c = calcOrderService(lines, h, tblType, s_);
  service = c.service;
  orderAmt = c.orderAmount;
  deduction = c.deduction;
  return true;
}

// ---------------------------------------------------------------- PrintTagFans

void TM88II::PrintTagFans(const QString& orderPID, const QString& printer) {
  label_ = QStringLiteral("frmTM88II_PrintTagFans");
  if (!loaded_) Load();
  QString add;
  const int blank = param("TagFansAddLine", add) ? static_cast<int>(Val(add)) + 1 : 1;
  // The tag goes to the shared counter printer (or the named one) as a raw job.
  QString target = printer.isEmpty() ? QStringLiteral("CPrinter") : printer;
  if (target.startsWith(QStringLiteral("\\\\"))) target = target.section(QLatin1Char('\\'), -1);
  const PrinterInfo* p = env_.print ? env_.print->printer(target) : nullptr;
  if (!p) {
    notify(QStringLiteral("連線共享印表機異常 LPT2: ") + target +
           QStringLiteral("，請確認本機印表機CPrinter是否有設定共享"));
    return;
  }
  SlipHead head;
  bool found = false;
  if (s_.tagStoreType == QStringLiteral("銅盤")) {
    const QString where =
        s_.loyalty == LoyaltyTag::CheckNo ? QStringLiteral(" Where CheckNo = ") : QStringLiteral(" Where OrderPID = ");
    if (!readHead(
            QStringLiteral("Select * From ORDERH") + where + QuotStr(orderPID) + QStringLiteral(" AND OPDate Is Null"),
            head, found))
      return;
  }
  const QString url = tagFansUrl(s_, orderPID, found ? &head : nullptr, QDateTime::currentDateTime());
  queueRaw(*p, QStringLiteral("TagFans ") + orderPID, tagFansSlip(s_, blank, url));
}

// ---------------------------------------------------------------- port order slips

bool TM88II::TM_LPTorder(const QString& orderPID, const QString& orderTime, const QString& port, const QString& copy,
                         const QVariant& orderDate) {
  label_ = QStringLiteral("frmTM88II_TM_LPTorder");
  if (!loaded_) Load();
  if (!env_.print || !env_.print->port(port)) {
    notify(QStringLiteral("連接埠無法使用:") + port);
    return false;
  }
  PortOrderData d;
  OrderSlipData& o = d.slip;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OrderPID = ") + QuotStr(orderPID) +
                    openOrDate(orderDate, QStringLiteral("   AND "), dateQuote()),
                o.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料"));
    return false;
  }
  o.head.remark += joinedTables(o.head, orderDate);
  const QString q = QuotStr(orderPID);
  const bool all = orderTime.isEmpty() || s_.chkPrintOrderListAll;
  QString sql;
  if (s_.chkOrderSort) {
    QList<KRow> raw;
    QString gsql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ") + q +
                   openOrDate(orderDate, QStringLiteral("   AND "), dateQuote()) +
                   QStringLiteral("   AND Right(itemname, 2) <> '..' ");
    gsql += all ? QStringLiteral("   ORDER BY FileDate, ListNo ")
                : QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime) + QStringLiteral("   ORDER BY ListNO");
    if (!readLines(gsql, raw)) return false;
    d.addOns = addOnGrid(raw);
    const bool curlew = s_.is(SlipCustomer::Curlew);
    sql = (curlew ? QStringLiteral("SELECT i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemCode ")
                  : QStringLiteral("SELECT i.OrderUserID, i.OrderTime, i.TypeNo ")) +
          QStringLiteral(
              "   , i.ItemType, i.ItemName    , i.PriceCap, i.ServType, i.Price, i.Remark    , Sum(i.Qty) as "
              "Qty, Sum(i.Amt) as Amt  FROM ORDERI i  Where OrderPID = ") +
          q + openOrDate(orderDate, QStringLiteral("   AND "), dateQuote()) +
          QStringLiteral("   AND Right(itemname, 2) <> '..'    AND i.ItemType <> 'A1'    AND i.ItemType <> 'T1' ");
    if (!all) sql += QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime);
    sql += (curlew ? QStringLiteral(" GROUP BY i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemCode ")
                   : QStringLiteral(" GROUP BY i.OrderUserID, i.OrderTime, i.TypeNo ")) +
           QStringLiteral("   , i.ItemType, i.ItemName   , i.PriceCap, i.ServType, i.Price, i.Remark ") +
           (curlew ? QStringLiteral(" ORDER BY i.OrderUserID, i.OrderTime, i.ItemCode , i.TypeNo , i.ItemName, "
                                    "i.PriceCap, i.Remark ")
                   : QStringLiteral(" ORDER BY i.OrderUserID, i.OrderTime, i.TypeNo , i.ItemName, i.PriceCap, "
                                    "i.Remark "));
  } else {
    sql = QStringLiteral(" SELECT * From ORDERI Where OrderPID = ") + q +
          openOrDate(orderDate, QStringLiteral("   AND "), dateQuote()) +
          QStringLiteral("   AND Right(itemname, 2) <> '..' ");
    sql += all ? QStringLiteral("   ORDER BY FileDate, ListNo ")
               : QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime) + QStringLiteral("   ORDER BY ListNO");
  }
  if (!readLines(sql, o.lines)) return false;
  if (o.lines.isEmpty()) return false;

  if (copy == QLatin1String("Y")) {
    // the slip-number text stays
  } else if (orderTime.isEmpty() || !(orderDate.isNull() || orderDate.toString().isEmpty())) {
    slipNoText_ = QStringLiteral("補印明細");
  } else {
    const QString nnnn = QString::number(nextOrderNo()).rightJustified(4, QLatin1Char('0'));
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("ON") + nnnn.right(2) : nnnn;
    markReprint(nnnn);
  }
  o.slipNoText = slipNoText_;
  o.orderTime = orderTime;
  o.orderDateText = dateText(o.head.orderDate);
  d.reprint = orderTime.isEmpty();
  o.printTotal = IsYes(kp("chkPrintOrderTotal"));
  o.printService = IsYes(kp("chkPrintOrderSVC"));
  if (o.printTotal && o.printService && !s_.chkPrintOrderListAll)
    CalcOrderService(orderDate, o.head.orderPID, o.head.areaNo, o.head.tblNo, o.head.tblName, o.charge.service,
                     o.charge.orderAmount, o.charge.deduction);
  label_ = QStringLiteral("frmTM88II_TM_LPTorder");
  o.orderRemarks = orderRemarks();
  o.footer = slipRemark();
  o.businessDate = businessDate();
  return queuePort(port, QStringLiteral("點單 ") + orderPID, portOrderSlip(s_, d));
}

bool TM88II::PrintOrder58mm(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                            const QVariant& orderDate, const QString& printer) {
  (void)preview;
  label_ = QStringLiteral("frmTM88II_PrintOrder58mm");
  if (env_.logs) env_.logs->WriteLog(QStringLiteral("PrintOrder58mm"));
  const PrinterInfo* p = env_.print ? env_.print->printer(printer) : nullptr;
  if (!p) {
    notify(QStringLiteral("open error:") + printer);
    return false;
  }
  PortOrderData d;
  OrderSlipData& o = d.slip;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null") + kQ + QuotStr(orderPID), o.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料"));
    return false;
  }
  o.head.remark += joinedTables(o.head, QVariant());
  if (!readLines(s1LinesSql(false, orderPID, orderTime, orderDate), o.lines)) return false;
  if (o.lines.isEmpty()) return false;
  if (s_.chkOrderSort)
    for (KRow& r : o.lines) r.delMark.clear();
  // Numbered like the other order slips: a slip never shows the number of another order.
  if (orderTime.isEmpty()) {
    slipNoText_ = orderPID + QStringLiteral(" 補印明細");
  } else if (copy != QLatin1String("Y")) {
    const QString nnnn = QString::number(nextOrderNo()).rightJustified(4, QLatin1Char('0'));
    slipNoText_ = s_.timeMark == SlipTimeMark::Hidden ? QStringLiteral("ON") + nnnn.right(2) : nnnn;
    markReprint(nnnn);
  }
  o.slipNoText = slipNoText_;
  o.orderTime = orderTime;
  d.reprint = orderTime.isEmpty();
  d.posId = env_.settings ? env_.settings->get(QStringLiteral("QZ3"), QStringLiteral("SYS"), QStringLiteral("POSID"))
                          : QString();
  if (d.posId.isEmpty()) d.posId = QStringLiteral("WS01");
  d.nowHHmm = QTime::currentTime().toString(QStringLiteral("HH:mm"));
  o.orderRemarks = orderRemarks();
  label_ = QStringLiteral("frmTM88II_PrintOrder58mm");
  o.footer = slipRemark();
  o.businessDate = businessDate();
  return queueRaw(*p, QStringLiteral("Esc Print Job"), order58mmSlip(s_, d));
}

bool TM88II::TM_LPTKPort(const QString& orderPID, const QString& orderTime, const QString& kport, const QString& port,
                         const QString& printList, const QString& printItem) {
  label_ = QStringLiteral("frmTM88II_TM_LPTKPort");
  if (!loaded_) Load();
  if (!env_.print || !env_.print->port(port)) {
    notify(QStringLiteral("連接埠無法使用:") + port);
    return false;
  }
  PortKitchenData d;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OrderPID = ") + QuotStr(orderPID) +
                    QStringLiteral("   AND OPDate Is Null"),
                d.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料"));
    return false;
  }
  QString sortBy;
  const bool byType = param("KPSortByType", sortBy) && sortBy.trimmed().toUpper() == QLatin1String("Y");
  if (!readLines(QStringLiteral(" SELECT * From ORDERI Where OrderPID = ") + QuotStr(orderPID) +
                     QStringLiteral("   AND OPDate Is Null   AND OrderTime = ") + QuotStr(orderTime) +
                     QStringLiteral("   AND KPort = ") + QuotStr(kport) +
                     (byType ? QStringLiteral("   ORDER BY TypeNo, ItemName ") : QStringLiteral("   ORDER BY ListNO")),
                 d.lines))
    return false;
  if (d.lines.isEmpty()) return true;
  const QString mark = d.lines.first().kpMark.trimmed();
  if (mark.isEmpty()) {
    qint64 n = 0;
    const QString code = portNoCode(kport), by = portNoBy(kport, noBy());
    if (!env_.nextNo || !env_.nextNo(code, by, n)) {
      if (env_.logs)
        env_.logs->WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + kport +
                            QStringLiteral("/NoBy:") + noBy());
      n = 0;
    }
    kportSlipNo_ = n;
    slipNoText_ = kport + QStringLiteral("出菜單-") + fmt0000(n);
  } else {
    kportSlipNo_ = ValInt(mark);
    slipNoText_ = kport + QStringLiteral("補印單-") + mark;
  }
  d.slipText = slipNoText_;
  d.orderTime = orderTime;
  d.businessDate = businessDate();
  d.nowTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
  d.list = printList == QLatin1String("Y");
  d.items = printItem == QLatin1String("Y");
  if (!d.list && !d.items) return true;
  return queuePort(port, kport + QStringLiteral(" ") + orderPID + QStringLiteral(" ") + slipNoText_,
                   portKitchenSlips(d));
}

// ---------------------------------------------------------------- pack and to-go

namespace {

QString packLines(const OrderPrintSettings& s, const QString& pid, const QString& orderTime, bool takeOutTable,
                  bool grouped) {
  const QString q = QuotStr(pid);
  const QString filter = takeOutTable ? QString() : QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') ");
  if (grouped) {
    const QString g = QStringLiteral(
        "i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType, "
        "i.OrderUserID  , i.Remark");
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
               "i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt  "
               "From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = mi.ItemName  "
               "WHERE i.OrderPID = ") +
           q + QStringLiteral("   AND i.OPDate Is Null") + filter +
           (orderTime.isEmpty() ? QString() : QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime)) +
           QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g;
  }
  (void)s;
  return QStringLiteral(" SELECT * From ORDERI Where OrderPID = ") + q +
         QStringLiteral("   AND OPDate Is Null   AND Left(itemName, 1) <> '^' ") +
         (orderTime.isEmpty() ? QString() : QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime)) + filter +
         QStringLiteral("   ORDER BY ListNO");
}

}  // namespace

// The delivery customer of a pack slip: by name for areas from 91 on (the
// table name is the customer's), else by the customer number in the remark.
bool TM88II::readDeliveryCustomer(PackSlipData& d, bool* found) {
  QSqlQuery c = env_.db->newQuery();
  const bool byName = d.head.areaNo >= 91;
  const QString sql =
      byName ? QStringLiteral("Select Tel1 , BillAddr1 , BillAddr2, Remark1, Mobile From Cust  Where CustName = ") +
                   QuotStr(d.head.tblName)
             : QStringLiteral(
                   "Select CUSTNO, CUSTNAME, Tel1 , BillAddr1 , BillAddr2, Remark1 From Cust  Where CustNo = ") +
                   QuotStr(d.head.remark);
  if (const Status st = env_.db->query(c, sql); !st) return fail(st.message());
  if (!c.next()) return true;
  if (found) *found = true;
  const QSqlRecord r = c.record();
  d.custName = byName ? d.head.tblName : r.value(QStringLiteral("CustName")).toString();
  d.custPhone = r.value(QStringLiteral("Tel1")).toString();
  if (byName && d.custPhone.isEmpty()) d.custPhone = r.value(QStringLiteral("Mobile")).toString();
  d.custAddr1 = r.value(QStringLiteral("BillAddr1")).toString();
  d.custAddr2 = r.value(QStringLiteral("BillAddr2")).toString();
  d.custRemark = r.value(QStringLiteral("Remark1")).toString();
  return true;
}

// The portions per kitchen department of a pack slip (PackSumKPTYPE).
bool TM88II::readDeptSums(const QString& pid, const QString& orderTime, bool takeOut, PackSlipData& d) {
  d.deptSums.clear();
  QSqlQuery q = env_.db->newQuery();
  const QString sql = QStringLiteral(" SELECT RefKPTYPE, sum(Qty) as SumQty  From ORDERI Where OrderPID = ") +
                      QuotStr(pid) + QStringLiteral("   AND OPDate Is Null   AND OrderTime = ") + QuotStr(orderTime) +
                      QStringLiteral(
                          "   AND ItemType <> 'A1'    AND ItemType <> 'AN'    AND ItemType <> 'T1'    AND "
                          "ItemType <> 'TN' ") +
                      (takeOut ? QString() : QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') ")) +
                      QStringLiteral("  Group By RefKPTYPE ");
  if (const Status st = env_.db->query(q, sql); !st) return fail(st.message());
  while (q.next()) {
    const QString code = q.value(0).toString();
    QString dscp;
    if (!env_.codeDscp || !env_.codeDscp(QStringLiteral("KPTYPE"), code, dscp) || dscp.isEmpty())
      dscp = code + QStringLiteral("部門");
    d.deptSums << qMakePair(dscp, Val(q.value(1).toString()));
  }
  return true;
}

bool TM88II::PrintPack(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview) {
  label_ = QStringLiteral("frmTM88II_PrintPack");
  if (!loaded_) Load();
  const QString pid = tblName + QLatin1Char('-') + QString::number(tblSeq);
  PackSlipData d;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null") + kQ + QuotStr(pid), d.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料") + pid);
    return false;
  }
  const bool takeOut = isTakeOutTable(d.head.areaNo, d.head.tblNo);
  if (!readLines(packLines(s_, pid, orderTime, takeOut, s_.sortByType == QLatin1String("Y")), d.lines)) return false;
  if (d.lines.isEmpty()) return false;
  const QDateTime now = QDateTime::currentDateTime();
  d.orderTime = orderTime;
  d.nowHHmm = now.toString(QStringLiteral("HH:mm"));
  d.nowStamp = now.toString(QStringLiteral("MM/dd HH:mm"));
  d.today = now.toString(QStringLiteral("yyyy/MM/dd"));
  d.printTotal = IsYes(kp("chkPrintOrderTotal"));
  d.bell = !IsYes(kp("chkNoBell"));
  d.noSeqNo = s_.chkNoSeqNo;
  if (s_.packSumKPType && !readDeptSums(pid, orderTime, takeOut, d)) return false;
  QString addr;
  const bool addrOn = param("PrintPackAddr", addr) && addr.trimmed().toUpper() == QLatin1String("Y");
  if (addrOn && isDeliveryOrder(d.head.tblName, d.head.areaNo)) {
    d.delivery = true;
    if (!readDeliveryCustomer(d)) return false;
  }
  if (!openDoc(kp("PackPrinter"), QStringLiteral("打包單 ") + pid)) return false;
  vsp_.setPreview(preview && env_.exeName.compare(QLatin1String("ZA0001"), Qt::CaseInsensitive) == 0);
  layoutPrintPack(vsp_, s_, d);
  closeDoc(d.bell);
  return true;
}

bool TM88II::TM_LPTpack(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port) {
  label_ = QStringLiteral("frmTM88II_TM_LPTpack");
  if (!loaded_) Load();
  if (!env_.print || !env_.print->port(port)) {
    notify(QStringLiteral("連接埠無法使用:") + port);
    return false;
  }
  const QString pid = tblName + QLatin1Char('-') + QString::number(tblSeq);
  PortPackData pd;
  PackSlipData& d = pd.pack;
  bool found = false;
  if (!readHead(QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null") + kQ + QuotStr(pid), d.head, found))
    return false;
  if (!found) {
    notify(QStringLiteral("無法讀取點單資料") + pid);
    return false;
  }
  const bool takeOut = isTakeOutTable(d.head.areaNo, d.head.tblNo);
  if (!readLines(packLines(s_, pid, orderTime, takeOut, false), d.lines)) return false;
  if (d.lines.isEmpty()) return false;
  const QDateTime now = QDateTime::currentDateTime();
  d.orderTime = orderTime;
  d.printTotal = IsYes(kp("chkPrintOrderTotal"));
  d.noSeqNo = s_.chkNoSeqNo;
  pd.today = now.toString(QStringLiteral("yyyy/MM/dd"));
  pd.todayYY = now.toString(QStringLiteral("yy/MM/dd"));
  if (s_.packSumKPType && !readDeptSums(pid, orderTime, takeOut, d)) return false;
  if (s_.printPackAddr && isDeliveryOrder(d.head.tblName, d.head.areaNo)) {
    d.delivery = true;
    if (!readDeliveryCustomer(d, &pd.custFound)) return false;
  }
  return queuePort(port, QStringLiteral("打包單 ") + pid, portPackSlip(s_, pd));
}

bool TM88II::PrintToGo(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview) {
  label_ = QStringLiteral("frmTM88II_PrintToGo");
  if (!loaded_) Load();
  ToGoSlipData d{tblName, tblSeq, orderTime, businessDate(), s_.chkNoSeqNo};
  if (!openDoc(kp("ToGoPrinter"), QStringLiteral("號碼單 ") + tblName + QLatin1Char('-') + QString::number(tblSeq)))
    return false;
  vsp_.setPreview(preview);
  layoutPrintToGo(vsp_, s_, d);
  closeDoc(false);
  return true;
}

bool TM88II::TM_LPTtogo(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port) {
  label_ = QStringLiteral("frmTM88II_TM_LPTtogo");
  if (!loaded_) Load();
  if (!env_.print || !env_.print->port(port)) {
    notify(QStringLiteral("連接埠無法使用:") + port);
    return false;
  }
  ToGoSlipData d{tblName, tblSeq, orderTime, businessDate(), s_.chkNoSeqNo};
  return queuePort(port, QStringLiteral("號碼單 ") + tblName + QLatin1Char('-') + QString::number(tblSeq),
                   portToGoSlip(s_, d));
}

// ---------------------------------------------------------------- PrintOrder_TM

bool PrintOrder_TM(TM88II& w, PrintSurface& vsp, const QString& orderNo, const QString& copyTitle) {
  const OrderPrintEnv& env = w.env();
  const QString label = QStringLiteral("fmKYR0601_PrintOrder_TM");
  AdvanceOrderData d;
  d.copyTitle = copyTitle;
  d.reprint = env.reprintRound && env.reprintRound();
  if (env.param) {
    env.param(QStringLiteral("InvHead2"), d.invHead2);
    env.param(QStringLiteral("InvHead3"), d.invHead3);
  }
  if (d.invHead2.isEmpty() && env.start) d.invHead2 = env.start->storeId;
  if (env.globals) {
    d.custNameTitle = env.globals->custName;
    d.amtFmt = env.globals->amtFmt.isEmpty() ? d.amtFmt : env.globals->amtFmt;
    // A copy always names the store: without a customer name, the corporation's.
    if (d.custNameTitle.isEmpty()) d.custNameTitle = env.globals->corpName;
  }
  if (d.custNameTitle.isEmpty() && env.start) d.custNameTitle = env.start->storeId;
  QSqlQuery q = env.db->newQuery();
  if (const Status st = env.db->query(q, QStringLiteral("Select * from po_h where orderno = ") + QuotStr(orderNo));
      !st) {
    if (env.logs) env.logs->WriteErrLog(label, 5, st.message());
    return false;
  }
  if (!q.next()) {
    if (env.logs) env.logs->WriteLog(QStringLiteral("找不到訂單,訂單號:") + orderNo);
    return false;
  }
  const QSqlRecord h = q.record();
  auto txt = [&](const QSqlRecord& r, const char* c) { return r.value(QString::fromLatin1(c)).toString(); };
  d.orderNo = txt(h, "OrderNo");
  d.orderDate = w.dateText(h.value(QStringLiteral("OrderDate")));
  d.shipDate = w.dateText(h.value(QStringLiteral("ShipDate")));
  d.shipTime = txt(h, "ShipTime");
  d.shipTerm = txt(h, "ShipTerm");
  d.custName = txt(h, "CustName");
  d.tel1 = txt(h, "TEL1");
  d.tel2 = txt(h, "TEL2");
  d.shipCustName = txt(h, "ShipCustName");
  d.shipAddr = txt(h, "ShipAddr");
  d.remark = txt(h, "Remark");
  d.payedAmt = Val(txt(h, "PayedAmt"));
  d.amt = Val(txt(h, "Amt"));
  q.finish();
  QSqlQuery l = env.db->newQuery();
  if (const Status st = env.db->query(l, QStringLiteral("select * from po_i  where orderno =  ") + QuotStr(orderNo) +
                                             QStringLiteral(" order by rno "));
      !st) {
    if (env.logs) env.logs->WriteErrLog(label, 5, st.message());
    return false;
  }
  while (l.next()) {
    const QSqlRecord r = l.record();
    d.lines << AdvanceOrderData::Line{txt(r, "ItemName"), txt(r, "PriceCap"), txt(r, "Remark"), Val(txt(r, "Price")),
                                      Val(txt(r, "Qty"))};
  }
  vsp.setTableSeparators(QStringLiteral("|;"));
  vsp.setDocName(QStringLiteral("客戶訂單 ") + orderNo + QLatin1Char(' ') + copyTitle);
  vsp.setMarginLeft(0);
  if (!vsp.startDoc()) {
    if (env.logs) env.logs->WriteErrLog(label, 5, vsp.lastError());
    return false;
  }
  layoutAdvanceOrder(vsp, d);
  return w.queueDocument(vsp);
}

}  // namespace qz
