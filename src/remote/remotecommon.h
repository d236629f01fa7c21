#pragma once
// Small pieces every remote operation handler shares: the success reply in
// this service's system id, and the guard that turns an escaped exception
// into the handler's error-log block and failure value.
#include <QString>
#include <exception>

#include "core/logs.h"
#include "core/reply.h"
#include "core/service.h"

namespace qz {

inline QString okReply(const Service& service, const QString& type, const QString& text,
                       const QString& extra = QStringLiteral("000000")) {
  return buildReply(service.settings.apid, type, QStringLiteral("00"), text, extra);
}

// An unexpected failure of a handler (a file or the database refusing what
// should work): an error block under label and false, with err set to the
// description when withText (several handlers answer an empty text then).
inline bool handlerFault(Logs& logs, const QString& label, QString& err, bool withText, const QString& description) {
  logs.WriteErrLog(label, 5, description);
  err = withText ? description : QString();
  return false;
}

// Runs fn; an exception a library throws becomes a handlerFault.
template <typename Fn>
bool guarded(Logs& logs, const QString& label, QString& err, bool withText, Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& ex) {
    return handlerFault(logs, label, err, withText, QString::fromUtf8(ex.what()));
  } catch (...) {
    logs.WriteErrLog(label, 5, QStringLiteral("unknown error"));
    err.clear();
    return false;
  }
}

}  // namespace qz
