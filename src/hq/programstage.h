#pragma once
// Downloaded programs on their way in. Each is fetched into the stage, a
// folder under the store root that no Windows path reaches (mode 0700, only
// the service writes there), under a name of the service's own; it is
// checked there (hq/updateprogram.h: signature by the configured key, the
// trusted comment's "file:" equal to the name being installed without case,
// its "timestamp:" newer than the last one installed under that name) and
// then moved into place with one rename. What runs is a private copy of the
// checked bytes made in the stage before the rename, never the file in the
// program folder, so nothing written there between check and run is run.
// The digest of every program put in place is recorded, so the start's
// pending installers (AutoUPD.exe, UPD<date>.exe) run only when they are
// what the service itself installed.
//
// Settings store: QZSendKYR/UpdateStamp/<NAME> the timestamp of the last
// signature installed under a name, QZSendKYR/Installed/<NAME> the digest of
// the program put in place (names upper-cased).
//
// ProgramStage and the free functions are thread-safe for distinct files
// (the FTP worker, a pool thread); UpdateRecords and startStagedProgram are
// loop-only.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "hq/updateprogram.h"
#include "util/status.h"

namespace qz {
class PathMapper;
class SettingsStore;
}  // namespace qz

namespace qz::hq {

class FtpClient;

// What the loop hands the worker for one run of downloads.
struct StagePlan {
  QString stageDir;  // Linux path
  UpdatePolicy policy;
  QHash<QString, qint64> lastStamps;  // upper-cased name -> last installed timestamp
  QString swapHook;                   // test only (QZ_TEST_UPDATE_SWAP): bytes written over the installed file
};

// A checked program moved into place.
struct StagedProgram {
  QString name;       // the name it was installed under
  QString installed;  // Linux path in place
  QString runCopy;    // private copy to start; empty when it is not to run
  qint64 timestamp = -1;
  QString digest;
};

// One fetch of a program into the stage.
struct StageFetch {
  enum Kind { Failed, Held, Checked } kind = Failed;
  QString staged;  // the checked file in the stage (Checked)
  qint64 timestamp = -1;
  QString why;           // reason held, or the client's detail when it failed
  bool limited = false;  // Failed: stopped by a download limit (why names it)
};

class ProgramStage {
 public:
  explicit ProgramStage(StagePlan plan) : plan_(std::move(plan)) {}

  // <root>/updstage: under the root, but outside every drive and UNC folder.
  static QString dirFor(const PathMapper& paths);

  // Creates the stage (0700, a real folder of this user) and removes what
  // earlier runs left there more than a day ago.
  Status prepare() const;

  // Downloads dir/name (listing: the server's names in dir) with its
  // signature into the stage and checks it for name.
  StageFetch fetch(FtpClient& client, const QString& dir, const QString& name, const QStringList& listing) const;

  // The check of a staged file for name: the timestamp on success.
  Result<qint64> check(const QString& staged, const QString& name) const;

  // Moves the checked file to target (Linux path) with one rename; with
  // run, a private copy to start is made in the stage first.
  Result<StagedProgram> install(const QString& staged, const QString& name, const QString& target, bool run,
                                qint64 timestamp) const;

  // Removes a staged file and its signature.
  void discard(const QString& staged) const;

  const StagePlan& plan() const { return plan_; }

 private:
  QString newPath() const;
  StagePlan plan_;
};

// Downloads the signature file of remote name (found in listing, the
// server's names in dir) beside target; an old local one is removed first.
// False when the server has none or it could not be fetched.
bool fetchSignature(FtpClient& client, const QString& dir, const QString& name, const QStringList& listing,
                    const QString& target);

// Upper-cased names that occur more than once in names when case is ignored.
QSet<QString> caseTwins(const QStringList& names);

// A private copy (in stageDir) of the program at path when its digest is
// expected; an error saying why not otherwise. Thread-safe.
Result<QString> privateCopyIfDigest(const QString& path, const QString& expectedDigest, const QString& stageDir);

// The records of installed programs in the settings store. Loop-only.
class UpdateRecords {
 public:
  explicit UpdateRecords(SettingsStore& settings) : settings_(settings) {}
  QHash<QString, qint64> lastStamps() const;
  void recordStamp(const QString& name, qint64 timestamp);
  void recordInstalled(const StagedProgram& p);
  QString installedDigest(const QString& name) const;
  void forgetInstalled(const QString& name);
  // A plan for downloads now: policy, stamps, stage and the test hook.
  StagePlan plan(const PathMapper& paths) const;

 private:
  SettingsStore& settings_;
};

// Starts a private copy with args in workDir, without waiting. Loop-only.
Status startStagedProgram(const QString& runCopy, const QString& workDir, const QStringList& args);

}  // namespace qz::hq
