// Which backup copies are kept: the copies of the last KeepDays days, today
// included; files that are not dated copies stay.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
      for (const QString& name : {QStringLiteral("QZSQL-") + stamp, QStringLiteral("QZSQL-replaced-") + stamp}) {
        QFile f(dir.path() + QLatin1Char('/') + name + QStringLiteral(".db.gz"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      }
    }
    for (const char* other : {"notes.txt", "QZSQL-x.db.gz"}) {
      QFile f(dir.path() + QLatin1Char('/') + QLatin1String(other));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(pruneBackups(dir.path(), c.keepDays, now), 2 * (31 - c.kept)) << c.keepDays;
    const QStringList left = QDir(dir.path()).entryList({QStringLiteral("QZSQL-2*.db.gz")}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), c.kept) << c.keepDays;
    EXPECT_EQ(left.last(), QStringLiteral("QZSQL-20261213-0430.db.gz"));
    EXPECT_EQ(left.first(), QStringLiteral("QZSQL-") + now.addDays(1 - c.kept).toString(QStringLiteral("yyyyMMdd-HHmm")) +
                                QStringLiteral(".db.gz"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("QZSQL-replaced-*")}, QDir::Files).size(), c.kept);
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/QZSQL-x.db.gz")));
  }
}
