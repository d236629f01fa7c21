#include "support/signer.h"

#include <QFile>
#include <QProcess>

namespace qztest {

namespace {
bool run(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("minisign"), args);
  p.closeWriteChannel();
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

Signer::Signer() {
  const QString pub = dir_.path() + QStringLiteral("/k.pub"), sec = dir_.path() + QStringLiteral("/k.key");
  if (!run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub, QStringLiteral("-s"), sec})) return;
  QFile f(pub);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QList<QByteArray> lines = f.readAll().split('\n');
  if (lines.size() < 2) return;
  publicKey_ = QString::fromLatin1(lines[1].trimmed());
  ok_ = !publicKey_.isEmpty();
}

bool Signer::signTo(const QString& file, const QString& sigFile, bool legacy) const {
  QStringList args{QStringLiteral("-S"),
                   QStringLiteral("-s"),
                   dir_.path() + QStringLiteral("/k.key"),
                   QStringLiteral("-m"),
                   file,
                   QStringLiteral("-x"),
                   sigFile};
  if (legacy) args << QStringLiteral("-l");
  return run(args);
}

bool Signer::signWithComment(const QString& file, const QString& sigFile, const QString& comment) const {
  return run({QStringLiteral("-S"), QStringLiteral("-s"), dir_.path() + QStringLiteral("/k.key"), QStringLiteral("-m"),
              file, QStringLiteral("-x"), sigFile, QStringLiteral("-t"), comment});
}

bool Signer::signAt(const QString& file, const QString& sigFile, qint64 timestamp, const QString& name) const {
  return signWithComment(file, sigFile, QStringLiteral("timestamp:%1\tfile:%2\thashed").arg(timestamp).arg(name));
}

bool Signer::sign(const QString& file, bool legacy) const {
  return signTo(file, file + QStringLiteral(".minisig"), legacy);
}

}  // namespace qztest
