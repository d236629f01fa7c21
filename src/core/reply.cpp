#include "core/reply.h"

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

}  // namespace qz
