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
// Refused when dir's file system has less free space than twice the
// database. Every file it writes is created anew (a link planted at a
// temporary name is removed, never followed).
Result<QString> backupDatabase(const QString& dbFile, const QString& dir, const QDateTime& when);

// Decompresses a copy into plainFile (a temporary name of the caller's,
// created anew) and checks it.
Status checkBackup(const QString& gzFile, const QString& plainFile);

// Replaces dbFile with the copy when it passes its check and holds every
// table of requiredTables (the database must not be in use: the service
// stopped). The restored file keeps the replaced one's owner, mode and
// journal; the replaced database is first kept compressed in keepDir as
// NAME-replaced-YYYYMMDD-HHMMSS.db.gz, or with -2, -3 ... before .db.gz when
// that name is taken: a kept copy never replaces a file. Its -wal and -shm
// files go.
Status restoreDatabase(const QString& gzFile, const QString& dbFile, const QStringList& requiredTables,
                       const QString& keepDir, const QDateTime& when);

// The database a copy's file name belongs to: NAME of NAME-YYYYMMDD-HHMM.db.gz
// and of the kept NAME-replaced-… copies; empty when the name tells none.
QString databaseOfCopy(const QString& fileName);

// Keeps the copies of the last keepDays days (today included) in dir and
// removes older ones; how many went.
int pruneBackups(const QString& dir, int keepDays, const QDateTime& now);

}  // namespace qz
