#pragma once
// The service settings filled by InitForm from the service INI file, the
// shared parameter file and the settings store, held for the whole run.
// Plain values.
#include <QString>

namespace qz {

struct ServiceSettings {
  QString echoPassword;  // [ECHO] Password
  QString echoPort;      // [ECHO] PortNo
  QString echoServer;    // [ECHO] ServerIP
  QString checkInHost;   // IDParam.ini [Param] KYRCheckIN
  QString checkInPort;   // IDParam.ini [Param] KYRCheckIN_Port
  bool chkDaily = true;
  bool chkNoSendData = false;
  bool chkNoUpdDownload = false;
  int echoCycle = 3600;
  QString uploadDir;     // QZ3/QZSendKYR/txtDir
  QString shutDownTime;  // "HH:MM" or empty
  QString sendDataTime;  // seconds as text, empty = automatic exchange off
  QString loadKPType;
  QString terminator = QStringLiteral("\x03");
  QString delimiter = QStringLiteral(";");
  QString password;  // connection password
  QString portNo = QStringLiteral("3501");
  QString apid = QStringLiteral("DO35");
  QString apName = QStringLiteral("餐飲系統");
  int maxClients = 32;
  int startWait = 50;
  bool debug = false;  // chkDebug
};

}  // namespace qz
