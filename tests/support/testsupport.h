#pragma once
// Test helpers shared by every suite: a throwaway store, the real service
// process on a free loopback port, and a CP950 protocol client.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <ostream>

// Readable QString / QByteArray values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << "hex:" << b.toHex(' ').toStdString(); }

namespace qztest {

// Directory of the built programs (QZ_BIN_DIR, set by CTest).
QString binDir();
QString sourceDir();
// A free TCP port on loopback.
quint16 freePort();
// The QCoreApplication of an in-process test (created on first use).
void ensureApp();
// Runs the event loop until cond holds or timeoutMs passes; returns cond().
bool spinUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

// A new store under a temporary root, made by `qzrazizazu --init`.
class TempStore {
 public:
  explicit TempStore(const QStringList& extraInitArgs = {});
  bool ok() const { return ok_; }
  QString root() const { return dir_.path(); }
  QString programDir() const { return dir_.path() + QStringLiteral("/C/DO35/EXE"); }
  QString iniPath() const { return programDir() + QStringLiteral("/QZRAzizAzu.INI"); }
  QString initOutput() const { return output_; }
  // Sets [section] key=value in the service INI.
  void setIni(const QString& section, const QString& key, const QString& value) const;
  QString ini(const QString& section, const QString& key) const;
  // Sets a value in the settings store the service will read (the effective user's).
  void setSetting(const QString& app, const QString& section, const QString& key, const QString& value) const;
  QString setting(const QString& app, const QString& section, const QString& key) const;
  // The activity log (decoded).
  QString activityLog() const;

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
  QString output_;
};

// The service binary, headless, started at once on a free port.
class ServiceProcess {
 public:
  explicit ServiceProcess(const TempStore& store, const QStringList& extraArgs = {}, quint16 port = 0);
  ~ServiceProcess();
  // Waits until the port accepts connections (false on time-out or exit).
  bool waitListening(int timeoutMs = 15000);
  quint16 port() const { return port_; }
  QProcess& process() { return proc_; }
  QString output();  // everything printed so far (UTF-8)
  // Sends SIGTERM and waits; returns the exit code (-1 on time-out).
  int terminate(int timeoutMs = 10000);
  // Waits for a line containing text on standard output.
  bool waitForOutput(const QString& text, int timeoutMs = 10000);

 private:
  QProcess proc_;
  quint16 port_;
  QString out_;
};

// Blocking CP950 client for one connection.
class Client {
 public:
  bool connect(quint16 port, const QString& host = QStringLiteral("127.0.0.1"), int timeoutMs = 5000);
  void sendRaw(const QByteArray& bytes);
  // Sends text in CP950 followed by 0x03.
  void send(const QString& message);
  // Reads one reply up to and including 0x03, decoded (terminator kept). Empty on time-out.
  QString readReply(int timeoutMs = 5000);
  QByteArray readReplyRaw(int timeoutMs = 5000);
  // Reads replies until one whose code position (11-12) is reached, i.e. until a
  // reply of this type arrives; returns every reply read.
  QStringList readUntilType(const QString& type, int timeoutMs = 10000);
  // Message + reply in one call.
  QString request(const QString& message, int timeoutMs = 15000);
  // TCPCNT with the password; true when the reply code is 00.
  bool login(const QString& password = QStringLiteral("4729"), const QString& apid = QStringLiteral("DO35"));
  bool waitClosed(int timeoutMs = 5000);
  QTcpSocket& socket() { return sock_; }

 private:
  QTcpSocket sock_;
  QByteArray buf_;
};

}  // namespace qztest
