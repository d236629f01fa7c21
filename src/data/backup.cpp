#include "data/backup.h"

#include <sqlite3.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

#include <cstdio>

#include "data/database.h"
#include "platform/pathmapper.h"

namespace qz {

namespace {

const QStringList kFileKeys{QStringLiteral("Data Source"), QStringLiteral("Database"), QStringLiteral("DBQ")};

// An open SQLite handle, closed on every path.
struct Handle {
  sqlite3* db = nullptr;
  ~Handle() {
    if (db) sqlite3_close_v2(db);
  }
  QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"); }
};

Status openDb(const QString& file, int flags, Handle* h) {
  if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h->db, flags, nullptr) != SQLITE_OK)
    return Status::Error(QStringLiteral("cannot open ") + file + QStringLiteral(": ") + h->error());
  sqlite3_busy_timeout(h->db, 10000);
  return Status::Ok();
}

Status integrityCheck(const QString& file) {
  Handle h;
  if (Status st = openDb(file, SQLITE_OPEN_READONLY, &h); !st) return st;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(h.db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
    return Status::Error(QStringLiteral("integrity_check: ") + h.error());
  QStringList problems;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return Status::Error(QStringLiteral("integrity_check: ") + h.error());
  if (problems != QStringList{QStringLiteral("ok")})
    return Status::Error(QStringLiteral("integrity_check failed: ") + problems.mid(0, 5).join(QStringLiteral("; ")));
  return Status::Ok();
}

Status gzipFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return Status::Error(QStringLiteral("cannot read ") + from);
  gzFile out = gzopen(QFile::encodeName(to).constData(), "wb6");
  if (!out) return Status::Error(QStringLiteral("cannot write ") + to);
  QByteArray buf(1 << 16, Qt::Uninitialized);
  qint64 n;
  bool ok = true;
  while (ok && (n = in.read(buf.data(), buf.size())) > 0) ok = gzwrite(out, buf.constData(), unsigned(n)) == int(n);
  ok = gzclose(out) == Z_OK && ok && n == 0;
  if (!ok) return Status::Error(QStringLiteral("cannot write ") + to);
  return Status::Ok();
}

Status gunzipFile(const QString& from, const QString& to) {
  gzFile in = gzopen(QFile::encodeName(from).constData(), "rb");
  if (!in) return Status::Error(QStringLiteral("cannot read ") + from);
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    gzclose(in);
    return Status::Error(QStringLiteral("cannot write ") + to);
  }
  QByteArray buf(1 << 16, Qt::Uninitialized);
  int n;
  bool ok = true;
  while (ok && (n = gzread(in, buf.data(), unsigned(buf.size()))) > 0) ok = out.write(buf.constData(), n) == n;
  int err = Z_OK;
  if (n < 0) gzerror(in, &err);
  gzclose(in);
  ok = ok && n == 0 && out.flush();
  out.close();
  if (!ok) return Status::Error(QStringLiteral("not a whole gzip copy: ") + from);
  return Status::Ok();
}

void removeDb(const QString& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(file + QLatin1String(suffix));
}

// Bytes 18 and 19 of a database file are 2 when it keeps a write-ahead log.
bool isWal(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(20);
  return head.size() == 20 && head.startsWith("SQLite format 3") && head[18] == 2;
}

bool syncFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadWrite)) return false;
  return ::fdatasync(f.handle()) == 0;
}

}  // namespace

QStringList sqliteFilesOf(const QStringList& connectionTexts, const PathMapper& paths) {
  QStringList files;
  for (const QString& text : connectionTexts) {
    if (dbTypeKey(ConnText(text).provider(), text) != QLatin1String("SQLITE3")) continue;
    const QString local = paths.local(ConnText(text).value(kFileKeys));
    if (!local.isEmpty() && !files.contains(local)) files << local;
  }
  return files;
}

Result<QString> backupDatabase(const QString& dbFile, const QString& dir, const QDateTime& when) {
  if (!QFileInfo::exists(dbFile)) return Status::Error(QStringLiteral("no database file ") + dbFile);
  if (!QDir().mkpath(dir)) return Status::Error(QStringLiteral("cannot create ") + dir);
  const QString name = QFileInfo(dbFile).completeBaseName() + QLatin1Char('-') +
                       when.toString(QStringLiteral("yyyyMMdd-HHmm"));
  const QString plain = dir + QLatin1Char('/') + name + QStringLiteral(".db.part");
  const QString target = dir + QLatin1Char('/') + name + QStringLiteral(".db.gz");
  removeDb(plain);
  {
    Handle src, dst;
    if (Status st = openDb(dbFile, SQLITE_OPEN_READWRITE, &src); !st) return st;  // a WAL database needs its -shm
    if (Status st = openDb(plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &dst); !st) return st;
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b) return Status::Error(QStringLiteral("backup: ") + dst.error());
    // Pages in steps, so writers of the live database get their turn between them.
    int rc;
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
      if (rc != SQLITE_OK) sqlite3_sleep(50);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
      removeDb(plain);
      return Status::Error(QStringLiteral("backup: ") + QString::fromUtf8(sqlite3_errstr(rc)));
    }
    // The copy is one file, whatever journal the live database keeps.
    sqlite3_exec(dst.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  if (Status st = integrityCheck(plain); !st) {
    removeDb(plain);
    return st;
  }
  const QString part = target + QStringLiteral(".part");
  Status st = gzipFile(plain, part);
  removeDb(plain);
  if (st && !syncFile(part)) st = Status::Error(QStringLiteral("cannot sync ") + part);
  if (st) {
    QFile::remove(target);
    if (!QFile::rename(part, target)) st = Status::Error(QStringLiteral("cannot rename to ") + target);
  }
  if (!st) {
    QFile::remove(part);
    return st;
  }
  return target;
}

Status checkBackup(const QString& gzFile, const QString& plainFile) {
  if (Status st = gunzipFile(gzFile, plainFile); !st) return st;
  return integrityCheck(plainFile);
}

Status restoreDatabase(const QString& gzFile, const QString& dbFile) {
  const QString plain = dbFile + QStringLiteral(".restore");
  removeDb(plain);
  if (Status st = checkBackup(gzFile, plain); !st) {
    removeDb(plain);
    return Status::Error(QStringLiteral("the copy fails its check, nothing restored: ") + st.message());
  }
  if (isWal(dbFile)) {
    // The restored database keeps the journal the store used.
    Handle h;
    if (openDb(plain, SQLITE_OPEN_READWRITE, &h)) sqlite3_exec(h.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  }
  for (const char* suffix : {"-wal", "-shm"}) QFile::remove(plain + QLatin1String(suffix));
  if (!syncFile(plain)) {
    removeDb(plain);
    return Status::Error(QStringLiteral("cannot sync ") + plain);
  }
  // The journal of the database being replaced must not be applied to the copy.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(dbFile + QLatin1String(suffix));
  if (::rename(QFile::encodeName(plain).constData(), QFile::encodeName(dbFile).constData()) != 0) {
    removeDb(plain);
    return Status::Error(QStringLiteral("cannot replace ") + dbFile);
  }
  return Status::Ok();
}

int pruneBackups(const QString& dir, int keepDays, const QDateTime& now) {
  static const QRegularExpression stamp(QStringLiteral("-(\\d{8})-(\\d{4})\\.db\\.gz$"));
  const QDate oldest = now.date().addDays(-keepDays);
  int removed = 0;
  for (const QFileInfo& fi : QDir(dir).entryInfoList({QStringLiteral("*.db.gz")}, QDir::Files)) {
    const QRegularExpressionMatch m = stamp.match(fi.fileName());
    if (!m.hasMatch()) continue;
    const QDate d = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    if (d.isValid() && d < oldest && QFile::remove(fi.filePath())) ++removed;
  }
  return removed;
}

}  // namespace qz
