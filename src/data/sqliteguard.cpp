/*
 * Keeps SQLite statements from reaching files beyond the store database, in two ways. Where a
 * handle is at hand, an authorizer callback denies the offending actions while SQLite prepares
 * each statement. Where no handle is reachable, checkSqliteText scans the statement text for the
 * same words. A refusal's reason goes into a per-thread slot through refuse. takeSqliteRefusal or
 * sqliteErrorText reads it back once and puts it in place of SQLite's generic authorization error.
 */
#include "data/sqliteguard.h"

#include <sqlite3.h>

#include <QStringList>
#include <cstring>

namespace qz {

namespace {

// The slot is per thread, so each connection's thread sees only the reason for its own statements.
// The value stays set until it is taken.
thread_local QString t_refusal;

int refuse(const QString& why) {
  t_refusal = why;
  return SQLITE_DENY;
}

int authorize(void*, int action, const char* a1, const char* a2, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      // VACUUM attaches an unnamed temporary database; anything naming a
      // file (ATTACH, VACUUM INTO) is refused.
      if (a1 && *a1 == '\0') return SQLITE_OK;
      // A null file name is reported as "?".
      return refuse(QStringLiteral("refused: ATTACH and VACUUM INTO are not allowed (") +
                    QString::fromUtf8(a1 ? a1 : "?") + QLatin1Char(')'));
    case SQLITE_DETACH:
      return refuse(QStringLiteral("refused: DETACH is not allowed"));
    case SQLITE_FUNCTION:
      // For SQLITE_FUNCTION the function name arrives in a2. The comparison ignores case, so
      // LOAD_EXTENSION is caught as well.
      if (a2 && sqlite3_stricmp(a2, "load_extension") == 0)
        return refuse(QStringLiteral("refused: load_extension is not allowed"));
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (a1 && (sqlite3_stricmp(a1, "temp_store_directory") == 0 || sqlite3_stricmp(a1, "data_store_directory") == 0))
        return refuse(QStringLiteral("refused: PRAGMA ") + QString::fromUtf8(a1) + QStringLiteral(" is not allowed"));
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// The words of a statement text, upper-cased, without quoted runs and comments.
QStringList wordsOf(const QString& sql) {
  QStringList words;
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql.at(i);
    // A single-quoted string becomes a lone "'" word: it still separates its neighbours but never
    // matches a keyword. An unclosed quote runs to the end of the text, because j stops at n and i
    // becomes n + 1.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      qsizetype j = i + 1;
      while (j < n && sql.at(j) != close) ++j;
      // A quoted name is a name, never a keyword, but it may name a pragma
      // or a function: kept, marked with a leading '"'.
      if (c != QLatin1Char('\'')) words << QLatin1Char('"') + sql.mid(i + 1, j - i - 1).toUpper();
      else words << QStringLiteral("'");
      i = j + 1;
      continue;
    }
    if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
      while (i < n && sql.at(i) != QLatin1Char('\n')) ++i;
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
      const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
      i = e < 0 ? n : e + 2;
      continue;
    }
    if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
      qsizetype j = i;
      // '$' is accepted only after the first character of a word.
      while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_') || sql.at(j) == QLatin1Char('$')))
        ++j;
      words << sql.mid(i, j - i).toUpper();
      i = j;
      continue;
    }
    // Semicolons are kept as words; every other punctuation character is dropped.
    if (c == QLatin1Char(';')) words << QStringLiteral(";");
    ++i;
  }
  return words;
}

}  // namespace

Status checkSqliteText(const QString& sql) {
  const QStringList w = wordsOf(sql);
  for (qsizetype i = 0; i < w.size(); ++i) {
    const QString& x = w.at(i);
    // A name, quoted or not.
    auto name = [](const QString& word) { return word.startsWith(QLatin1Char('"')) ? word.mid(1) : word; };
    // For example, SELECT "load_extension"('x') yields the word "LOAD_EXTENSION with a leading
    // quote mark. name strips the mark, so the call is refused all the same.
    if (name(x) == QLatin1String("LOAD_EXTENSION"))
      return Status::Error(QStringLiteral("refused: load_extension is not allowed"));
    if (x == QLatin1String("ATTACH"))
      return Status::Error(QStringLiteral("refused: ATTACH and VACUUM INTO are not allowed"));
    if (x == QLatin1String("DETACH")) return Status::Error(QStringLiteral("refused: DETACH is not allowed"));
    // For example, VACUUM main INTO 'f' yields VACUUM, MAIN, INTO, '. INTO sits at i + 2 and is
    // refused, while a bare VACUUM passes.
    if (x == QLatin1String("VACUUM")) {
      // VACUUM [schema] INTO file
      for (qsizetype j = i + 1; j < w.size() && j <= i + 2; ++j)
        if (w.at(j) == QLatin1String("INTO"))
          return Status::Error(QStringLiteral("refused: ATTACH and VACUUM INTO are not allowed"));
    }
    if (x == QLatin1String("PRAGMA")) {
      // PRAGMA [schema .] name
      for (qsizetype j = i + 1; j < w.size() && j <= i + 2; ++j)
        if (name(w.at(j)) == QLatin1String("TEMP_STORE_DIRECTORY") ||
            name(w.at(j)) == QLatin1String("DATA_STORE_DIRECTORY"))
          return Status::Error(QStringLiteral("refused: PRAGMA ") + name(w.at(j)).toLower() +
                               QStringLiteral(" is not allowed"));
    }
  }
  return Status::Ok();
}

// The user data is null because authorize keeps no state per handle; its only state is the
// thread's refusal slot.
int installSqliteGuard(sqlite3* db) { return sqlite3_set_authorizer(db, authorize, nullptr); }

QString takeSqliteRefusal() {
  QString r;
  r.swap(t_refusal);
  return r;
}

QString sqliteErrorText(const QString& engineText) {
  const QString r = takeSqliteRefusal();
  // The reason is taken even when it is not used, so a stale reason cannot attach to a later
  // error. It replaces only texts containing "authoriz", the stem of SQLite's "not authorized".
  if (r.isEmpty() || !engineText.contains(QLatin1String("authoriz"))) return engineText;
  return r;
}

}  // namespace qz
