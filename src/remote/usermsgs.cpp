/*
 * Answers two user messages from the menu database and turns stored password text back into
 * passwords. CHKUSR encodes the card text the same way stored passwords are encoded and looks the
 * owner up by that encoded text. GETUSR streams the user list through startRowStream, with a row
 * formatter chosen by the request body. DecryptPWD reverses the stored hexadecimal form through
 * the helpers ansiCode and fromAnsiCode, which map characters to their code-page codes and back.
 */
#include "data/datacontext.h"
#include "remote/usermsgs.h"

#include <QSqlQuery>

#include "core/session.h"
#include "data/database.h"
#include "data/userstore.h"
#include "remote/remotecommon.h"
#include "remote/rowstream.h"
#include "util/cp950.h"
#include "util/text.h"

namespace qz {

namespace {
// A character's code in the ANSI code page (one byte, or lead * 256 + trail).
uint ansiCode(QChar c) {
  // ASCII characters are their own code, so no conversion is needed.
  if (c.unicode() < 0x80) return c.unicode();
  const QByteArray b = toCp950(QString(c));
  // A double-byte character becomes one number with the lead byte high, e.g. bytes 0xA5 and 0x42
  // give 0xA542.
  if (b.size() == 2) return static_cast<uint>(static_cast<unsigned char>(b[0])) << 8 | static_cast<unsigned char>(b[1]);
  // A character that yields no bytes counts as 0.
  return b.isEmpty() ? 0 : static_cast<unsigned char>(b[0]);
}
QChar fromAnsiCode(uint code) {
  // Codes below 0x100 are taken directly as the character of that value; wider codes are split
  // into lead and trail bytes and decoded.
  if (code < 0x100) return QChar(static_cast<ushort>(code));
  const QString s = fromCp950(QByteArray{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
  // A pair that does not decode to exactly one character becomes '?'.
  return s.size() == 1 ? s[0] : QChar('?');
}
}  // namespace

QString DecryptPWD(const QString& stored, const QString& key) {
  // Fewer than four characters cannot hold one group.
  if (stored.size() < 4) return QString();
  QString out;
  // n counts groups and picks the key character, cycling through the key; a trailing group of
  // fewer than four digits is dropped.
  for (qsizetype i = 0, n = 0; i + 4 <= stored.size(); i += 4, ++n) {
    bool ok1 = false, ok2 = false;
    const uint lo = stored.mid(i, 2).toUInt(&ok1, 16);
    const uint hi = stored.mid(i + 2, 2).toUInt(&ok2, 16);
    // One bad group rejects the whole text rather than returning part of a password.
    if (!ok1 || !ok2) return QString();
    // The stored group holds the encoded character's code; undo the
    // exclusive-or with the key character on the code itself.
    const uint code = hi << 8 | lo;
    // Example: group "4100" gives lo 0x41 and hi 0x00, so code 0x0041, which is then combined by
    // exclusive-or with the key character's code.
    out += key.isEmpty() ? QChar(static_cast<ushort>(code)) : fromAnsiCode(code ^ ansiCode(key[n % key.size()]));
  }
  return out;
}

Status MsgCheckUser(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgCheckUser");
  return guarded(ctx.logs, label, true, [&] {
    const QString card = r.body.trimmed();
    if (card.isEmpty()) { return Status::Error(QStringLiteral("員工卡查詢錯誤, 未輸入密碼")); }
    // The card is encoded with the same key, so the lookup compares encoded text with encoded text
    // and no stored password is decoded.
    const Result<std::optional<QString>> id =
        userstore::userIdByPassword(ctx.menuDb, EncryptHex(card, ctx.globals.passwordKey));
    // A lookup error is a handler fault, kept apart from the card simply being unknown below.
    if (!id) return handlerFault(ctx.logs, label, true, id.message());
    if (!*id) { return Status::Error(QStringLiteral("員工卡查詢錯誤, 未建檔")); }
    s.send(okReply(sv, QStringLiteral("CHKUSR"), **id));
    return Status::Ok();
  });
}

Status MsgGetUser(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgGetUser");
  return guarded(ctx.logs, label, true, [&] {
    const QString body = r.body;
    // Exactly "TEXTQ" selects the four-column quoted layout; any body starting with "TEXT", TEXTQ
    // included, decrypts the passwords.
    const bool textq = body == QLatin1String("TEXTQ");
    const bool text = body.startsWith(QLatin1String("TEXT"));
    RowStreamSpec spec;
    spec.header = sv.settings.apid + QStringLiteral("GetUsr00000000");
    spec.errLabel = label;
    spec.log = &ctx.logs;
    // r is captured by value: the failure reply may be built after this handler returns, while the
    // answer is still streaming.
    spec.failReply = [r](const QString& e) { return buildReply(r.sysId, r.type, QStringLiteral("33"), e); };
    if (textq) {
      spec.names = {QStringLiteral("grpid"), QStringLiteral("UserID"), QStringLiteral("UserName"),
                    QStringLiteral("UserPWD")};
      // Columns are read by position, so userListSql(true) must select the group id, user id, name
      // and password in this order.
      spec.row = [key = ctx.globals.passwordKey](const QSqlQuery& q, const ColumnKinds&) {
        return QuotStr(q.value(0).toString()) + QLatin1Char('\t') + QuotStr(q.value(1).toString()) + QLatin1Char('\t') +
               QuotStr(q.value(2).toString()) + QLatin1Char('\t') + QuotStr(DecryptPWD(q.value(3).toString(), key));
      };
    } else {
      spec.names = {QStringLiteral("UserID"), QStringLiteral("UserName"), QStringLiteral("UserPWD")};
      // Without a TEXT body the password goes out as stored.
      spec.row = [text, key = ctx.globals.passwordKey](const QSqlQuery& q, const ColumnKinds&) {
        const QString pwd = q.value(2).toString();
        return q.value(0).toString() + QLatin1Char('\t') + q.value(1).toString() + QLatin1Char('\t') +
               (text ? DecryptPWD(pwd, key) : pwd);
      };
    }
    Status started = startRowStream(s, ctx.menuDb, userstore::userListSql(textq), std::move(spec));
    // Only a failure before anything was sent comes back here; a break half-way is answered and
    // logged by the stream itself.
    if (!started) ctx.logs.WriteErrLog(label, 5, started.message());
    return started;
  });
}

}  // namespace qz
