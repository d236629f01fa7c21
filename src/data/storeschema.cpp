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
Status addDemoUser(Database& db) {
  QSqlQuery q;
  return db.execPrepared(q,
                         QStringLiteral("INSERT INTO ID_User (GrpID, UserID, UserName, UserPWD, Remark, FileDate) "
                                        "VALUES (?, ?, ?, ?, ?, getdate())"),
                         {QStringLiteral("01"), QStringLiteral("0001"), QStringLiteral("店長"),
                          EncryptHex(QStringLiteral("1234")), QString()});
}

Status fillSqlite(const PathMapper& paths, const QString& fileWin, const QString& schema, bool demo, QString* gcnt) {
  const QString local = paths.local(fileWin);
  if (local.isEmpty()) return Status::Error(QStringLiteral("cannot map ") + fileWin);
  if (QFileInfo::exists(local))
    return Status::Error(QStringLiteral("a database already exists at ") + local + QStringLiteral("; not touching it"));
  QDir().mkpath(QFileInfo(local).absolutePath());
  *gcnt = QStringLiteral("Provider=MSDASQL;Driver=SQLite3 ODBC Driver;Database=") + fileWin;
  Database db(&paths);
  if (Status opened = db.open(*gcnt, 0, true); !opened) return opened;
  // Write-ahead logging: readers never block the writer, and a commit costs one sync.
  db.exec(QStringLiteral("PRAGMA journal_mode=WAL")).ignore();
  Status st = db.beginTrans();
  if (st) st = runSqlScript(db, schemaScript(schema));
  if (st && demo) st = runSqlScript(db, schemaScript(QStringLiteral("demo.sql")));
  if (st) st = addDemoUser(db);
  if (st) st = db.commitTrans();
  if (!st) {
    db.rollbackTrans();
    db.close();
    QFile::remove(local);
  }
  return st;
}

Status createOnPostgres(const QString& dbArg, NewStore* out) {
  const QUrl url(dbArg);
  if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2)
    return Status::Error(QStringLiteral("--db: expected postgresql://user:password@host:port/dbname"));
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
  if (!failure.isEmpty()) return Status::Error(failure);
  // The INI keeps no password: it comes from QZ_DB_PASSWORD or libpq's own sources.
  const QString base =
      QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=%1;Port=%2;Database=%3;User ID=%4")
          .arg(host)
          .arg(port)
          .arg(dbName, user);
  Database db;
  if (Status opened = db.open(pwd.isEmpty() ? base : base + QStringLiteral(";Password=") + pwd); !opened) return opened;
  // A count that cannot be read is no store.
  const Result<QVariant> n =
      db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                               "AND table_name = 'xxparam'"));
  if (n && n->toInt() > 0)
    return Status::Error(QStringLiteral("database ") + dbName +
                         QStringLiteral(" already holds a store; not touching it"));
  Status st = db.beginTrans();
  if (st) st = runSqlScript(db, schemaScript(QStringLiteral("postgresql/store.sql")));
  if (st) st = runSqlScript(db, schemaScript(QStringLiteral("demo.sql")));
  if (st) st = addDemoUser(db);
  if (st) st = db.commitTrans();
  if (!st) {
    db.rollbackTrans();
    return st;
  }
  out->gcnt = base;
  out->gcntMenu = base;  // the users live in the store database
  if (!pwd.isEmpty())
    out->note = QStringLiteral(
        "The database password is not stored in the INI: give it in QZ_DB_PASSWORD (or PGPASSWORD / ~/.pgpass) when "
        "the service starts.");
  return Status::Ok();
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

Status runSqlScript(Database& db, const QString& script) {
  if (script.isEmpty()) return Status::Error(QStringLiteral("schema script missing from the program"));
  for (const QString& stmt : splitSqlScript(script)) {
    if (const Status st = db.exec(stmt); !st)
      return Status::Error(st.message() + QStringLiteral(" in: ") + stmt.left(200), st.code());
  }
  return Status::Ok();
}

Status createStoreDatabase(const PathMapper& paths, const QString& dbArg, NewStore* out) {
  const QString arg = dbArg.trimmed();
  if (arg.isEmpty() || arg.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
    if (Status st = fillSqlite(paths, kStoreFileWin, QStringLiteral("sqlite/store.sql"), true, &out->gcnt); !st)
      return st;
    return fillSqlite(paths, kMenuFileWin, QStringLiteral("sqlite/menu.sql"), false, &out->gcntMenu);
  }
  if (arg.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
      arg.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
    return createOnPostgres(arg, out);
  return Status::Error(QStringLiteral("--db: use sqlite or postgresql://user:password@host:port/dbname"));
}

Status initStoreDatabase(const PathMapper& paths, const QString& dbArg, const QString& iniPath, QString* note) {
  NewStore s;
  if (Status st = createStoreDatabase(paths, dbArg, &s); !st) return st;
  if (!WriteINI(iniPath, QStringLiteral("PARAM"), QStringLiteral("GCNT"), s.gcnt) ||
      !WriteINI(iniPath, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"), s.gcntMenu))
    return Status::Error(QStringLiteral("cannot write ") + iniPath);
  if (note) *note = s.note;
  return Status::Ok();
}

}  // namespace qz
