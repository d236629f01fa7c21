/*
 * Runs two kinds of ETX-terminated text exchange over TCP on the event loop. Link opens a fresh
 * socket for each request, writes the CP950 text once connected, and reports the text before the
 * terminator, or no answer when its single-shot timer fires or the socket fails. HeadquartersLink
 * keeps one socket open: connectTo sends the TCPCNT greeting, keeps the parsed answer and sets the
 * SQL dialect, and later SelectData calls reuse that connection. Both classes take the callback
 * out of done_ before calling it, so the callback may start the next request.
 */
#include "hq/link.h"

#include <QTcpSocket>
#include <QTimer>

#include "core/logs.h"
#include "util/cp950.h"
#include "util/offloop.h"

namespace qz::hq {

// One single-shot timer bounds connecting and answering together; when it fires, the waiting
// callback hears that no answer came.
Link::Link(QString name, QObject* parent) : QObject(parent), name_(std::move(name)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { finish(false, QString()); });
}

Link::~Link() { close(); }

// Disconnecting this object's handlers before abort keeps the abort's own error signal from
// reaching finish a second time.
void Link::close() {
  timer_->stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  buffer_.clear();
}

// done_ is cleared and the socket closed before the callback runs, so busy() is false inside it
// and a request started there is not torn down afterwards.
void Link::finish(bool answered, const QString& answer) {
  Done done = std::move(done_);
  done_ = nullptr;
  close();
  if (done) done(answered, answer);
}

void Link::request(const QString& host, quint16 port, const QString& text, int timeoutMs, Done done) {
  QZ_ASSERT_LOOP_THREAD();
  // A request still waiting is ended unanswered first, so its callback never outlives the socket
  // it waited on.
  if (done_) finish(false, QString());
  close();
  done_ = std::move(done);
  pending_ = toCp950(text) + '\x03';
  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    socket_->write(pending_);
    socket_->flush();
  });
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    const QByteArray data = socket_->readAll();
    // Only the newest chunk is searched, because earlier chunks in buffer_ held no terminator.
    // Example: chunks "AB" then "C\x03" give the answer "ABC".
    const int etx = data.indexOf('\x03');
    if (etx < 0) {
      buffer_ += data;  // the rest comes later
      return;
    }
    const QString answer = fromCp950(buffer_ + data.left(etx));
    buffer_.clear();
    finish(true, answer);
  });
  // A link that fails gives no answer; there is nothing to wait for.
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    // onError runs while socket_ still exists, so it can read the error text; finish then closes
    // the socket.
    if (onError) onError(int(e), socket_ ? socket_->errorString() : QString());
    finish(false, QString());
  });
  // The timer starts before connectToHost, so a host that never accepts still ends in a time-out.
  timer_->start(timeoutMs);
  socket_->connectToHost(host, port);
}

HeadquartersLink::HeadquartersLink(Logs& logs, SetDialect setDialect, QString password, QObject* parent)
    : QObject(parent),
      logs_(logs),
      setDialect_(std::move(setDialect)),
      password_(std::move(password)),
      timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    close();  // whatever comes later belongs to no question
    finish(false, QString());
  });
}

// done_ is dropped first, so destruction never calls the waiting callback.
HeadquartersLink::~HeadquartersLink() {
  done_ = nullptr;
  close();
}

// The layout is fixed-width: characters 4-9 are the type, 10-11 the code, 12-17 a count (0 when
// blank or not a number), and 18 onward the body. Example: "KYR TCPCNT00     3JET" gives TCPCNT,
// 00, 3, "JET".
HeadquartersLink::Answer HeadquartersLink::parse(const QString& reply) {
  Answer a;
  a.type = reply.mid(4, 6);
  a.code = reply.mid(10, 2);
  bool ok = false;
  a.count = reply.mid(12, 6).trimmed().toLongLong(&ok);
  if (!ok) a.count = 0;
  a.body = reply.mid(18);
  return a;
}

bool HeadquartersLink::dialectOf(const Answer& a, QString* serverNow, QString* dateQuote) {
  if (a.code != QLatin1String("00") || a.type != QLatin1String("TCPCNT")) return false;
  const bool jet = a.body.left(3) == QLatin1String("JET");
  *serverNow = jet ? QStringLiteral("now()") : QStringLiteral("getDate()");
  *dateQuote = jet ? QStringLiteral("#") : QStringLiteral("'");
  return true;
}

// The body splits on ';' into records, and the first record holds the TAB-separated names.
// Example: body "A\tB;1\t2;RECORD_1" gives the names A,B and one row 1,2.
HeadquartersLink::Rows HeadquartersLink::parseRows(const QString& reply, bool includeFirstLine) {
  Rows r;
  r.answered = true;
  if (reply.isEmpty() || reply.mid(10, 2) != QLatin1String("00")) return r;
  r.ok = true;
  const QStringList parts = reply.mid(18).split(QLatin1Char(';'));
  if (!parts.first().isEmpty()) r.names = parts.first().split(QLatin1Char('\t'));
  for (qsizetype i = includeFirstLine ? 0 : 1; i < parts.size(); ++i) {
    const QString& p = parts[i];
    if (p.startsWith(QLatin1String("DBType_"))) continue;
    if (i == parts.size() - 1 && p.startsWith(QLatin1String("RECORD_"))) continue;
    r.rows.push_back(p.split(QLatin1Char('\t')));
  }
  return r;
}

bool HeadquartersLink::connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

// Resetting scanned_ and pending_ keeps bytes read or queued for one connection from reaching the
// next.
void HeadquartersLink::close() {
  timer_->stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  buffer_.clear();
  scanned_ = 0;
  pending_.clear();
}

// Unlike Link::finish, this leaves the socket open for later requests; only the time-out and error
// paths close it.
void HeadquartersLink::finish(bool answered, const QString& text) {
  timer_->stop();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(answered, text);
}

// done_ is overwritten without being called; callers check done_ first. Bytes given before the
// connection is up are sent by the connected handler.
void HeadquartersLink::request(const QByteArray& bytes, int timeoutMs, std::function<void(bool, const QString&)> done) {
  QZ_ASSERT_LOOP_THREAD();
  done_ = std::move(done);
  buffer_.clear();
  scanned_ = 0;
  timer_->start(timeoutMs);
  if (connected()) socket_->write(bytes);
  else pending_ = bytes;
}

void HeadquartersLink::connectTo(const QString& host, quint16 port, int timeoutMs, std::function<void(bool)> done) {
  QZ_ASSERT_LOOP_THREAD();
  if (done_) finish(false, QString());
  close();
  answered_ = false;
  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    if (!pending_.isEmpty()) socket_->write(pending_);
    pending_.clear();
  });
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    buffer_ += socket_->readAll();
    // scanned_ marks how much of buffer_ was already searched. Bytes after the terminator stay in
    // buffer_ for the next answer.
    const qsizetype etx = buffer_.indexOf('\x03', scanned_);
    if (etx < 0) {
      scanned_ = buffer_.size();  // a long answer: look only at what is new
      return;
    }
    const QString text = fromCp950(buffer_.left(etx));
    buffer_.remove(0, etx + 1);
    scanned_ = 0;
    // A reply that arrives with no request waiting is taken off the buffer and dropped.
    if (done_) finish(true, text);
  });
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    logs_.WriteLog(QStringLiteral("WinsockERROR: ") + QString::number(int(e)) + QStringLiteral(", (") +
                   (socket_ ? socket_->errorString() : QString()) + QLatin1Char(')'));
    close();
    finish(false, QString());
  });
  // The socket is not yet connected, so the greeting waits in pending_, and its time-out also
  // covers connecting.
  request(toCp950(QStringLiteral("KYR TCPCNT00") + password_) + '\x03', timeoutMs,
          [this, done](bool answered, const QString& reply) {
            if (answered) {
              answer_ = parse(reply);
              answered_ = true;
              QString serverNow, dateQuote;
              if (dialectOf(answer_, &serverNow, &dateQuote)) {
                if (setDialect_) setDialect_(serverNow, dateQuote);
              } else if (answer_.type == QLatin1String("TCPCLS")) {
                logs_.WriteLog(QStringLiteral("遠端TCP通訊服務程式已關閉"));
              }
            }
            // answered_ is true for any terminated reply, TCPCLS or a non-00 code included.
            if (done) done(answered_);
          });
  socket_->connectToHost(host, port);
}

void HeadquartersLink::SelectData(const QString& sysId, const QString& sql, bool includeFirstLine,
                                  const QString& version, int timeoutMs, std::function<void(const Rows&)> done) {
  QZ_ASSERT_LOOP_THREAD();
  // With no link or a request already waiting, the empty Rows is queued so done never runs inside
  // this call.
  if (!connected() || done_) {
    QMetaObject::invokeMethod(
        this, [done] { done(Rows()); }, Qt::QueuedConnection);
    return;
  }
  request(toCp950(sysId + QStringLiteral("SELECT") + version + sql) + '\x03', timeoutMs,
          [this, done, includeFirstLine](bool answered, const QString& reply) {
            // By this point the timer or error handler has already closed the link.
            if (!answered) {
              logs_.WriteErrLog(QStringLiteral("basSOCKET_SelectData"), 5, QStringLiteral("沒有回應"));
              QMetaObject::invokeMethod(
                  this, [done] { done(Rows()); }, Qt::QueuedConnection);
              return;
            }
            const Rows rows = parseRows(reply, includeFirstLine);
            QMetaObject::invokeMethod(
                this, [done, rows] { done(rows); }, Qt::QueuedConnection);
          });
}

}  // namespace qz::hq
