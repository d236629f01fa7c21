#include "app/options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace qz {

bool parseOptions(const QStringList& args, Options* out, int* exitCode) {
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Store communication service for restaurant order terminals."));
  p.addHelpOption();
  p.addVersionOption();
  QCommandLineOption root(QStringLiteral("root"),
                          QStringLiteral("Directory standing for the drive root (default ./store)."),
                          QStringLiteral("DIR"));
  QCommandLineOption init(QStringLiteral("init"), QStringLiteral("Create a new store under --root and exit."));
  QCommandLineOption db(
      QStringLiteral("db"),
      QStringLiteral("With --init: the store database, sqlite (default) or postgresql://user:pwd@host:port/dbname."),
      QStringLiteral("URL"));
  QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without windows."));
  QCommandLineOption startNow(QStringLiteral("start-now"),
                              QStringLiteral("Start the service at once, without the count-down."));
  QCommandLineOption spool(QStringLiteral("spool"),
                           QStringLiteral("List the print jobs waiting per printer and exit."));
  QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Do not echo log-grid rows to standard output."));
  QCommandLineOption backup(
      QStringLiteral("backup"),
      QStringLiteral("Copy the store's SQLite databases to DIR/BACKUP (checked, compressed) and exit."));
  QCommandLineOption restore(
      QStringLiteral("restore"),
      QStringLiteral("Put a copy made by --backup back in place (the service stopped) and exit."),
      QStringLiteral("FILE"));
  QCommandLineOption check(
      QStringLiteral("check"),
      QStringLiteral("Check the INI, settings store, printers, databases and FTP account; exit 1 on errors."));
  p.addOptions({root, init, db, headless, startNow, spool, quiet, backup, restore, check});
  if (!p.parse(args)) {
    fprintf(stderr, "%s\n", qPrintable(p.errorText()));
    *exitCode = 64;
    return false;
  }
  if (p.isSet(QStringLiteral("help"))) {
    fputs(qPrintable(p.helpText()), stdout);
    *exitCode = 0;
    return false;
  }
  if (p.isSet(QStringLiteral("version"))) {
    printf("qzrazizazu 7.1\n");
    *exitCode = 0;
    return false;
  }
  out->root = QDir(p.isSet(root) ? p.value(root) : QStringLiteral("store")).absolutePath();
  out->init = p.isSet(init);
  out->initDb = p.value(db);
  out->headless = p.isSet(headless);
  out->startNow = p.isSet(startNow);
  out->spool = p.isSet(spool);
  out->quiet = p.isSet(quiet);
  out->backup = p.isSet(backup);
  out->check = p.isSet(check);
  out->restore = p.isSet(restore) ? QFileInfo(p.value(restore)).absoluteFilePath() : QString();
  return true;
}

}  // namespace qz
