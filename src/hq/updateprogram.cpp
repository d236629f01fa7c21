#include "hq/updateprogram.h"

#include <QFile>

#include "hq/signature.h"
#include "platform/settingsstore.h"
#include "util/process.h"
#include "util/text.h"

namespace qz::hq {

UpdatePolicy UpdatePolicy::read(const SettingsStore& settings) {
  const QString app = QStringLiteral("QZSendKYR"), sec = QStringLiteral("UPDATE");
  UpdatePolicy p;
  p.publicKey = settings.get(app, sec, QStringLiteral("PublicKey")).trimmed();
  p.runUnsigned = IsYes(settings.get(app, sec, QStringLiteral("RunUnsigned")));
  return p;
}

Status checkProgram(const QString& localPath, const UpdatePolicy& policy) {
  if (policy.runUnsigned) return Status::Ok();
  if (policy.publicKey.isEmpty()) return Status::Error(QStringLiteral("未設定更新程式公鑰"));
  const Result<MinisignKey> key = parseMinisignKey(policy.publicKey);
  if (!key) return key.status();
  return verifyMinisign(localPath, signatureFileFor(localPath), *key);
}

Status startProgram(const QString& localPath) {
  QFile f(localPath);
  if (!f.exists()) return Status::Error(QStringLiteral("找不到檔案"));
  f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  const int r = ShellOpen(localPath, 1, QStringLiteral(" /SILENT"));
  if (r <= 32) return Status::Error(QStringLiteral("無法執行:") + QString::number(r));
  return Status::Ok();
}

}  // namespace qz::hq
