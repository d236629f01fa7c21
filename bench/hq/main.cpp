// hq_transfer: what a large headquarters transfer costs the terminals, and how
// fast it goes next to curl.
//
//   hq_transfer [--bin DIR] [--mb 50]
//
// A new store, the service started headless, a pyftpdlib server on loopback.
// One terminal sends ECHOSV every 2 ms: first with nothing else running
// (idle), then while a second terminal has the service send the file with
// FTPPUT, then while it fetches it back with FTPGET. Reported: ECHOSV p50 / p99
// of each phase and the transfer rates, next to curl moving the same file to
// and from the same server.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/settingsstore.h"
#include "platform/system.h"

namespace {

// Listens on port 0 so the kernel picks a free loopback port; the server closes when s leaves
// scope, so the number was only free a moment ago.
quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Sends one framed message and returns the first whole reply, 0x03 included. Bytes after it stay
// in buf for the next call, and buf is searched before any wait. Returns empty when no data
// arrives within timeoutMs.
QByteArray request(QTcpSocket& s, const QByteArray& msg, QByteArray& buf, int timeoutMs = 600000) {
  s.write(msg + '\x03');
  s.waitForBytesWritten(5000);
  for (;;) {
    const qsizetype etx = buf.indexOf('\x03');
    if (etx >= 0) {
      QByteArray r = buf.left(etx + 1);
      buf.remove(0, etx + 1);
      return r;
    }
    if (!s.waitForReadyRead(timeoutMs)) return {};
    buf += s.readAll();
  }
}

struct Lat {
  double p50 = 0, p99 = 0;
  int n = 0;
};

// Takes v by value, so sorting leaves the caller's samples alone. p50 is index size/2; p99 is
// floor(0.99 * size), clamped to the last index. With 10 samples that is 5 and 9; with 200, 100
// and 198. Empty input gives all zeros.
Lat summarize(std::vector<double> v) {
  Lat l;
  if (v.empty()) return l;
  std::sort(v.begin(), v.end());
  l.n = int(v.size());
  l.p50 = v[v.size() / 2];
  l.p99 = v[std::min(v.size() - 1, size_t(v.size() * 0.99))];
  return l;
}

// Up to 300 tries of a 200 ms connect wait plus a 100 ms pause, about 90 s for the service to open
// its port.
bool connectTo(QTcpSocket& s, quint16 port) {
  for (int i = 0; i < 300; ++i) {
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (s.waitForConnected(200)) return true;
    s.abort();
    QThread::msleep(100);
  }
  return false;
}

// The time includes starting the curl process. A failed curl is reported, but its time is still
// returned.
double curlSeconds(const QStringList& args) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral("curl"), args);
  p.waitForFinished(600000);
  if (p.exitCode() != 0) fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString bin = QCoreApplication::applicationDirPath();
  int mb = 50;
  const QStringList args = app.arguments();
  // Arguments are read in pairs, so an unknown flag also skips the word after it.
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--bin")) bin = args[i + 1];
    if (args[i] == QLatin1String("--mb")) mb = args[i + 1].toInt();
  }
  QTemporaryDir dir, ftpRoot;
  QProcess init;
  init.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), dir.path(), QStringLiteral("--init")});
  init.waitForFinished(120000);
  if (init.exitCode() != 0) {
    fprintf(stderr, "init failed\n");
    return 1;
  }
  // The FTP server.
  const quint16 ftpPort = freePort();
  const QString user = QStringLiteral("bench"), pw = QStringLiteral("bench-pw");
  QDir().mkpath(ftpRoot.path() + QStringLiteral("/in"));
  QProcess ftp;
  ftp.setProcessChannelMode(QProcess::MergedChannels);
  // Merged channels: the first output of the FTP script on either stream is taken as the sign that
  // it is listening.
  ftp.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QZ_FTPSERVER_SCRIPT), QStringLiteral("--port"),
                                                 QString::number(ftpPort), QStringLiteral("--root"), ftpRoot.path(),
                                                 QStringLiteral("--user"), user, QStringLiteral("--password"), pw});
  if (!ftp.waitForReadyRead(10000)) {
    fprintf(stderr, "ftp server did not start\n");
    return 1;
  }
  // FTP host, user, password and port go into this user's settings file under the store root;
  // passive mode is also switched on.
  qz::SettingsStore st(qz::settingsFileFor(dir.path(), qz::GetUserNameText()));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpHostIP"), QStringLiteral("127.0.0.1"));
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpUserName"), user);
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPassword"), pw);
  st.set(QStringLiteral("QZSendKYR"), QStringLiteral("FTP"), QStringLiteral("FtpPort"), QString::number(ftpPort));
  st.set(QStringLiteral("QZ3"), QStringLiteral("QZSendKYR"), QStringLiteral("chkPassiveMode"), QStringLiteral("Y"));
  const QString bigName = QStringLiteral("BIG.BIN");
  // The file sits in the store's DAT folder, the same folder the FTPPUT request names as
  // C:\DO35\DAT.
  const QString big = dir.path() + QStringLiteral("/C/DO35/DAT/") + bigName;
  {
    QFile f(big);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, '\0');
    // Each byte is i * 7 + 3 cut to a char, so the file is not all zeros.
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 7 + 3);
    for (int i = 0; i < mb; ++i) f.write(block);
  }
  const qint64 bytes = qint64(mb) * 1024 * 1024;

  const quint16 port = freePort();
  {
    QFile f(dir.path() + QStringLiteral("/C/DO35/EXE/QZRAzizAzu.INI"));
    f.open(QIODevice::ReadOnly);
    QByteArray text = f.readAll();
    f.close();
    // Only the exact text PORTNO=3501 is replaced, which moves the service to the free port.
    text.replace("PORTNO=3501", "PORTNO=" + QByteArray::number(port));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
  }
  QProcess svc;
  svc.setStandardOutputFile(QProcess::nullDevice());
  svc.start(bin + QStringLiteral("/qzrazizazu"), {QStringLiteral("--root"), dir.path(), QStringLiteral("--headless"),
                                                  QStringLiteral("--start-now"), QStringLiteral("--quiet")});
  QTcpSocket a;
  if (!svc.waitForStarted(10000) || !connectTo(a, port)) {
    fprintf(stderr, "service did not start\n");
    return 1;
  }
  QByteArray bufA;
  // Terminal a logs in before it issues the transfer requests.
  request(a, "DO35TCPCNT004729", bufA);

  // phase: 0 idle, 1 upload, 2 download
  std::atomic<int> phase{-1};
  std::atomic<bool> stop{false}, ready{false};
  // One vector per phase, written only by the pinger thread and read only after join.
  std::vector<double> lat[3];
  // The pinger's socket is created inside its own thread and uses blocking waits.
  std::thread pinger([&] {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    s.waitForConnected(5000);
    QByteArray buf;
    request(s, "DO35TCPCNT004729", buf);
    ready = true;
    while (!stop) {
      QElapsedTimer t;
      t.start();
      // The phase is read before the request, so a round trip counts under the phase it started
      // in; with -1, before idle or after the download, it is dropped.
      const int p = phase;
      // A reply missing for 30 s ends the pinger loop.
      if (request(s, "DO35ECHOSV00", buf, 30000).isEmpty()) break;
      if (p >= 0) lat[p].push_back(t.nsecsElapsed() / 1e6);
      QThread::msleep(2);
    }
  });
  while (!ready) QThread::msleep(1);
  phase = 0;
  QThread::sleep(3);

  phase = 1;
  QElapsedTimer t;
  t.start();
  // request blocks for the whole transfer, up to its 600 s default, so the elapsed time is the
  // FTPPUT's wall time.
  const QByteArray put = request(a, "DO35FTPPUT00000000C:\\DO35\\DAT,in," + bigName.toLatin1() + ",REG,REG,REG", bufA);
  const double putSec = t.nsecsElapsed() / 1e9;
  // With the local copy deleted, the size check below passes only if FTPGET wrote the file back.
  QFile::remove(big);
  phase = 2;
  t.restart();
  const QByteArray get = request(a, "DO35FTPGET00000000in,C:\\DO35\\DAT," + bigName.toLatin1(), bufA);
  const double getSec = t.nsecsElapsed() / 1e9;
  // phase goes to -1 before stop, so a round trip still in flight is not counted as download.
  phase = -1;
  stop = true;
  pinger.join();
  ::kill(pid_t(svc.processId()), SIGTERM);
  svc.waitForFinished(10000);

  // Compares the fetched file with the mb * 1 MiB written before the upload.
  const bool whole = QFileInfo(big).size() == bytes;
  const QString url = QStringLiteral("ftp://127.0.0.1:%1/").arg(ftpPort);
  const QString auth = user + QLatin1Char(':') + pw;
  // curl uploads the fetched copy to a separate name, and the download writes to BIG.BIN.curl, so
  // the service's files are not touched.
  const double curlPut = curlSeconds({QStringLiteral("-s"), QStringLiteral("-u"), auth, QStringLiteral("-T"), big,
                                      url + QStringLiteral("in/CURL.BIN")});
  const double curlGet = curlSeconds({QStringLiteral("-s"), QStringLiteral("-u"), auth, QStringLiteral("-o"),
                                      big + QStringLiteral(".curl"), url + QStringLiteral("in/CURL.BIN")});
  ftp.kill();
  ftp.waitForFinished(5000);

  const Lat idle = summarize(lat[0]), up = summarize(lat[1]), down = summarize(lat[2]);
  const double mbs = double(bytes) / (1024 * 1024);
  // Prints the two characters at offset 10 of each reply, the same field other logins compare with
  // "00".
  printf("file: %d MB; FTPPUT reply %s; FTPGET reply %s; fetched file whole: %s\n", mb, put.mid(10, 2).constData(),
         get.mid(10, 2).constData(), whole ? "yes" : "NO");
  printf("ECHOSV idle     p50 %.3f ms  p99 %.3f ms  (%d)\n", idle.p50, idle.p99, idle.n);
  printf("ECHOSV upload   p50 %.3f ms  p99 %.3f ms  (%d)\n", up.p50, up.p99, up.n);
  printf("ECHOSV download p50 %.3f ms  p99 %.3f ms  (%d)\n", down.p50, down.p99, down.n);
  // ratio is curl's time over the service's: curl 2 s against the service 1 s prints 2.00.
  printf("upload   service %.1f MB/s  curl %.1f MB/s  ratio %.2f\n", mbs / putSec, mbs / curlPut, curlPut / putSec);
  printf("download service %.1f MB/s  curl %.1f MB/s  ratio %.2f\n", mbs / getSec, mbs / curlGet, curlGet / getSec);
  return 0;
}
