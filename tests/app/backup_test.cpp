// Store backups on the real binary: a copy taken with --backup while a
// terminal stores rows holds every row acknowledged before it began, passes
// its check, and --restore puts it back in a copy of the store; a damaged
// copy and a running service are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "platform/pathmapper.h"
#include "support/testsupport.h"

using namespace qztest;

namespace {

struct Outcome {
  int code = -1;
  QString out;
};

Outcome runQz(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(binDir() + QStringLiteral("/qzrazizazu"), args);
  Outcome r;
  if (!p.waitForFinished(120000)) return r;
  r.code = p.exitCode();
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

// The ids stored in table BK of a database file.
QList<int> storedIds(const QString& file) {
  QList<int> ids;
  const QString name = QUuid::createUuid().toString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery q(QStringLiteral("SELECT id FROM BK ORDER BY id"), db);
      while (q.next()) ids << q.value(0).toInt();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ids;
}

// The local file of a database the service INI names ([PARAM] key) under root.
QString dbFileOf(const TempStore& store, const QString& root, const QString& key) {
  QString dbWin;
  for (const QString& part : store.ini(QStringLiteral("PARAM"), key).split(QLatin1Char(';')))
    if (part.trimmed().startsWith(QLatin1String("Data Source="), Qt::CaseInsensitive) ||
        part.trimmed().startsWith(QLatin1String("Database="), Qt::CaseInsensitive))
      dbWin = part.mid(part.indexOf(QLatin1Char('=')) + 1);
  return qz::PathMapper(root, QStringLiteral("localhost")).local(dbWin);
}

QStringList backups(const QString& root, const QString& pattern) {
  return QDir(root + QStringLiteral("/BACKUP")).entryList({pattern}, QDir::Files, QDir::Name);
}

// Writes a gzip of file as dest.
bool gzipTo(const QString& file, const QString& dest) {
  return QProcess::execute(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("gzip -c \"$0\" > \"$1\""), file, dest}) == 0;
}

struct stat statOf(const QString& path) {
  struct stat sb {};
  ::lstat(QFile::encodeName(path).constData(), &sb);
  return sb;
}

}  // namespace

TEST(Backup, CopyUnderLoadHoldsEveryAcknowledgedRowAndRestores) {
  ensureApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  auto svc = std::make_unique<ServiceProcess>(store);
  ASSERT_TRUE(svc->waitListening()) << svc->output().toStdString();
  Client setup;
  ASSERT_TRUE(setup.connect(svc->port()) && setup.login());
  ASSERT_TRUE(
      setup.request(QStringLiteral("DO35SERVER00CREATE TABLE BK (id INTEGER PRIMARY KEY)")).startsWith("DO35SERVER00"));

  // A terminal stores rows back to back; acked counts those answered 00.
  std::atomic<int> acked{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Client c;
    if (!c.connect(svc->port()) || !c.login()) return;
    for (int id = 1; !stop; ++id) {
      if (!c.request(QStringLiteral("DO35SERVER00INSERT INTO BK (id) VALUES (%1)").arg(id)).startsWith("DO35SERVER00"))
        return;
      acked = id;
    }
  });
  while (acked < 50) QThread::msleep(10);
  const int before = acked;
  const Outcome made = runQz({QStringLiteral("--root"), store.root(), QStringLiteral("--backup")});
  const int after = acked;
  stop = true;
  writer.join();
  ASSERT_EQ(made.code, 0) << made.out.toStdString();
  EXPECT_GT(after, before);  // the terminal was served while the copy ran
  const QStringList copies =
      QDir(store.root() + QStringLiteral("/BACKUP")).entryList({QStringLiteral("QZSQL-*.db.gz")});
  ASSERT_EQ(copies.size(), 1);
  const QString copy = store.root() + QStringLiteral("/BACKUP/") + copies[0];
  EXPECT_TRUE(made.out.contains(copy)) << made.out.toStdString();

  // The service runs: no restore.
  const Outcome busy = runQz({QStringLiteral("--root"), store.root(), QStringLiteral("--restore"), copy});
  EXPECT_EQ(busy.code, 2);
  EXPECT_TRUE(busy.out.contains(QStringLiteral("stop it before --restore"))) << busy.out.toStdString();
  EXPECT_EQ(svc->terminate(), 0);
  svc.reset();

  // Into a copy of the store: a damaged copy is refused, the real one restored.
  QTemporaryDir other;
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), store.root() + QStringLiteral("/."), other.path()}),
            0);
  const QString gcnt = store.ini(QStringLiteral("PARAM"), QStringLiteral("GCNT"));
  QString dbWin;
  for (const QString& part : gcnt.split(QLatin1Char(';')))
    if (part.trimmed().startsWith(QLatin1String("Data Source="), Qt::CaseInsensitive) ||
        part.trimmed().startsWith(QLatin1String("Database="), Qt::CaseInsensitive))
      dbWin = part.mid(part.indexOf(QLatin1Char('=')) + 1);
  const QString dbFile = qz::PathMapper(other.path(), QStringLiteral("localhost")).local(dbWin);
  ASSERT_FALSE(dbFile.isEmpty());
  const int rowsLive = storedIds(dbFile).size();
  ASSERT_GE(rowsLive, after);
  QFile bad(other.path() + QStringLiteral("/QZSQL-20260101-0101.db.gz"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a copy");
  bad.close();
  const Outcome refused = runQz({QStringLiteral("--root"), other.path(), QStringLiteral("--restore"), bad.fileName()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.out.contains(QStringLiteral("fails its check"))) << refused.out.toStdString();
  EXPECT_EQ(storedIds(dbFile).size(), rowsLive);  // untouched

  const Outcome restored = runQz({QStringLiteral("--root"), other.path(), QStringLiteral("--restore"), copy});
  ASSERT_EQ(restored.code, 0) << restored.out.toStdString();
  const QList<int> ids = storedIds(dbFile);
  ASSERT_GE(ids.size(), before);
  for (int id = 1; id <= before; ++id) EXPECT_EQ(ids.value(id - 1), id);
  EXPECT_LE(ids.size(), after);
}

// A restore takes only a copy of the very database it replaces (its tables),
// keeps the replaced database, and leaves the restored file as the replaced
// one was (mode); a link planted at a backup's temporary names is not followed.
TEST(Backup, RestoreTakesOnlyACopyOfThatDatabaseAndFollowsNoPlantedLink) {
  ensureApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  const QString root = store.root();
  const QString dbFile = dbFileOf(store, root, QStringLiteral("GCNT"));
  const QString menuFile = dbFileOf(store, root, QStringLiteral("GCNTMENU"));
  ASSERT_TRUE(QFileInfo::exists(dbFile) && QFileInfo::exists(menuFile) && dbFile != menuFile);

  // Links at the temporary names of this minute's and the next minute's copy.
  QTemporaryDir outside;
  const QString precious = outside.path() + QStringLiteral("/precious");
  {
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/BACKUP")));
  const QDateTime now = QDateTime::currentDateTime();
  for (const QDateTime& t : {now, now.addSecs(60)})
    for (const char* suffix : {".db.gz.part", ".db.part", ".db.part-journal"})
      ASSERT_TRUE(QFile::link(precious, root + QStringLiteral("/BACKUP/QZSQL-") +
                                            t.toString(QStringLiteral("yyyyMMdd-HHmm")) + QLatin1String(suffix)));
  const Outcome made = runQz({QStringLiteral("--root"), root, QStringLiteral("--backup")});
  ASSERT_EQ(made.code, 0) << made.out.toStdString();
  {
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
  }
  const QStringList storeCopies = backups(root, QStringLiteral("QZSQL-2*.db.gz"));
  const QStringList menuCopies = backups(root, QStringLiteral("DO35MENU-*.db.gz"));
  ASSERT_EQ(storeCopies.size(), 1);
  ASSERT_EQ(menuCopies.size(), 1);
  const QString storeCopy = root + QStringLiteral("/BACKUP/") + storeCopies[0];
  EXPECT_FALSE(QFileInfo(storeCopy).isSymLink());

  // Copies that pass integrity_check but are not the store's database.
  QTemporaryDir work;
  const QString empty = work.path() + QStringLiteral("/empty.db");
  {
    const QString name = QUuid::createUuid().toString();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(empty);
      ASSERT_TRUE(db.open());
      QSqlQuery(QStringLiteral("CREATE TABLE other (x)"), db).exec();
    }
    QSqlDatabase::removeDatabase(name);
  }
  const QString wrongMenu = work.path() + QStringLiteral("/QZSQL-20260101-0101.db.gz");
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {root + QStringLiteral("/BACKUP/") + menuCopies[0], wrongMenu}), 0);
  const QString wrongEmpty = work.path() + QStringLiteral("/QZSQL-20260101-0102.db.gz");
  ASSERT_TRUE(gzipTo(empty, wrongEmpty));
  const QByteArray before = [&] {
    QFile f(dbFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  for (const QString& wrong : {wrongMenu, wrongEmpty}) {
    const Outcome r = runQz({QStringLiteral("--root"), root, QStringLiteral("--restore"), wrong});
    EXPECT_EQ(r.code, 1) << wrong.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("is no copy of QZSQL.db (no table"))) << r.out.toStdString();
  }
  QFile f(dbFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  f.close();
  EXPECT_TRUE(backups(root, QStringLiteral("*-replaced-*")).isEmpty());

  // The real copy: the replaced database is kept, the mode stays.
  ASSERT_EQ(::chmod(QFile::encodeName(dbFile).constData(), 0640), 0);
  const Outcome restored = runQz({QStringLiteral("--root"), root, QStringLiteral("--restore"), storeCopy});
  ASSERT_EQ(restored.code, 0) << restored.out.toStdString();
  EXPECT_EQ(statOf(dbFile).st_mode & 07777, 0640u);
  const QStringList replaced = backups(root, QStringLiteral("QZSQL-replaced-*.db.gz"));
  ASSERT_EQ(replaced.size(), 1);
  // The kept database goes back the same way, and the one it replaces is
  // kept beside it, the first kept copy untouched.
  const QString first = root + QStringLiteral("/BACKUP/") + replaced[0];
  const QByteArray firstBytes = [&] {
    QFile k(first);
    return k.open(QIODevice::ReadOnly) ? k.readAll() : QByteArray();
  }();
  const Outcome back = runQz({QStringLiteral("--root"), root, QStringLiteral("--restore"), first});
  EXPECT_EQ(back.code, 0) << back.out.toStdString();
  EXPECT_EQ(backups(root, QStringLiteral("QZSQL-replaced-*.db.gz")).size(), 2);
  QFile k(first);
  ASSERT_TRUE(k.open(QIODevice::ReadOnly));
  EXPECT_EQ(k.readAll(), firstBytes);
}

// Run by root on a store that belongs to another user, the commands work as
// that user: copies, a restored database and the settings read are that
// user's, and a lock file the user cannot open is an error, not "another
// copy runs".
TEST(Backup, RootWorksAsTheStoresOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ensureApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  const QString root = store.root();
  const struct passwd* pw = ::getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  // The settings are the owner's: the ones the test store made, under that user's name.
  const QString settings = root + QStringLiteral("/settings");
  ASSERT_TRUE(QFile::copy(settings + QStringLiteral("/root.ini"), settings + QStringLiteral("/nobody.ini")));
  ASSERT_EQ(
      QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:%1").arg(gid), root}),
      0);
  if (QProcess::execute(QStringLiteral("runuser"),
                        {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), QStringLiteral("test"),
                         QStringLiteral("-w"), root}) != 0)
    GTEST_SKIP() << "the temporary folder is out of nobody's reach";
  const QString dbFile = dbFileOf(store, root, QStringLiteral("GCNT"));

  const Outcome made = runQz({QStringLiteral("--root"), root, QStringLiteral("--backup")});
  ASSERT_EQ(made.code, 0) << made.out.toStdString();
  EXPECT_TRUE(made.out.contains(QStringLiteral("running as nobody"))) << made.out.toStdString();
  EXPECT_EQ(statOf(root + QStringLiteral("/BACKUP")).st_uid, uid);
  const QStringList copies = backups(root, QStringLiteral("QZSQL-2*.db.gz"));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(statOf(root + QStringLiteral("/BACKUP/") + copies[0]).st_uid, uid);

  const Outcome restored = runQz(
      {QStringLiteral("--root"), root, QStringLiteral("--restore"), root + QStringLiteral("/BACKUP/") + copies[0]});
  ASSERT_EQ(restored.code, 0) << restored.out.toStdString();
  EXPECT_EQ(statOf(dbFile).st_uid, uid);
  EXPECT_EQ(statOf(dbFile).st_gid, gid);
  EXPECT_EQ(statOf(root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.lock")).st_uid, uid);
  for (const QString& kept : backups(root, QStringLiteral("*")))
    EXPECT_EQ(statOf(root + QStringLiteral("/BACKUP/") + kept).st_uid, uid) << kept.toStdString();

  // --check reads the owner's settings and sees what the owner cannot write.
  const Outcome fine = runQz({QStringLiteral("--root"), root, QStringLiteral("--check")});
  EXPECT_TRUE(fine.out.contains(QStringLiteral("settings/nobody.ini"))) << fine.out.toStdString();
  EXPECT_FALSE(fine.out.contains(QStringLiteral("ERROR"))) << fine.out.toStdString();
  const QString lock = root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.lock");
  ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
  ASSERT_EQ(::chown(QFile::encodeName(dbFile).constData(), 0, 0), 0);
  const Outcome blocked = runQz({QStringLiteral("--root"), root, QStringLiteral("--check")});
  EXPECT_EQ(blocked.code, 1);
  EXPECT_TRUE(blocked.out.contains(QRegularExpression(QStringLiteral("ERROR +lock file .*not writable for nobody"))))
      << blocked.out.toStdString();
  EXPECT_TRUE(
      blocked.out.contains(QRegularExpression(QStringLiteral("ERROR +database file .*QZSQL.db is not writable"))))
      << blocked.out.toStdString();

  // The service cannot open its lock file: an error, status 1.
  const Outcome service =
      runQz({QStringLiteral("--root"), root, QStringLiteral("--headless"), QStringLiteral("--start-now")});
  EXPECT_EQ(service.code, 1) << service.out.toStdString();
  EXPECT_TRUE(service.out.contains(QStringLiteral("cannot open the lock file"))) << service.out.toStdString();
}
