#pragma once
// Dunmora_UPD, the software update at start: on one connection to the update
// server it fetches what the parameter UpdNextDay names (one installer, run
// at once, or "/"-separated program files put in place of the installed ones,
// each old one kept as <name>_<yyMMddhhmmss>.exe) and every installer
// "UPD<customer code>*.exe" not run before. Programs and program files are
// used only when their detached signature verifies (hq/updateprogram.h); a
// file that fails is kept where it was downloaded, logged and not used.
// Transfers and checks run on the FTP worker; the outcome, the runs and the
// marks happen on the event loop. Loop-only.
//
// Settings (settings store, QZSendKYR / UPDATE): Host (the update server),
// Port (21), User ("depot"), Password ("depot"), Dir ("update"), Passive
// ("Y": passive mode; active by default), plus PublicKey and RunUnsigned.
// Marks: Kesmar / AutoEXEUpdate / <file name> = "Y" (shared with FtpGetFiles).
#include <QString>
#include <functional>

#include "hq/ftpclient.h"

namespace qz {
class Logs;
class PathMapper;
class SettingsStore;
}  // namespace qz

namespace qz::hq {

class Clock;
class FtpWorker;

struct UpdateServer {
  FtpAccount account;
  QString dir;
  static UpdateServer read(const SettingsStore& settings);
};

class SoftwareUpdate {
 public:
  struct Outcome {
    bool ok = false;
    QString fileList;  // each file used, followed by ","
    QString message;   // the last failure or notice text
  };

  SoftwareUpdate(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs, const Clock& clock);

  // custApp is the upper-cased customer code ("N" when unset); updNextDay the
  // parameter's value. done is called once, on the loop.
  void Dunmora_UPD(const QString& custApp, const QString& updNextDay, std::function<void(const Outcome&)> done);

  // Starts a checked installer (default: startProgram with "/SILENT").
  std::function<void(const QString& localPath)> runInstaller;

  // Where program files wait between download and installation.
  static QString stagingDir(const QString& programDir);

 private:
  FtpWorker& worker_;
  SettingsStore& settings_;
  const PathMapper& paths_;
  Logs& logs_;
  const Clock& clock_;
};

}  // namespace qz::hq
