/*
 * Makes and restores copies of the store's SQLite databases, both for the command line and for the
 * running service. The files come from the GCNT and GCNTMENU entries of the service INI, turned
 * into paths by sqliteFilesOf. Copies go to BACKUP under the store root, and older copies are
 * pruned to KeepDays after any copy succeeds. backupAll takes only plain values, so the daily
 * timer and the update hook can hand it off the loop, while runBackupCommand calls it directly. A
 * restore finds its target by the copy's database name and requires the tables that requiredTables
 * lists.
 */
#include "app/backups.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/storecontext.h"
#include "core/logs.h"
#include "core/service.h"
#include "data/backup.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "util/ini.h"
#include "util/offloop.h"

namespace qz {

namespace {

const QString kSection = QStringLiteral("BACKUP");
const QString kApp = QStringLiteral("QZSendKYR");

// Holds both the copies and the databases replaced by a restore; checkcmd's writable check and
// monitoring's newestBackup look at the same folder.
QString backupDir(const StoreContext& ctx) { return ctx.paths.root() + QStringLiteral("/BACKUP"); }

QString serviceIni(const StoreContext& ctx) {
  return ctx.paths.programDir() + QLatin1Char('/') + Service::programName() + QStringLiteral(".INI");
}

QStringList databaseFiles(const StoreContext& ctx) {
  const QString ini = serviceIni(ctx);
  // Both the store (GCNT) and the menu (GCNTMENU) entries are passed; an empty result, as for a
  // store on a server database, makes every caller stop before copying.
  return sqliteFilesOf({ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("GCNT")),
                        ReadINI(ini, QStringLiteral("PARAM"), QStringLiteral("GCNTMENU"))},
                       ctx.paths);
}

// The tables a copy must hold to replace file: the store database's core
// tables (schema/sqlite/store.sql), else the menu database's users.
QStringList requiredTables(const StoreContext& ctx, const QString& file) {
  const QStringList store =
      sqliteFilesOf({ReadINI(serviceIni(ctx), QStringLiteral("PARAM"), QStringLiteral("GCNT"))}, ctx.paths);
  // Any file that is not among the GCNT files is treated as the menu database and only needs
  // ID_User.
  if (store.contains(file))
    return {QStringLiteral("xxPARAM"), QStringLiteral("xxCODE"), QStringLiteral("ORDERH"), QStringLiteral("ORDERI")};
  return {QStringLiteral("ID_User")};
}

int keepDays(const StoreContext& ctx) {
  bool ok = false;
  const int n = ctx.settings.get(kApp, kSection, QStringLiteral("KeepDays")).trimmed().toInt(&ok);
  // Trimmed, then parsed: " 7 " gives 7, while a missing value, "0", "-3" or "abc" all give 14.
  return ok && n > 0 ? n : 14;
}

// made holds the path backupDatabase returned for each copy; failed holds "file name: message"
// lines; pruned is what pruneBackups reported.
struct Outcome {
  QStringList made;
  QStringList failed;
  int pruned = 0;
};

// Copies every file; safe off the loop (plain values only).
Outcome backupAll(const QStringList& files, const QString& dir, int keep) {
  Outcome o;
  // A single time for the whole run, so all copies share one timestamp and pruning measures age
  // from the same moment.
  const QDateTime now = QDateTime::currentDateTime();
  for (const QString& f : files) {
    const Result<QString> r = backupDatabase(f, dir, now);
    if (r) o.made << *r;
    else o.failed << QFileInfo(f).fileName() + QStringLiteral(": ") + r.message();
  }
  // Pruning runs only when at least one copy was made, so a run in which every copy fails never
  // deletes older copies.
  if (!o.made.isEmpty()) o.pruned = pruneBackups(dir, keep, now);
  return o;
}

}  // namespace

// Exit status 2 for setup problems (no SQLite file, or a copy of another store), 1 when a copy or
// the restore failed, and 0 otherwise.
int runBackupCommand(StoreContext& ctx, const QString& restore) {
  const QStringList files = databaseFiles(ctx);
  if (files.isEmpty()) {
    fprintf(stderr, "qzrazizazu: the store has no SQLite database to copy (for PostgreSQL use pg_dump, see README)\n");
    return 2;
  }
  if (restore.isEmpty()) {
    const Outcome o = backupAll(files, backupDir(ctx), keepDays(ctx));
    for (const QString& m : o.made) printf("backup: %s\n", qPrintable(m));
    for (const QString& f : o.failed) fprintf(stderr, "backup failed: %s\n", qPrintable(f));
    return o.failed.isEmpty() ? 0 : 1;
  }
  // The copy's name says which database it belongs to.
  const QString name = QFileInfo(restore).fileName();
  const QString base = databaseOfCopy(name);
  QString target;
  for (const QString& f : files)
    if (QFileInfo(f).completeBaseName().compare(base, Qt::CaseInsensitive) == 0) target = f;
  if (target.isEmpty()) {
    fprintf(stderr, "qzrazizazu: %s is no copy of this store's databases (%s)\n", qPrintable(name),
            qPrintable(files.join(QStringLiteral(", "))));
    return 2;
  }
  // The backup folder is passed so that the database being replaced is kept there, as the message
  // printed on success says.
  if (const Status st =
          restoreDatabase(restore, target, requiredTables(ctx, target), backupDir(ctx), QDateTime::currentDateTime());
      !st) {
    fprintf(stderr, "restore failed: %s\n", qPrintable(st.message()));
    return 1;
  }
  printf("restored %s from %s (the replaced database is kept in %s)\n", qPrintable(target), qPrintable(restore),
         qPrintable(backupDir(ctx)));
  return 0;
}

std::function<QStringList()> databaseBackupJob(StoreContext& ctx) {
  const QStringList files = databaseFiles(ctx);
  if (files.isEmpty()) return nullptr;
  const QString dir = backupDir(ctx);
  const int keep = keepDays(ctx);
  // Captures copies of values read now, and never ctx, so the job can run on any thread; when
  // there is nothing to copy, the function returned is empty.
  return [files, dir, keep] {
    const Outcome o = backupAll(files, dir, keep);
    QStringList lines;
    for (const QString& m : o.made) lines << QStringLiteral("資料庫備份完成:") + m;
    for (const QString& f : o.failed) lines << QStringLiteral("資料庫備份失敗:") + f;
    return lines;
  };
}

void registerDailyBackup(StoreContext& ctx, Service& service) {
  QZ_ASSERT_LOOP_THREAD();
  // Before a downloaded program or installer is put in place (see StartHooks).
  StoreContext* self = &ctx;
  // The hook builds the job only when it is called, so an update sees the INI and settings as they
  // are at that moment.
  ctx.startHooks.updateBackup = [self] { return databaseBackupJob(*self); };

  // Fires every 20 s (started below). Because the "HH:mm" comparison matches for a whole minute, a
  // 60 s minute gets about three ticks, and lastDay keeps it to one copy per day.
  auto* timer = new QTimer(&service);
  auto lastDay = std::make_shared<QDate>();
  StoreContext* cx = &ctx;
  QObject::connect(timer, &QTimer::timeout, &service, [cx, timer, lastDay] {
    // Re-read at each tick, so changing Time takes effect without a restart; "N" or "n" turns the
    // daily copy off.
    const QString at = cx->settings.get(kApp, kSection, QStringLiteral("Time"), QStringLiteral("04:30")).trimmed();
    const QDateTime now = QDateTime::currentDateTime();
    if (at.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0 || *lastDay == now.date() ||
        now.toString(QStringLiteral("HH:mm")) != at)
      return;
    *lastDay = now.date();
    const QStringList files = databaseFiles(*cx);
    if (files.isEmpty()) return;
    const QString dir = backupDir(*cx);
    const int keep = keepDays(*cx);
    // The worker gets only copied values; the second function receives the Outcome and writes each
    // copy and each failure to the activity log and the FG log, and failures to the error log as
    // well.
    runOffLoop(
        timer, [files, dir, keep] { return backupAll(files, dir, keep); },
        [cx](const Outcome& o) {
          for (const QString& m : o.made) {
            cx->logs.WriteLog(QStringLiteral("資料庫備份完成:") + m);
            cx->logs.WriteFGLog(QStringLiteral("資料庫備份"),
                                QStringLiteral("資料庫備份完成:") + QFileInfo(m).fileName());
          }
          for (const QString& f : o.failed) {
            cx->logs.WriteLog(QStringLiteral("資料庫備份失敗:") + f);
            cx->logs.WriteFGLog(QStringLiteral("資料庫備份"), QStringLiteral("資料庫備份失敗:") + f);
            cx->logs.WriteErrLog(QStringLiteral("DailyBackup"), 5, f);
          }
        });
  });
  timer->start(20000);
}

}  // namespace qz
