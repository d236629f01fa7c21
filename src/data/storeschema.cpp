#include "data/storeschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include "data/database.h"
#include "data/datacontext.h"
#include "platform/pathmapper.h"
#include "util/ini.h"
#include "util/text.h"

static void initSchemaResources() { Q_INIT_RESOURCE(qz_schema); }

namespace qz {

namespace {

const QString kStoreFileWin = QStringLiteral("C:\\DO35\\DAT\\QZSQL.db");
const QString kMenuFileWin = QStringLiteral("C:\\DO35\\DAT\\DO35MENU.db");

// The demo user: card code 1234.
bool addDemoUser(Database& db, QString* err) {
  QSqlQuery q;
  return db.execPrepared(q,
                         QStringLiteral("INSERT INTO ID_User (GrpID, UserID, UserName, UserPWD, Remark, FileDate) "
                                        "VALUES (?, ?, ?, ?, ?, getdate())"),
                         {QStringLiteral("01"), QStringLiteral("0001"), QStringLiteral("店長"),
                          EncryptHex(QStringLiteral("1234")), QString()},
                         err);
}

bool fillSqlite(const PathMapper& paths, const QString& fileWin, const QString& schema, bool demo, QString* gcnt, QString* err) {
  const QString local = paths.local(fileWin);
  if (local.isEmpty()) {
    *err = QStringLiteral("cannot map ") + fileWin;
    return false;
  }
  if (QFileInfo::exists(local)) {
    *err = QStringLiteral("a database already exists at ") + local + QStringLiteral("; not touching it");
    return false;
  }
  QDir().mkpath(QFileInfo(local).absolutePath());
  *gcnt = QStringLiteral("Provider=MSDASQL;Driver=SQLite3 ODBC Driver;Database=") + fileWin;
  Database db(&paths);
  if (!db.open(*gcnt, err, 0, true)) return false;
  // Write-ahead logging: readers never block the writer, and a commit costs one sync.
  db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  bool ok = db.beginTrans(err) && runSqlScript(db, schemaScript(schema), err) &&
            (!demo || runSqlScript(db, schemaScript(QStringLiteral("demo.sql")), err)) && addDemoUser(db, err) &&
            db.commitTrans(err);
  if (!ok) {
    db.rollbackTrans();
    db.close();
    QFile::remove(local);
  }
  return ok;
}

bool createOnPostgres(const QString& dbArg, NewStore* out, QString* err) {
  const QUrl url(dbArg);
  if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2) {
    *err = QStringLiteral("--db: expected postgresql://user:password@host:port/dbname");
    return false;
  }
  const QString dbName = url.path().mid(1);
  const QString host = url.host();
  const int port = url.port(5432);
  const QString user = url.userName();
  const QString pwd = url.password();
  // Create the database when it is missing (needs the right to create databases).
  QString failure;
  {
    const QString name = QStringLiteral("qz_init_admin");
    {
      QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
      admin.setHostName(host);
      admin.setPort(port);
      admin.setUserName(user);
      admin.setPassword(pwd);
      admin.setDatabaseName(QStringLiteral("postgres"));
      admin.setConnectOptions(QStringLiteral("connect_timeout=9"));
      if (admin.open()) {
        {
          QSqlQuery q(admin);
          q.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
          q.addBindValue(dbName);
          if (q.exec() && !q.next()) {
            QString ident = dbName;
            ident.replace(QLatin1Char('"'), QLatin1String("\"\""));
            QSqlQuery c(admin);
            if (!c.exec(QStringLiteral("CREATE DATABASE \"") + ident +
                        QStringLiteral("\" ENCODING 'UTF8' TEMPLATE template0")))
              failure =
                  QStringLiteral("cannot create database ") + dbName + QStringLiteral(": ") + c.lastError().text();
          }
        }
        admin.close();
      }
    }
    QSqlDatabase::removeDatabase(name);
  }
  if (!failure.isEmpty()) {
    *err = failure;
    return false;
  }
  // The INI keeps no password: it comes from QZ_DB_PASSWORD or libpq's own sources.
  const QString base =
      QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=%1;Port=%2;Database=%3;User ID=%4")
          .arg(host)
          .arg(port)
          .arg(dbName, user);
  Database db;
  if (!db.open(pwd.isEmpty() ? base : base + QStringLiteral(";Password=") + pwd, err)) return false;
  bool exists = false;
  const QVariant n =
      db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                               "AND table_name = 'xxparam'"),
                &exists);
  if (exists && n.toInt() > 0) {
    *err = QStringLiteral("database ") + dbName + QStringLiteral(" already holds a store; not touching it");
    return false;
  }
  bool ok = db.beginTrans(err) && runSqlScript(db, schemaScript(QStringLiteral("postgresql/store.sql")), err) &&
            runSqlScript(db, schemaScript(QStringLiteral("demo.sql")), err) && addDemoUser(db, err) &&
            db.commitTrans(err);
  if (!ok) {
    db.rollbackTrans();
    return false;
  }
  out->gcnt = base;
  out->gcntMenu = base;  // the users live in the store database
  if (!pwd.isEmpty())
    out->note = QStringLiteral(
        "The database password is not stored in the INI: give it in QZ_DB_PASSWORD (or PGPASSWORD / ~/.pgpass) when "
        "the service starts.");
  return true;
}

}  // namespace

QString schemaScript(const QString& name) {
  initSchemaResources();
  QFile f(QStringLiteral(":/schema/") + name);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QStringList splitSqlScript(const QString& script) {
  QStringList out;
  QString cur;
  const qsizetype n = script.size();
  qsizetype i = 0;
  auto flush = [&] {
    const QString s = cur.trimmed();
    if (!s.isEmpty()) out << s;
    cur.clear();
  };
  while (i < n) {
    const QChar c = script.at(i);
    if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
      while (i < n && script.at(i) != QLatin1Char('\n')) ++i;
      continue;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      qsizetype j = i + 1;
      while (j < n && script.at(j) != c) ++j;
      cur += script.mid(i, qMin(j + 1, n) - i);
      i = j + 1;
      continue;
    }
    if (c == QLatin1Char('$') && i + 1 < n && script.at(i + 1) == QLatin1Char('$')) {
      const qsizetype end = script.indexOf(QLatin1String("$$"), i + 2);
      const qsizetype stop = end < 0 ? n : end + 2;
      cur += script.mid(i, stop - i);
      i = stop;
      continue;
    }
    if (c == QLatin1Char(';')) {
      flush();
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  flush();
  return out;
}

bool runSqlScript(Database& db, const QString& script, QString* err) {
  if (script.isEmpty()) {
    if (err) *err = QStringLiteral("schema script missing from the program");
    return false;
  }
  for (const QString& stmt : splitSqlScript(script)) {
    QString e;
    if (!db.exec(stmt, &e)) {
      if (err) *err = e + QStringLiteral(" in: ") + stmt.left(200);
      return false;
    }
  }
  return true;
}

bool createStoreDatabase(const PathMapper& paths, const QString& dbArg, NewStore* out, QString* err) {
  const QString arg = dbArg.trimmed();
  if (arg.isEmpty() || arg.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
    if (!fillSqlite(paths, kStoreFileWin, QStringLiteral("sqlite/store.sql"), true, &out->gcnt, err)) return false;
    if (!fillSqlite(paths, kMenuFileWin, QStringLiteral("sqlite/menu.sql"), false, &out->gcntMenu, err)) return false;
    return true;
  }
  if (arg.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
      arg.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
    return createOnPostgres(arg, out, err);
  *err = QStringLiteral("--db: use sqlite or postgresql://user:password@host:port/dbname");
  return false;
}

bool initStoreDatabase(const PathMapper& paths, const QString& dbArg, const QString& iniPath, QString* err, QString* note) {
  NewStore s;
  if (!createStoreDatabase(paths, dbArg, &s, err)) return false;
  if (!WriteINI(iniPath, QStringLiteral("PARAM"), QStringLiteral("GCNT"), s.gcnt) ||
      !WriteINI(iniPath, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), s.gcntMenu)) {
    *err = QStringLiteral("cannot write ") + iniPath;
    return false;
  }
  if (note) *note = s.note;
  return true;
}

}  // namespace qz
