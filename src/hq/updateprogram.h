#pragma once
// Downloaded update programs: whether one may run, and starting it. A
// program runs only when its detached signature (<file>.minisig, fetched
// beside it) verifies against the public key the administrator set; a file
// without a valid signature stays where it was downloaded and is not run.
//
// Settings (settings store, QZSendKYR / UPDATE):
//   PublicKey   the minisign public key (the "RW..." line of `minisign -G`)
//   RunUnsigned "Y": run downloaded programs without checking (for a
//               headquarters that cannot sign)
// checkProgram is thread-safe (reads files only); startProgram is loop-only.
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

// Ok when the program at localPath (a Linux path) may run under policy; the
// error says why not ("沒有簽章檔", "簽章不符", "未設定更新程式公鑰", ...).
Status checkProgram(const QString& localPath, const UpdatePolicy& policy);

// Starts the program with "/SILENT" in its own directory, without waiting
// (its outcome is not watched). The file is made executable first.
Status startProgram(const QString& localPath);

}  // namespace qz::hq
