/*
 * Provides a PostgreSQL server for tests in one of three ways: an external server named by
 * QZ_TEST_PG_URL, a local cluster that every test process of the user shares, or a private cluster
 * owned by one caller that can be stopped and restarted. shared() builds one instance per process
 * on first use and start() chooses between the external and the shared local server. Both local
 * kinds are made by initCluster (initdb with a random password) and started by startServer (pg_ctl
 * on a loopback port), always through runPg. exec opens a short-lived connection per statement,
 * and createDatabase, dropDatabase, connectionText and url give tests their own databases and the
 * ways to reach them.
 */
#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

namespace qztest {

namespace {

// Versions are sorted numerically in descending order, so "16" comes before "9", which a text sort
// would reverse. The first version with both initdb and pg_ctl wins, and a non-numeric folder
// counts as 0 and goes last.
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

// Wraps the text in single quotes for sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
QString shellQuote(const QString& s) {
  QString q = s;
  q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

// The result of start() is not checked here: callers read ok() and error(). The destructor tears
// down only private clusters, so the shared one outlives this process and is left to the watchdog.
PgServer* PgServer::shared() {
  static std::unique_ptr<PgServer> server;
  if (!server) {
    server.reset(new PgServer());
    server->start();
  }
  return server.get();
}

PgServer::PgServer() = default;

// Only a private cluster that was set up is torn down. If postmaster.pid shows it may still be
// running, it is stopped at once before its folder is removed.
PgServer::~PgServer() {
  if (!private_ || baseDir_.isEmpty()) return;
  if (QFile::exists(dataDir_ + QStringLiteral("/postmaster.pid")))
    runPg(binDir_ + QStringLiteral("/pg_ctl"),
          {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
           QStringLiteral("stop")},
          nullptr);
  QDir(baseDir_).removeRecursively();
}

bool PgServer::start() {
  const QByteArray env = qgetenv("QZ_TEST_PG_URL");
  // An external server is accepted without connecting. The port defaults to 5432, and the URL path
  // after its leading slash replaces the admin database, so ".../postgres" gives "postgres".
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

namespace {

// Holds an flock for the life of the process (or until release()).
struct FileLock {
  // -1 means no lock is held. Closing the descriptor drops the flock.
  int fd = -1;
  bool take(const QString& path, int op) {
    fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, op) == 0;
  }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

// One cluster serves every test process of this user: the first starts it,
// the others find it through server.info. Each process holds a shared lock on
// users.lock while it lives; a watchdog stops and removes the cluster once
// nobody has held that lock for half a minute.
bool PgServer::startLocal() {
  // The base folder is named after the effective user id, so each user has a separate shared
  // cluster.
  binDir_ = findPgBin();
  if (binDir_.isEmpty()) {
    error_ = QStringLiteral("PostgreSQL server binaries not found under /usr/lib/postgresql (install postgresql)");
    return false;
  }
  baseDir_ = QDir::tempPath() + QStringLiteral("/qzpg-shared-") + QString::number(geteuid());
  dataDir_ = baseDir_ + QStringLiteral("/data");
  socketDir_ = baseDir_ + QStringLiteral("/sock");
  QDir().mkpath(socketDir_);
  ::chmod(baseDir_.toLocal8Bit().constData(), 0755);

  // initdb refuses to run as root: hand the directory to the postgres user.
  uid_t pgUid = 0;
  gid_t pgGid = 0;
  // Under root, the cluster folders are handed to the postgres account and every server program
  // later runs as that account through runPg.
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw) {
      error_ = QStringLiteral("running as root but there is no postgres user");
      return false;
    }
    pgUid = pw->pw_uid;
    pgGid = pw->pw_gid;
    asPostgres_ = true;
    if (::chown(baseDir_.toLocal8Bit().constData(), pgUid, pgGid) != 0 ||
        ::chown(socketDir_.toLocal8Bit().constData(), pgUid, pgGid) != 0) {
      error_ = QStringLiteral("cannot hand the cluster directory to postgres");
      return false;
    }
  }
  // The shared lock on users.lock is kept until the process exits so the watchdog sees this
  // process as a user. The exclusive setup.lock makes processes that arrive together reuse or
  // build the cluster one at a time.
  static FileLock users;  // held for the life of the process
  FileLock setup;
  if (!setup.take(baseDir_ + QStringLiteral("/setup.lock"), LOCK_EX) ||
      !users.take(baseDir_ + QStringLiteral("/users.lock"), LOCK_SH)) {
    error_ = QStringLiteral("cannot lock ") + baseDir_;
    return false;
  }
  const QString infoPath = baseDir_ + QStringLiteral("/server.info");
  {
    QFile info(infoPath);
    if (info.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> l = info.readAll().split('\n');
      if (l.size() >= 3) {
        port_ = static_cast<quint16>(l[0].toUInt());
        user_ = QString::fromUtf8(l[1]);
        password_ = QString::fromUtf8(l[2]);
        // The recorded server is reused only if it answers a query. Otherwise the info file is
        // treated as stale and removed, and the cluster is rebuilt.
        if (exec(adminDb_, QStringLiteral("SELECT 1"))) {
          setup.release();
          return true;
        }
      }
    }
  }
  QFile::remove(infoPath);

  const QString pgctl = binDir_ + QStringLiteral("/pg_ctl");
  // A cluster left behind by a crashed run: stop it and start afresh.
  if (QFile::exists(dataDir_ + QStringLiteral("/postmaster.pid")))
    runPg(pgctl,
          {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
           QStringLiteral("stop")},
          nullptr);
  // The old data folder is cleared so initdb starts from an empty directory.
  QDir(dataDir_).removeRecursively();
  if (!initCluster(pgUid, pgGid)) return false;
  QString out;
  // A zero port makes startServer pick a free port on each try.
  port_ = 0;  // a fresh free port
  if (!startServer(&out)) {
    error_ = QStringLiteral("pg_ctl start failed: ") + out;
    return false;
  }
  {
    QFile info(infoPath);
    if (!info.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error_ = QStringLiteral("cannot write ") + infoPath;
      return false;
    }
    // Three lines, port then user then password, in the order the reader above splits them.
    info.write(QByteArray::number(port_) + '\n' + user_.toUtf8() + '\n' + password_.toUtf8() + '\n');
  }
  ::chmod(infoPath.toLocal8Bit().constData(), 0600);

  // The watchdog: once no test process has held users.lock for 30 s, stop and remove the cluster
  // (under setup.lock, so a process arriving meanwhile starts a new one).
  const QString asPg = asPostgres_ ? QStringLiteral("runuser -u postgres -- ") : QString();
  const QString stopCmd =
      asPg + shellQuote(pgctl) + QStringLiteral(" -D data -m immediate -w stop >/dev/null 2>&1; rm -rf data");
  // Every 5 s the loop tries a non-blocking exclusive lock on users.lock. Success means no process
  // holds it, which adds 5 s of idle time, and any holder resets the count to 0. At 30 s it waits
  // for setup.lock, then checks users.lock again inside, since a process may have arrived
  // meanwhile. It removes server.info, stops the server and deletes the data, and exits only if
  // all of that succeeded; otherwise it starts counting from zero again.
  const QString watch =
      QStringLiteral(
          "cd %1 || exit; idle=0; while sleep 5; do "
          "if flock -n -x users.lock true; then idle=$((idle+5)); else idle=0; fi; "
          "if [ $idle -ge 30 ]; then "
          "flock -x setup.lock sh -c %2 && exit; idle=0; fi; "
          "done")
          .arg(shellQuote(baseDir_),
               shellQuote(QStringLiteral("flock -n -x users.lock true || exit 1; rm -f server.info; ") + stopCmd));
  // Its standard channels go nowhere: a reader of this process's output (ctest) must not wait for it.
  QProcess dog;
  // setsid puts the watchdog in its own session, and startDetached lets it outlive the test
  // process that launched it.
  dog.setProgram(QStringLiteral("setsid"));
  dog.setArguments({QStringLiteral("sh"), QStringLiteral("-c"), watch});
  dog.setStandardInputFile(QProcess::nullDevice());
  dog.setStandardOutputFile(QProcess::nullDevice());
  dog.setStandardErrorFile(QProcess::nullDevice());
  dog.startDetached();
  setup.release();
  return true;
}

// Under root the program runs as postgres through runuser. A run that exceeds timeoutMs is killed
// and reported as a time-out. Success needs a normal exit with code 0, and the merged output is
// returned only when out is given.
bool PgServer::runPg(const QString& program, const QStringList& args, QString* out, int timeoutMs) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (asPostgres_)
    p.start(QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
  else p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    if (out) *out = QStringLiteral("time-out running ") + program;
    return false;
  }
  if (out) *out = QString::fromLocal8Bit(p.readAll());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgServer::initCluster(uid_t pgUid, gid_t pgGid) {
  user_ = QStringLiteral("qztest");
  // The password is "pw" followed by a random 64-bit number in base 36. initdb reads it from a
  // file that is removed right after, whether initdb succeeded or not.
  password_ = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
  const QString pwFile = baseDir_ + QStringLiteral("/pw");
  {
    QFile f(pwFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error_ = QStringLiteral("cannot write ") + pwFile;
      return false;
    }
    f.write(password_.toUtf8() + '\n');
  }
  ::chmod(pwFile.toLocal8Bit().constData(), 0600);
  // The chown result is deliberately discarded.
  if (asPostgres_) (void)!::chown(pwFile.toLocal8Bit().constData(), pgUid, pgGid);
  QString out;
  const bool inited =
      runPg(binDir_ + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), dataDir_, QStringLiteral("-U"), user_, QStringLiteral("--pwfile=") + pwFile,
             QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--auth-local=trust"), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
            &out);
  QFile::remove(pwFile);
  if (!inited) error_ = QStringLiteral("initdb failed: ") + out;
  return inited;
}

// Starts the server on port_ (a free port is chosen when port_ is 0 or the
// first tries fail and the port may change).
bool PgServer::startServer(QString* out) {
  const QString pgctl = binDir_ + QStringLiteral("/pg_ctl");
  const bool keepPort = port_ != 0;
  bool started = false;
  // Up to five tries. Without a fixed port each try takes a new free port, so a port taken between
  // freePort and the start is replaced. With a fixed port the same one is retried after a 500 ms
  // pause. pg_ctl's own 120 s wait is shorter than the 150 s limit runPg allows, so pg_ctl gives
  // up first.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (!keepPort) port_ = freePort();
    const QString opts = QStringLiteral(
                             "-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off -c synchronous_commit=off "
                             "-c full_page_writes=off -c max_connections=100 -c shared_buffers=16MB")
                             .arg(port_)
                             .arg(socketDir_);
    started = runPg(pgctl,
                    {QStringLiteral("-D"), dataDir_, QStringLiteral("-o"), opts, QStringLiteral("-w"),
                     QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-l"),
                     baseDir_ + QStringLiteral("/server.log"), QStringLiteral("start")},
                    out, 150000);
    if (!started) {
      QFile log(baseDir_ + QStringLiteral("/server.log"));
      // The last 2000 bytes of the server log are appended to the pg_ctl output so the failure
      // reason reaches the caller.
      if (log.open(QIODevice::ReadOnly) && out) *out += QString::fromLocal8Bit(log.readAll().right(2000));
      if (keepPort) QThread::msleep(500);
    }
  }
  return started;
}

// The object is always returned, and failure shows as ok() false with error_ set. The folder name
// carries the pid and a random base-36 number, so private clusters never share a folder with the
// shared one or with each other. No locks or watchdog are involved, and the destructor cleans up.
std::unique_ptr<PgServer> PgServer::startPrivate() {
  std::unique_ptr<PgServer> s(new PgServer());
  s->private_ = true;
  s->binDir_ = findPgBin();
  if (s->binDir_.isEmpty()) {
    s->error_ = QStringLiteral("PostgreSQL server binaries not found under /usr/lib/postgresql (install postgresql)");
    return s;
  }
  s->baseDir_ = QDir::tempPath() +
                QStringLiteral("/qzpg-own-%1-%2").arg(getpid()).arg(QRandomGenerator::global()->generate(), 0, 36);
  s->dataDir_ = s->baseDir_ + QStringLiteral("/data");
  s->socketDir_ = s->baseDir_ + QStringLiteral("/sock");
  QDir().mkpath(s->socketDir_);
  ::chmod(s->baseDir_.toLocal8Bit().constData(), 0755);
  uid_t pgUid = 0;
  gid_t pgGid = 0;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw) {
      s->error_ = QStringLiteral("running as root but there is no postgres user");
      return s;
    }
    pgUid = pw->pw_uid;
    pgGid = pw->pw_gid;
    s->asPostgres_ = true;
    if (::chown(s->baseDir_.toLocal8Bit().constData(), pgUid, pgGid) != 0 ||
        ::chown(s->socketDir_.toLocal8Bit().constData(), pgUid, pgGid) != 0) {
      s->error_ = QStringLiteral("cannot hand the cluster directory to postgres");
      return s;
    }
  }
  if (!s->initCluster(pgUid, pgGid)) return s;
  QString out;
  if (!s->startServer(&out)) {
    s->error_ = QStringLiteral("pg_ctl start failed: ") + out;
    return s;
  }
  s->ok_ = true;
  return s;
}

// Only a private cluster can be stopped, and a shared or external one returns false. Fast mode
// lets the server end its connections first.
bool PgServer::stop() {
  if (!private_) return false;
  return runPg(binDir_ + QStringLiteral("/pg_ctl"),
               {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                QStringLiteral("stop")},
               nullptr);
}

bool PgServer::startAgain() {
  if (!private_) return false;
  QString out;
  // port_ is already set, so startServer keeps the old port and clients reconnect at the same
  // address.
  return startServer(&out);
}

bool PgServer::exec(const QString& db, const QString& sql, QString* err) {
  static std::atomic<int> serial{0};
  // Each call gets its own connection name from a process-wide counter, so calls never share a
  // connection.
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
  // The QSqlDatabase handle leaves scope in the block above before removeDatabase runs, since Qt
  // warns about and mishandles removing a connection that is still referenced.
  QSqlDatabase::removeDatabase(name);
  return ok;
}

QString PgServer::createDatabase(const QString& prefix) {
  static std::atomic<int> counter{0};
  // The prefix is lowercased because the name goes into the SQL unquoted, and PostgreSQL folds
  // unquoted names to lower case. For example, prefix "Remote" in process 4321 on its first call
  // gives remote_4321_1. On failure an empty name is returned and error_ holds the reason.
  const QString name = QStringLiteral("%1_%2_%3").arg(prefix.toLower()).arg(getpid()).arg(++counter);
  QString err;
  if (!exec(adminDb_, QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0"),
            &err)) {
    error_ = err;
    return QString();
  }
  return name;
}

bool PgServer::dropDatabase(const QString& name) {
  // FORCE drops the database even while other sessions are still connected to it. IF EXISTS makes
  // dropping a missing database succeed.
  return exec(adminDb_, QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
}

QString PgServer::connectionText(const QString& db, bool withPassword) const {
  QString s = QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL;Server=%1;Port=%2;Database=%3;User ID=%4")
                  .arg(host())
                  .arg(port_)
                  .arg(db, user_);
  // The password is added only on request.
  if (withPassword) s += QStringLiteral(";Password=") + password_;
  return s;
}

QString PgServer::url(const QString& db) const {
  return QStringLiteral("postgresql://%1:%2@%3:%4/%5").arg(user_, password_, host()).arg(port_).arg(db);
}

}  // namespace qztest
