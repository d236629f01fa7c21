/*
 * Runs an FTP server script under python3 as a child process on a free loopback port, serving a
 * temporary folder that lives as long as the object. The constructor picks the port and starts the
 * server, and ok() reports whether it came up. put, get and has read and write files in that
 * folder directly, so a test can set up and check the server's side without going through FTP.
 * stop kills the process and start runs it again with the same port and folder.
 */
#include "ftpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "testsupport.h"

namespace qztest {

FtpServer::FtpServer(const Options& options) : opt_(options) {
  ensureApp();
  port_ = freePort();
  ok_ = start();
}

FtpServer::~FtpServer() { stop(); }

// Optional flags are passed only when their option differs from the default. The script's output
// is merged into one channel and polled for about ten seconds (100 tries of 100 ms) for "READY",
// so the server counts as up only once it announces itself, not just when the process exists.
bool FtpServer::start() {
  QStringList args{QStringLiteral(QZ_FTPSERVER_SCRIPT),
                   QStringLiteral("--port"),
                   QString::number(port_),
                   QStringLiteral("--root"),
                   dir_.path(),
                   QStringLiteral("--user"),
                   user(),
                   QStringLiteral("--password"),
                   password()};
  if (opt_.rate > 0) args << QStringLiteral("--rate") << QString::number(opt_.rate);
  if (!opt_.certFile.isEmpty()) args << QStringLiteral("--cert") << opt_.certFile;
  if (opt_.noSize) args << QStringLiteral("--no-size");
  if (opt_.stallAfter >= 0) args << QStringLiteral("--stall-after") << QString::number(opt_.stallAfter);
  proc_.setProcessChannelMode(QProcess::MergedChannels);
  proc_.start(QStringLiteral("/usr/bin/python3"), args);
  if (!proc_.waitForStarted(5000)) return false;
  QByteArray out;
  for (int i = 0; i < 100 && !out.contains("READY"); ++i) {
    // Stop early when no data arrived and the process has already exited, since READY can no
    // longer come.
    if (!proc_.waitForReadyRead(100) && proc_.state() != QProcess::Running) break;
    out += proc_.readAll();
  }
  return out.contains("READY");
}

void FtpServer::stop() {
  if (proc_.state() == QProcess::NotRunning) return;
  proc_.kill();
  proc_.waitForFinished(5000);
}

// Fails silently if the file cannot be opened. The test then finds it missing through has() or
// get().
void FtpServer::put(const QString& rel, const QByteArray& data) const {
  const QString path = dir_.path() + QLatin1Char('/') + rel;
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

QByteArray FtpServer::get(const QString& rel) const {
  QFile f(dir_.path() + QLatin1Char('/') + rel);
  // A missing or unreadable file gives an empty array, the same as an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool FtpServer::has(const QString& rel) const { return QFileInfo::exists(dir_.path() + QLatin1Char('/') + rel); }

}  // namespace qztest
