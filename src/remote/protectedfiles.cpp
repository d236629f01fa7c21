/*
 * Decides whether a local path may be written, renamed or deleted by checking it against protected
 * locations rebuilt from the context on each call: the program directory, the shared DAT
 * directory, the print spool, each open SQLite database file with its -wal, -shm and -journal
 * companions, and the running executable. Directories are canonicalised so differently spelled
 * paths meet, and file names compare case-folded. protectedMatch expands a pattern against a
 * directory's files plus the fixed protected names and asks protectedReason about each.
 */
#include "remote/protectedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>

#include "data/datacontext.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "remote/filemsgs.h"
#include "util/offloop.h"

namespace qz {

namespace {

// A directory's canonical form, or its clean absolute form when it does not exist.
QString canonicalDir(const QString& dir) {
  const QString c = QFileInfo(dir).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) : c;
}

// An empty side never matches, so a protected directory that resolved to nothing protects no file.
bool sameDir(const QString& a, const QString& b) { return !a.isEmpty() && a == b; }

// True for dir itself or anything below it, case-insensitively; "/r/spool/a" is within "/r/spool"
// but "/r/spoolx" is not, because the separator is required.
bool within(const QString& path, const QString& dir) {
  return !dir.isEmpty() &&
         (path.compare(dir, Qt::CaseInsensitive) == 0 || path.startsWith(dir + QLatin1Char('/'), Qt::CaseInsensitive));
}

struct Protected {
  QString programDir, datDir, spoolDir;
  QStringList dbFiles;  // canonical paths, case-folded
  QString executable;   // case-folded
};

// Built fresh on every call, so the database files follow whatever connections are open now;
// non-SQLite connections and unnamed databases add no files.
Protected protectedSet(const DataContext& ctx) {
  Protected p;
  p.programDir = canonicalDir(ctx.paths.programDir());
  p.datDir = canonicalDir(ctx.paths.local(QStringLiteral("C:\\DO35\\DAT")));
  p.spoolDir = canonicalDir(PrintSystem::spoolDirFor(ctx.paths.programDir()));
  for (const Database* db : {&ctx.storeDb, &ctx.menuDb}) {
    if (db->driver() != Database::Driver::Sqlite) continue;
    const QString file = const_cast<Database*>(db)->db().databaseName();
    if (file.isEmpty()) continue;
    const QFileInfo fi(file);
    const QString base = canonicalDir(fi.absolutePath()) + QLatin1Char('/') + fi.fileName();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      p.dbFiles << (base + QLatin1String(suffix)).toCaseFolded();
  }
  // The executable is only known once an application object exists; otherwise it stays empty and
  // reasonFor skips that test.
  if (QCoreApplication::instance())
    p.executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toCaseFolded();
  return p;
}

// The reason for one resolved file (directory canonical, name as found).
QString reasonFor(const Protected& p, const QString& dir, const QString& name) {
  const QString folded = name.toCaseFolded();
  const QString full = (dir + QLatin1Char('/') + name);
  // The spool is tested first and protects every file at any depth under it, whatever its name.
  if (within(full, p.spoolDir)) return QStringLiteral("print spool");
  if (sameDir(dir, p.programDir)) {
    const QString program = QStringLiteral("qzrazizazu");
    // Matches the bare name or that name with any extension, so "QZRAzizAzu.INI" folds to a match.
    if (folded == program || folded.startsWith(program + QLatin1Char('.'))) return QStringLiteral("service file");
    if (folded == QLatin1String("printers.ini")) return QStringLiteral("printer registry");
    if (folded == QLatin1String("download.txt")) return QStringLiteral("download list");
  }
  if (sameDir(dir, p.datDir) && folded == QLatin1String("idparam.ini")) return QStringLiteral("shared parameter file");
  if (p.dbFiles.contains(full.toCaseFolded())) return QStringLiteral("database file");
  if (!p.executable.isEmpty() && full.toCaseFolded() == p.executable) return QStringLiteral("program file");
  return QString();
}

}  // namespace

QString protectedReason(const DataContext& ctx, const QString& local) {
  QZ_ASSERT_LOOP_THREAD();
  if (local.isEmpty()) return QString();
  const Protected p = protectedSet(ctx);
  const QFileInfo fi(local);
  // The first test uses the parent's canonical form with the name as given, so a file that does
  // not exist yet is still judged.
  QString why = reasonFor(p, canonicalDir(fi.absolutePath()), fi.fileName());
  if (why.isEmpty() && fi.exists()) {
    // A link (or a path through one) is judged by what it reaches.
    const QFileInfo target(fi.canonicalFilePath());
    if (!target.filePath().isEmpty()) why = reasonFor(p, target.absolutePath(), target.fileName());
  }
  return why;
}

bool isOpenDatabaseFile(const DataContext& ctx, const QString& local) {
  return protectedReason(ctx, local) == QLatin1String("database file");
}

QString protectedMatch(const DataContext& ctx, const QString& localDir, const QString& pattern) {
  QZ_ASSERT_LOOP_THREAD();
  const Protected p = protectedSet(ctx);
  const QString dir = canonicalDir(localDir);
  if (within(dir, p.spoolDir)) return dir;
  // The names a download into dir could write: what exists there, and the
  // fixed protected names (a missing Printers.ini would be read once it came).
  QStringList names = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
  // The fixed names are added so a pattern naming a protected file that is not there yet is still
  // refused; a name also in the listing is only checked twice.
  names << QStringLiteral("QZRAzizAzu.INI") << QStringLiteral("Printers.ini") << QStringLiteral("DownLoad.txt")
        << QStringLiteral("IDParam.ini");
  for (const QString& n : std::as_const(names)) {
    // Only * or ? makes the pattern a wildcard; otherwise it must equal the name
    // case-insensitively.
    const bool named = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))
                           ? WildcardMatch(pattern, n)
                           : pattern.compare(n, Qt::CaseInsensitive) == 0;
    if (!named) continue;
    if (const QString why = protectedReason(ctx, dir + QLatin1Char('/') + n); !why.isEmpty())
      return dir + QLatin1Char('/') + n;
  }
  return QString();
}

QString protectedRefusal(const QString& winPath) { return QStringLiteral("受保護的系統檔案, 不可更改:") + winPath; }

}  // namespace qz
