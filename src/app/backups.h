#pragma once
// The store's database backups: the daily copy made by the running service
// and the --backup / --restore commands (data/backup.h does the copying).
//
// Settings (settings store, outside every folder a terminal reaches):
// [QZSendKYR\BACKUP] Time ("HH:MM", default 04:30; "N": no daily copy) and
// KeepDays (default 14). Copies go to DIR/BACKUP.
// Loop-only (registerDailyBackup); the commands run before any loop.
#include <QString>
#include <QStringList>
#include <functional>

namespace qz {

class Service;
struct StoreContext;
struct Options;

// --backup (restore empty) or --restore FILE: prints what it did, returns the exit status.
int runBackupCommand(StoreContext& ctx, const QString& restore);

// A copy of the SQLite databases as one job for any thread (values read now,
// on the loop): it makes the copies and returns the activity-log lines
// ("資料庫備份完成:" / "資料庫備份失敗:"). Empty when the store has no SQLite database.
std::function<QStringList()> databaseBackupJob(StoreContext& ctx);

// Copies the SQLite databases once a day at the set minute, off the loop,
// and logs the outcome ("資料庫備份完成:" / "資料庫備份失敗:"); also sets
// StartHooks::updateBackup, the copy taken before a software update.
void registerDailyBackup(StoreContext& ctx, Service& service);

}  // namespace qz
