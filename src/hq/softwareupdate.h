#pragma once
// Dunmora_UPD, the software update at start: on one connection to the update
// server it fetches what the parameter UpdNextDay names (one installer, run
// at once, or "/"-separated program files put in place of the installed ones,
// each old one kept as <name>_<yyMMddhhmmss>.exe) and every installer
// "UPD<customer code>*.exe" not run before. Programs and program files go
// through the stage (hq/programstage.h): used only when their signature
// verifies for that very name and a newer timestamp; a file that fails is
// logged and never put in place; two listed names that differ only in case
// are both left alone and both logged.
// Transfers and checks run on the FTP worker; the outcome, the runs and the
// marks happen on the event loop. Loop-only.
//
// Settings (settings store, QZSendKYR / UPDATE): Host (the update server),
// Port (21), User ("depot"), Password ("depot"), Dir ("update"), Passive
// ("Y": passive mode; active by default), plus PublicKey and RunUnsigned.
// Marks: Kesmar / AutoEXEUpdate / <file name> = "Y" (shared with FtpGetFiles).
#include <QString>
#include <QStringList>
#include <functional>

#include "hq/ftpclient.h"
#include "util/status.h"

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
    // A list-mode UpdNextDay value less what was put in place ("/"-joined;
    // empty when all of it was): what the next start still has to fetch.
    QString updNextDayLeft;
  };

  SoftwareUpdate(FtpWorker& worker, SettingsStore& settings, const PathMapper& paths, Logs& logs, const Clock& clock);

  // custApp is the upper-cased customer code ("N" when unset); updNextDay the
  // parameter's value. done is called once, on the loop.
  void Dunmora_UPD(const QString& custApp, const QString& updNextDay, std::function<void(const Outcome&)> done);

  // Starts a checked installer from its private copy, in workDir (default:
  // startStagedProgram with "/SILENT"); it is marked run only when this
  // reports it started.
  std::function<Status(const QString& runCopy, const QString& workDir)> runInstaller;

  // Copies the store's databases; run on the FTP worker once per update, just
  // before the first program is put in place. Its lines go to the activity
  // log; a failed copy does not hold the update back. Null: no copy.
  std::function<QStringList()> backupBeforeInstall;

 private:
  FtpWorker& worker_;
  SettingsStore& settings_;
  const PathMapper& paths_;
  Logs& logs_;
  const Clock& clock_;
};

}  // namespace qz::hq
