/*
 * Opens one database connection from an OLE DB style connection text and runs statements on it.
 * ConnText splits the text into key and value pairs, dbTypeKey and dialectForKey pick the SQL
 * dialect, and open() sends the connection to SQLite, PostgreSQL (QPSQL) or ODBC (with FreeTDS for
 * SQL Server). Every statement path passes through adapt(), the statement guard and ensureOpen().
 * A reopenable connection that drops is reopened with backoff and, when that can't store anything
 * twice, the statement is run again. Transactions share the inTrans_, lost_ and noSync_ flags. The
 * free functions at the end read the store's GCNT text and set the context's dialect from it.
 */
#include "data/database.h"

#include "util/offloop.h"

#include <sqlite3.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include "core/logs.h"
#include "core/operatorui.h"
#include "data/datacontext.h"
#include "data/sqlitefuncs.h"
#include "data/sqliteguard.h"
#include "data/sqlitemigrate.h"
#include "data/storeschema.h"
#include "platform/pathmapper.h"
#include "util/globals.h"
#include "util/ini.h"

namespace qz {

// ---------------------------------------------------------------- dialects

Dialect dialectForKey(const QString& key) {
  // Maps a seven-character provider key to the dialect's kind and SQL fragments. A key not listed
  // here gets SQL_DB with SQL Server style values. For example, provider "SQLOLEDB.1" gives the
  // key "SQLOLED", which gives MS_SQL, getDate() and @@IDENTITY.
  Dialect d;
  if (key == QLatin1String("SQLITE3")) {
    d.kind = QStringLiteral("SQLITE");
    d.serverNow = QStringLiteral("strftime('%Y-%m-%d %H:%M:%S' , 'now', 'localtime')");
    d.dateQuote = QStringLiteral("'");
    d.newRowIdSql = QStringLiteral(" SELECT last_insert_rowid() AS NewRNo ");
  } else if (key == QLatin1String("SQLOLED")) {
    d.kind = QStringLiteral("MS_SQL");
    d.serverNow = QStringLiteral("getDate()");
    d.dateQuote = QStringLiteral("'");
    d.newRowIdSql = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");
  } else if (key == QLatin1String("MSDAORA")) {
    d.kind = QStringLiteral("ORACLE");
    d.serverNow = QStringLiteral("SYSDATE");
    d.dateQuote = QStringLiteral("TO_DATE");
    d.newRowIdSql = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");
  } else if (key == QLatin1String("MSDASQL") || key == QLatin1String("POSTGRE")) {
    d.kind = QStringLiteral("PG_SQL");
    d.serverNow = QStringLiteral("now()");
    d.dateQuote = QStringLiteral("'");
    d.newRowIdSql = QStringLiteral(" SELECT lastval() AS NewRNo ");
  } else if (key == QLatin1String("MICROSO")) {
    d.kind = QStringLiteral("ACCESS");
    d.serverNow = QStringLiteral("now()");
    d.dateQuote = QStringLiteral("#");
    d.newRowIdSql = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");
  } else {
    d.kind = QStringLiteral("SQL_DB");
    d.serverNow = QStringLiteral("getDate()");
    d.dateQuote = QStringLiteral("'");
    d.newRowIdSql = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");
  }
  // The same wildcard for every kind.
  d.likeWildcard = QStringLiteral("%");
  return d;
}

QString dbTypeKey(const QString& providerName, const QString& text) {
  // A match at the very first character does not count (the original test was InStr > 1).
  if (text.indexOf(QLatin1String("PostgreSQL"), 0, Qt::CaseInsensitive) > 0) return QStringLiteral("POSTGRE");
  if (text.indexOf(QLatin1String("SQLite3"), 0, Qt::CaseInsensitive) > 0) return QStringLiteral("SQLITE3");
  // When neither engine name is found past the first character, the provider name decides. Its
  // first seven characters are upper-cased, so "Microsoft.Jet.OLEDB.4.0" gives "MICROSO".
  return providerName.left(7).toUpper();
}

// ---------------------------------------------------------------- connection text

ConnText::ConnText(const QString& text) : text_(text) {
  // A small state machine over the text: key characters until '=', then value characters until an
  // unquoted ';'. For example, "a=1;;b='x;y'" gives (a, 1) and (b, x;y). The empty piece between
  // the two ';' is dropped.
  QString key, val;
  bool inKey = true;
  QChar quote;
  // Ends one pair. Both sides are trimmed, and one pair of matching outer quotes is stripped from
  // the value. A pair with an empty key is not kept. The parser then goes back to reading a key.
  auto flush = [&] {
    const QString k = key.trimmed();
    QString v = val.trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
      v = v.mid(1, v.size() - 2);
    if (!k.isEmpty()) pairs_.append({k, v});
    key.clear();
    val.clear();
    inKey = true;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inKey) {
      // A ';' before any '=' ends a key with no value. "Trusted;" is kept as (Trusted, ""): has()
      // finds it, and value() passes over it.
      if (c == QLatin1Char('=')) inKey = false;
      else if (c == QLatin1Char(';')) flush();
      else key += c;
      continue;
    }
    // Inside a quoted value every character, ';' included, is kept until the same quote comes
    // again. A doubled quote is kept as two characters, not turned into one.
    if (!quote.isNull()) {
      val += c;
      if (c == quote) quote = QChar();
      continue;
    }
    // A quote opens a quoted value only at its start (spaces allowed before it). A quote later in
    // the value is an ordinary character.
    if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && val.trimmed().isEmpty()) {
      quote = c;
      val += c;
    } else if (c == QLatin1Char(';')) {
      flush();
    } else {
      val += c;
    }
  }
  // The last pair needs no trailing ';'.
  flush();
}

// The keys are tried in the order given, not in text order. The first one with a non-empty value
// wins. With kFileKeys and the text "Database=x;Data Source=y", the answer is y.
QString ConnText::value(const QStringList& keys) const {
  for (const QString& k : keys)
    for (const auto& p : pairs_)
      if (p.first.compare(k, Qt::CaseInsensitive) == 0 && !p.second.isEmpty()) return p.second;
  return QString();
}

// Unlike value(), this also counts a key whose value is empty.
bool ConnText::has(const QString& key) const {
  for (const auto& p : pairs_)
    if (p.first.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// With no Provider the text counts as ODBC ("MSDASQL.1"), and so as PostgreSQL in dialectForKey.
QString ConnText::provider() const {
  const QString p = value(QStringLiteral("Provider"));
  return p.isEmpty() ? QStringLiteral("MSDASQL.1") : p;
}

// ---------------------------------------------------------------- Database

namespace {

// "Database" is in both the file keys and the database-name keys. For SQLite it names the file,
// for the servers the catalog.
const QStringList kFileKeys{QStringLiteral("Data Source"), QStringLiteral("Database"), QStringLiteral("DBQ")};
const QStringList kHostKeys{QStringLiteral("Server"), QStringLiteral("Host"), QStringLiteral("Hostname")};
const QStringList kDbKeys{QStringLiteral("Database"), QStringLiteral("Initial Catalog"), QStringLiteral("dbname")};
const QStringList kUserKeys{QStringLiteral("User ID"), QStringLiteral("UID"), QStringLiteral("User"),
                            QStringLiteral("Username")};
const QStringList kPwdKeys{QStringLiteral("Password"), QStringLiteral("PWD")};

// The server's text, with the driver's text added in parentheses unless the server's text already
// holds it. When the server gives no text, only the driver's text is returned.
QString errorText(const QSqlError& e) {
  QString t = e.databaseText().trimmed();
  const QString d = e.driverText().trimmed();
  if (t.isEmpty()) return d;
  if (!d.isEmpty() && !t.contains(d)) t += QStringLiteral(" (") + d + QLatin1Char(')');
  return t;
}

// Value quoted for an ODBC connection string when it carries separators.
QString odbcValue(const QString& v) {
  // A value with ';', '{', '}' or a space at either end is wrapped in braces, and each '}' inside
  // it is doubled. For example, "a;b}" becomes "{a;b}}}".
  if (v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('{')) || v.contains(QLatin1Char('}')) ||
      v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '))) {
    QString e = v;
    e.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + e + QLatin1Char('}');
  }
  return v;
}

// The loadable extension with the SQL functions: QZ_SQLITE_EXT, else beside
// the program (or the built programs when running tests).
QString sqliteExtensionPath() {
  // The environment variable wins. After it come the program's folder, ../bin and
  // ../lib/qzrazizazu beside it, and then QZ_BIN_DIR. An empty result means no extension is named.
  const QByteArray env = qgetenv("QZ_SQLITE_EXT");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  QStringList dirs;
  if (QCoreApplication::instance()) {
    const QString app = QCoreApplication::applicationDirPath();
    dirs << app << app + QStringLiteral("/../bin") << app + QStringLiteral("/../lib/qzrazizazu");
  }
  const QByteArray bin = qgetenv("QZ_BIN_DIR");
  if (!bin.isEmpty()) dirs << QString::fromLocal8Bit(bin);
  for (const QString& d : dirs) {
    const QString f = QDir(d).absoluteFilePath(QStringLiteral("qzsqlitefn.so"));
    if (QFileInfo::exists(f)) return QDir::cleanPath(f);
  }
  return QString();
}

// '@' and '#' count as word characters, so T-SQL variables and temporary table names stay one word
// for adapt().
bool isWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#');
}

}  // namespace

Database::Database(const PathMapper* paths, Logs* log) : paths_(paths), log_(log) {}

Database::~Database() { close(); }

// Open only when a driver was chosen and Qt still holds an open connection under the name.
bool Database::isOpen() const { return driver_ != Driver::None && db_.isValid() && db_.isOpen(); }

void Database::close() {
  checkpointer_.reset();  // before the connection it watches goes
  // Statements prepared on this connection can't outlive it.
  cached_.clear();
  reopenable_ = false;
  lost_ = false;
  // An empty name means no Qt connection was registered. db_ is emptied before removeDatabase so
  // that no handle to the name is still in use when it is removed.
  if (!name_.isEmpty()) {
    if (db_.isValid()) db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
  }
  driver_ = Driver::None;
  engineSqlite_ = false;
  inTrans_ = false;
  noSync_ = false;
}

QString Database::maskedText() const { return Logs::maskSecrets(text_.text()); }

// The file for SQLite and the host for PostgreSQL. For ODBC it is Data Source, or else DSN.
QString Database::dataSource() const {
  switch (driver_) {
    case Driver::Sqlite:
      return text_.value(kFileKeys);
    case Driver::Psql:
      return text_.value(kHostKeys);
    default: {
      const QString ds = text_.value(QStringLiteral("Data Source"));
      return ds.isEmpty() ? text_.value(QStringLiteral("DSN")) : ds;
    }
  }
}

// Every open starts from a closed state, so a Database object can be opened again with another
// text.
Status Database::open(const QString& connectionText, int commandTimeout, bool createSqlite) {
  close();
  text_ = ConnText(connectionText);
  commandTimeout_ = commandTimeout;
  dialect_ = dialectForKey(dbTypeKey(text_.provider(), connectionText));
  static QAtomicInt serial;
  // Each open gets a process-wide new connection name (qzdb_1, qzdb_2, ...), so objects on several
  // threads never share a Qt connection.
  name_ = QStringLiteral("qzdb_%1").arg(serial.fetchAndAddRelaxed(1) + 1);
  const QString kind = dialect_.kind;
  // Each early failure closes again, so a refused text leaves nothing half set up.
  auto fail = [&](const QString& why) {
    close();
    return Status::Error(why);
  };
  if (connectionText.trimmed().isEmpty()) return fail(QStringLiteral("empty connection text"));
  // These two kinds are refused before any driver is tried.
  if (kind == QLatin1String("ACCESS") || kind == QLatin1String("ORACLE")) {
    return fail(kind +
                (kind == QLatin1String("ACCESS") ? QStringLiteral(" (Microsoft Jet)") : QStringLiteral(" (Oracle)")) +
                QStringLiteral(" databases are not available on this platform (provider ") + text_.provider() +
                QLatin1Char(')'));
  }
  Status ok;
  // A file key opens the file directly. A DSN or Driver key goes through ODBC instead, and the
  // statement guard then works on the statement text (see checkStatement).
  if (kind == QLatin1String("SQLITE")) {
    const QString file = text_.value(kFileKeys);
    if (!file.isEmpty()) ok = openSqlite(file, createSqlite);
    else if (!text_.value(QStringLiteral("DSN")).isEmpty() || !text_.value(QStringLiteral("Driver")).isEmpty())
      ok = openOdbc(QString());
    else return fail(QStringLiteral("SQLite connection text names no Data Source, Database or DSN"));
  } else if (kind == QLatin1String("PG_SQL")) {
    if (!text_.value(kHostKeys).isEmpty()) ok = openPsql();
    else if (!text_.value(QStringLiteral("DSN")).isEmpty() || !text_.value(QStringLiteral("Driver")).isEmpty())
      ok = openOdbc(QString());
    else return fail(QStringLiteral("connection text names no Server, Host or DSN"));
  } else {
    // SQL Server and other providers: a DSN as it stands, otherwise FreeTDS.
    if (!text_.value(QStringLiteral("DSN")).isEmpty()) {
      ok = openOdbc(QString());
    } else {
      // SQL Server's "host,port" form is split. For example, "db1,1433" gives SERVER=db1 and
      // PORT=1433.
      QString server = text_.value(QStringList{QStringLiteral("Data Source"), QStringLiteral("Server")});
      QString port;
      const qsizetype comma = server.indexOf(QLatin1Char(','));
      if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
      }
      QString s = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(server);
      if (!port.isEmpty()) s += QStringLiteral(";PORT=") + odbcValue(port);
      const QString dbn = text_.value(kDbKeys);
      if (!dbn.isEmpty()) s += QStringLiteral(";DATABASE=") + odbcValue(dbn);
      const QString uid = text_.value(kUserKeys);
      if (!uid.isEmpty()) s += QStringLiteral(";UID=") + odbcValue(uid);
      const QString pwd = text_.value(kPwdKeys);
      if (!pwd.isEmpty()) s += QStringLiteral(";PWD=") + odbcValue(pwd);
      // The TDS protocol version and a UTF-8 client character set are fixed, whatever the text
      // says.
      s += QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
      ok = openOdbc(s);
    }
  }
  // finishOpen runs only after a successful open, so reopenable_ is never set for a failed
  // connection.
  if (!ok) {
    close();
    return ok;
  }
  finishOpen();
  return Status::Ok();
}

Status Database::openSqlite(const QString& file, bool create) {
  // Without a path mapper only a Linux absolute path is taken as it is.
  QString local = paths_ ? paths_->local(file)
                         : (QDir::isAbsolutePath(file) && !file.contains(QLatin1Char('\\')) ? file : QString());
  // Empty when the path mapper refuses the path, or, without a mapper, when the path is relative
  // or has a backslash.
  if (local.isEmpty()) return Status::Error(QStringLiteral("database path is outside the store root: ") + file);
  // A missing file is accepted only when the caller asked to create it; SQLite then creates it on
  // open.
  if (!create && !QFileInfo::exists(local))
    return Status::Error(QStringLiteral("database file not found: ") + file + QStringLiteral(" (") + local +
                         QLatin1Char(')'));
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db_.setDatabaseName(local);
  // Other processes (POS stations, a second service) write the same file: wait for their locks.
  db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
  if (!db_.open()) return Status::Error(errorText(db_.lastError()));
  driver_ = Driver::Sqlite;
  engineSqlite_ = true;
  {
    // A stored order must survive a power cut: every commit reaches the disk.
    // In WAL mode that is one sync of the log per commit.
    QSqlQuery q(db_);
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
  }
  // The raw sqlite3 handle is taken from the driver's handle, whose type name must be "sqlite3*".
  // The functions, migration, guard and checkpointer all need that handle.
  const QVariant h = db_.driver()->handle();
  sqlite3* handle = nullptr;
  if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) handle = *static_cast<sqlite3* const*>(h.constData());
  // An error here leaves the connection open; open() closes it, because it does so on every error.
  if (!handle || registerSqliteFunctions(handle) != SQLITE_OK)
    return Status::Error(QStringLiteral("cannot register the SQL functions on ") + local);
  // Stores of earlier versions compared parameter ids and code types with case.
  int removed = 0;
  // A failed key migration is only logged, and the open goes on.
  if (const Status migrated = migrateNoCaseKeys(handle, &removed); !migrated) {
    if (log_)
      log_->WriteErrLog(QStringLiteral("ConnectADO"), 5,
                        QStringLiteral("case-insensitive keys: ") + migrated.message());
  } else if (removed > 0 && log_) {
    log_->WriteLog(QStringLiteral("case-insensitive keys: ") + QString::number(removed) +
                   QStringLiteral(" duplicate rows removed from ") + local);
  }
  // Terminals run their own SQL here: nothing may reach files beside the store.
  if (installSqliteGuard(handle) != SQLITE_OK)
    return Status::Error(QStringLiteral("cannot install the statement guard on ") + local);
  // A commit that fills the log would copy it into the database and sync
  // that file on this (the loop's) thread; a thread of its own does it. When
  // it cannot start, SQLite's automatic checkpoint stays.
  auto checkpointer = std::make_unique<WalCheckpointer>();
  // The checkpointer is kept only when it attached. Otherwise SQLite's own automatic checkpoint
  // stays in force and the reason is logged.
  if (const Status st = checkpointer->attach(handle, local); st) checkpointer_ = std::move(checkpointer);
  else if (log_) log_->WriteErrLog(QStringLiteral("ConnectADO"), 5, st.message());
  return Status::Ok();
}

namespace {
// Null for every driver other than Qt's SQLite driver.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
  const QVariant h = db.driver()->handle();
  if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) return *static_cast<sqlite3* const*>(h.constData());
  return nullptr;
}
}  // namespace

// A second connection with this connection's settings, under the caller's name.
Status Database::openSibling(const QString& connectionName, QSqlDatabase* out) const {
  return openSiblingOf(name_, driver_, connectionName, out);
}

Status Database::openSiblingOf(const QString& sourceName, Driver driver, const QString& connectionName,
                               QSqlDatabase* out) {
  // By name: the clone may be made on another thread (a terminal's statement
  // runs on a worker of its own).
  if (driver == Driver::None || sourceName.isEmpty()) return Status::Error(QStringLiteral("database not open"));
  // The clone takes the source connection's settings under the new name. The functions and guard
  // belong to one handle, so a SQLite clone gets them again below. Migration and the checkpointer
  // are not repeated.
  QSqlDatabase c = QSqlDatabase::cloneDatabase(sourceName, connectionName);
  if (!c.open()) return Status::Error(errorText(c.lastError()));
  if (driver == Driver::Sqlite) {
    sqlite3* h = sqliteHandle(c);
    if (!h || registerSqliteFunctions(h) != SQLITE_OK || installSqliteGuard(h) != SQLITE_OK) {
      c.close();
      return Status::Error(QStringLiteral("cannot set up a second connection to ") + c.databaseName());
    }
    QSqlQuery q(c);
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
  }
  *out = c;
  return Status::Ok();
}

// Each libpq option takes its default unless the text gives it as a plain unsigned number. For
// example, keepalives_idle=30 is kept, while "30s" fails toUInt and gives 10. A command timeout in
// seconds becomes statement_timeout in milliseconds (30 gives 30000).
QString psqlConnectOptions(const ConnText& text, int commandTimeout) {
  static const struct {
    const char* key;
    const char* value;
  } kDefaults[] = {
      {"connect_timeout", "10"},    {"keepalives", "1"},       {"keepalives_idle", "10"},
      {"keepalives_interval", "5"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "15000"},
  };
  QStringList opts;
  for (const auto& d : kDefaults) {
    const QString key = QString::fromLatin1(d.key);
    // Only a plain number from the text: it goes into libpq's option string.
    const QString given = text.value(key).trimmed();
    bool number = false;
    given.toUInt(&number);
    opts << key + QLatin1Char('=') + (number ? given : QString::fromLatin1(d.value));
  }
  if (commandTimeout > 0)
    opts << QStringLiteral("options='-c statement_timeout=%1'").arg(qint64(commandTimeout) * 1000);
  return opts.join(QLatin1Char(';'));
}

// Host, database, user and password each come from the first of their key lists that has a value.
// A Port that is no number reads as 0.
Status Database::openPsql() {
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
  db_.setHostName(text_.value(kHostKeys));
  const QString port = text_.value(QStringLiteral("Port"));
  if (!port.isEmpty()) db_.setPort(port.toInt());
  db_.setDatabaseName(text_.value(kDbKeys));
  db_.setUserName(text_.value(kUserKeys));
  db_.setPassword(text_.value(kPwdKeys));
  db_.setConnectOptions(psqlConnectOptions(text_, commandTimeout_));
  if (!db_.open()) return Status::Error(errorText(db_.lastError()));
  driver_ = Driver::Psql;
  return Status::Ok();
}

// An empty odbcText means the connection string is built from the parsed text. A non-empty one,
// such as the FreeTDS string, is used as given.
Status Database::openOdbc(const QString& odbcText) {
  QString s = odbcText;
  if (s.isEmpty()) {
    // The text minus the OLE DB provider; OLE DB key names become their ODBC names.
    // The DSN goes first: QODBC prefixes "DSN=" itself unless the text names a driver or server.
    QStringList parts;
    const QString dsn = text_.value(QStringLiteral("DSN"));
    if (!dsn.isEmpty()) parts << QStringLiteral("DSN=") + odbcValue(dsn);
    for (const auto& p : text_.pairs()) {
      const QString k = p.first;
      if (k.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0 ||
          k.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0)
        continue;
      QString name = k;
      if (kUserKeys.contains(k, Qt::CaseInsensitive)) name = QStringLiteral("UID");
      else if (kPwdKeys.contains(k, Qt::CaseInsensitive)) name = QStringLiteral("PWD");
      else if (k.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0) name = QStringLiteral("DATABASE");
      parts << name + QLatin1Char('=') + odbcValue(p.second);
    }
    // An SQLite DSN loads the SQL Server functions as an extension.
    if (dialect_.isSqlite() && !text_.has(QStringLiteral("LoadExt"))) {
      const QString ext = sqliteExtensionPath();
      if (!ext.isEmpty()) parts << QStringLiteral("LoadExt=") + odbcValue(ext);
    }
    s = parts.join(QLatin1Char(';'));
    // For example, "DSN=store;UID=a" becomes "store;UID=a", since QODBC adds "DSN=" again itself.
    if (!dsn.isEmpty() && !s.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) &&
        !s.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
      s = s.mid(4);
  }
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
  db_.setDatabaseName(s);
  db_.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=9"));
  if (!db_.open()) return Status::Error(errorText(db_.lastError()));
  driver_ = Driver::Odbc;
  // The engine behind the DSN decides the SQL dialect adjustments and the numbering path.
  engineSqlite_ = db_.driver()->dbmsType() == QSqlDriver::SQLite;
  if (!engineSqlite_ && db_.driver()->dbmsType() != QSqlDriver::PostgreSQL &&
      db_.driver()->dbmsType() != QSqlDriver::MSSqlServer) {
    QSqlQuery q(db_);
    engineSqlite_ = q.exec(QStringLiteral("SELECT sqlite_version()")) && q.next();
  }
  return Status::Ok();
}

void Database::finishOpen() {
  // Only server connections are reopened after a loss: a direct SQLite file, or SQLite behind
  // ODBC, is never reopened. The backoff starts at zero.
  reopenable_ = driver_ == Driver::Psql || (driver_ == Driver::Odbc && !engineSqlite_);
  lost_ = false;
  backoffMs_ = 0;
  nextAttemptMs_ = 0;
}

// Only SQLite engines and PostgreSQL have their statements rewritten; any other engine gets the
// text unchanged. Quoted text is copied as it stands. On SQLite, left( and right( become "left"(
// and "right"(, so they are read as function names rather than join keywords. On both engines a
// leading DELETE without FROM gets FROM.
QString Database::adapt(const QString& sql) const {
  const bool sqlite = engineSqlite_;
  const bool pg = driver_ == Driver::Psql ||
                  (driver_ == Driver::Odbc && db_.isValid() && db_.driver()->dbmsType() == QSqlDriver::PostgreSQL);
  if (!sqlite && !pg) return sql;
  QString out;
  out.reserve(sql.size() + 16);
  const qsizetype n = sql.size();
  bool firstWord = true;
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql.at(i);
    // Brackets count as quotes only on SQLite. A doubled quote inside '...' or "..." stays inside
    // the quote, while ']' is never doubled.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || (c == QLatin1Char('[') && sqlite)) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      qsizetype j = i + 1;
      while (j < n) {
        if (sql.at(j) == close) {
          if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unclosed quote is copied through to the end of the text.
      out += sql.mid(i, qMin(j + 1, n) - i);
      i = j + 1;
      firstWord = false;
      continue;
    }
    // A word starts only where the previous character is not a word character, so "xleft(" is
    // never rewritten.
    if (isWordChar(c) && (i == 0 || !isWordChar(sql.at(i - 1)))) {
      qsizetype j = i;
      while (j < n && isWordChar(sql.at(j))) ++j;
      const QString word = sql.mid(i, j - i);
      qsizetype k = j;
      while (k < n && sql.at(k).isSpace()) ++k;
      // Spaces between the word and '(' are allowed, and the spaces are kept in the output after
      // the quoted name.
      if (sqlite && k < n && sql.at(k) == QLatin1Char('(') &&
          (word.compare(QLatin1String("left"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)) {
        out += QLatin1Char('"') + word.toLower() + QLatin1Char('"');
      } else if (firstWord && word.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
        out += word;
        qsizetype m = k;
        while (m < n && isWordChar(sql.at(m))) ++m;
        const QString next = sql.mid(k, m - k);
        // For example, "DELETE PO_I WHERE x=1" becomes "DELETE FROM PO_I WHERE x=1". "DELETE FROM
        // ..." and a DELETE followed by no word are left as they are.
        if (!next.isEmpty() && next.compare(QLatin1String("from"), Qt::CaseInsensitive) != 0) {
          out += sql.mid(j, k - j) + QStringLiteral("FROM ");
          i = k;
          firstWord = false;
          continue;
        }
      } else {
        out += word;
      }
      firstWord = false;
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// A direct SQLite connection has its guard installed on the handle (see openSqlite), so only
// SQLite behind ODBC is checked here, on the text. Every other engine passes.
Status Database::checkStatement(const QString& sql) const {
  // SQLite behind ODBC: the handle is out of reach, so the text is read.
  if (driver_ == Driver::Odbc && engineSqlite_) return checkSqliteText(sql);
  return Status::Ok();
}

// Direct SQLite errors go through sqliteErrorText; all others are returned as given.
Status Database::fail(const QString& text) const {
  return Status::Error(driver_ == Driver::Sqlite ? sqliteErrorText(text) : text);
}

namespace {

// A steady clock, so backoff times don't jump with changes to the wall clock.
qint64 monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A statement that only reads: running it twice stores nothing twice.
bool readsOnly(const QString& sql) {
  // Deliberately narrow: the statement must start with SELECT or WITH and contain no INTO, INSERT,
  // UPDATE, DELETE or getnonext. For example, "WITH a AS (...) DELETE ..." is not read-only and is
  // not retried.
  const QString t = sql.trimmed();
  if (!(t.startsWith(QLatin1String("select"), Qt::CaseInsensitive) ||
        t.startsWith(QLatin1String("with"), Qt::CaseInsensitive)))
    return false;
  // The numbering function writes; SELECT ... INTO creates a table.
  return !t.contains(QLatin1String("getnonext"), Qt::CaseInsensitive) &&
         !t.contains(QRegularExpression(QStringLiteral("\\binto\\b"), QRegularExpression::CaseInsensitiveOption)) &&
         !t.contains(QRegularExpression(QStringLiteral("\\b(insert|update|delete)\\b"),
                                        QRegularExpression::CaseInsensitiveOption));
}

// The server ended the session before running the statement (administrator
// shutdown or restart, or a connection already known to be closed).
bool cutOffBeforeRunning(const QSqlError& e) {
  // PostgreSQL's 57P0 codes (an administrator's shutdown, a crash shutdown, or a server that can't
  // take connections yet) mean the statement never ran.
  const QString code = e.nativeErrorCode();
  if (code.startsWith(QLatin1String("57P0"))) return true;
  const QString t = e.databaseText() + QLatin1Char(' ') + e.driverText();
  return t.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
         t.contains(QLatin1String("connection pointer is NULL"), Qt::CaseInsensitive) ||
         t.contains(QLatin1String("terminating connection due to administrator command"), Qt::CaseInsensitive);
}

}  // namespace

// Logged once per loss. The backoff is reset, so the first reopen attempt may run at once.
void Database::noteLost(const QString& why) {
  if (lost_) return;
  lost_ = true;
  backoffMs_ = 0;
  nextAttemptMs_ = 0;
  if (log_)
    log_->WriteLog(QStringLiteral("資料庫連線中斷, 自動重新連線: ") + maskedText() + QStringLiteral(" (") + why +
                   QLatin1Char(')'));
}

// A connection that is not reopenable is never reported gone, so SQLite errors always go straight
// back to the caller.
bool Database::connectionGone() {
  if (!reopenable_) return false;
  if (!db_.isValid() || !db_.isOpen()) return true;
  QSqlQuery probe(db_);
  if (probe.exec(QStringLiteral("SELECT 1"))) return false;
  // A server that answers with an error of its own (an aborted transaction
  // refuses every statement until it ends) is still there; only no answer,
  // a connection error or an administrator's termination means it is gone.
  const QString code = probe.lastError().nativeErrorCode();
  // An error with no code, or in SQLSTATE class 08 (connection exception) or 57P, means the
  // connection is gone.
  return code.isEmpty() || code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"));
}

Status Database::reopen(bool ignoreBackoff) {
  // Not reopenable: an error with no message, for callers that only test the result.
  if (!reopenable_) return Status::Error(QString());
  const qint64 now = monotonicMs();
  // Between failed attempts the caller gets an error without waiting. Only ignoreBackoff tries at
  // once.
  if (!ignoreBackoff && now < nextAttemptMs_)
    return Status::Error(QStringLiteral("database connection lost; reconnecting"));
  // Reopen in place: same connection name and text, so the handles of
  // callers stay valid. Statements prepared on the old connection are not.
  cached_.clear();
  checkpointer_.reset();  // not expected: SQLite files are not reopened
  if (db_.isValid()) db_.close();
  if (!db_.open()) {
    // The wait doubles from 250 ms to at most 4000 ms: 250, 500, 1000, 2000, 4000, 4000 ...
    backoffMs_ = backoffMs_ == 0 ? 250 : qMin(backoffMs_ * 2, 4000);
    nextAttemptMs_ = now + backoffMs_;
    return Status::Error(QStringLiteral("database connection lost; reconnect failed: ") + errorText(db_.lastError()));
  }
  backoffMs_ = 0;
  nextAttemptMs_ = 0;
  // Counted only when a loss was noted, so a reopen that no loss preceded isn't counted.
  if (lost_) {
    lost_ = false;
    ++reconnects_;
    if (log_) log_->WriteLog(QStringLiteral("資料庫連線恢復: ") + maskedText());
  }
  return Status::Ok();
}

// A healthy connection costs nothing here; a closed or lost reopenable one is marked lost and
// reopened (subject to backoff).
Status Database::ensureOpen() {
  if (isOpen() && !lost_) return Status::Ok();
  if (!reopenable_) return Status::Error(QStringLiteral("database not open"));
  noteLost(QStringLiteral("database not open"));
  return reopen();
}

// Only PostgreSQL inside a transaction, and only when stmtSavepoints_ is set. There a failed
// statement would abort the whole transaction; rolling back to the savepoint keeps the transaction
// usable and leaves the failure to the caller.
bool Database::runUnderSavepoint(QSqlQuery& q, const std::function<bool(QSqlQuery&)>& run) {
  const bool guard = stmtSavepoints_ && inTrans_ && driver_ == Driver::Psql;
  if (!guard) return run(q);
  auto control = [this](const char* statement) {
    QSqlQuery c(db_);
    c.exec(QString::fromLatin1(statement));
  };
  // The control statements' own errors are ignored: the statement's result alone decides.
  control("SAVEPOINT qz_statement");
  const bool ok = run(q);
  if (!ok) {
    control("ROLLBACK TO SAVEPOINT qz_statement");
    control("RELEASE SAVEPOINT qz_statement");
  } else if (!q.isSelect()) {
    // A statement with rows keeps its savepoint (ended with the transaction):
    // another statement now would drop the rows not read yet.
    control("RELEASE SAVEPOINT qz_statement");
  }
  return ok;
}

// Ok means "run the statement again on the reopened connection". Every other answer is the error
// to return. For example, a SELECT cut off by a server restart is retried. An INSERT whose answer
// was lost is reconnected but reported failed, because it may already have been stored.
Status Database::reconnectToRetry(const QString& sql, const QSqlError& e) {
  if (!connectionGone()) return fail(errorText(e));
  noteLost(errorText(e));
  // In a transaction nothing of it was committed: the caller rolls back and
  // the next statement reconnects.
  if (inTrans_) return fail(errorText(e));
  // Decided before reopen, from the error of the old connection.
  const bool again = readsOnly(sql) || cutOffBeforeRunning(e);
  if (const Status back = reopen(true); !back) return fail(errorText(e) + QStringLiteral("; ") + back.message());
  if (!again) return fail(errorText(e));
  return Status::Ok();
}

// The checks see the caller's sql, while run carries the adapted text. A retry happens at most
// once and runs without a savepoint, which is right because a retry only happens outside a
// transaction.
Status Database::runStatement(QSqlQuery& q, const QString& sql, const std::function<bool(QSqlQuery&)>& run) {
  // A transaction whose connection was lost stays failed until rolled back:
  // nothing after the break may run on a new connection as if it belonged.
  if (inTrans_ && lost_) return fail(QStringLiteral("database connection lost; the transaction was not committed"));
  if (const Status guarded = checkStatement(sql); !guarded) return guarded;
  if (const Status open = ensureOpen(); !open) return fail(open.message());
  // Kept so the fresh query on the new connection reads numbers the way the caller asked.
  const QSql::NumericalPrecisionPolicy precision = q.numericalPrecisionPolicy();
  if (runUnderSavepoint(q, run)) return Status::Ok();
  const QSqlError e = q.lastError();
  if (const Status retry = reconnectToRetry(sql, e); !retry) return retry;
  // The old query belongs to the closed connection, so a new one on the reopened db_ takes its
  // place.
  q = QSqlQuery(db_);
  q.setForwardOnly(true);
  q.setNumericalPrecisionPolicy(precision);
  if (run(q)) return Status::Ok();
  return fail(errorText(q.lastError()));
}

// Runs on the caller's query object as it is, so a query already bound to another connection keeps
// it.
Status Database::run(QSqlQuery& q, const QString& sql) {
  QZ_ASSERT_LOOP_THREAD();
  q.setForwardOnly(true);
  const QString text = adapt(sql);
  return runStatement(q, sql, [&text](QSqlQuery& qq) { return qq.exec(text); });
}

Status Database::exec(const QString& sql, int* rowsAffected) {
  QZ_ASSERT_LOOP_THREAD();
  if (rowsAffected) *rowsAffected = -1;
  QSqlQuery q(db_);
  const QString text = adapt(sql);
  if (Status st = runStatement(q, sql, [&text](QSqlQuery& qq) { return qq.exec(text); }); !st) return st;
  // Only after success; on failure the count stays -1.
  if (rowsAffected) *rowsAffected = q.numRowsAffected();
  return Status::Ok();
}

namespace {

// The first keyword of a statement, upper-cased (comments and spaces skipped).
QByteArray leadingKeyword(const char* p, const char* end) {
  for (;;) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '(')) ++p;
    if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
      continue;
    }
    if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      const char* e = p + 2;
      while (end - e >= 2 && !(e[0] == '*' && e[1] == '/')) ++e;
      p = end - e >= 2 ? e + 2 : end;
      continue;
    }
    break;
  }
  const char* w = p;
  while (w < end && ((*w >= 'A' && *w <= 'Z') || (*w >= 'a' && *w <= 'z'))) ++w;
  return QByteArray(p, w - p).toUpper();
}

// Where the last statement of a batch starts (after the last ';' outside
// quotes and comments that is followed by more than spaces).
const char* lastStatement(const QByteArray& sql) {
  // Quoted text and comments are skipped, so a ';' inside them doesn't count. For example, "UPDATE
  // a SET x=1; SELECT 1;" gives " SELECT 1;", since the last ';' has nothing after it.
  const char* p = sql.constData();
  const char* end = p + sql.size();
  const char* start = p;
  while (p < end) {
    const char c = *p;
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      ++p;
      while (p < end && *p != close) ++p;
      if (p < end) ++p;
      continue;
    }
    if (c == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
      continue;
    }
    if (c == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p = p + 1 < end ? p + 2 : end;
      continue;
    }
    if (c == ';') {
      const QByteArray rest = QByteArray(p + 1, end - p - 1).trimmed();
      if (!rest.isEmpty()) start = p + 1;
    }
    ++p;
  }
  return start;
}

// Only these statements have a row count worth reporting; every other keyword gives -1.
bool changesRows(const QByteArray& keyword) {
  return keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" || keyword == "REPLACE";
}

}  // namespace

// Unlike exec(), a lost connection is not retried here: a batch may have run part of its
// statements.
Status Database::execBatch(const QString& sql, int* rowsAffected) {
  QZ_ASSERT_LOOP_THREAD();
  if (rowsAffected) *rowsAffected = -1;
  if (const Status guarded = checkStatement(sql); !guarded) return guarded;
  if (const Status open = ensureOpen(); !open) return fail(open.message());
  const QString text = adapt(sql);
  if (Status st = execBatchOn(db_, driver_, text, rowsAffected); !st) return fail(st.message());
  return Status::Ok();
}

// Works on any connection handed in, the worker clones of openSibling included. Direct SQLite
// walks the statements on the raw handle. PostgreSQL runs them one by one. Any other driver gets
// the whole text in one exec.
Status Database::execBatchOn(QSqlDatabase& db, Driver driver, const QString& text, int* rowsAffected) {
  if (rowsAffected) *rowsAffected = -1;
  auto fail = [](const QString& why) { return Status::Error(why); };
  sqlite3* handle = nullptr;
  if (driver == Driver::Sqlite) {
    const QVariant h = db.driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) handle = *static_cast<sqlite3* const*>(h.constData());
  }
  if (!handle && driver == Driver::Psql) {
    // One statement at a time, as on SQLite: the answer is the last one's count.
    for (const QString& statement : splitSqlScript(text)) {
      QSqlQuery q(db);
      if (!q.exec(statement)) return fail(errorText(q.lastError()));
      if (rowsAffected) {
        const QByteArray utf8 = statement.toUtf8();
        *rowsAffected =
            changesRows(leadingKeyword(utf8.constData(), utf8.constData() + utf8.size())) ? q.numRowsAffected() : -1;
      }
    }
    return Status::Ok();
  }
  if (!handle) {
    QSqlQuery q(db);
    if (!q.exec(text)) return fail(errorText(q.lastError()));
    const QByteArray utf8 = text.toUtf8();
    // The driver's count is taken only when the batch's last statement changes rows.
    if (rowsAffected && changesRows(leadingKeyword(lastStatement(utf8), utf8.constData() + utf8.size())))
      *rowsAffected = q.numRowsAffected();
    return Status::Ok();
  }
  // SQLite prepares one statement at a time: walk the text statement by statement.
  const QByteArray utf8 = text.toUtf8();
  const char* p = utf8.constData();
  const char* end = p + utf8.size();
  int changed = -1;
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, p, static_cast<int>(end - p), &st, &tail) != SQLITE_OK)
      return fail(QString::fromUtf8(sqlite3_errmsg(handle)));
    // A null statement with SQLITE_OK means only spaces or comments remain.
    if (!st) break;  // only spaces or comments left
    const bool dml = changesRows(leadingKeyword(p, tail));
    int rc;
    // Rows of a SELECT in the batch are stepped through and dropped.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) {
      const QString e = QString::fromUtf8(sqlite3_errmsg(handle));
      sqlite3_finalize(st);
      return fail(e);
    }
    sqlite3_finalize(st);
    // Only the last statement's count survives. For example, "INSERT ...; SELECT 1" gives -1.
    changed = dml ? sqlite3_changes(handle) : -1;
    p = tail;
  }
  if (rowsAffected) *rowsAffected = changed;
  return Status::Ok();
}

Status Database::query(QSqlQuery& q, const QString& sql) {
  QZ_ASSERT_LOOP_THREAD();
  // Always a fresh query on db_, whatever the caller's q held.
  q = QSqlQuery(db_);
  q.setForwardOnly(true);
  const QString text = adapt(sql);
  return runStatement(q, sql, [&text](QSqlQuery& qq) { return qq.exec(text); });
}

Status Database::execPrepared(QSqlQuery& q, const QString& sql, const QVariantList& values) {
  QZ_ASSERT_LOOP_THREAD();
  q = QSqlQuery(db_);
  q.setForwardOnly(true);
  const QString text = adapt(sql);
  return runStatement(q, sql, [&text, &values](QSqlQuery& qq) {
    if (!qq.prepare(text)) return false;
    // Values are bound by position in the order given.
    for (const QVariant& v : values) qq.addBindValue(v);
    return qq.exec();
  });
}

// The cache is keyed on the unadapted sql. The pointer returned stays owned by the cache, and is
// valid until the same sql fails, a reopen or close clears the cache, or another call with the
// same sql rebinds it. The caller reads the rows and then calls finish() (as boundrows does).
Result<QSqlQuery*> Database::runCached(const QString& sql, const QVariantList& values) {
  QZ_ASSERT_LOOP_THREAD();
  if (inTrans_ && lost_) return fail(QStringLiteral("database connection lost; the transaction was not committed"));
  // A cached statement already passed the guard when it was first prepared.
  if (cached_.find(sql) == cached_.end())
    if (const Status guarded = checkStatement(sql); !guarded) return guarded;
  if (const Status open = ensureOpen(); !open) return fail(open.message());
  auto runOnce = [&](QSqlQuery*& out, QSqlError& err) {
    auto it = cached_.find(sql);
    const bool fresh = it == cached_.end();
    if (fresh) {
      auto q = std::make_unique<QSqlQuery>(db_);
      q->setForwardOnly(true);
      it = cached_.emplace(sql, std::move(q)).first;
    }
    QSqlQuery& q = *it->second;
    // Only a new statement is adapted and prepared; a cached one is only rebound.
    const QString text = fresh ? adapt(sql) : QString();
    // The PREPARE too runs under the statement's savepoint: on PostgreSQL a
    // failing one would otherwise end the caller's transaction.
    const bool ok = runUnderSavepoint(q, [&](QSqlQuery& qq) {
      if (fresh && !qq.prepare(text)) return false;
      // Every call binds by index, so the same prepared statement takes the new values without
      // preparing again.
      for (qsizetype i = 0; i < values.size(); ++i) qq.bindValue(static_cast<int>(i), values[i]);
      return qq.exec();
    });
    if (ok) {
      out = &q;
      return true;
    }
    err = q.lastError();
    // A statement that failed is prepared afresh next time.
    cached_.erase(it);
    return false;
  };
  QSqlQuery* out = nullptr;
  QSqlError e;
  if (runOnce(out, e)) return out;
  // reopen() cleared the cache, so the second attempt prepares the statement anew on the new
  // connection.
  if (const Status retry = reconnectToRetry(sql, e); !retry) return retry;
  if (runOnce(out, e)) return out;
  return fail(errorText(e));
}

// A null QVariant when the query gives no row.
Result<QVariant> Database::scalar(const QString& sql) {
  QZ_ASSERT_LOOP_THREAD();
  QSqlQuery q;
  if (Status st = query(q, sql); !st) return st;
  if (q.next()) return q.value(0);
  return QVariant();
}

Status Database::beginTrans() {
  QZ_ASSERT_LOOP_THREAD();
  if (Status open = ensureOpen(); !open) return open;
  Status st;
  if (driver_ == Driver::Sqlite) {
    // IMMEDIATE takes SQLite's write lock at the start, so a later write in the transaction
    // doesn't fail on another process's lock half way through.
    st = exec(QStringLiteral("BEGIN IMMEDIATE"));
  } else if (!db_.transaction()) {
    // A BEGIN that failed on a lost connection started nothing, so it is tried once more on the
    // reopened connection.
    if (connectionGone()) {
      // Nothing was begun: reopen and begin on the new connection.
      noteLost(errorText(db_.lastError()));
      st = reopen(true);
      if (st && !db_.transaction()) st = Status::Error(errorText(db_.lastError()));
    } else {
      st = Status::Error(errorText(db_.lastError()));
    }
  }
  // inTrans_ is set only after the BEGIN, so the BEGIN itself runs as a statement outside a
  // transaction.
  inTrans_ = st.ok();
  return st;
}

Status Database::commitTrans() {
  QZ_ASSERT_LOOP_THREAD();
  if (inTrans_ && lost_) return fail(QStringLiteral("database connection lost; the transaction was not committed"));
  Status st;
  if (driver_ == Driver::Sqlite) {
    st = exec(QStringLiteral("COMMIT"));
  } else {
    // The transaction's id, so that a COMMIT whose answer is lost can be
    // settled afterwards (PostgreSQL).
    QVariant txid;
    if (driver_ == Driver::Psql) {
      QSqlQuery q(db_);
      // Asking for the id before COMMIT gives the transaction one, which settleCommit can look up
      // after a lost answer.
      if (!q.exec(QStringLiteral("SELECT txid_current()")) || !q.next()) {
        const QString why = errorText(q.lastError());
        if (connectionGone()) noteLost(why);
        return fail(why);  // nothing committed; the caller rolls back
      }
      txid = q.value(0);
    }
    if (!db_.commit()) {
      const QString why = errorText(db_.lastError());
      if (connectionGone()) {
        noteLost(why);
        return settleCommit(txid);
      }
      st = Status::Error(why);
    }
  }
  // A failed commit leaves inTrans_ set so the caller's rollbackTrans ends it. The normal sync
  // level is restored only once the transaction has ended.
  if (st) inTrans_ = false;
  if (!inTrans_) restoreSync();
  return st;
}

Status Database::beginTransNoSync() {
  QZ_ASSERT_LOOP_THREAD();
  // SQLite only: the transaction's commit syncs less (NORMAL). commitTrans, rollbackTrans or a
  // failed begin puts FULL back.
  if (driver_ == Driver::Sqlite && !inTrans_ && ensureOpen()) {
    QSqlQuery q(db_);
    noSync_ = q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  }
  Status st = beginTrans();
  if (!st) restoreSync();
  return st;
}

Status Database::beginTransNoWait() {
  Status st = beginTransNoSync();
  // PostgreSQL: SET LOCAL lasts only for this transaction, so its commit doesn't wait for the
  // server's log flush. If the setting fails, the transaction just begun is rolled back.
  if (st && driver_ == Driver::Psql) {
    st = exec(QStringLiteral("SET LOCAL synchronous_commit TO OFF"));
    if (!st) rollbackTrans();
  }
  return st;
}

// Makes commits that were made without a sync reach the disk. It must run outside a transaction.
Status Database::syncCommitted() {
  QZ_ASSERT_LOOP_THREAD();
  if (inTrans_) return Status::Error(QStringLiteral("syncCommitted inside a transaction"));
  if (driver_ == Driver::Sqlite) {
    // Through the connection's own open files: opening and closing another
    // descriptor on them would drop every lock this process holds on the
    // database (POSIX locks belong to the process and the file), and the
    // next program to close the database would delete the log under us.
    sqlite3* handle = sqliteHandle(db_);
    if (!handle) return fail(QStringLiteral("database not open"));
    // The write-ahead log first, then the database file. A file that isn't open is passed over, so
    // a rollback journal database with nothing pending succeeds.
    for (const int op : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
      sqlite3_file* f = nullptr;
      if (sqlite3_file_control(handle, "main", op, &f) != SQLITE_OK || !f || !f->pMethods) continue;  // no log open
      if (const int rc = f->pMethods->xSync(f, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
        return fail(
            QStringLiteral("cannot sync %1: %2")
                .arg(op == SQLITE_FCNTL_FILE_POINTER ? db_.databaseName() : db_.databaseName() + QStringLiteral("-wal"),
                     QString::fromUtf8(sqlite3_errstr(rc))));
    }
    return Status::Ok();
  }
  // Other ODBC engines have nothing to flush from here.
  if (driver_ != Driver::Psql) return Status::Ok();
  // A transaction with an id writes a commit record; a synced commit flushes
  // the server's log up to it, and so every earlier commit with it.
  Status st = beginTrans();
  if (st) st = exec(QStringLiteral("SELECT txid_current()"));
  if (st) st = commitTrans();
  if (!st && inTrans_) rollbackTrans();
  return st;
}

void Database::restoreSync() {
  // Nothing to do unless beginTransNoSync lowered the level.
  if (!noSync_) return;
  noSync_ = false;
  QSqlQuery q(db_);
  q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

// Blocks the calling thread for up to 15 s, trying to reopen every 200 ms, and then asks the
// server whether the transaction id committed. Only "committed" counts as done. For example,
// "aborted", an unknown id or a failed query is reported as not committed or unknown. ODBC gives
// no id, so there the outcome is always reported unknown.
Status Database::settleCommit(const QVariant& txid) {
  // The old transaction ended with its connection either way.
  inTrans_ = false;
  if (!txid.isValid()) return fail(QStringLiteral("database connection lost during COMMIT"));
  // The server may be on its way back: wait a bounded time for it.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    const Status back = reopen(true);
    if (back) break;
    if (waited.elapsed() > 15000)
      return fail(QStringLiteral("database connection lost during COMMIT; outcome unknown: ") + back.message());
    QThread::msleep(200);
  }
  QSqlQuery q(db_);
  if (!q.exec(QStringLiteral("SELECT txid_status(%1)").arg(txid.toLongLong())) || !q.next())
    return fail(QStringLiteral("database connection lost during COMMIT; outcome unknown: ") + errorText(q.lastError()));
  if (q.value(0).toString() == QLatin1String("committed")) {
    if (log_) log_->WriteLog(QStringLiteral("資料庫連線中斷時的交易已完成: ") + txid.toString());
    return Status::Ok();
  }
  return fail(QStringLiteral("database connection lost; the transaction was not committed"));
}

// inTrans_ is always cleared and the sync level is always restored. The result only says whether a
// rollback was confirmed or was already settled by the loss.
bool Database::rollbackTrans() {
  QZ_ASSERT_LOOP_THREAD();
  bool ok;
  if (driver_ == Driver::Sqlite) {
    ok = exec(QStringLiteral("ROLLBACK")).ok();
  } else if (lost_) {
    // The server rolls back a transaction whose connection ended, so there is nothing left to
    // undo.
    ok = true;  // the transaction ended with its connection
  } else {
    ok = db_.rollback();
    if (!ok && connectionGone()) {
      noteLost(errorText(db_.lastError()));
      ok = true;
    }
  }
  inTrans_ = false;
  restoreSync();
  return ok;
}

// ---------------------------------------------------------------- store context

void setServerNowAndQuote(DataContext& ctx, const QString& serverNow, const QString& dateQuote) {
  // Only the context's copies change; the connection's own dialect stays as it was.
  ctx.dialect.serverNow = serverNow;
  ctx.dialect.dateQuote = dateQuote;
  ctx.globals.sqlDateQuote = dateQuote;
}

// The failure is logged with secrets masked from the text; the connection object is left closed.
Status ConnectADO(DataContext& ctx, const QString& text, Database& out, int commandTimeout) {
  QString why;
  const Status opened = out.open(text, commandTimeout);
  if (opened) return opened;
  why = opened.message();
  ctx.logs.WriteErrLog(QStringLiteral("ConnectADO:") + Logs::maskSecrets(text), 5, why);
  return Status::Error(why);
}

// A null conn means the store's connection. With no detection text, the connection's own text
// decides. The dialect goes to both the connection and the context.
void SetDBType(DataContext& ctx, Database* conn, const QString& detectionText) {
  Database& c = conn ? *conn : ctx.storeDb;
  const QString text = detectionText.isEmpty() ? c.connectionText() : detectionText;
  const Dialect d = dialectForKey(dbTypeKey(c.providerName(), text));
  c.setDialect(d);
  ctx.dialect = d;
  ctx.globals.sqlDateQuote = d.dateQuote;
}

Status InitINIgCNT(DataContext& ctx) {
  const QString iniWin = ctx.globals.iniPath;
  // The store's connection text comes from [PARAM] GCNT of the store's INI file, read through its
  // local path.
  QString text = ReadINI(ctx.paths.local(iniWin), QStringLiteral("PARAM"), QStringLiteral("GCNT"));
  OperatorUi* ui = ctx.ui();
  QString why;
  // Three cases. An empty text is an error. SQL Server (SQLOLE found past the first character)
  // without a password asks the operator for one, and fails when there is no operator or no
  // answer. PostgreSQL with a host but no password takes QZ_DB_PASSWORD when it is set.
  if (text.trimmed().isEmpty()) {
    why = QStringLiteral("[PARAM] GCNT is empty");
  } else if (text.indexOf(QLatin1String("SQLOLE"), 0, Qt::CaseInsensitive) > 0 &&
             !text.contains(QLatin1String("Password="), Qt::CaseInsensitive)) {
    // Asked once per start and kept only for this run.
    QString pwd;
    if (!ui || !ui->databasePassword(text, &pwd))
      why = QStringLiteral("no database password given (headless: set QZ_DB_PASSWORD)");
    else text += QStringLiteral(";Password=") + pwd + QLatin1Char(';');
  } else if (dialectForKey(dbTypeKey(ConnText(text).provider(), text)).isPg() &&
             ConnText(text).value(kPwdKeys).isEmpty() && !ConnText(text).value(kHostKeys).isEmpty()) {
    // A PostgreSQL text without a password: QZ_DB_PASSWORD when set, else libpq's own
    // (PGPASSWORD, ~/.pgpass, trust).
    const QByteArray env = qgetenv("QZ_DB_PASSWORD");
    // The password is added to this run's text only; the INI is not written.
    if (!env.isEmpty()) text += QStringLiteral(";Password=") + QString::fromUtf8(env) + QLatin1Char(';');
  }
  if (why.isEmpty()) {
    // Timeout 0: no statement_timeout is set for PostgreSQL.
    const Status st = ConnectADO(ctx, text, ctx.storeDb, 0);
    if (st.ok()) {
      SetDBType(ctx, &ctx.storeDb, text);
      return Status::Ok();
    }
    why = st.message();
  }
  // Every failure, before or during the connect, is shown to the operator with secrets masked from
  // the text.
  ctx.tellOperator(QStringLiteral("資料庫連線"), QStringLiteral("連線失敗!") + QLatin1Char('\n') +
                                                     Logs::maskSecrets(text) + QLatin1Char('\n') +
                                                     QStringLiteral("請檢查GCNT設定:") + iniWin);
  return Status::Error(why);
}

// Tags of the two open connections. For example, a SQL Server store and a Jet menu give
// "SQL7.1_JET". A SQLite store with a SQL Server menu gives "_SQL", and no tagged kind gives "".
QString dbKindsText(const DataContext& ctx) {
  auto tag = [](const Database& d) {
    const QString p = d.providerName().left(7).toUpper();
    if (p == QLatin1String("SQLOLED")) return QStringLiteral("SQL");
    if (p == QLatin1String("MICROSO")) return QStringLiteral("JET");
    return QString();
  };
  QString s;
  if (ctx.storeDb.isOpen()) {
    const QString t = tag(ctx.storeDb);
    if (!t.isEmpty()) s = t + QStringLiteral("7.1");
  }
  if (ctx.menuDb.isOpen()) {
    const QString t = tag(ctx.menuDb);
    if (!t.isEmpty()) s += QLatin1Char('_') + t;
  }
  return s;
}

// SQL Server: Data Source as given. A UNC path gives its server, so "\\srv\share\a.db" gives
// "srv". Anything else is on this computer.
QString databaseHost(const QString& connectionText, const QString& computerName) {
  const ConnText t(connectionText);
  const QString ds = t.value(QStringLiteral("Data Source"));
  if (t.provider().left(7).toUpper() == QLatin1String("SQLOLED")) return ds;
  if (ds.startsWith(QLatin1String("\\\\"))) {
    const QString rest = ds.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('\\'));
    return slash < 0 ? rest : rest.left(slash);
  }
  return computerName;
}

}  // namespace qz
