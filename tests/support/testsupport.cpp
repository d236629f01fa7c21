#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTcpServer>
#include <QThread>
#include <csignal>

#include "util/cp950.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/ini.h"

namespace qztest {

QString binDir() {
  QByteArray v = qgetenv("QZ_BIN_DIR");
  return v.isEmpty() ? QStringLiteral("build/bin") : QString::fromLocal8Bit(v);
}

QString sourceDir() {
  QByteArray v = qgetenv("QZ_SOURCE_DIR");
  return v.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(v);
}

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

void ensureApp() {
  static int argc = 1;
  static char name[] = "qztest";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool spinUntil(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TempStore::TempStore(const QStringList& extraInitArgs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(binDir() + QStringLiteral("/qzrazizazu"),
          QStringList{QStringLiteral("--root"), dir_.path(), QStringLiteral("--init")} + extraInitArgs);
  p.waitForFinished(120000);
  output_ = QString::fromUtf8(p.readAll());
  ok_ = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  // Tests start at once; no count-down.
  if (ok_) setIni(QStringLiteral("PARAM"), QStringLiteral("StartWait"), QStringLiteral("50"));
}

void TempStore::setIni(const QString& section, const QString& key, const QString& value) const {
  qz::WriteINI(iniPath(), section, key, value);
}

QString TempStore::ini(const QString& section, const QString& key) const {
  return qz::ReadINI(iniPath(), section, key);
}

void TempStore::setSetting(const QString& app, const QString& section, const QString& key, const QString& value) const {
  qz::SettingsStore(qz::settingsFileFor(root(), qz::GetUserNameText())).set(app, section, key, value);
}

QString TempStore::setting(const QString& app, const QString& section, const QString& key) const {
  return qz::SettingsStore(qz::settingsFileFor(root(), qz::GetUserNameText())).get(app, section, key);
}

QString TempStore::activityLog() const {
  QFile f(programDir() + QStringLiteral("/QZRAzizAzu.LOG"));
  return f.open(QIODevice::ReadOnly) ? qz::fromCp950(f.readAll()) : QString();
}

ServiceProcess::ServiceProcess(const TempStore& store, const QStringList& extraArgs, quint16 port)
    : port_(port ? port : freePort()) {
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("PORTNO"), QString::number(port_));
  proc_.setProcessChannelMode(QProcess::MergedChannels);
  proc_.start(
      binDir() + QStringLiteral("/qzrazizazu"),
      QStringList{QStringLiteral("--root"), store.root(), QStringLiteral("--headless"), QStringLiteral("--start-now")} +
          extraArgs);
  proc_.waitForStarted(10000);
}

ServiceProcess::~ServiceProcess() {
  if (proc_.state() != QProcess::NotRunning) {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
}

QString ServiceProcess::output() {
  out_ += QString::fromUtf8(proc_.readAll());
  return out_;
}

bool ServiceProcess::waitListening(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    if (proc_.state() == QProcess::NotRunning) return false;
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port_);
    if (s.waitForConnected(200)) {
      s.disconnectFromHost();
      s.abort();
      // Let the service see the close before tests count connections.
      QThread::msleep(50);
      return true;
    }
    proc_.waitForReadyRead(50);
    output();
  }
  return false;
}

bool ServiceProcess::waitForOutput(const QString& text, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    if (output().contains(text)) return true;
    if (proc_.state() == QProcess::NotRunning) return output().contains(text);
    proc_.waitForReadyRead(100);
  }
  return output().contains(text);
}

int ServiceProcess::terminate(int timeoutMs) {
  if (proc_.state() == QProcess::NotRunning) return proc_.exitCode();
  ::kill(static_cast<pid_t>(proc_.processId()), SIGTERM);
  if (!proc_.waitForFinished(timeoutMs)) return -1;
  output();
  return proc_.exitCode();
}

bool Client::connect(quint16 port, const QString& host, int timeoutMs) {
  sock_.connectToHost(host, port);
  return sock_.waitForConnected(timeoutMs);
}

void Client::sendRaw(const QByteArray& bytes) {
  sock_.write(bytes);
  sock_.waitForBytesWritten(5000);
}

void Client::send(const QString& message) { sendRaw(qz::toCp950(message) + '\x03'); }

QByteArray Client::readReplyRaw(int timeoutMs) {
  QDeadlineTimer dl(timeoutMs);
  for (;;) {
    qsizetype etx = buf_.indexOf('\x03');
    if (etx >= 0) {
      QByteArray r = buf_.left(etx + 1);
      buf_.remove(0, etx + 1);
      return r;
    }
    if (dl.hasExpired()) return {};
    if (sock_.bytesAvailable() == 0 && !sock_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, dl.remainingTime())))) {
      buf_ += sock_.readAll();
      if (buf_.indexOf('\x03') < 0) return {};
      continue;
    }
    buf_ += sock_.readAll();
  }
}

QString Client::readReply(int timeoutMs) { return qz::fromCp950(readReplyRaw(timeoutMs)); }

QStringList Client::readUntilType(const QString& type, int timeoutMs) {
  QStringList out;
  QDeadlineTimer dl(timeoutMs);
  while (!dl.hasExpired()) {
    QString r = readReply(static_cast<int>(qMax<qint64>(1, dl.remainingTime())));
    if (r.isEmpty()) break;
    out << r;
    if (r.mid(4, 6).compare(type, Qt::CaseInsensitive) == 0) break;
  }
  return out;
}

QString Client::request(const QString& message, int timeoutMs) {
  send(message);
  return readReply(timeoutMs);
}

bool Client::login(const QString& password, const QString& apid) {
  return request(apid + QStringLiteral("TCPCNT00") + password).mid(10, 2) == QLatin1String("00");
}

bool Client::waitClosed(int timeoutMs) {
  if (sock_.state() == QAbstractSocket::UnconnectedState) return true;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    sock_.waitForReadyRead(50);
    buf_ += sock_.readAll();
    if (sock_.state() == QAbstractSocket::UnconnectedState) return true;
  }
  return false;
}

}  // namespace qztest
