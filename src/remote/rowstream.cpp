#include "data/datacontext.h"
#include "remote/rowstream.h"

#include <sqlite3.h>

#include <QAtomicInt>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <cmath>
#include <memory>
#include <optional>

#include "core/logs.h"
#include "core/session.h"
#include "data/database.h"
#include "data/sqliteguard.h"
#include "data/sqlworker.h"
#include "util/offloop.h"
#include "util/dates.h"
#include "util/dbvalue.h"
#include "util/text.h"

namespace qz {

namespace {

QAtomicInt g_streamSeq;

bool dateTextFast(const QString& t, QString* out);

QString sqlErrorText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  return t;
}

// Where the rows come from.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Moves to the next row: true on a row, false at the end, or the failure.
  virtual Result<bool> next() = 0;
  virtual int columns() const = 0;
  virtual QString name(int i) const = 0;
  // The column kinds, read once the first row is current.
  virtual ColumnKinds kinds() const = 0;
  virtual void appendValue(int i, char kind, bool quote, QString& out) const = 0;
  // The query, for callers that format rows themselves (null when none).
  virtual const QSqlQuery* query() const { return nullptr; }
  // Turns an engine's error text into the one reported (a worker's deadline).
  std::function<QString(const QString&)> errorText = [](const QString& t) { return t; };
};

void appendText(const QString& v, bool quote, QString& out) {
  if (quote) out += QuotStr(v);
  else out += v;
}

// A connection of the stream's own, closed and removed with it. A long
// answer read on the service's shared connection would hold that connection:
// PostgreSQL can carry only one streamed result per connection, and an SQLite
// read snapshot kept open while the terminal reads slowly makes every write
// of the service fail once another program has committed.
class StreamConnection {
 public:
  ~StreamConnection() { release(); }
  Status open(const Database& db) {
    name_ = QStringLiteral("qz_stream_%1").arg(g_streamSeq.fetchAndAddRelaxed(1) + 1);
    Status st = db.openSibling(name_, &conn_);
    if (!st) release();
    return st;
  }
  QSqlDatabase& db() { return conn_; }
  // Closes the connection; statements on it must be gone first.
  void release() {
    if (name_.isEmpty()) return;
    if (conn_.isValid()) conn_.close();
    conn_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
  }

 private:
  QString name_;
  QSqlDatabase conn_;
};

// Any driver: a forward-only QSqlQuery on a connection of its own.
class QueryRowSource : public RowSource {
 public:
  ~QueryRowSource() override {
    q_.reset();
    conn_.release();
  }
  Status open(Database& db, const QString& sql, const QVariantList& values = {}) {
    if (Status st = conn_.open(db); !st) return st;
    if (db.driver() == Database::Driver::Sqlite) errorText = [](const QString& t) { return sqliteErrorText(t); };
    return openOn(conn_.db(), db.adapt(sql), sql, values);
  }
  // On a connection of the caller's (text adapted to its engine already).
  // With values the statement is prepared and they are bound by position.
  Status openOn(QSqlDatabase& conn, const QString& text, const QString& sql, const QVariantList& values = {}) {
    pg_ = conn.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    sql_ = sql;
    q_.emplace(conn);
    q_->setForwardOnly(true);
    bool ran = false;
    if (values.isEmpty()) {
      ran = q_->exec(text);
    } else if (q_->prepare(text)) {
      for (qsizetype i = 0; i < values.size(); ++i) q_->bindValue(static_cast<int>(i), values[i]);
      ran = q_->exec();
    }
    if (!ran) return Status::Error(errorText(sqlErrorText(q_->lastError())));
    rec_ = q_->record();
    return Status::Ok();
  }
  Result<bool> next() override {
    if (q_->next()) return true;
    // A driver error without a text ends the rows like their end does.
    if (q_->lastError().isValid())
      if (const QString why = sqlErrorText(q_->lastError()); !why.isEmpty()) return Status::Error(errorText(why));
    return false;
  }
  int columns() const override { return rec_.count(); }
  QString name(int i) const override { return pg_ ? restoreNameCase(rec_.fieldName(i), sql_) : rec_.fieldName(i); }
  ColumnKinds kinds() const override {
    ColumnKinds k;
    for (int i = 0; i < rec_.count(); ++i) k << kindOfMetaType(rec_.field(i).metaType().id());
    return k;
  }
  void appendValue(int i, char kind, bool quote, QString& out) const override {
    appendText(formatValue(q_->value(i), kind), quote, out);
  }
  const QSqlQuery* query() const override { return &*q_; }

 private:
  StreamConnection conn_;
  QString sql_;
  std::optional<QSqlQuery> q_;
  QSqlRecord rec_;
  bool pg_ = false;
};

// SQLite through its own statement, on a connection of the stream's own: the
// values are read as stored, without a variant per value.
class SqliteRowSource : public RowSource {
 public:
  ~SqliteRowSource() override {
    if (st_) sqlite3_finalize(st_);
    conn_.release();
  }
  static bool usable(Database& db) { return db.driver() == Database::Driver::Sqlite && db.isOpen(); }
  Status open(Database& db, const QString& sql, const QVariantList& values = {}) {
    if (Status st = conn_.open(db); !st) return st;
    return openOn(conn_.db(), sql, values);
  }
  Status openOn(QSqlDatabase& conn, const QString& sql, const QVariantList& values = {}) {
    const QVariant hv = conn.driver()->handle();
    if (!hv.isValid() || qstrcmp(hv.typeName(), "sqlite3*") != 0)
      return Status::Error(QStringLiteral("not an SQLite connection"));
    sqlite3* h = *static_cast<sqlite3* const*>(hv.constData());
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(h, text.constData(), static_cast<int>(text.size()), &st_, nullptr);
    if (rc != SQLITE_OK || !st_) {
      // A text without a statement prepares to nothing.
      return Status::Error(rc == SQLITE_OK ? QStringLiteral("not an SQL statement")
                                           : errorText(sqliteErrorText(QString::fromUtf8(sqlite3_errmsg(h)))));
    }
    h_ = h;
    for (qsizetype i = 0; i < values.size(); ++i)
      if (const Status bound = bind(static_cast<int>(i) + 1, values[i]); !bound) return bound;
    return Status::Ok();
  }
  Result<bool> next() override {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE)
      if (const QString why = sqliteErrorText(QString::fromUtf8(sqlite3_errmsg(h_))); !why.isEmpty())
        return Status::Error(errorText(why));
    return false;
  }
  int columns() const override { return sqlite3_column_count(st_); }
  QString name(int i) const override { return QString::fromUtf8(sqlite3_column_name(st_, i)); }
  ColumnKinds kinds() const override {
    ColumnKinds k;
    for (int i = 0; i < columns(); ++i) {
      char c = kindOfDeclaredType(QString::fromUtf8(sqlite3_column_decltype(st_, i)));
      if (!c) {
        // An expression column has no declared type: go by its first value.
        const int t = sqlite3_column_type(st_, i);
        c = (t == SQLITE_TEXT || t == SQLITE_NULL) ? 'C' : 'N';
      }
      k << c;
    }
    return k;
  }
  void appendValue(int i, char kind, bool quote, QString& out) const override {
    switch (sqlite3_column_type(st_, i)) {
      case SQLITE_NULL:
        if (quote) out += QStringLiteral("''");
        return;
      case SQLITE_INTEGER:
        appendText(QString::number(sqlite3_column_int64(st_, i)), quote, out);
        return;
      case SQLITE_FLOAT:
        appendText(formatDouble(sqlite3_column_double(st_, i)), quote, out);
        return;
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        const QString v = QString::fromUtf8(p, sqlite3_column_bytes(st_, i));
        QString date;
        if (kind == 'D' && dateTextFast(v, &date)) appendText(date, quote, out);
        else if (kind == 'D') appendText(formatValue(v, 'D'), quote, out);
        else appendText(v, quote, out);
      }
    }
  }

 private:
  // Binds one value (1-based): NULL, a whole number, a real or a text.
  Status bind(int at, const QVariant& v) {
    int rc = SQLITE_OK;
    switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
      case QMetaType::UnknownType:
        rc = sqlite3_bind_null(st_, at);
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
        rc = sqlite3_bind_int64(st_, at, v.toLongLong());
        break;
      case QMetaType::Double:
        rc = sqlite3_bind_double(st_, at, v.toDouble());
        break;
      default: {
        const QByteArray text = v.toString().toUtf8();
        rc = sqlite3_bind_text(st_, at, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc == SQLITE_OK) return Status::Ok();
    return Status::Database(errorText(sqliteErrorText(QString::fromUtf8(sqlite3_errmsg(h_)))));
  }

  StreamConnection conn_;
  sqlite3* h_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
};

struct StreamState {
  std::unique_ptr<RowSource> src;
  ColumnKinds kinds;
  RowStreamSpec spec;
  QString pending;  // text written with the next chunk
  qint64 rows = 0;
  bool haveRow = true;  // the first row is fetched before streaming starts

  void appendRow(QString& out) const {
    const qsizetype start = out.size();
    appendRowText(out);
    if (spec.rowSink) spec.rowSink(out.mid(start));
  }
  void appendRowText(QString& out) const {
    if (spec.row && src->query()) {
      out += spec.row(*src->query(), kinds);
      return;
    }
    const int n = static_cast<int>(kinds.size());
    for (int i = 0; i < n; ++i) {
      if (i) out += QLatin1Char('\t');
      src->appendValue(i, kinds[i], spec.quote, out);
    }
  }

  enum class Step { More, Done, Failed };
  // Builds the next piece of the answer into chunk: More when rows remain,
  // Done when it ends the answer (terminator included), Failed with why.
  Step produce(QString& chunk, QString* why) {
    chunk = std::move(pending);
    pending.clear();
    QElapsedTimer t;
    t.start();
    int n = 0;
    while (n < spec.chunkRows && chunk.size() < 32768 && (n == 0 || t.elapsed() < 20)) {
      if (!haveRow) {
        const Result<bool> more = src->next();
        if (!more) {
          *why = more.message();
          return Step::Failed;
        }
        if (!*more) {
          chunk += QStringLiteral(";RECORD_") + QString::number(rows) + QLatin1Char('\x03');
          if (spec.onComplete) spec.onComplete(rows);
          return Step::Done;
        }
      }
      haveRow = false;
      if (rows > 0) chunk += QLatin1Char(';');
      appendRow(chunk);
      ++rows;
      ++n;
    }
    return Step::More;
  }

  // One step of the answer; false when it is complete (or broke off).
  bool step(Session& s) {
    QString chunk, why;
    switch (produce(chunk, &why)) {
      case Step::More:
        s.send(chunk);
        return true;
      case Step::Done:
        s.send(chunk);
        return false;
      case Step::Failed:
        return fail(s, chunk, why);
    }
    return false;
  }

  bool fail(Session& s, const QString& chunk, const QString& err) {
    if (!chunk.isEmpty()) s.send(chunk);
    if (spec.log) spec.log->WriteErrLog(spec.errLabel, 5, err);
    if (spec.failReply) s.send(spec.failReply(err));
    return false;
  }
};

// "YYYY-MM-DD[ HH:MM[:SS[.fff]]]" (or with "/" or "T") reformatted without a
// time-zone lookup per value: parsing through QDateTime consults the zone
// file for every row.
bool dateTextFast(const QString& t, QString* out) {
  const qsizetype n = t.size();
  auto digit = [&](qsizetype i) { return i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); };
  auto num = [&](qsizetype& i, int maxLen) {
    int v = 0, len = 0;
    while (len < maxLen && digit(i)) v = v * 10 + (t[i++].unicode() - '0'), ++len;
    return len ? v : -1;
  };
  qsizetype i = 0;
  if (n < 8) return false;
  const int y = num(i, 4);
  if (y < 0 || i != 4 || (t[i] != QLatin1Char('-') && t[i] != QLatin1Char('/'))) return false;
  ++i;
  const int mo = num(i, 2);
  if (mo < 1 || mo > 12 || i >= n || (t[i] != QLatin1Char('-') && t[i] != QLatin1Char('/'))) return false;
  ++i;
  const int d = num(i, 2);
  if (d < 1 || d > 31) return false;
  int h = 0, mi = 0, se = 0;
  if (i < n) {
    if (t[i] != QLatin1Char(' ') && t[i] != QLatin1Char('T')) return false;
    ++i;
    h = num(i, 2);
    if (h < 0 || h > 23 || i >= n || t[i] != QLatin1Char(':')) return false;
    ++i;
    mi = num(i, 2);
    if (mi < 0 || mi > 59) return false;
    if (i < n && t[i] == QLatin1Char(':')) {
      ++i;
      se = num(i, 2);
      if (se < 0 || se > 59) return false;
      if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (digit(i)) ++i;
      }
    }
    if (i != n) return false;
  }
  char16_t buf[19];
  auto put = [&buf](int at, int v, int width) {
    for (int k = width - 1; k >= 0; --k, v /= 10) buf[at + k] = static_cast<char16_t>(u'0' + v % 10);
  };
  put(0, y, 4);
  buf[4] = u'/';
  put(5, mo, 2);
  buf[7] = u'/';
  put(8, d, 2);
  if (!(h || mi || se)) {
    *out = QString(reinterpret_cast<const QChar*>(buf), 10);
    return true;
  }
  buf[10] = u' ';
  put(11, h, 2);
  buf[13] = u':';
  put(14, mi, 2);
  buf[16] = u':';
  put(17, se, 2);
  *out = QString(reinterpret_cast<const QChar*>(buf), 19);
  return true;
}

}  // namespace

char kindOfDeclaredType(const QString& declared) {
  const QString u = declared.trimmed().toUpper();
  if (u.isEmpty()) return 0;
  if (u.contains(QLatin1String("DATE")) || u.contains(QLatin1String("TIME"))) return 'D';
  for (const char* c : {"CHAR", "CLOB", "TEXT", "STRING", "GUID", "UUID"})
    if (u.contains(QLatin1String(c))) return 'C';
  return 'N';
}

char kindOfMetaType(int typeId) {
  switch (typeId) {
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return 'D';
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QUuid:
      return 'C';
    default:
      return 'N';
  }
}

QString formatDouble(double d) { return numberText(d); }

QString formatValue(const QVariant& v, char kind) {
  if (v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy/MM/dd"))
                                      : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
      break;
  }
  const QString text = dbText(v);
  if (kind == 'D') {
    // Date columns of SQLite hold text such as "2024-01-31 08:05:09".
    QString fast;
    if (dateTextFast(text, &fast)) return fast;
    bool ok = false;
    const QDateTime dt = toDateTime(text, &ok);
    if (ok)
      return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy/MM/dd"))
                                      : dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  }
  return text;
}

QString restoreNameCase(const QString& name, const QString& sql) {
  if (name.isEmpty() || name != name.toLower()) return name;
  // Only the select list names result columns: from SELECT to the FROM
  // outside parentheses (EXTRACT(x FROM y) and sub-queries are inside).
  static const QRegularExpression select(QStringLiteral("\\bselect\\b"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch sm = select.match(sql);
  if (!sm.hasMatch()) return name;
  const qsizetype start = sm.capturedEnd();
  qsizetype end = sql.size();
  int depth = 0;
  for (qsizetype i = start; i < sql.size(); ++i) {
    const QChar c = sql.at(i);
    if (c == QLatin1Char('\'')) {
      const qsizetype e = sql.indexOf(QLatin1Char('\''), i + 1);
      if (e < 0) break;
      i = e;
    } else if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')')) {
      --depth;
    } else if (depth == 0 && sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0 &&
               (i == 0 || !sql.at(i - 1).isLetterOrNumber()) &&
               (i + 4 >= sql.size() || !(sql.at(i + 4).isLetterOrNumber() || sql.at(i + 4) == QLatin1Char('_')))) {
      end = i;
      break;
    }
  }
  const QString names = sql.mid(start, end - start);
  const QRegularExpression re(
      QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(name) + QStringLiteral("(?![A-Za-z0-9_])"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(names);
  return m.hasMatch() ? m.captured(0) : name;
}

namespace {

// A terminal's answer read on a worker: the worker builds each piece, the
// loop sends it and asks for the next once the socket has drained. The
// terminal's later messages wait (the session is held) until it is complete.
struct WorkerStream : std::enable_shared_from_this<WorkerStream> {
  std::shared_ptr<SqlWorker> worker;
  std::shared_ptr<StreamState> state;  // worker thread only
  QPointer<Session> session;
  quint64 generation = 0;
  RowStreamSpec reply;  // failReply, log, errLabel: loop only
  int budgetMs = 0;     // left of the deadline, as the loop counts it
  quint64 asked = 0;    // pieces asked for
  bool over = false;

  struct Piece {
    QString text;
    StreamState::Step step = StreamState::Step::Failed;
    QString why;
  };

  bool live() const { return !over && session && session->generation() == generation; }

  void end() {
    over = true;
    auto st = state;
    // The statement goes with its connection, on the worker.
    worker->post([st](SqlConn&) mutable {
      if (st) st->src.reset();
    });
    worker->finish();
    if (session && session->generation() == generation) session->resume();
  }

  void failed(const QString& why) {
    if (reply.log) reply.log->WriteErrLog(reply.errLabel, 5, why);
    if (session && session->generation() == generation && reply.failReply) session->send(reply.failReply(why));
    end();
  }

  // Asks the worker for the next piece; the answer comes back on the loop.
  void ask(std::function<Piece(SqlConn&)> make) {
    ++asked;
    askClock.start();
    auto self = shared_from_this();
    worker->post([self, make = std::move(make)](SqlConn& conn) {
      auto piece = std::make_shared<Piece>(make(conn));
      detail::postToLoop([self, piece] {
        self->budgetMs -= static_cast<int>(self->askClock.elapsed());
        self->arrived(*piece);
      });
    });
    armBackstop();
  }

  // Engines that cannot be interrupted: the loop stops waiting a little
  // after the deadline, whatever the worker does. One timer at a time.
  void armBackstop() {
    if (backstopArmed || over) return;
    backstopArmed = true;
    auto self = shared_from_this();
    const qint64 left = qMax<qint64>(0, budgetMs - askClock.elapsed()) + 2000;
    QTimer::singleShot(static_cast<int>(left), [self] {
      self->backstopArmed = false;
      if (self->over || self->piecesIn >= self->asked) return;
      if (self->askClock.elapsed() < self->budgetMs + 2000) {
        self->armBackstop();
        return;
      }
      self->worker->interrupt();
      self->failed(queryTimeoutText());
    });
  }
  quint64 piecesIn = 0;
  QElapsedTimer askClock;  // since the piece outstanding was asked for
  bool backstopArmed = false;

  void arrived(const Piece& p) {
    ++piecesIn;
    if (over) return;
    if (!live()) {
      worker->interrupt();
      end();
      return;
    }
    if (p.step == StreamState::Step::Failed) {
      if (!p.text.isEmpty()) session->send(p.text);
      failed(p.why);
      return;
    }
    session->send(p.text);
    if (p.step == StreamState::Step::Done) {
      end();
      return;
    }
    // The next piece once the socket has room (the session's back-pressure).
    auto self = shared_from_this();
    session->stream([self](Session&) {
      if (self->live())
        self->ask([st = self->state](SqlConn&) {
          Piece next;
          next.step = st->produce(next.text, &next.why);
          return next;
        });
      return false;
    });
  }
};

}  // namespace

Status startTerminalRowStream(Session& s, Database& db, SqlRuns& runs, const QString& sql, RowStreamSpec spec,
                              int deadlineMs) {
  QZ_ASSERT_LOOP_THREAD();
  if (Status open = db.ensureOpen(); !open) return open;
  if (Status guard = db.checkStatement(sql); !guard) return guard;
  auto ws = std::make_shared<WorkerStream>();
  ws->worker = runs.start(db, deadlineMs);
  ws->budgetMs = ws->worker->deadlineMs();
  ws->session = &s;
  ws->generation = s.generation();
  ws->reply.failReply = spec.failReply;
  ws->reply.log = spec.log;
  ws->reply.errLabel = spec.errLabel;
  ws->state = std::make_shared<StreamState>();
  ws->state->spec = std::move(spec);
  s.hold();
  const QString text = db.adapt(sql);
  const bool sqlite = db.driver() == Database::Driver::Sqlite && !ws->state->spec.row;
  ws->ask([st = ws->state, text, sql, sqlite](SqlConn& conn) {
    WorkerStream::Piece p;
    if (!conn.worker->opened()) {
      p.why = conn.worker->opened().message();
      return p;
    }
    auto errors = [&conn](const QString& t) { return conn.errorText(t); };
    Status opened;
    if (sqlite) {
      auto src = std::make_unique<SqliteRowSource>();
      src->errorText = errors;
      opened = src->openOn(conn.db, text);
      st->src = std::move(src);
    } else {
      auto src = std::make_unique<QueryRowSource>();
      src->errorText = errors;
      opened = src->openOn(conn.db, text, sql);
      st->src = std::move(src);
    }
    if (!opened) {
      p.why = opened.message();
      return p;
    }
    const Result<bool> first = st->src->next();
    if (!first) {
      p.why = first.message();
      return p;
    }
    QStringList names = st->spec.names;
    if (names.isEmpty())
      for (int i = 0; i < st->src->columns(); ++i) names << st->src->name(i);
    if (!*first) {
      p.step = StreamState::Step::Done;
      p.text = st->spec.countWhenEmpty
                   ? st->spec.header + names.join(QLatin1Char('\t')) + QStringLiteral(";RECORD_0") + QLatin1Char('\x03')
                   : st->spec.header + QLatin1Char('\x03');
      if (st->spec.onComplete) st->spec.onComplete(0);
      return p;
    }
    st->kinds = st->src->kinds();
    st->pending = st->spec.header + names.join(QLatin1Char('\t')) + QLatin1Char(';');
    if (st->spec.typeLine) {
      QStringList letters;
      for (char k : st->kinds) letters << QString(QLatin1Char(k));
      st->pending += QStringLiteral("DBType_") + letters.join(QLatin1Char('\t')) + QLatin1Char(';');
    }
    p.step = st->produce(p.text, &p.why);
    return p;
  });
  return Status::Ok();
}

Status startRowStream(Session& s, Database& db, const QString& sql, RowStreamSpec spec) {
  return startRowStream(s, db, sql, {}, std::move(spec));
}

Status startRowStream(Session& s, Database& db, const QString& sql, const QVariantList& values, RowStreamSpec spec) {
  QZ_ASSERT_LOOP_THREAD();
  if (Status open = db.ensureOpen(); !open) return open;
  auto st = std::make_shared<StreamState>();
  st->spec = std::move(spec);
  if (!st->spec.row && SqliteRowSource::usable(db)) {
    auto src = std::make_unique<SqliteRowSource>();
    if (Status opened = src->open(db, db.adapt(sql), values); !opened) return opened;
    st->src = std::move(src);
  } else {
    auto src = std::make_unique<QueryRowSource>();
    if (Status opened = src->open(db, sql, values); !opened) return opened;
    st->src = std::move(src);
  }
  const Result<bool> first = st->src->next();
  if (!first) return first.status();
  const bool any = *first;
  QStringList names = st->spec.names;
  if (names.isEmpty())
    for (int i = 0; i < st->src->columns(); ++i) names << st->src->name(i);
  if (!any) {
    if (st->spec.countWhenEmpty)
      s.send(st->spec.header + names.join(QLatin1Char('\t')) + QStringLiteral(";RECORD_0") + QLatin1Char('\x03'));
    else s.send(st->spec.header + QLatin1Char('\x03'));
    if (st->spec.onComplete) st->spec.onComplete(0);
    return Status::Ok();
  }
  st->kinds = st->src->kinds();
  st->pending = st->spec.header + names.join(QLatin1Char('\t')) + QLatin1Char(';');
  if (st->spec.typeLine) {
    QStringList letters;
    for (char k : st->kinds) letters << QString(QLatin1Char(k));
    st->pending += QStringLiteral("DBType_") + letters.join(QLatin1Char('\t')) + QLatin1Char(';');
  }
  s.stream([st](Session& ss) { return st->step(ss); });
  return Status::Ok();
}

}  // namespace qz
