#include "orders/orderdb.h"

#include <QDate>
#include <QSqlError>

#include "core/service.h"
#include "data/database.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "util/dates.h"

namespace qz::orderdb {

QSqlDatabase store() { return storeDb().db(); }
QString kind() { return dialect().kind; }
QString serverNow() { return dialect().serverNow; }
QString newRowIdQuery() { return dialect().newRowIdSql; }

bool begin(QString& err) { return storeDb().beginTrans(&err); }
bool commit(QString& err) {
  if (storeDb().commitTrans(&err)) return true;
  storeDb().rollbackTrans();
  return false;
}
void rollback() { storeDb().rollbackTrans(); }

bool exec(QSqlQuery& q, const QString& sql, QString& err) { return storeDb().run(q, sql, &err); }

bool scalar(const QString& sql, QVariant& out, QString& err) {
  QSqlQuery q(store());
  q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  out = QVariant();
  if (!exec(q, sql, err)) return false;
  if (q.next()) out = q.value(0);
  return true;
}

bool newRowId(long long& rno, QString& err) {
  QVariant v;
  if (!scalar(newRowIdQuery(), v, err)) return false;
  if (!v.isValid()) {
    err = QStringLiteral("no new row id");
    return false;
  }
  rno = v.toLongLong();
  return true;
}

namespace {
Service*& servicePtr() {
  static Service* s = nullptr;
  return s;
}
}  // namespace

void setService(Service* service) { servicePtr() = service; }

bool getXXNo(const QString& code, const QString& basis, long long& number, QString& numberText) {
  qint64 n = 0;
  if (!qz::getXXNo(code, basis, n, numberText)) return false;
  number = n;
  return true;
}

std::optional<QString> param(const QString& id) {
  QString v;
  if (!getParamValue(id, v)) return std::nullopt;
  return v;
}

bool areaPrinterFlag() { return startValues().areaPrinterFlag.trimmed().toUpper() == QLatin1String("Y"); }
bool kpByArea() { return startValues().kpByArea.trimmed().toUpper() == QLatin1String("Y"); }
QString poHead() { return startValues().poHead.trimmed(); }
QString storeId() { return startValues().storeId; }
QString custApp() { return startValues().custApp; }
QString apid() { return servicePtr() ? servicePtr()->settings.apid : QStringLiteral("DO35"); }

void setBusinessDateText(const QString& yyyymmdd) { startValues().opDateText = yyyymmdd; }
void setStartupBusinessDate(const QString& d) { startValues().opDate = d; }
QString startupBusinessDate() { return startValues().opDate; }
void setLastMessage(const QString& text) { lastMessage() = text; }

QDate businessDate() {
  if (const auto v = param(QStringLiteral("OPDATE"))) {
    bool ok = false;
    const QDateTime dt = toDateTime(v->trimmed(), &ok);
    if (ok) return dt.date();
  }
  return QDate::currentDate();
}

}  // namespace qz::orderdb
