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

Request parseRequest(const QString& message) {
  Request r;
  r.raw = message;
  r.sysId = message.left(4);
  r.type = message.mid(4, 6);
  r.typeUp = r.type.toUpper();
  r.version = message.mid(10, 2);
  r.body = message.mid(12).trimmed();
  return r;
}

}  // namespace qz
