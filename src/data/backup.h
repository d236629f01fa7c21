#pragma once
// Backups of the store's SQLite databases. A copy is made with SQLite's
// online backup API (consistent while the service and POS stations write;
// never a copy of the file), checked with PRAGMA integrity_check, compressed
// with gzip and kept in the backup folder as NAME-YYYYMMDD-HHMM.db.gz (NAME:
// the database file's base name, e.g. QZSQL). A restore takes only a copy that
// passes the same check and replaces the database in one rename.
// Thread-safe: each call opens connections of its own. Slow on a big store:
// the service runs it off the event loop.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "util/status.h"

namespace qz {

class PathMapper;

// The local SQLite files the connection texts name (GCNT, GCNTMENU), each
// once; texts of other databases are skipped.
QStringList sqliteFilesOf(const QStringList& connectionTexts, const PathMapper& paths);

// Makes, checks and compresses a copy of dbFile in dir; the copy's path.
Result<QString> backupDatabase(const QString& dbFile, const QString& dir, const QDateTime& when);

// Decompresses a copy into plainFile (a temporary name of the caller's) and checks it.
Status checkBackup(const QString& gzFile, const QString& plainFile);

// Replaces dbFile with the copy when it passes its check (the database must
// not be in use: the service stopped). Its -wal and -shm files go with it.
Status restoreDatabase(const QString& gzFile, const QString& dbFile);

// Removes copies in dir older than keepDays days before now; how many went.
int pruneBackups(const QString& dir, int keepDays, const QDateTime& now);

}  // namespace qz
