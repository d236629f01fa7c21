#pragma once
// FTPGET and FTPPUT: a terminal has the service fetch a file from, or send a
// file to, an FTP server. The transfer runs on the FTP worker; the
// connection's later messages wait until the answer has gone out.
// Loop-only.
//
// The account a terminal may leave out of FTPPUT is a setting
// (QZSendKYR/FTP/TermFtpUser and TermFtpPassword, both "depot" by default).
// No password ever appears in an answer or a log: failure texts carry it masked.
// The stored headquarters account (QZSendKYR/FTP) goes only to the stored
// headquarters host FtpHostIP: FTPGET naming another host must bring user
// and password itself, FTPPUT may not say "REG" for another host; otherwise
// the answer is the failure code with a text saying so, and no connection
// is opened.
#include <QString>
#include <functional>

#include "util/status.h"

namespace qz {
class Logs;
class PathMapper;
class SettingsStore;
class Session;
struct Request;
}  // namespace qz

namespace qz::hq {

class Ftp;

class FtpMessages {
 public:
  FtpMessages(Ftp& ftp, SettingsStore& settings, const PathMapper& paths, Logs& logs, std::function<QString()> apid,
              std::function<QString()> dbHost);

  // Handlers of the dispatch table (failure codes 22 and 23).
  Status MsgFTPGet(Session& s, const Request& r);
  Status MsgFTPPut(Session& s, const Request& r);

  static QString maskPassword(const QString& password);

 private:
  QString stored(const QString& key) const;
  bool isHeadquarters(const QString& host) const;
  Ftp& ftp_;
  SettingsStore& settings_;
  const PathMapper& paths_;
  Logs& logs_;
  std::function<QString()> apid_;
  std::function<QString()> dbHost_;
};

}  // namespace qz::hq
