#pragma once
// A real FTP server (pyftpdlib) on a free loopback port, serving a temporary
// folder with one account. Started by the test, stopped (killed) at the end.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qztest {

class FtpServer {
 public:
  struct Options {
    int rate = 0;            // bytes per second of data transfers, 0 = unlimited
    QString certFile;        // PEM with key and certificate: explicit TLS
    bool noSize = false;     // SIZE refused: a download's size is not announced
    qint64 stallAfter = -1;  // a download sends this many bytes, then nothing (-1: all)
  };
  FtpServer() : FtpServer(Options{}) {}
  explicit FtpServer(const Options& options);
  ~FtpServer();
  bool ok() const { return ok_; }
  quint16 port() const { return port_; }
  QString root() const { return dir_.path(); }
  QString user() const { return QStringLiteral("hquser"); }
  QString password() const { return QStringLiteral("Hq-Secret-77"); }
  // Writes a file under the served folder (relative path, folders created).
  void put(const QString& rel, const QByteArray& data) const;
  QByteArray get(const QString& rel) const;
  bool has(const QString& rel) const;
  // Kills the server at once (a cut connection); start() brings it back on the same port.
  void stop();
  bool start();

 private:
  Options opt_;
  QTemporaryDir dir_;
  QProcess proc_;
  quint16 port_ = 0;
  bool ok_ = false;
};

}  // namespace qztest
