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

namespace {

const QString kMask = QStringLiteral("****");

// The message with its password fields masked, as the handlers read it;
// the message itself when it carries none.
QString maskedFields(const QString& message) {
  const Request r = parseRequest(message);
  const QString head = message.left(12);
  if (r.typeUp == QLatin1String("TCPCNT")) return r.body.isEmpty() ? message : head + kMask;
  if (r.typeUp == QLatin1String("UPDPWD")) {
    if (r.body.isEmpty()) return message;
    const qsizetype sp = r.body.indexOf(QLatin1Char(' '));
    return sp < 0 ? head + kMask : head + r.body.left(sp + 1) + kMask;
  }
  if (r.typeUp == QLatin1String("FTPGET") || r.typeUp == QLatin1String("FTPPUT")) {
    // As the handlers read it: six characters, then the parameters.
    const QStringList p = r.body.mid(6).split(QLatin1Char(','));
    if (p.size() < 6) return message;
    return head + r.body.left(6) + QStringList(p.mid(0, 5)).join(QLatin1Char(',')) + QLatin1Char(',') + kMask;
  }
  // A message out of shape (a blank or line break before it, a short system
  // code) may still carry a password after one of these words: all that
  // follows the word and its version is hidden.
  static const char* const kWords[] = {"TCPCNT", "UPDPWD", "FTPGET", "FTPPUT"};
  for (const char* w : kWords) {
    const qsizetype at = message.indexOf(QLatin1String(w), 0, Qt::CaseInsensitive);
    if (at >= 0 && message.size() > at + 8) return message.left(at + 8) + kMask;
  }
  return message;
}

}  // namespace

QString maskedForTrace(const QString& message) {
  // Control characters are shown as escapes so a message can never start a
  // line of its own in a log.
  const QString masked = maskedFields(message);
  QString out;
  out.reserve(masked.size());
  for (const QChar c : masked) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

}  // namespace qz
