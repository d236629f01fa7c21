#include "remote/rowstream.h"

#include <sqlite3.h>

#include <QAtomicInt>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <memory>
#include <optional>

#include "core/logs.h"
#include "core/session.h"
#include "data/database.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {

QAtomicInt g_streamSeq;

QString sqlErrorText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  if (t.isEmpty()) t = e.text().trimmed();
  return t;
}

sqlite3_stmt* sqliteStatement(const QSqlQuery& q) {
  if (!q.result()) return nullptr;
  const QVariant h = q.result()->handle();
  if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0) return *static_cast<sqlite3_stmt* const*>(h.constData());
  return nullptr;
}

// Kinds of the current row's columns (the first row is current).
ColumnKinds kindsOf(const QSqlQuery& q) {
  const QSqlRecord rec = q.record();
  ColumnKinds kinds;
  sqlite3_stmt* st = sqliteStatement(q);
  for (int i = 0; i < rec.count(); ++i) {
    char k = 0;
    if (st) {
      k = kindOfDeclaredType(QString::fromUtf8(sqlite3_column_decltype(st, i)));
      if (!k) {
        // An expression column has no declared type: go by its first value.
        const int t = sqlite3_column_type(st, i);
        k = (t == SQLITE_TEXT || t == SQLITE_NULL) ? 'C' : 'N';
      }
    } else {
      k = kindOfMetaType(rec.field(i).metaType().id());
    }
    kinds << k;
  }
  return kinds;
}

struct StreamState {
  QString connName;  // a connection of the stream's own, removed at the end
  std::optional<QSqlQuery> q;
  ColumnKinds kinds;
  RowStreamSpec spec;
  QString pending;   // text written with the next chunk
  qint64 rows = 0;
  bool haveRow = true;  // the first row is fetched before streaming starts

  ~StreamState() {
    q.reset();
    if (!connName.isEmpty()) {
      {
        QSqlDatabase c = QSqlDatabase::database(connName, false);
        if (c.isValid()) c.close();
      }
      QSqlDatabase::removeDatabase(connName);
    }
  }

  QString rowText() const {
    if (spec.row) return spec.row(*q, kinds);
    QString line;
    const int n = static_cast<int>(kinds.size());
    for (int i = 0; i < n; ++i) {
      if (i) line += QLatin1Char('\t');
      const QString v = formatValue(q->value(i), kinds[i]);
      line += spec.quote ? QuotStr(v) : v;
    }
    return line;
  }

  // One step of the answer; false when it is complete (or broke off).
  bool step(Session& s) {
    QString chunk = std::move(pending);
    pending.clear();
    QElapsedTimer t;
    t.start();
    int n = 0;
    while (n < spec.chunkRows && chunk.size() < 32768 && (n == 0 || t.elapsed() < 20)) {
      if (!haveRow) {
        if (!q->next()) {
          if (q->lastError().isValid()) return fail(s, chunk, sqlErrorText(q->lastError()));
          chunk += QStringLiteral(";RECORD_") + QString::number(rows) + QLatin1Char('\x03');
          s.send(chunk);
          return false;
        }
      }
      haveRow = false;
      if (rows > 0) chunk += QLatin1Char(';');
      chunk += rowText();
      ++rows;
      ++n;
    }
    s.send(chunk);
    return true;
  }

  bool fail(Session& s, const QString& chunk, const QString& err) {
    if (!chunk.isEmpty()) s.send(chunk);
    logs().WriteErrLog(spec.errLabel, 5, err);
    if (spec.failReply) s.send(spec.failReply(err));
    return false;
  }
};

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
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
      return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Float:
      return QString::number(v.toFloat(), 'g', 7);
    case QMetaType::QByteArray:
      return QString::fromUtf8(v.toByteArray());
    default:
      break;
  }
  const QString text = v.toString();
  if (kind == 'D') {
    // Date columns of SQLite hold text such as "2024-01-31 08:05:09".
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
  // Only the select list names result columns.
  static const QRegularExpression list(QStringLiteral("\\bselect\\b(.*?)\\bfrom\\b"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QString names = list.match(sql).captured(1);
  const QRegularExpression re(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(name) +
                                  QStringLiteral("(?![A-Za-z0-9_])"),
                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(names);
  return m.hasMatch() ? m.captured(0) : name;
}

bool startRowStream(Session& s, Database& db, const QString& sql, RowStreamSpec spec, QString& err) {
  if (!db.isOpen()) {
    err = QStringLiteral("database not open");
    return false;
  }
  auto st = std::make_shared<StreamState>();
  st->spec = std::move(spec);
  {
    QSqlDatabase conn = db.db();
    if (db.driver() != Database::Driver::Sqlite) {
      st->connName = QStringLiteral("qz_stream_%1").arg(g_streamSeq.fetchAndAddRelaxed(1) + 1);
      conn = QSqlDatabase::cloneDatabase(db.db(), st->connName);
      if (!conn.open()) {
        err = sqlErrorText(conn.lastError());
        return false;
      }
    }
    st->q.emplace(conn);
  }
  QSqlQuery& q = *st->q;
  q.setForwardOnly(true);
  if (!q.exec(db.adapt(sql))) {
    err = sqlErrorText(q.lastError());
    return false;
  }
  if (!q.next()) {
    if (q.lastError().isValid()) {
      err = sqlErrorText(q.lastError());
      return false;
    }
    s.send(st->spec.header + QLatin1Char('\x03'));
    return true;
  }
  st->kinds = kindsOf(q);
  QStringList names = st->spec.names;
  if (names.isEmpty()) {
    const QSqlRecord rec = q.record();
    const bool pg = db.db().driver()->dbmsType() == QSqlDriver::PostgreSQL;
    for (int i = 0; i < rec.count(); ++i) names << (pg ? restoreNameCase(rec.fieldName(i), sql) : rec.fieldName(i));
  }
  st->pending = st->spec.header + names.join(QLatin1Char('\t')) + QLatin1Char(';');
  if (st->spec.typeLine) {
    QStringList letters;
    for (char k : st->kinds) letters << QString(QLatin1Char(k));
    st->pending += QStringLiteral("DBType_") + letters.join(QLatin1Char('\t')) + QLatin1Char(';');
  }
  s.stream([st](Session& ss) { return st->step(ss); });
  return true;
}

}  // namespace qz
