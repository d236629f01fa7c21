#pragma once
// The service's command line (a contract that outside tools rely on).
// Plain values.
#include <QString>
#include <QStringList>

namespace qz {

struct Options {
  QString root;           // --root: the directory standing for the drive root
  bool init = false;      // --init: create a new store and exit
  QString initDb;         // --db: database for --init (postgresql://... or sqlite)
  bool headless = false;  // --headless
  bool startNow = false;  // --start-now
  bool spool = false;     // --spool: list waiting print jobs and exit
  bool quiet = false;     // --quiet: no log-grid lines on standard output
  bool backup = false;    // --backup: copy the SQLite databases to DIR/BACKUP and exit
  QString restore;        // --restore FILE: put a checked copy back (service stopped) and exit
  bool check = false;     // --check: check settings, printers, databases and FTP, and exit
};

// Parses argv; on error prints a message and returns false with *exitCode set.
bool parseOptions(const QStringList& args, Options* out, int* exitCode);

}  // namespace qz
