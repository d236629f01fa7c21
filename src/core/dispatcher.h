#pragma once
// ExecMsg: cuts the header of a complete message, checks the connection's
// password tag, the length and the system id, and calls the handler of the
// message type. Handlers send their own success reply; on failure ExecMsg
// sends the type's failure code with the handler's text.
// Loop-only.
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "core/loginguard.h"
#include "core/reply.h"
#include "util/status.h"

namespace qz {

class Logs;
class Session;

// A handler returns ok after sending its whole reply (or after starting a
// streamed one); a failure, whose message is the text of the failure reply,
// when it sent nothing final.
using Handler = std::function<Status(Session& s, const Request& req)>;

class Dispatcher {
 public:
  struct Entry {
    QString type;
    QString failCode;
    Handler handler;  // empty until the subsystem registers it
  };

  explicit Dispatcher(Logs& logs);
  // Sets the handler of a type of the dispatch table; false for unknown types.
  bool registerHandler(const QString& type, Handler handler);
  const Entry* find(const QString& typeUp) const;

  // Current connection password (upper-cased by ExecMsg) and system id.
  std::function<QString()> password;
  std::function<QString()> apid;
  // Called with the text of a failed CHKUSR (written to the activity log).
  std::function<void(const QString&)> activityLog;
  // Told of each message's reply: its type (known types and ECHOSV; any
  // other is "OTHER"), reply code and the seconds from handling to reply.
  std::function<void(const QString& type, const QString& code, double seconds)> replied;

  // Ok when the message reached a handler (whose failure has been answered)
  // or was ECHOSV; otherwise why it was refused (already answered too).
  Status ExecMsg(Session& s, const QString& message);

  static QString reply(const Request& r, const QString& code, const QString& text);

  // Wrong TCPCNT passwords: each is written to the activity log, counts
  // towards its address's back-off, and the kMaxFailures-th on a connection
  // closes it (after the reply).
  LoginGuard& loginGuard() { return guard_; }

 private:
  Logs& logs_;
  LoginGuard guard_;
  std::vector<Entry> table_;
  QHash<QString, int> index_;
};

// Text of the failure reply for types whose handler is not built yet.
inline const QString kNotProvided = QStringLiteral("功能尚未提供");

}  // namespace qz
