#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

namespace qztest {

namespace {

QString findPgBin() {
  QDir base(QStringLiteral("/usr/lib/postgresql"));
  QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
  for (const QString& v : versions) {
    const QString bin = base.filePath(v + QStringLiteral("/bin"));
    if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl"))) return bin;
  }
  return QString();
}

QString shellQuote(const QString& s) {
  QString q = s;
  q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

PgServer* PgServer::shared() {
  static std::unique_ptr<PgServer> server;
  if (!server) {
    server.reset(new PgServer());
    server->start();
  }
  return server.get();
}

PgServer::PgServer() = default;

PgServer::~PgServer() { stop(); }

bool PgServer::start() {
  const QByteArray env = qgetenv("QZ_TEST_PG_URL");
  if (!env.isEmpty()) {
    const QUrl u(QString::fromUtf8(env));
    port_ = static_cast<quint16>(u.port(5432));
    user_ = u.userName();
    password_ = u.password();
    const QString path = u.path().mid(1);
    if (!path.isEmpty()) adminDb_ = path;
    ok_ = true;
    return true;
  }
  ok_ = startLocal();
  return ok_;
}

bool PgServer::startLocal() {
  binDir_ = findPgBin();
  if (binDir_.isEmpty()) {
    error_ = QStringLiteral("PostgreSQL server binaries not found under /usr/lib/postgresql (install postgresql)");
    return false;
  }
  QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/qzpg-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    error_ = QStringLiteral("mkdtemp failed");
    return false;
  }
  baseDir_ = QString::fromLocal8Bit(tmpl);
  dataDir_ = baseDir_ + QStringLiteral("/data");
  socketDir_ = baseDir_ + QStringLiteral("/sock");
  QDir().mkpath(socketDir_);
  ::chmod(tmpl.constData(), 0755);
  owned_ = true;

  // initdb refuses to run as root: hand the directory to the postgres user.
  uid_t pgUid = 0;
  gid_t pgGid = 0;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw) {
      error_ = QStringLiteral("running as root but there is no postgres user");
      return false;
    }
    pgUid = pw->pw_uid;
    pgGid = pw->pw_gid;
    asPostgres_ = true;
    if (::chown(tmpl.constData(), pgUid, pgGid) != 0 || ::chown(socketDir_.toLocal8Bit().constData(), pgUid, pgGid) != 0) {
      error_ = QStringLiteral("cannot hand the cluster directory to postgres");
      return false;
    }
  }
  auto run = [&](const QString& program, const QStringList& args, QString* out, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asPostgres_) p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished(5000);
      if (out) *out = QStringLiteral("time-out running ") + program;
      return false;
    }
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };

  user_ = QStringLiteral("qztest");
  password_ = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
  const QString pwFile = baseDir_ + QStringLiteral("/pw");
  {
    QFile f(pwFile);
    if (!f.open(QIODevice::WriteOnly)) {
      error_ = QStringLiteral("cannot write ") + pwFile;
      return false;
    }
    f.write(password_.toUtf8() + '\n');
  }
  ::chmod(pwFile.toLocal8Bit().constData(), 0600);
  if (asPostgres_) (void)!::chown(pwFile.toLocal8Bit().constData(), pgUid, pgGid);
  QString out;
  if (!run(binDir_ + QStringLiteral("/initdb"),
           {QStringLiteral("-D"), dataDir_, QStringLiteral("-U"), user_, QStringLiteral("--pwfile=") + pwFile,
            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--auth-local=trust"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
           &out)) {
    error_ = QStringLiteral("initdb failed: ") + out;
    return false;
  }
  QFile::remove(pwFile);

  // A watchdog removes the cluster should this process die without cleaning up.
  const QString pgctl = binDir_ + QStringLiteral("/pg_ctl");
  const QString asPg = asPostgres_ ? QStringLiteral("runuser -u postgres -- ") : QString();
  const QString watch = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 2; done; %2%3 -D %4 -m immediate -w stop >/dev/null 2>&1; rm -rf %5")
                            .arg(QString::number(getpid()), asPg, shellQuote(pgctl), shellQuote(dataDir_), shellQuote(baseDir_));
  QProcess::startDetached(QStringLiteral("setsid"), {QStringLiteral("sh"), QStringLiteral("-c"), watch});

  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    const QString opts = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off -c synchronous_commit=off "
                                        "-c full_page_writes=off -c max_connections=60 -c shared_buffers=16MB")
                             .arg(port_)
                             .arg(socketDir_);
    if (run(pgctl,
            {QStringLiteral("-D"), dataDir_, QStringLiteral("-o"), opts, QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("120"), QStringLiteral("-l"), baseDir_ + QStringLiteral("/server.log"), QStringLiteral("start")},
            &out, 150000)) {
      return true;
    }
    QFile log(baseDir_ + QStringLiteral("/server.log"));
    if (log.open(QIODevice::ReadOnly)) out += QString::fromLocal8Bit(log.readAll().right(2000));
  }
  error_ = QStringLiteral("pg_ctl start failed: ") + out;
  return false;
}

void PgServer::stop() {
  if (!owned_) return;
  owned_ = false;
  const QString pgctl = binDir_ + QStringLiteral("/pg_ctl");
  QString cmd = (asPostgres_ ? QStringLiteral("runuser -u postgres -- ") : QString()) + shellQuote(pgctl) +
                QStringLiteral(" -D ") + shellQuote(dataDir_) + QStringLiteral(" -m immediate -w stop >/dev/null 2>&1; rm -rf ") +
                shellQuote(baseDir_);
  (void)!std::system(cmd.toLocal8Bit().constData());
}

bool PgServer::exec(const QString& db, const QString& sql, QString* err) {
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("qztest_pg_%1").arg(++serial);
  bool ok = false;
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    c.setHostName(host());
    c.setPort(port_);
    c.setUserName(user_);
    c.setPassword(password_);
    c.setDatabaseName(db);
    if (!c.open()) {
      if (err) *err = c.lastError().text();
    } else {
      QSqlQuery q(c);
      ok = q.exec(sql);
      if (!ok && err) *err = q.lastError().text();
      q.finish();
      c.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

QString PgServer::createDatabase(const QString& prefix) {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("%1_%2_%3").arg(prefix.toLower()).arg(getpid()).arg(++counter);
  QString err;
  if (!exec(adminDb_, QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"), &err)) {
    error_ = err;
    return QString();
  }
  return name;
}

bool PgServer::dropDatabase(const QString& name) {
  return exec(adminDb_, QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
}

QString PgServer::connectionText(const QString& db, bool withPassword) const {
  QString s = QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL;Server=%1;Port=%2;Database=%3;User ID=%4")
                  .arg(host())
                  .arg(port_)
                  .arg(db, user_);
  if (withPassword) s += QStringLiteral(";Password=") + password_;
  return s;
}

QString PgServer::url(const QString& db) const {
  return QStringLiteral("postgresql://%1:%2@%3:%4/%5").arg(user_, password_, host()).arg(port_).arg(db);
}

}  // namespace qztest
