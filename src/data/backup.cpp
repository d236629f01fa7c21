#include "data/backup.h"

#include <sqlite3.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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

QString sysError(const QString& what, const QString& file) {
  return what + QLatin1Char(' ') + file + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
}

// A descriptor closed on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A new file of this process: a stale one of that name (a file or a link) is
// unlinked, never followed, and the name is then created exclusively.
Status createExclusive(const QString& file, mode_t mode, Fd* out) {
  const QByteArray name = QFile::encodeName(file);
  if (::unlinkat(AT_FDCWD, name.constData(), 0) != 0 && errno != ENOENT)
    return Status::Error(sysError(QStringLiteral("cannot remove the stale"), file));
  out->fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out->fd < 0) return Status::Error(sysError(QStringLiteral("cannot create"), file));
  return Status::Ok();
}

// Bytes 18 and 19 of a database file: 2 for a write-ahead log, 1 for a
// rollback journal. Set through the descriptor, so no journal file is made.
bool setJournalBytes(int fd, char mode) {
  char head[20];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  if (head[18] == mode && head[19] == mode) return true;
  const char both[2] = {mode, mode};
  return ::pwrite(fd, both, 2, 18) == 2;
}

// Files of this process (copies being made or restored) are opened with
// kTemp: never through a link planted at the name.
constexpr int kTemp = SQLITE_OPEN_NOFOLLOW;

Status integrityCheck(const QString& file) {
  Handle h;
  if (Status st = openDb(file, SQLITE_OPEN_READONLY | kTemp, &h); !st) return st;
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

// The names of required the database file lacks (compared without case).
Result<QStringList> missingTables(const QString& file, const QStringList& required) {
  Handle h;
  if (Status st = openDb(file, SQLITE_OPEN_READONLY | kTemp, &h); !st) return st;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(h.db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) != SQLITE_OK)
    return Status::Error(QStringLiteral("cannot list the tables: ") + h.error());
  QStringList have;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    have << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toUpper();
  sqlite3_finalize(stmt);
  QStringList missing;
  for (const QString& t : required)
    if (!have.contains(t.toUpper())) missing << t;
  return missing;
}

// Compresses from into the new file to (created exclusively), synced.
Status gzipFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return Status::Error(QStringLiteral("cannot read ") + from);
  Fd fd;
  if (Status st = createExclusive(to, 0644, &fd); !st) return st;
  const int gzFd = ::dup(fd.fd);
  gzFile out = gzFd < 0 ? nullptr : gzdopen(gzFd, "wb6");
  if (!out) {
    if (gzFd >= 0) ::close(gzFd);
    return Status::Error(QStringLiteral("cannot write ") + to);
  }
  QByteArray buf(1 << 16, Qt::Uninitialized);
  qint64 n;
  bool ok = true;
  while (ok && (n = in.read(buf.data(), buf.size())) > 0) ok = gzwrite(out, buf.constData(), unsigned(n)) == int(n);
  ok = gzclose(out) == Z_OK && ok && n == 0;
  if (!ok) return Status::Error(QStringLiteral("cannot write ") + to);
  if (::fdatasync(fd.fd) != 0) return Status::Error(sysError(QStringLiteral("cannot sync"), to));
  return Status::Ok();
}

// Decompresses from into the new file of fd (the caller's, created exclusively).
Status gunzipInto(const QString& from, int fd, const QString& to) {
  gzFile in = gzopen(QFile::encodeName(from).constData(), "rb");
  if (!in) return Status::Error(QStringLiteral("cannot read ") + from);
  QByteArray buf(1 << 16, Qt::Uninitialized);
  int n;
  bool ok = true;
  while (ok && (n = gzread(in, buf.data(), unsigned(buf.size()))) > 0) {
    for (int done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buf.constData() + done, size_t(n - done));
      ok = w > 0;
      if (ok) done += int(w);
    }
  }
  gzclose(in);
  if (!ok && n > 0) return Status::Error(QStringLiteral("cannot write ") + to);
  if (n != 0) return Status::Error(QStringLiteral("not a whole gzip copy: ") + from);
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

// The database, its write-ahead log included, in bytes.
qint64 databaseBytes(const QString& dbFile) {
  return QFileInfo(dbFile).size() + QFileInfo(dbFile + QStringLiteral("-wal")).size();
}

// A consistent single-file copy of dbFile (SQLite's online backup API) in
// plain, a new file of this process; checked when check is set.
Status copyDatabase(const QString& dbFile, const QString& plain, bool check) {
  removeDb(plain);
  Fd fd;
  if (Status st = createExclusive(plain, 0600, &fd); !st) return st;
  {
    Handle src, dst;
    if (Status st = openDb(dbFile, SQLITE_OPEN_READWRITE, &src); !st) return st;  // a WAL database needs its -shm
    if (Status st = openDb(plain, SQLITE_OPEN_READWRITE | kTemp, &dst); !st) return st;
    // No journal beside the copy: a failed copy is thrown away whole.
    sqlite3_exec(dst.db, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b) return Status::Error(QStringLiteral("backup: ") + dst.error());
    // Pages in steps, so writers of the live database get their turn between them.
    int rc;
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
      if (rc != SQLITE_OK) sqlite3_sleep(50);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return Status::Error(QStringLiteral("backup: ") + QString::fromUtf8(sqlite3_errstr(rc)));
  }
  // The copy is one file, whatever journal the live database keeps.
  if (!setJournalBytes(fd.fd, 1) || ::fdatasync(fd.fd) != 0)
    return Status::Error(sysError(QStringLiteral("cannot write"), plain));
  if (check) return integrityCheck(plain);
  return Status::Ok();
}

// Gives the finished copy part a name of its own: dir/name.db.gz, or
// dir/name-2.db.gz, -3 ... when that is taken. link() fails on a name that
// exists, so no file there is ever replaced.
Result<QString> linkUnder(const QString& part, const QString& dir, const QString& name) {
  const QByteArray from = QFile::encodeName(part);
  for (int n = 1; n < 10000; ++n) {
    const QString target = dir + QLatin1Char('/') + name +
                           (n == 1 ? QString() : QLatin1Char('-') + QString::number(n)) + QStringLiteral(".db.gz");
    if (::link(from.constData(), QFile::encodeName(target).constData()) == 0) {
      QFile::remove(part);
      return target;
    }
    if (errno != EEXIST) return Status::Error(sysError(QStringLiteral("cannot name"), target));
  }
  return Status::Error(QStringLiteral("no free name for ") + name + QStringLiteral(" in ") + dir);
}

// Copies dbFile compressed to dir/name.db.gz through a temporary name. A
// backup is put in place by one rename (which replaces a link at the name,
// never follows it); a kept copy (keep) never replaces anything and takes
// the next free name instead.
Result<QString> compressedCopy(const QString& dbFile, const QString& dir, const QString& name, bool check,
                               bool keep = false) {
  const QString plain = dir + QLatin1Char('/') + name + QStringLiteral(".db.part");
  const QString target = dir + QLatin1Char('/') + name + QStringLiteral(".db.gz");
  const QString part = target + QStringLiteral(".part");
  Status st = copyDatabase(dbFile, plain, check);
  if (!st && !check) {
    // A database the online copy cannot read (damaged) is kept as its bytes.
    QFile::remove(plain);
    st = gzipFile(dbFile, part);
  } else if (st) {
    st = gzipFile(plain, part);
  }
  removeDb(plain);
  if (st && keep) {
    const Result<QString> kept = linkUnder(part, dir, name);
    if (kept) return kept;
    st = kept.status();
  } else if (st && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
    st = Status::Error(sysError(QStringLiteral("cannot rename to"), target));
  }
  if (!st) {
    QFile::remove(part);
    return st;
  }
  return target;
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
  // The plain copy and the compressed one lie side by side for a moment.
  const qint64 need = 2 * databaseBytes(dbFile);
  struct statvfs vfs {};
  if (::statvfs(QFile::encodeName(dir).constData(), &vfs) == 0) {
    const qint64 avail = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    if (avail < need)
      return Status::Error(QStringLiteral("not enough free space in %1: %2 MB free, twice the database (%3 MB) needed")
                               .arg(dir)
                               .arg(avail / (1024 * 1024))
                               .arg((need + 1024 * 1024 - 1) / (1024 * 1024)));
  }
  const QString name =
      QFileInfo(dbFile).completeBaseName() + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmm"));
  return compressedCopy(dbFile, dir, name, true);
}

Status checkBackup(const QString& gzFile, const QString& plainFile) {
  Fd fd;
  if (Status st = createExclusive(plainFile, 0600, &fd); !st) return st;
  if (Status st = gunzipInto(gzFile, fd.fd, plainFile); !st) return st;
  return integrityCheck(plainFile);
}

Status restoreDatabase(const QString& gzFile, const QString& dbFile, const QStringList& requiredTables,
                       const QString& keepDir, const QDateTime& when) {
  const QString plain = dbFile + QStringLiteral(".restore");
  removeDb(plain);
  Fd fd;
  Status st = createExclusive(plain, 0600, &fd);
  if (st) st = gunzipInto(gzFile, fd.fd, plain);
  if (st) st = integrityCheck(plain);
  if (!st) {
    removeDb(plain);
    return Status::Error(QStringLiteral("the copy fails its check, nothing restored: ") + st.message());
  }
  const Result<QStringList> missing = missingTables(plain, requiredTables);
  if (!missing || !missing->isEmpty()) {
    removeDb(plain);
    return Status::Error(
        QStringLiteral("the copy is no copy of %1 (%2), nothing restored")
            .arg(QFileInfo(dbFile).fileName(),
                 missing ? QStringLiteral("no table ") + missing->join(QStringLiteral(", ")) : missing.message()));
  }
  // The restored file is what the replaced one was to the service: its owner
  // and mode, and its journal.
  struct stat old {};
  const bool replacing = ::stat(QFile::encodeName(dbFile).constData(), &old) == 0;
  bool ok = !isWal(dbFile) || setJournalBytes(fd.fd, 2);
  if (ok && replacing) {
    ok = ::fchmod(fd.fd, old.st_mode & 07777) == 0;
    // Only root can give a file away; anyone else leaves it its own (the
    // store's owner, see becomeOwnerOf), which the service can write.
    if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd.fd, old.st_uid, old.st_gid) != 0)
      ok = errno == EPERM;
  }
  if (!ok || ::fdatasync(fd.fd) != 0) {
    const Status why = Status::Error(sysError(QStringLiteral("cannot prepare"), plain));
    removeDb(plain);
    return why;
  }
  // The database being replaced is kept, compressed, until copies of its age go.
  if (replacing) {
    if (!QDir().mkpath(keepDir)) {
      removeDb(plain);
      return Status::Error(QStringLiteral("cannot create ") + keepDir + QStringLiteral(", nothing restored"));
    }
    const QString name = QFileInfo(dbFile).completeBaseName() + QStringLiteral("-replaced-") +
                         when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const Result<QString> kept = compressedCopy(dbFile, keepDir, name, false, true);
    if (!kept) {
      removeDb(plain);
      return Status::Error(QStringLiteral("cannot keep the database being replaced, nothing restored: ") +
                           kept.message());
    }
  }
  // The journal of the database being replaced must not be applied to the copy.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(dbFile + QLatin1String(suffix));
  if (::rename(QFile::encodeName(plain).constData(), QFile::encodeName(dbFile).constData()) != 0) {
    removeDb(plain);
    return Status::Error(QStringLiteral("cannot replace ") + dbFile);
  }
  return Status::Ok();
}

QString databaseOfCopy(const QString& fileName) {
  static const QRegularExpression name(
      QStringLiteral("^(.+?)(?:-replaced)?-\\d{8}-\\d{4}(?:\\d{2})?(?:-\\d+)?\\.db\\.gz$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = name.match(fileName);
  if (m.hasMatch()) return m.captured(1);
  // Another name: NAME-something-something.db.gz.
  const qsizetype cut = fileName.lastIndexOf(QLatin1Char('-'), fileName.lastIndexOf(QLatin1Char('-')) - 1);
  QString base = cut > 0 ? fileName.left(cut) : QString();
  if (base.endsWith(QLatin1String("-replaced"), Qt::CaseInsensitive)) base.chop(9);
  return base;
}

int pruneBackups(const QString& dir, int keepDays, const QDateTime& now) {
  static const QRegularExpression stamp(QStringLiteral("-(\\d{8})-\\d{4}(?:\\d{2})?(?:-\\d+)?\\.db\\.gz$"));
  const QDate oldest = now.date().addDays(1 - keepDays);  // today is one of the days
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
