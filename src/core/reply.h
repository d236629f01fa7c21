#pragma once
// The one reply builder of the protocol:
//   system id (4) & type (6) & code (2) & extra (6, normally "000000") & text & ETX
// Requests are system id (4) & type (6) & command version (2) & body.
// Thread-safe (pure functions).
#include <QString>

namespace qz {

inline constexpr char kEtx = '\x03';
inline constexpr char kListDelim = ';';

QString buildReply(const QString& sysId, const QString& type, const QString& code, const QString& text,
                   const QString& extra = QStringLiteral("000000"));

// A request cut into its fields (positions count decoded characters).
struct Request {
  QString raw;      // the whole message, terminator removed
  QString sysId;    // 1-4
  QString type;     // 5-10 as received
  QString typeUp;   // upper-cased
  QString version;  // 11-12
  QString body;     // 13-end, blanks removed at both ends (TABs kept)
};
Request parseRequest(const QString& message);

// A request as a trace may show it: the password fields of TCPCNT (the whole
// body, also the headquarters link's login), UPDPWD (after the first blank)
// and FTPGET / FTPPUT (the sixth parameter and all after it) read "****";
// in a message out of shape, all after such a word and its version does.
// Control characters show as "\xNN", so a trace is always one line.
QString maskedForTrace(const QString& message);

}  // namespace qz
