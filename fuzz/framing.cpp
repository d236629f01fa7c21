// The bytes of one connection: the input is cut into arrivals (the first
// byte picks the arrival size), framed, and every complete message goes
// through ExecMsg on an unconnected session (no network; replies are dropped).
#include <QList>
#include <stdexcept>

#include "core/dispatcher.h"
#include "core/logs.h"
#include "core/framing.h"
#include "core/session.h"
#include "targets.h"
#include "util/cp950.h"

namespace qzfuzz {

namespace {

qz::Dispatcher& dispatcher() {
  static qz::Dispatcher* d = [] {
    static qz::Logs logs;
    auto* d = new qz::Dispatcher(logs);
    d->password = [] { return QStringLiteral("許功蓋餐AB"); };
    d->apid = [] { return QStringLiteral("DO35"); };
    d->activityLog = [](const QString&) {};
    // Handlers with each outcome: a reply, a failure text, an exception.
    d->registerHandler(QStringLiteral("SELECT"), [](qz::Session& s, const qz::Request& r) {
      s.send(qz::Dispatcher::reply(r, QStringLiteral("00"), r.body));
      return qz::Status::Ok();
    });
    d->registerHandler(QStringLiteral("CHKUSR"),
                       [](qz::Session&, const qz::Request& r) { return qz::Status::Error(r.body.left(20)); });
    d->registerHandler(QStringLiteral("SERVER"), [](qz::Session&, const qz::Request& r) -> qz::Status {
      throw std::runtime_error(qz::toCp950(r.body).toStdString());
    });
    return d;
  }();
  return *d;
}

}  // namespace

int framing(const uint8_t* data, size_t size) {
  ensureApp();
  if (size == 0) return 0;
  const qsizetype chunk = 1 + data[0] % 64;
  const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  qz::Session session(0);
  qz::FrameBuffer& frames = session.frames();
  QByteArray seen;  // messages and terminators, rebuilt from what came out
  for (qsizetype at = 0; at < input.size(); at += chunk) {
    QList<QByteArray> messages;
    frames.feed(input.mid(at, chunk), &messages);
    for (QByteArray& m : messages) {
      check(!m.contains('\x03'), "a message holds the terminator");
      seen += m;
      seen += '\x03';
      session.enqueue(std::move(m));
    }
    while (session.hasMessage()) {
      // Every outcome is answered on the session; the fuzzer checks the framing.
      dispatcher().ExecMsg(session, qz::fromCp950(session.nextMessage())).ignore();
    }
  }
  check(seen.size() + frames.pending() == input.size(), "bytes lost or duplicated by the framing");
  check(input.startsWith(seen), "messages out of order");
  return 0;
}

}  // namespace qzfuzz
