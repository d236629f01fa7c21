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

// Runs fn; an exception becomes an error block under label and false, with
// err set to the description when withText (several handlers answer an empty
// text on unexpected errors).
template <typename Fn>
bool guarded(Logs& logs, const QString& label, QString& err, bool withText, Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& ex) {
    const QString d = QString::fromUtf8(ex.what());
    logs.WriteErrLog(label, 5, d);
    err = withText ? d : QString();
    return false;
  } catch (...) {
    logs.WriteErrLog(label, 5, QStringLiteral("unknown error"));
    err.clear();
    return false;
  }
}

}  // namespace qz
