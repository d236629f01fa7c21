// select_stream: how fast a long SELECT answer streams, what it costs in
// memory, and whether other terminals are served meanwhile.
//
//   select_stream [--bin DIR] [--rows 10000,100000,300000] [--sqlite3 PATH]
//
// For each row count: a new store (SQLite) with a table of that many rows,
// the service started headless, then one terminal runs
//   SELECT * FROM BENCH      (version "01": names, type line, dates formatted)
// and reads the whole answer as fast as it can, while a second terminal sends
// ECHOSV every 2 ms. Reported: rows per second of the answer, the ECHOSV
// latency while it streamed (p50 / max), and the service's peak resident
// memory (VmHWM) after the answer. The yardstick is the sqlite3 shell
// printing the same query to /dev/null.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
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
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Listening on port 0 lets the system pick an unused localhost port; the server closes when s
// leaves scope, and the service binds that number later.
quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// The status line reads like "VmHWM:   123456 kB", so after the six-character label is cut and
// trimmed, the first token is the peak in kilobytes; -1 when the file or the line is missing.
long vmHwmKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Uses its own connection name "fill", so it does not touch the default connection, and puts every
// insert in one transaction; false on an open, create or insert failure.
bool fill(const QString& file, int rows) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
  db.setDatabaseName(file);
  if (!db.open()) return false;
  {
    QSqlQuery q(db);
    q.exec(QStringLiteral("DROP TABLE IF EXISTS BENCH"));
    if (!q.exec(
            QStringLiteral("CREATE TABLE BENCH (RNo INTEGER, OrderPID VARCHAR(20), ItemName VARCHAR(40), Qty INTEGER, "
                           "Amt DECIMAL(10,2), OrderTime DATETIME, Remark VARCHAR(60))"))) {
      fprintf(stderr, "create: %s\n", qPrintable(q.lastError().text()));
      return false;
    }
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO BENCH VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 1; i <= rows; ++i) {
      q.addBindValue(i);
      // Order ids repeat every 1000 rows: row 1234 gives "20240131-234".
      q.addBindValue(QStringLiteral("20240131-%1").arg(i % 1000, 3, 10, QLatin1Char('0')));
      q.addBindValue(QStringLiteral("宮保雞丁%1").arg(i % 97));
      q.addBindValue(1 + i % 5);
      q.addBindValue(180.5 + i % 50);
      // Minutes come from i/60%60 and seconds from i%60: row 3725 gives 12:02:05.
      q.addBindValue(QStringLiteral("2024-01-31 12:%1:%2")
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0')));
      // Two rows in three carry the remark; rows divisible by 3 bind an empty QString.
      q.addBindValue(i % 3 ? QStringLiteral("不要辣") : QString());
      if (!q.exec()) return false;
    }
    db.commit();
  }
  db.close();
  // The handle is cleared before removeDatabase, which Qt requires so that no QSqlDatabase still
  // refers to the connection.
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
  return true;
}

QByteArray frame(const QString& s) {
  QByteArray b = s.toLatin1();
  b.append('\x03');
  return b;
}

// Blocking request on a socket; returns the bytes up to the terminator.
QByteArray request(QTcpSocket& s, const QString& msg, QByteArray& buf) {
  // buf carries bytes read past one terminator into the next call, so a reply that arrives
  // together with the next one is kept.
  s.write(frame(msg));
  s.waitForBytesWritten(5000);
  for (;;) {
    // The reply returned includes its 0x03; if nothing arrives for 30 s the result is empty, which
    // the pinger takes as the end.
    const qsizetype etx = buf.indexOf('\x03');
    if (etx >= 0) {
      QByteArray r = buf.left(etx + 1);
      buf.remove(0, etx + 1);
      return r;
    }
    if (!s.waitForReadyRead(30000)) return {};
    buf += s.readAll();
  }
}

struct Result {
  int rows = 0;
  double seconds = 0;
  long peakKb = 0;
  long idleKb = 0;
  double echoP50 = 0, echoMax = 0;
  int echoes = 0;
  qint64 bytes = 0;
};

// Runs in order: init the store, fill it, set the port in the INI, start the headless service,
// connect and log in terminal A, start the pinger, stream the SELECT, collect figures, then stop
// the service; false when init, fill, start or connect fails.
bool runOne(const QString& bin, int rows, Result* out, QString* sqliteFile, QTemporaryDir& dir) {
  QProcess init;
  init.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), dir.path(), QStringLiteral("--init")});
  init.waitForFinished(120000);
  if (init.exitCode() != 0) {
    fprintf(stderr, "init failed: %s\n", init.readAllStandardError().constData());
    return false;
  }
  *sqliteFile = dir.path() + QStringLiteral("/C/DO35/DAT/QZSQL.db");
  if (!fill(*sqliteFile, rows)) return false;
  const quint16 port = freePort();
  QFile ini(dir.path() + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI"));
  ini.open(QIODevice::Append);
  ini.write(QStringLiteral("\r\n[PARAM]\r\n").toLatin1());
  ini.close();
  // PORTNO through the service's own INI rules: rewrite the line.
  {
    QFile f(ini.fileName());
    f.open(QIODevice::ReadOnly);
    QByteArray text = f.readAll();
    f.close();
    // Only a literal PORTNO=3501 line is rewritten; with any other text the service keeps its own
    // port and the connect loop below gives up.
    text.replace("PORTNO=3501", "PORTNO=" + QByteArray::number(port));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
  }
  QProcess svc;
  svc.setStandardOutputFile(QProcess::nullDevice());
  svc.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), dir.path(), QStringLiteral("--headless"),
                                                  QStringLiteral("--start-now"), QStringLiteral("--quiet")});
  if (!svc.waitForStarted(10000)) return false;
  QTcpSocket a;
  // Up to 300 tries, each a 200 ms connect plus a 100 ms pause, about 90 s while the service
  // starts.
  for (int i = 0; i < 300; ++i) {
    a.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (a.waitForConnected(200)) break;
    a.abort();
    QThread::msleep(100);
  }
  if (a.state() != QAbstractSocket::ConnectedState) return false;
  QByteArray bufA;
  // The TCPCNT reply is read and ignored; idle memory is taken after this login and before the
  // SELECT.
  request(a, QStringLiteral("DO35TCPCNT004729"), bufA);
  out->idleKb = vmHwmKb(svc.processId());

  // The second terminal pings in its own thread (its socket lives there).
  std::atomic<bool> stop{false}, ready{false}, measuring{false};
  std::vector<double> lat;
  // lat is filled only here and read after join, so it needs no lock.
  std::thread pinger([&] {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    s.waitForConnected(5000);
    QByteArray buf;
    request(s, QStringLiteral("DO35TCPCNT004729"), buf);
    ready = true;
    while (!stop) {
      QElapsedTimer t;
      t.start();
      // Read before the request, so a ping counts only if it started while the answer streamed.
      const bool during = measuring;
      if (request(s, QStringLiteral("DO35ECHOSV00"), buf).isEmpty()) break;
      if (during) lat.push_back(t.nsecsElapsed() / 1e6);
      QThread::msleep(2);
    }
  });

  while (!ready) QThread::msleep(1);
  QElapsedTimer t;
  t.start();
  measuring = true;
  // Writing the SELECT after measuring is set lets pings that overlap its start count too.
  a.write(frame(QStringLiteral("DO35SELECT01SELECT * FROM BENCH")));
  qint64 bytes = 0;
  QByteArray chunk;
  for (;;) {
    // Only the tail of each chunk is checked for 0x03; sixty seconds without data also ends the
    // loop with a partial byte count.
    if (!a.waitForReadyRead(60000)) break;
    chunk = a.readAll();
    bytes += chunk.size();
    if (chunk.endsWith('\x03')) break;
  }
  out->seconds = t.nsecsElapsed() / 1e9;
  measuring = false;
  // join waits until the pinger finishes its current echo, which can take up to the 30 s read
  // timeout.
  stop = true;
  pinger.join();
  out->rows = rows;
  out->bytes = bytes;
  out->peakKb = vmHwmKb(svc.processId());
  // Sorting puts the median at size/2: index 3 of 7 samples, index 4 (the upper middle) of 8.
  std::sort(lat.begin(), lat.end());
  out->echoes = static_cast<int>(lat.size());
  if (!lat.empty()) {
    out->echoP50 = lat[lat.size() / 2];
    out->echoMax = lat.back();
  }
  ::kill(static_cast<pid_t>(svc.processId()), SIGTERM);
  svc.waitForFinished(10000);
  return true;
}

// Times the sqlite3 shell printing the query to the null device, process start-up included; it
// returns the elapsed time even if the shell fails or hits the 600 s limit.
double sqliteShellSeconds(const QString& sqlite3, const QString& file) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(sqlite3, {QStringLiteral("-batch"), file, QStringLiteral("SELECT * FROM BENCH")});
  p.waitForFinished(600000);
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString bin = QCoreApplication::applicationDirPath();
  QString sqlite3 = QStringLiteral("sqlite3");
  QList<int> counts = {10000, 100000, 300000};
  const QStringList args = app.arguments();
  // Options are read in pairs from index 1; an unknown name also skips its value, and a lone last
  // argument is ignored.
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--bin")) bin = args[i + 1];
    else if (args[i] == QLatin1String("--sqlite3")) sqlite3 = args[i + 1];
    else if (args[i] == QLatin1String("--rows")) {
      counts.clear();
      // "1000,5000" gives counts {1000, 5000}; a non-numeric entry becomes 0.
      for (const QString& n : args[i + 1].split(QLatin1Char(','))) counts << n.toInt();
    }
  }
  printf("%8s %10s %10s %12s %12s %10s %10s %8s %12s\n", "rows", "seconds", "rows/s", "MB sent", "sqlite3 r/s", "ratio",
         "peak MB", "echo n", "echo p50/max ms");
  for (int n : counts) {
    // Each count gets a fresh directory, removed only after the shell baseline has read its store
    // file.
    QTemporaryDir dir;
    Result r;
    QString file;
    if (!runOne(bin, n, &r, &file, dir)) {
      fprintf(stderr, "run with %d rows failed\n", n);
      return 1;
    }
    const double shell = sqliteShellSeconds(sqlite3, file);
    // The ratio is service rows/s over shell rows/s: 100000 rows in 2 s against 0.5 s gives 50000
    // / 200000 = 0.25.
    printf("%8d %10.3f %10.0f %12.1f %12.0f %10.2f %10.1f %8d %6.2f/%.2f\n", r.rows, r.seconds, r.rows / r.seconds,
           r.bytes / 1e6, n / shell, (r.rows / r.seconds) / (n / shell), r.peakKb / 1024.0, r.echoes, r.echoP50,
           r.echoMax);
    // Flushing shows each row as soon as it is measured, even when stdout is a pipe.
    fflush(stdout);
  }
  return 0;
}
