#include "core/reply.h"

#include <QStringList>

namespace qz {

QString buildReply(const QString& sysId, const QString& type, const QString& code, const QString& text,
                   const QString& extra) {
  QString r;
  r.reserve(sysId.size() + type.size() + code.size() + extra.size() + text.size() + 1);
  r += sysId;
  r += type;
  r += code;
  r += extra;
  r += text;
  r += QLatin1Char(kEtx);
  return r;
}

namespace {
// Only blanks are trimmed: a body may end in TAB-separated empty fields.
QString trimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == QLatin1Char(' ')) ++b;
  while (e > b && s[e - 1] == QLatin1Char(' ')) --e;
  return s.mid(b, e - b);
}
}  // namespace

Request parseRequest(const QString& message) {
  Request r;
  r.raw = message;
  r.sysId = message.left(4);
  r.type = message.mid(4, 6);
  r.typeUp = r.type.toUpper();
  r.version = message.mid(10, 2);
  r.body = trimBlanks(message.mid(12));
  return r;
}

QString maskedForTrace(const QString& message) {
  const Request r = parseRequest(message);
  const QString head = message.left(12);
  const QString mask = QStringLiteral("****");
  if (r.typeUp == QLatin1String("TCPCNT")) return r.body.isEmpty() ? message : head + mask;
  if (r.typeUp == QLatin1String("UPDPWD")) {
    const qsizetype sp = r.body.indexOf(QLatin1Char(' '));
    return sp < 0 ? message : head + r.body.left(sp + 1) + mask;
  }
  if (r.typeUp == QLatin1String("FTPGET") || r.typeUp == QLatin1String("FTPPUT")) {
    // As the handlers read it: six characters, then the parameters.
    const QStringList p = r.body.mid(6).split(QLatin1Char(','));
    if (p.size() < 6) return message;
    return head + r.body.left(6) + QStringList(p.mid(0, 5)).join(QLatin1Char(',')) + QLatin1Char(',') + mask;
  }
  return message;
}

}  // namespace qz
