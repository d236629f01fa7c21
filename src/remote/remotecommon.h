#pragma once
// Small pieces every remote operation handler shares: the success reply in
// this service's system id, and the guard that turns an escaped exception
// into the handler's error-log block and failure value.
#include <QString>
#include <exception>

#include "core/logs.h"
#include "core/reply.h"
#include "core/service.h"
#include "util/status.h"

namespace qz {

inline QString okReply(const Service& service, const QString& type, const QString& text,
                       const QString& extra = QStringLiteral("000000")) {
  return buildReply(service.settings.apid, type, QStringLiteral("00"), text, extra);
}

// An unexpected failure of a handler (a file or the database refusing what
// should work): an error block under label, and the failure with the
// description as its text when withText (several handlers answer an empty
// text then).
inline Status handlerFault(Logs& logs, const QString& label, bool withText, const QString& description) {
  logs.WriteErrLog(label, 5, description);
  return Status::Error(withText ? description : QString());
}

// Runs fn (returning a Status); an exception a library throws becomes a handlerFault.
template <typename Fn>
Status guarded(Logs& logs, const QString& label, bool withText, Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& ex) {
    return handlerFault(logs, label, withText, QString::fromUtf8(ex.what()));
  } catch (...) {
    logs.WriteErrLog(label, 5, QStringLiteral("unknown error"));
    return Status::Error(QString());
  }
}

}  // namespace qz
