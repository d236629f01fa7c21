/*
 * Routes each complete terminal message. ExecMsg parses it and, if set, arms a reply timer. It
 * then checks the session's password tag set by a good TCPCNT, the length and the system id.
 * Finally it calls the handler from the fixed type table and answers a handler failure with that
 * type's failure code. Subsystems attach handlers later through registerHandler; a type outside
 * the table can never have one.
 */
#include "core/dispatcher.h"

#include "util/offloop.h"

#include <QElapsedTimer>

#include "core/logs.h"
#include "core/session.h"

namespace qz {

Dispatcher::Dispatcher(Logs& logs) : logs_(logs) {
  // The dispatch table, in the order types are tested, with their failure codes.
  static const char* const kTable[][2] = {
      {"TCPCNT", "03"}, {"SELECT", "06"}, {"SERVER", "07"}, {"LTABLE", "08"}, {"LFIELD", "09"}, {"QSTORE", "10"},
      {"ORDERB", "12"}, {"ORDERP", "12"}, {"SCHEMA", "13"}, {"LSFILE", "14"}, {"RENAME", "15"}, {"DELRFL", "16"},
      {"EXECFL", "17"}, {"RSTART", "18"}, {"LSTIDX", "19"}, {"RTMSGF", "20"}, {"LSINFO", "21"}, {"FTPGET", "22"},
      {"FTPPUT", "23"}, {"DDMENU", "24"}, {"UPDDAT", "25"}, {"UPDPWD", "26"}, {"SHUTTM", "27"}, {"DLMENU", "28"},
      {"UPDPOD", "29"}, {"GETREG", "30"}, {"QRYODR", "31"}, {"RTNODR", "32"}, {"CHKUSR", "33"}, {"GETUSR", "33"},
  };
  // index_ maps each type to its row in table_, so rows sharing a failure code (ORDERB and ORDERP)
  // still get separate handlers.
  for (const auto& row : kTable) {
    index_.insert(QString::fromLatin1(row[0]), static_cast<int>(table_.size()));
    table_.push_back({QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), nullptr});
  }
}

bool Dispatcher::registerHandler(const QString& type, Handler handler) {
  QZ_ASSERT_LOOP_THREAD();
  // Matched upper-cased: registering "tcpcnt" fills the TCPCNT row, and a second registration
  // replaces the first.
  auto it = index_.constFind(type.toUpper());
  if (it == index_.constEnd()) return false;
  table_[*it].handler = std::move(handler);
  return true;
}

const Dispatcher::Entry* Dispatcher::find(const QString& typeUp) const {
  auto it = index_.constFind(typeUp);
  return it == index_.constEnd() ? nullptr : &table_[*it];
}

QString Dispatcher::reply(const Request& r, const QString& code, const QString& text) {
  return buildReply(r.sysId, r.type, code, text);
}

Status Dispatcher::ExecMsg(Session& s, const QString& message) {
  QZ_ASSERT_LOOP_THREAD();
  // Without a password source the expected password is empty, so only an empty TCPCNT body is
  // accepted.
  const QString pwd = password ? password().toUpper() : QString();
  const Request r = parseRequest(message);
  if (replied) {
    const QString type = find(r.typeUp) || r.typeUp == QLatin1String("ECHOSV") ? r.typeUp : QStringLiteral("OTHER");
    QElapsedTimer t;
    t.start();
    // The reply's own type may differ (ORDERB is answered as SELECT); its
    // code follows the system id and the six letters of the type.
    s.expectReply(r.sysId, [fn = replied, type, t](const QString& rest) {
      // The reply text after the system id starts with six type letters, so mid(6,2) is the code:
      // "SELECT01..." gives "01".
      fn(type, rest.mid(6, 2), static_cast<double>(t.nsecsElapsed()) / 1e9);
    });
  }
  if (r.typeUp == QLatin1String("TCPCNT")) {
    if (r.body.toUpper() != pwd) {
      // A wrong password also revokes an earlier successful login on this connection.
      s.tag.clear();
      s.send(reply(r, QStringLiteral("01"), QStringLiteral("連線密碼錯誤")));
      ++s.failedLogins;
      const qint64 backoff = guard_.failed(s.peerAddress());
      logs_.WriteLog(QStringLiteral("TCPCNT 連線密碼錯誤: ") + s.peerAddress() + QLatin1Char('(') +
                     QString::number(s.index()) + QStringLiteral(") 第") + QString::number(s.failedLogins) +
                     QStringLiteral("次, 等候") + QString::number(backoff / 1000) + QStringLiteral("秒"));
      if (s.failedLogins >= LoginGuard::kMaxFailures) s.requestClose();
      return Status::Error(QString());
    }
    guard_.succeeded(s.peerAddress());
    s.failedLogins = 0;
    // The tag keeps the password accepted then; if password() later returns another value, every
    // non-TCPCNT message is refused until a new TCPCNT.
    s.tag = r.body.toUpper();
  } else if (s.tag != pwd) {
    s.send(reply(r, QStringLiteral("01"), QStringLiteral("連線密碼錯誤")));
    return Status::Error(QString());
  }
  // Tested after the password, so a short message on an untagged session gets code 01, not 02.
  if (message.size() <= 11) {
    const QString why = QStringLiteral("訊息格式錯誤");
    s.send(reply(r, QStringLiteral("02"), why));
    return Status::Error(why);
  }
  if (r.sysId != (apid ? apid() : QString())) {
    const QString why = QStringLiteral("系統代號錯誤");
    s.send(reply(r, QStringLiteral("04"), why));
    return Status::Error(why);
  }
  if (const Entry* e = find(r.typeUp)) {
    Status handled = Status::Error(kNotProvided);
    if (e->handler) {
      // A handler may start a worker thread or allocate an answer of a
      // terminal's size: what the standard library throws fails this message only.
      try {
        handled = e->handler(s, r);
      } catch (const std::exception& ex) {
        logs_.WriteErrLog(QStringLiteral("fmDIRIre_") + r.typeUp, 5, QString::fromUtf8(ex.what()));
        handled = Status::Error(QString::fromUtf8(ex.what()));
      }
    }
    // A handler failure is answered with the table's code and still returns Ok because the message
    // reached a handler; a type with no handler answers kNotProvided.
    if (handled) return Status::Ok();
    const QString& text = handled.message();
    s.send(reply(r, e->failCode, text));
    // Only CHKUSR goes to the activity log, although GETUSR shares its failure code.
    if (r.typeUp == QLatin1String("CHKUSR") && activityLog) activityLog(text);
    return Status::Ok();
  }
  // ECHOSV is outside the table, so it takes no handler and always replies with the peer's
  // address.
  if (r.typeUp == QLatin1String("ECHOSV")) {
    s.send(reply(r, QStringLiteral("00"), s.peerAddress()));
    return Status::Ok();
  }
  const QString why = QStringLiteral("未知的訊息類型");
  s.send(reply(r, QStringLiteral("05"), why));
  return Status::Error(why);
}

}  // namespace qz
