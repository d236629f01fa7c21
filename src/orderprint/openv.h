#pragma once
// What the order-print window uses of the running store, handed to it as one
// value: the store connection, logs, print system, settings store, shared
// settings and start-up values, and the few store routines it calls
// (parameters, numbering, codes, the application log). The service fills it
// from its own pieces; a test fills it with its own.
// Loop-only: every member belongs to the event-loop thread.
#include <QString>
#include <functional>

namespace qz {

class Database;
class Logs;
class PrintSystem;
class SettingsStore;
struct GlobalSettings;
struct StartValues;

struct OrderPrintEnv {
  Database* db = nullptr;
  Logs* logs = nullptr;
  PrintSystem* print = nullptr;
  SettingsStore* settings = nullptr;
  const GlobalSettings* globals = nullptr;
  const StartValues* start = nullptr;

  // getParamValue: true when the row exists and is not empty.
  std::function<bool(const QString& id, QString& value)> param;
  // The same, true when the row exists even with an empty value.
  std::function<bool(const QString& id, QString& value)> paramRow;
  // getXXNo: the next number of (code, basis).
  std::function<bool(const QString& noCode, const QString& noBy, qint64& number)> nextNo;
  // True while a print round is printed again (its numbers are the stored ones).
  std::function<bool()> reprintRound;
  // WriteAPLog.
  std::function<void(const QString& prog, const QString& action, const QString& message)> apLog;
  // getCodeDscp.
  std::function<bool(const QString& codeType, const QString& code, QString& dscp)> codeDscp;
  // IDMSG: the text of a message id.
  std::function<QString(const QString& id)> idmsg;
  // getOrderAddNo: the add-on round of a posting ("" for the first).
  std::function<QString(const QString& orderPID, const QString& orderTime)> orderAddNo;
  // The status line of the service window.
  std::function<void(const QString& text)> status;
  // The running program's executable name ("QZPOS02", "ZA0001" change a few rules).
  QString exeName;
};

}  // namespace qz
