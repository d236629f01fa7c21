// Which backup copies are kept: the copies of the last KeepDays days, today
// included; files that are not dated copies stay. A restore keeps every
// database it replaces, each under a name of its own.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include "data/backup.h"

using namespace qz;

TEST(BackupPrune, KeepsTheCopiesOfExactlyTheLastKeepDaysDays) {
  const QDateTime now(QDate(2026, 12, 13), QTime(4, 30));
  struct Case {
    int keepDays;
    int kept;  // of one copy a day for today and the 30 days before
  };
  for (const Case& c : {Case{1, 1}, Case{14, 14}, Case{30, 30}, Case{45, 31}}) {
    QTemporaryDir dir;
    for (int back = 0; back <= 30; ++back) {
      const QString stamp = now.addDays(-back).toString(QStringLiteral("yyyyMMdd-HHmm"));
      // Kept databases carry seconds, and a counter when the name was taken.
      for (const QString& name :
           {QStringLiteral("QZSQL-") + stamp, QStringLiteral("QZSQL-replaced-") + stamp + QStringLiteral("07"),
            QStringLiteral("QZSQL-replaced-") + stamp + QStringLiteral("07-2")}) {
        QFile f(dir.path() + QLatin1Char('/') + name + QStringLiteral(".db.gz"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      }
    }
    for (const char* other : {"notes.txt", "QZSQL-x.db.gz"}) {
      QFile f(dir.path() + QLatin1Char('/') + QLatin1String(other));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(pruneBackups(dir.path(), c.keepDays, now), 3 * (31 - c.kept)) << c.keepDays;
    const QStringList left = QDir(dir.path()).entryList({QStringLiteral("QZSQL-2*.db.gz")}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), c.kept) << c.keepDays;
    EXPECT_EQ(left.last(), QStringLiteral("QZSQL-20261213-0430.db.gz"));
    EXPECT_EQ(left.first(), QStringLiteral("QZSQL-") +
                                now.addDays(1 - c.kept).toString(QStringLiteral("yyyyMMdd-HHmm")) +
                                QStringLiteral(".db.gz"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("QZSQL-replaced-*")}, QDir::Files).size(), 2 * c.kept);
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/QZSQL-x.db.gz")));
  }
}

TEST(BackupNames, TheDatabaseOfACopyComesFromItsName) {
  const struct {
    const char* file;
    const char* database;
  } cases[] = {
      {"QZSQL-20261213-0430.db.gz", "QZSQL"},
      {"DO35MENU-20261213-0430.db.gz", "DO35MENU"},
      {"QZSQL-replaced-20261213-043007.db.gz", "QZSQL"},
      {"QZSQL-replaced-20261213-043007-12.db.gz", "QZSQL"},
      {"qzsql-REPLACED-20261213-0430.db.gz", "qzsql"},
      {"MY-DB-20261213-0430.db.gz", "MY-DB"},
      {"QZSQL-copy-old.db.gz", "QZSQL"},
      {"QZSQL.db.gz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(databaseOfCopy(QLatin1String(c.file)), QLatin1String(c.database)) << c.file;
}

namespace {

// Runs one statement on a SQLite file; the first column of its first row.
QString sql(const QString& file, const QString& statement) {
  const QString name = QUuid::createUuid().toString();
  QString value;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(statement) && q.next()) value = q.value(0).toString();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return value;
}

}  // namespace

// Two restores within the same second: each replaced database is kept under
// a name of its own, with its own content; a link planted at the next name
// is passed over, never followed or replaced.
TEST(BackupRestore, EveryReplacedDatabaseIsKeptUnderANameOfItsOwn) {
  QTemporaryDir dir, outside;
  const QString db = dir.path() + QStringLiteral("/QZSQL.db");
  const QString keep = dir.path() + QStringLiteral("/BACKUP");
  sql(db, QStringLiteral("CREATE TABLE ORDERH (v TEXT)"));
  sql(db, QStringLiteral("INSERT INTO ORDERH VALUES ('restored')"));
  const QDateTime when(QDate(2026, 12, 13), QTime(22, 40, 5));
  const Result<QString> copy = backupDatabase(db, dir.path() + QStringLiteral("/copies"), when);
  ASSERT_TRUE(copy) << copy.message().toStdString();

  const QString precious = outside.path() + QStringLiteral("/precious");
  sql(precious, QStringLiteral("CREATE TABLE p (v TEXT)"));
  const QByteArray preciousBytes = [&] {
    QFile f(precious);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_TRUE(QDir().mkpath(keep));
  const QString stem = keep + QStringLiteral("/QZSQL-replaced-20261213-224005");
  ASSERT_TRUE(QFile::link(precious, stem + QStringLiteral("-3.db.gz")));

  const QStringList newest{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
  for (const QString& v : newest) {
    sql(db, QStringLiteral("UPDATE ORDERH SET v = '%1'").arg(v));
    const Status st = restoreDatabase(*copy, db, {QStringLiteral("ORDERH")}, keep, when);
    ASSERT_TRUE(st) << st.message().toStdString();
    EXPECT_EQ(sql(db, QStringLiteral("SELECT v FROM ORDERH")), QStringLiteral("restored"));
  }
  const QStringList kept{stem + QStringLiteral(".db.gz"), stem + QStringLiteral("-2.db.gz"),
                         stem + QStringLiteral("-4.db.gz")};
  for (int i = 0; i < kept.size(); ++i) {
    const QString plain = dir.path() + QStringLiteral("/check-%1.db").arg(i);
    const Status st = checkBackup(kept[i], plain);
    ASSERT_TRUE(st) << kept[i].toStdString() << ": " << st.message().toStdString();
    EXPECT_EQ(sql(plain, QStringLiteral("SELECT v FROM ORDERH")), newest[i]) << kept[i].toStdString();
  }
  EXPECT_TRUE(QFileInfo(stem + QStringLiteral("-3.db.gz")).isSymLink());
  QFile f(precious);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), preciousBytes);
  EXPECT_TRUE(QDir(keep).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}
