// dlmenu_bench: how fast the DLMENU answer of a long menu reaches the
// terminal and what it costs the service in memory.
//
//   dlmenu_bench [--bin DIR] [--items 5000,50000,200000] [--runs 5] [--sqlite3 PATH]
//
// For each menu size: a new store (SQLite) whose menu holds that many items
// in 50 categories, the service started headless, then one terminal sends
// DLMENU and reads the whole answer as fast as it can (best of --runs).
// Reported: the answer's bytes and items per second, the service's resident
// memory before the first answer and its peak (VmHWM) after the last. The
// yardstick is the sqlite3 shell printing the same rows (the same join and
// order) to a file, timed from its start to its exit; the ratio is the
// shell's time over the service's.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

const char* kJoin =
    "Select t.TypeNo , t.TypeName , i.ItemNo , i.ItemName From MenuType t Inner Join MenuItem i On i.TypeNo = "
    "t.TypeNo Where 1 = 1 Order by t.TypeNo , t.RNo , i.ItemNo , i.RNo";

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

long statusKb(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(key)) return l.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
  return -1;
}

bool fill(const QString& file, int items) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
  db.setDatabaseName(file);
  if (!db.open()) return false;
  {
    QSqlQuery q(db);
    q.exec(QStringLiteral("DELETE FROM MENUITEM"));
    q.exec(QStringLiteral("DELETE FROM MENUTYPE"));
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO MENUTYPE (TypeNo, TypeName) VALUES (?, ?)"));
    for (int t = 1; t <= 50; ++t) {
      q.addBindValue(t);
      q.addBindValue(QStringLiteral("類別%1").arg(t));
      if (!q.exec()) return false;
    }
    q.prepare(QStringLiteral("INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, Price1, KPtype) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 1; i <= items; ++i) {
      q.addBindValue(1 + i % 50);
      q.addBindValue(i);
      q.addBindValue(QStringLiteral("宮保雞丁飯%1").arg(i));
      q.addBindValue(100 + i % 200);
      q.addBindValue(QStringLiteral("K"));
      if (!q.exec()) {
        fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
        return false;
      }
    }
    db.commit();
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
  return true;
}

QByteArray frame(const char* s) { return QByteArray(s) + '\x03'; }

struct Result {
  double seconds = 1e99;
  qint64 bytes = 0;
  long idleKb = 0, peakKb = 0;
};

bool runService(const QString& bin, const QString& root, int runs, Result* out) {
  const quint16 port = freePort();
  {
    QFile f(root + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI"));
    f.open(QIODevice::ReadOnly);
    QByteArray text = f.readAll();
    f.close();
    text.replace("PORTNO=3501", "PORTNO=" + QByteArray::number(port));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
  }
  QProcess svc;
  svc.setStandardOutputFile(QProcess::nullDevice());
  svc.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), root, QStringLiteral("--headless"),
                                                  QStringLiteral("--start-now"), QStringLiteral("--quiet")});
  if (!svc.waitForStarted(10000)) return false;
  QTcpSocket a;
  for (int i = 0; i < 300; ++i) {
    a.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (a.waitForConnected(200)) break;
    a.abort();
    QThread::msleep(100);
  }
  if (a.state() != QAbstractSocket::ConnectedState) return false;
  a.write(frame("DO35TCPCNT004729"));
  while (!a.readAll().endsWith('\x03')) a.waitForReadyRead(5000);
  out->idleKb = statusKb(svc.processId(), "VmRSS:");
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    a.write(frame("DO35DLMENU00"));
    qint64 bytes = 0;
    for (;;) {
      if (!a.waitForReadyRead(60000)) return false;
      const QByteArray chunk = a.readAll();
      bytes += chunk.size();
      if (chunk.endsWith('\x03')) break;
    }
    out->seconds = std::min(out->seconds, t.nsecsElapsed() / 1e9);
    out->bytes = bytes;
  }
  out->peakKb = statusKb(svc.processId(), "VmHWM:");
  ::kill(static_cast<pid_t>(svc.processId()), SIGTERM);
  svc.waitForFinished(10000);
  return true;
}

// Best time of the sqlite3 shell writing the same rows to a file; bytes written.
double sqliteShell(const QString& sqlite3, const QString& db, const QString& outFile, int runs, qint64* bytes) {
  double best = 1e99;
  for (int r = 0; r < runs; ++r) {
    QProcess p;
    p.setStandardOutputFile(outFile);
    QElapsedTimer t;
    t.start();
    p.start(sqlite3, {QStringLiteral("-batch"), db, QString::fromLatin1(kJoin)});
    p.waitForFinished(600000);
    best = std::min(best, t.nsecsElapsed() / 1e9);
  }
  *bytes = QFile(outFile).size();
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString bin = QCoreApplication::applicationDirPath();
  QString sqlite3 = QStringLiteral("sqlite3");
  QList<int> counts = {5000, 50000, 200000};
  int runs = 5;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--bin")) bin = args[i + 1];
    else if (args[i] == QLatin1String("--sqlite3")) sqlite3 = args[i + 1];
    else if (args[i] == QLatin1String("--runs")) runs = std::max(1, args[i + 1].toInt());
    else if (args[i] == QLatin1String("--items")) {
      counts.clear();
      for (const QString& n : args[i + 1].split(QLatin1Char(','))) counts << n.toInt();
    }
  }
  printf("%8s %9s %9s %10s %11s %11s %12s %7s %9s %9s\n", "items", "MB", "seconds", "MB/s", "items/s", "sqlite3 s",
         "sqlite3 MB/s", "ratio", "idle MB", "peak MB");
  for (int n : counts) {
    QTemporaryDir dir;
    QProcess init;
    init.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), dir.path(), QStringLiteral("--init")});
    init.waitForFinished(120000);
    if (init.exitCode() != 0) {
      fprintf(stderr, "init failed: %s\n", init.readAllStandardError().constData());
      return 1;
    }
    const QString db = dir.path() + QStringLiteral("/C/DO35/DAT/QZSQL.db");
    if (!fill(db, n)) {
      fprintf(stderr, "filling the menu failed\n");
      return 1;
    }
    Result r;
    if (!runService(bin, dir.path(), runs, &r)) {
      fprintf(stderr, "run with %d items failed\n", n);
      return 1;
    }
    qint64 shellBytes = 0;
    const double shell = sqliteShell(sqlite3, db, dir.path() + QStringLiteral("/shell.out"), runs, &shellBytes);
    // The same rows either way: the ratio is one of times (the shell writes
    // UTF-8, three bytes a Chinese character, the answer CP950, two).
    const double rate = r.bytes / r.seconds, shellRate = shellBytes / shell;
    printf("%8d %9.2f %9.4f %10.1f %11.0f %11.4f %12.1f %7.2f %9.1f %9.1f\n", n, r.bytes / 1e6, r.seconds, rate / 1e6,
           n / r.seconds, shell, shellRate / 1e6, shell / r.seconds, r.idleKb / 1024.0, r.peakKb / 1024.0);
    fflush(stdout);
  }
  return 0;
}
