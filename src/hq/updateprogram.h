#pragma once
// Downloaded update programs: whether one may be installed and run. A
// program passes only when its detached signature (<file>.minisig, fetched
// beside it) verifies against the public key the administrator set, the
// signature's trusted comment names the very file being installed ("file:",
// compared without case) and its "timestamp:" is newer than the last one
// installed under that name (no replay of an old signature, no downgrade).
// Staging, installing and running: hq/programstage.h.
//
// Settings (settings store, QZSendKYR / UPDATE):
//   PublicKey   the minisign public key (the "RW..." line of `minisign -G`)
//   RunUnsigned "Y": run downloaded programs without checking (for a
//               headquarters that cannot sign)
// checkProgram is thread-safe (reads files only); startStagedProgram
// (hq/programstage.h) is loop-only.
#include <QString>

#include "util/status.h"

namespace qz {
class SettingsStore;
}

namespace qz::hq {

struct UpdatePolicy {
  QString publicKey;
  bool runUnsigned = false;
  static UpdatePolicy read(const SettingsStore& settings);
};

// The signed timestamp when the file at localPath (a Linux path) may be
// installed as name under policy, lastStamp being the timestamp of the last
// one installed under that name (-1: none); -1 when policy runs unsigned
// programs. The error says why not ("沒有簽章檔", "簽章不符",
// "未設定更新程式公鑰", "簽章的檔名不符(...)", "簽章時間不比已安裝的新", ...).
Result<qint64> checkProgram(const QString& localPath, const QString& name, qint64 lastStamp,
                            const UpdatePolicy& policy);

}  // namespace qz::hq
