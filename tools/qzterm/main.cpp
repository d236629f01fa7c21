// qzterm: the terminal side of the protocol, for support and testing.
// Authenticates with TCPCNT when a password is given, sends one message in
// CP950 and prints every reply up to its terminator, decoded to UTF-8.
//
// The message's answer is complete when a reply of the message's own type
// arrives (or the type its answer is known under, e.g. GETREG -> SCHEMA),
// the service closes the connection, or, after other replies (ORDERB's
// acknowledgement), nothing more arrives for the settle time.
//
// Exit status: 0 final reply code 00, 1 another reply code, 2 usage or
// connection error, 3 password refused, 4 time-out.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <cstdio>

#include "core/framing.h"
#include "util/cp950.h"

namespace {

// One decoded reply frame. type() and code() read fixed character positions, 4–9 and 10–11, which
// are where a request carries its type and version after a four-character id; on a shorter text
// they come back short or empty.
struct Reply {
  QByteArray bytes;  // terminator removed
  QString text;
  QString type() const { return text.mid(4, 6); }
  QString code() const { return text.mid(10, 2); }
};

// Flushes after every write so each reply appears at once, even when stdout is a pipe.
void out(const QString& s) {
  const QByteArray b = s.toUtf8();
  fwrite(b.constData(), 1, b.size(), stdout);
  fflush(stdout);
}

// Returns the status so callers can write `return fail(...)` and print the reason and exit in one
// step.
int fail(int status, const QString& msg) {
  fprintf(stderr, "qzterm: %s\n", msg.toUtf8().constData());
  return status;
}

// \t \n \r \\ \xHH and \e (ETX is never sent inside a message).
QString unescape(const QString& s) {
  QString o;
  for (qsizetype i = 0; i < s.size(); ++i) {
    // A backslash that is the last character is kept as a literal backslash.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      o += s[i];
      continue;
    }
    const QChar n = s[++i];
    // Unknown escapes, including \\, yield the character after the backslash, so "\\" becomes "\"
    // and "\q" becomes "q".
    if (n == 't') o += QChar('\t');
    else if (n == 'n') o += QChar('\n');
    else if (n == 'r') o += QChar('\r');
    else if (n == 'x' && i + 2 < s.size()) {
      bool ok = false;
      // Example: in "a\x41", with i on 'x', mid(3,2) is "41", so 0x41 ('A') is appended and i
      // moves past both digits. Non-hex digits such as "\xZZ" emit "\x" and leave ZZ to be copied
      // as ordinary characters.
      const int v = s.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        o += QChar(v);
        i += 2;
      } else {
        o += QStringLiteral("\\x");
      }
    } else o += n;
  }
  return o;
}

// The reply type under which a request type's answer arrives, when it differs.
QString answerType(const QString& typeUp) {
  // Expects the upper-cased request type. Types not listed are answered under their own name.
  if (typeUp == QLatin1String("GETREG") || typeUp == QLatin1String("LSTIDX")) return QStringLiteral("SCHEMA");
  if (typeUp == QLatin1String("RSTART")) return QStringLiteral("TCPCLS");
  return typeUp;
}

class Connection {
 public:
  // The same timeout bounds connecting (capped at 15 s), each write, and the default wait for
  // replies.
  explicit Connection(int timeoutMs) : timeoutMs_(timeoutMs) {}

  bool open(const QString& host, quint16 port, QString* err) {
    sock_.connectToHost(host, port);
    // With the default 30 s timeout, the connect wait is min(30000, 15000) = 15 s.
    if (sock_.waitForConnected(qMin(timeoutMs_, 15000))) return true;
    // A time-out, or a socket still connecting, is reported as no answer. Any other failure
    // reports the socket's own error text.
    if (sock_.error() == QAbstractSocket::SocketTimeoutError || sock_.state() != QAbstractSocket::UnconnectedState)
      *err =
          QStringLiteral("no answer from %1:%2 within %3 s").arg(host).arg(port).arg(qMin(timeoutMs_, 15000) / 1000.0);
    else *err = QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(port).arg(sock_.errorString());
    return false;
  }

  bool send(const QString& message) {
    // Each message is CP950 bytes followed by one ETX (0x03) terminator. main rejects bodies that
    // contain 0x03, so the terminator marks the only frame boundary.
    sock_.write(qz::toCp950(message) + '\x03');
    return sock_.waitForBytesWritten(timeoutMs_);
  }

  // Next complete reply, waiting at most ms. False on time-out or close.
  bool next(int ms, Reply* r) {
    // One deadline covers the whole call, so partial data arriving does not restart the wait.
    QDeadlineTimer dl(ms);
    for (;;) {
      // Frames already queued are returned first, even after the connection has closed, so no
      // reply read before the close is lost.
      if (!ready_.isEmpty()) {
        r->bytes = ready_.takeFirst();
        r->text = qz::fromCp950(r->bytes);
        return true;
      }
      // Reports a close only once every queued frame has been handed out.
      if (closed_) return false;
      if (sock_.bytesAvailable() == 0) {
        if (dl.hasExpired()) return false;
        // The wait is clamped to at least 1 ms so it never receives 0 or a negative value, and Qt
        // treats -1 as wait forever.
        if (!sock_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, dl.remainingTime())))) {
          // A failed wait on a socket that is no longer connected marks it closed. The loop still
          // reads any remaining bytes before giving up.
          if (sock_.state() != QAbstractSocket::ConnectedState) closed_ = true;
          else if (dl.hasExpired()) return false;
        }
      }
      // Every read byte goes to frames_. Whatever feed puts into ready_ is returned on the next
      // pass of the loop.
      frames_.feed(sock_.readAll(), &ready_);
    }
  }
  bool closed() const { return closed_; }
  int timeoutMs() const { return timeoutMs_; }

 private:
  QTcpSocket sock_;
  qz::FrameBuffer frames_;
  // FIFO of frames received but not yet returned by next().
  QList<QByteArray> ready_;
  bool closed_ = false;
  int timeoutMs_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("qzterm"));
  QCommandLineParser p;
  p.setApplicationDescription(
      QStringLiteral("Sends one message to the store communication service and prints the replies.\n"
                     "Example: qzterm --host 127.0.0.1 --port 3501 --password 4729 ECHOSV 00"));
  p.addHelpOption();
  const QCommandLineOption host({QStringLiteral("H"), QStringLiteral("host")},
                                QStringLiteral("Service host (default 127.0.0.1)."), QStringLiteral("HOST"),
                                QStringLiteral("127.0.0.1"));
  const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                QStringLiteral("Service port (default 3501)."), QStringLiteral("PORT"),
                                QStringLiteral("3501"));
  const QCommandLineOption password({QStringLiteral("P"), QStringLiteral("password")},
                                    QStringLiteral("Connection password; sends TCPCNT first."), QStringLiteral("PWD"));
  const QCommandLineOption apid(QStringLiteral("apid"), QStringLiteral("System id (default DO35)."),
                                QStringLiteral("ID"), QStringLiteral("DO35"));
  const QCommandLineOption timeout({QStringLiteral("t"), QStringLiteral("timeout")},
                                   QStringLiteral("Seconds to wait for a reply (default 30)."), QStringLiteral("SECS"),
                                   QStringLiteral("30"));
  const QCommandLineOption settle(QStringLiteral("settle"),
                                  QStringLiteral("Seconds of quiet after other replies that end the wait (default 2)."),
                                  QStringLiteral("SECS"), QStringLiteral("2"));
  const QCommandLineOption raw(QStringLiteral("raw"), QStringLiteral("Print replies as hex bytes."));
  const QCommandLineOption lines(QStringLiteral("lines"),
                                 QStringLiteral("Print each ;-separated record on its own line."));
  const QCommandLineOption escapes({QStringLiteral("e"), QStringLiteral("escapes")},
                                   QStringLiteral("Read \\t \\n \\r \\\\ \\xHH in BODY."));
  const QCommandLineOption bodyFile(QStringLiteral("body-file"),
                                    QStringLiteral("Read BODY from a UTF-8 file (- for stdin)."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                   QStringLiteral("Also print the TCPCNT reply."));
  p.addOptions({host, port, password, apid, timeout, settle, raw, lines, escapes, bodyFile, verbose});
  p.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("Message type, six letters (ECHOSV, SELECT ...)."));
  p.addPositionalArgument(QStringLiteral("VERSION"), QStringLiteral("Command version, two characters (00)."));
  p.addPositionalArgument(QStringLiteral("BODY"), QStringLiteral("Message body."), QStringLiteral("[BODY]"));
  p.process(app);

  const QStringList args = p.positionalArguments();
  // TYPE and VERSION are required and BODY is optional. Anything else prints the help text and
  // exits with status 2.
  if (args.size() < 2 || args.size() > 3) {
    fprintf(stderr, "%s", p.helpText().toUtf8().constData());
    return 2;
  }
  const QString type = args[0], version = args[1];
  // The fields are joined without separators, so a wrong width would shift every later field.
  if (type.size() != 6) return fail(2, QStringLiteral("TYPE must be six characters: %1").arg(type));
  if (version.size() != 2) return fail(2, QStringLiteral("VERSION must be two characters: %1").arg(version));
  QString body = args.value(2);
  if (p.isSet(bodyFile)) {
    QFile f;
    const QString name = p.value(bodyFile);
    const bool ok = name == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly)
                                               : (f.setFileName(name), f.open(QIODevice::ReadOnly));
    if (!ok) return fail(2, QStringLiteral("cannot read %1").arg(name));
    // The file's text is appended to any positional BODY, so both can be given together.
    body += QString::fromUtf8(f.readAll());
  }
  // Escapes are applied after the file text is joined, so they work in file content too.
  if (p.isSet(escapes)) body = unescape(body);
  // Checked after unescaping because "\x03" would otherwise produce the terminator.
  if (body.contains(QChar(3))) return fail(2, QStringLiteral("BODY must not contain the terminator 0x03"));
  bool ok = false;
  const uint portNo = p.value(port).toUInt(&ok);
  if (!ok || portNo == 0 || portNo > 65535) return fail(2, QStringLiteral("bad port: %1").arg(p.value(port)));
  const double secs = p.value(timeout).toDouble(&ok);
  if (!ok || secs <= 0) return fail(2, QStringLiteral("bad timeout: %1").arg(p.value(timeout)));
  const double settleSecs = p.value(settle).toDouble(&ok);
  if (!ok || settleSecs < 0) return fail(2, QStringLiteral("bad settle time: %1").arg(p.value(settle)));
  // Example: --timeout 0.5 gives 500 ms. A settle time of 0 is accepted: after the first reply,
  // next() then returns only frames that are already buffered.
  const int timeoutMs = static_cast<int>(secs * 1000), settleMs = static_cast<int>(settleSecs * 1000);
  const QString sysId = p.value(apid);

  auto print = [&](const Reply& r) {
    if (p.isSet(raw)) {
      // The terminator is appended again so the hex shows the frame as it was on the wire.
      out(QString::fromLatin1((r.bytes + '\x03').toHex(' ')) + QLatin1Char('\n'));
    } else if (p.isSet(lines)) {
      const QStringList recs = r.text.split(QLatin1Char(';'));
      // Each ;-separated record goes on its own line, with tabs shown as " | " so fields stay
      // visible.
      for (const QString& rec : recs)
        out(QString(rec).replace(QLatin1Char('\t'), QLatin1String(" | ")) + QLatin1Char('\n'));
    } else {
      out(r.text + QLatin1Char('\n'));
    }
  };

  Connection c(timeoutMs);
  QString err;
  if (!c.open(p.value(host), static_cast<quint16>(portNo), &err)) return fail(2, err);

  if (p.isSet(password)) {
    // The login message is the system id, "TCPCNT00" and the password, sent before the real
    // message on the same connection.
    if (!c.send(sysId + QStringLiteral("TCPCNT00") + p.value(password)))
      return fail(2, QStringLiteral("connection lost while sending"));
    Reply r;
    if (!c.next(timeoutMs, &r))
      return c.closed() ? fail(2, QStringLiteral("the service closed the connection"))
                        : fail(4, QStringLiteral("no TCPCNT reply within %1 s").arg(secs));
    // A refused login is always printed so its reply is visible, and --verbose prints it on
    // success too.
    if (p.isSet(verbose) || r.code() != QLatin1String("00")) print(r);
    if (r.code() != QLatin1String("00")) return fail(3, QStringLiteral("password refused (code %1)").arg(r.code()));
  }

  if (!c.send(sysId + type + version + body)) return fail(2, QStringLiteral("connection lost while sending"));
  // Example: GETREG is answered under SCHEMA, so the loop also stops when a SCHEMA reply arrives.
  const QString want = answerType(type.toUpper());
  Reply r;
  bool any = false;
  QString lastCode;
  for (;;) {
    // The full timeout applies until the first reply. After that, only the shorter settle time is
    // waited for each further reply.
    if (!c.next(any ? settleMs : timeoutMs, &r)) {
      // This branch also covers the service closing after some replies; either way the last code
      // decides the exit status.
      if (any) break;  // quiet after other replies: the answer is complete
      return c.closed() ? fail(2, QStringLiteral("the service closed the connection without a reply"))
                        : fail(4, QStringLiteral("no reply within %1 s").arg(secs));
    }
    print(r);
    any = true;
    lastCode = r.code();
    const QString t = r.type().toUpper();
    // TCPCLS always ends the wait because the service has closed the session.
    if (t == type.toUpper() || t == want || t == QLatin1String("TCPCLS")) break;
  }
  // Only the last printed reply's code counts. An earlier non-00 reply does not change the result.
  return lastCode == QLatin1String("00") ? 0 : 1;
}
