/*
 * Reads the update policy and decides whether a downloaded program may run: unless unsigned
 * programs are allowed, its signature must verify under the set key, name the same file and carry
 * a newer timestamp.
 */
#include "hq/updateprogram.h"

#include "hq/signature.h"
#include "platform/settingsstore.h"
#include "util/text.h"

namespace qz::hq {

UpdatePolicy UpdatePolicy::read(const SettingsStore& settings) {
  const QString app = QStringLiteral("QZSendKYR"), sec = QStringLiteral("UPDATE");
  UpdatePolicy p;
  p.publicKey = settings.get(app, sec, QStringLiteral("PublicKey")).trimmed();
  p.runUnsigned = IsYes(settings.get(app, sec, QStringLiteral("RunUnsigned")));
  return p;
}

Result<qint64> checkProgram(const QString& localPath, const QString& name, qint64 lastStamp,
                            const UpdatePolicy& policy) {
  // Checked first, so with RunUnsigned neither the key nor the signature file is read at all.
  if (policy.runUnsigned) return qint64(-1);
  if (policy.publicKey.isEmpty()) return Status::Error(QStringLiteral("未設定更新程式公鑰"));
  const Result<MinisignKey> key = parseMinisignKey(policy.publicKey);
  if (!key) return key.status();
  const Result<QString> comment = verifyMinisign(localPath, signatureFileFor(localPath), *key);
  if (!comment) return comment.status();
  // The signature speaks for one file and one moment only.
  const TrustedComment t = parseTrustedComment(*comment);
  if (t.file.compare(name, Qt::CaseInsensitive) != 0)
    return Status::Error(QStringLiteral("簽章的檔名不符(") + t.file + QLatin1Char(')'));
  if (t.timestamp < 0) return Status::Error(QStringLiteral("簽章沒有時間"));
  // Equal counts as old: with lastStamp 1700 a stamp of 1700 is refused and 1701 passes, while
  // lastStamp -1 lets any stamp from 0 up through.
  if (t.timestamp <= lastStamp) return Status::Error(QStringLiteral("簽章時間不比已安裝的新"));
  return t.timestamp;
}

}  // namespace qz::hq
