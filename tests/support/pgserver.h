#pragma once
// A throwaway PostgreSQL server for tests. PgServer::shared() finds or starts
// one cluster shared by every test process of the user (initdb + pg_ctl from
// /usr/lib/postgresql/<n>/bin, run as the postgres user when the tests run as
// root), listening on 127.0.0.1 on a free port and on a socket in
// $TMPDIR/qzpg-shared-<uid>. A watchdog stops and removes it half a minute
// after the last test process using it has ended (crashed ones included).
// Each test takes a fresh database with createDatabase(). When QZ_TEST_PG_URL
// is set (postgresql://user:pwd@127.0.0.1:port/db), that server is used
// instead and nothing is started.
//
//   qztest::PgServer* pg = qztest::PgServer::shared();
//   if (!pg->ok()) GTEST_SKIP() << pg->error();   // or FAIL()
//   QString db = pg->createDatabase();            // a fresh, empty database
//   QString gcnt = pg->connectionText(db);        // for [PARAM] GCNT
//
// A test that stops the server takes a cluster of its own instead
// (PgServer::startPrivate()): same interface, plus stop() and startAgain() on
// the same port; it is stopped and removed when the object goes.
#include <QString>
#include <sys/types.h>
#include <memory>

namespace qztest {

class PgServer {
 public:
  // The process-wide server (started on the first call).
  static PgServer* shared();
  // A cluster of this test's own (never QZ_TEST_PG_URL); check ok().
  static std::unique_ptr<PgServer> startPrivate();
  ~PgServer();
  // Private cluster only: stops the server (clients are cut off) and starts
  // it again on the same port.
  bool stop();
  bool startAgain();

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  QString host() const { return QStringLiteral("127.0.0.1"); }
  quint16 port() const { return port_; }
  QString user() const { return user_; }
  QString password() const { return password_; }
  QString socketDir() const { return socketDir_; }

  // Creates a new empty database with a unique name (prefix + counter + pid); "" on failure.
  QString createDatabase(const QString& prefix = QStringLiteral("qz"));
  bool dropDatabase(const QString& name);
  // Runs SQL on a database (superuser); false with the error text.
  bool exec(const QString& db, const QString& sql, QString* err = nullptr);

  // The service's connection text for a database ([PARAM] GCNT form).
  QString connectionText(const QString& db, bool withPassword = true) const;
  // postgresql://user:pwd@127.0.0.1:port/db (the --init --db form).
  QString url(const QString& db) const;

 private:
  PgServer();
  bool start();
  bool startLocal();
  bool initCluster(uid_t pgUid, gid_t pgGid);
  bool runPg(const QString& program, const QStringList& args, QString* out, int timeoutMs = 120000) const;
  bool startServer(QString* out);

  bool ok_ = false;
  QString error_;
  quint16 port_ = 0;
  QString user_, password_, adminDb_ = QStringLiteral("postgres");
  QString baseDir_, dataDir_, socketDir_, binDir_;
  bool asPostgres_ = false;
  bool private_ = false;
};

}  // namespace qztest
