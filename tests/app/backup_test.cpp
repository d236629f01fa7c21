// Store backups on the real binary: a copy taken with --backup while a
// terminal stores rows holds every row acknowledged before it began, passes
// its check, and --restore puts it back in a copy of the store; a damaged
// copy and a running service are refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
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

}  // namespace

TEST(Backup, CopyUnderLoadHoldsEveryAcknowledgedRowAndRestores) {
  ensureApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  auto svc = std::make_unique<ServiceProcess>(store);
  ASSERT_TRUE(svc->waitListening()) << svc->output().toStdString();
  Client setup;
  ASSERT_TRUE(setup.connect(svc->port()) && setup.login());
  ASSERT_TRUE(setup.request(QStringLiteral("DO35SERVER00CREATE TABLE BK (id INTEGER PRIMARY KEY)")).startsWith("DO35SERVER00"));

  // A terminal stores rows back to back; acked counts those answered 00.
  std::atomic<int> acked{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Client c;
    if (!c.connect(svc->port()) || !c.login()) return;
    for (int id = 1; !stop; ++id) {
      if (!c.request(QStringLiteral("DO35SERVER00INSERT INTO BK (id) VALUES (%1)").arg(id)).startsWith("DO35SERVER00")) return;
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
  const QStringList copies = QDir(store.root() + QStringLiteral("/BACKUP")).entryList({QStringLiteral("QZSQL-*.db.gz")});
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
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), store.root() + QStringLiteral("/."), other.path()}), 0);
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
