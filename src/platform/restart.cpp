#include "platform/restart.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace qz {

bool restartByServiceManager() { return qgetenv("QZ_RESTART").compare("systemd", Qt::CaseInsensitive) == 0; }

QStringList restartArguments(const QStringList& args, const QString& root) {
  QStringList out;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if ((a == QLatin1String("--root") || a == QLatin1String("-root")) && i + 1 < args.size()) {
      out << a << root;
      ++i;
    } else if (a.startsWith(QLatin1String("--root="))) {
      out << QLatin1String("--root=") + root;
    } else {
      out << a;
    }
  }
  return out;
}

bool takeRestartedMark() {
  const bool marked = !qEnvironmentVariableIsEmpty(kRestartedEnv);
  qunsetenv(kRestartedEnv);
  return marked;
}

namespace {
// A pipe or socket on standard output may lose its reader when this process
// ends; the next run would then die on its first line of output.
bool stdoutSafeToInherit() {
  struct stat st {};
  if (fstat(1, &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
}
}  // namespace

Status scheduleRestart(int waitSeconds, const QString& root, const QString& programDir) {
  if (restartByServiceManager()) return Status::Ok();
  QStringList args = QCoreApplication::arguments();
  if (args.isEmpty()) return Status::Error(QStringLiteral("no command line to restart"));
  args.removeFirst();
  args = restartArguments(args, root);
  // sh only sequences the wait and the exec; every value travels as its own
  // argument, never inside the script text.
  QProcess p;
  p.setProgram(QStringLiteral("/bin/sh"));
  p.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("sleep \"$0\"; exec \"$@\""),
                             QString::number(qMax(0, waitSeconds)), QCoreApplication::applicationFilePath()} +
                 args);
  p.setWorkingDirectory(programDir);
  // The new copy may start before this one has let go of its instance lock
  // (a short wait); marked, it waits for the lock instead of taking itself
  // for a second copy.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kRestartedEnv), QStringLiteral("1"));
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  if (!stdoutSafeToInherit()) {
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
  }
  if (!p.startDetached()) return Status::Error(p.errorString());
  return Status::Ok();
}

}  // namespace qz
