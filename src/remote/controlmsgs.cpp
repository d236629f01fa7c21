/*
 * Handles four control requests of a remote session, each inside guarded under its log label: bad
 * input returns an error Status, and the handler sends its own reply only when it succeeds. RSTART
 * is refused within RestartWait seconds of the last start; otherwise it records the restart
 * program in the settings store, schedules the restart helper and ends the service on a later
 * event-loop turn. SHUTTM checks a time and writes it to the service INI, then to memory; UPDPWD
 * keeps a new connection password in memory and in the settings store; GETREG re-reads the
 * settings store and sends every entry, masking what isSecretSetting names.
 */
#include "data/datacontext.h"
#include "remote/controlmsgs.h"

#include <QFileInfo>
#include <QTimer>

#include "core/session.h"
#include "platform/pathmapper.h"
#include "platform/restart.h"
#include "platform/settingsstore.h"
#include "remote/remotecommon.h"
#include "util/dates.h"
#include "util/text.h"

namespace qz {

namespace {
// The refusal for a body with no space before its argument.
const QString kBadFormat = QStringLiteral("指令格式錯誤");
}

int restartWaitSeconds(const Service& sv) {
  const QString v = sv.readIni(QStringLiteral("PARAM"), QStringLiteral("RestartWait")).trimmed();
  bool ok = false;
  const int n = v.toInt(&ok);
  // "  90 " gives 90, "-5" or "abc" gives 60, and "0" gives 0, which also removes the refusal
  // window of RSTART.
  return ok && n >= 0 ? n : 60;
}

Status MsgReStart(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  return guarded(ctx.logs, QStringLiteral("fmDIRIre_MsgReStart"), false, [&] {
    const int wait = restartWaitSeconds(sv);
    // A terminal repeating RSTART each time the service comes back would keep
    // the store down: within RestartWait of the last start it is refused.
    if (sv.secondsSinceStart() < wait) {
      // The refused attempt is logged with the peer's address and the seconds since the start.
      ctx.logs.WriteLog(QStringLiteral("RSTART refused: ") + s.peerAddress() + QStringLiteral(" (started ") +
                        QString::number(sv.secondsSinceStart()) + QStringLiteral(" s ago)"));
      return Status::Error(QStringLiteral("服務啟動未滿%1秒, 不接受重新啟動").arg(wait));
    }
    SettingsStore& st = ctx.settings;
    // The program path is built in Windows form (backslash, ".exe") from the program directory's
    // Windows path; set's result is not checked, so a failed write does not stop the restart.
    st.set(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("ProgName"),
           ctx.paths.programDirWin() + QLatin1Char('\\') + Service::programName() + QStringLiteral(".exe"));
    st.set(QStringLiteral("Kesmar"), QStringLiteral("StartProg"), QStringLiteral("WaitSeconds"), QString::number(wait));
    // The helper is given the wait and the store root and program directories; its failure is only
    // logged.
    if (const Status helper = scheduleRestart(wait, ctx.paths.root(), ctx.paths.programDir()); !helper) {
      // Without the helper the service still ends, as it would without the
      // restart program; the reason is kept in the error log.
      ctx.logs.WriteErrLog(QStringLiteral("fmDIRIre_MsgReStart"), 5,
                           QStringLiteral("restart helper: ") + helper.message());
    }
    ctx.logs.WriteFGLog(s.peerAddress() + QStringLiteral("(%1)").arg(s.index()), QStringLiteral("RSTART"));
    // restartByServiceManager chooses the exit status: kRestartExitStatus when true, otherwise 0.
    const int status = restartByServiceManager() ? kRestartExitStatus : 0;
    // End after this handler has returned, so the dispatcher is not re-entered.
    QTimer::singleShot(0, &sv, [&sv, status] {
      // The state check keeps a service that already ended before the timer fired from being ended
      // twice.
      if (sv.state() != Service::State::Ended) sv.endProgram(true, QStringLiteral("程式結束(RSTART)"), status);
    });
    return Status::Ok();
  });
}

Status MsgShutTime(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("MsgShutTime");
  return guarded(ctx.logs, label, false, [&] {
    // For "SHUTTM 23:30" the space splits off the time, which is trimmed to "23:30".
    const qsizetype sp = r.body.indexOf(QLatin1Char(' '));
    if (sp < 0) { return Status::Error(kBadFormat); }
    QString t = r.body.mid(sp + 1).trimmed();
    QString msg;
    // On failure CheckTime fills msg, which becomes the refusal.
    if (!CheckTime(t, &msg, true)) { return Status::Error(msg); }
    // The INI is written first and memory updated only after it succeeds, so a failed write leaves
    // the old time in effect everywhere.
    if (!sv.writeIni(QStringLiteral("PARAM"), QStringLiteral("ShutDownTime"), t))
      return handlerFault(ctx.logs, label, false, QStringLiteral("cannot write the service INI file"));
    sv.settings.shutDownTime = t;
    s.send(okReply(sv, QStringLiteral("ShutTM"), QStringLiteral("設定成功"), QStringLiteral("000000")));
    return Status::Ok();
  });
}

Status MsgUpdPWD(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("MsgUpdPWD");
  return guarded(ctx.logs, label, false, [&] {
    const qsizetype sp = r.body.indexOf(QLatin1Char(' '));
    if (sp < 0) { return Status::Error(kBadFormat); }
    // Terminals send TCPCNT trimmed, so a password with outer blanks could
    // never be matched: it is kept trimmed.
    const QString pwd = r.body.mid(sp + 1).trimmed();
    if (pwd.isEmpty()) { return Status::Error(QStringLiteral("密碼不可為空值或空白")); }
    // The password takes effect in memory before the store is written, so it holds for this run
    // even when the write below fails.
    sv.settings.password = pwd;
    // Stored as Dunm / program name / LoginPWD, a key isSecretSetting masks in GETREG.
    if (!ctx.settings.set(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD"), pwd))
      return handlerFault(ctx.logs, label, false, QStringLiteral("cannot write the settings store"));
    s.send(okReply(sv, QStringLiteral("UPDPWD"), QStringLiteral("成功更改密碼")));
    return Status::Ok();
  });
}

bool isSecretSetting(const QString& app, const QString& section, const QString& key) {
  Q_UNUSED(section);
  // Case-insensitive, so keys such as "SmtpPwd" or "FTPPASSWORD" are masked by this test alone.
  if (key.contains(QLatin1String("PWD"), Qt::CaseInsensitive) ||
      key.contains(QLatin1String("Password"), Qt::CaseInsensitive))
    return true;
  // The connection password and the FTP password under their own names.
  return (app.compare(QLatin1String("Dunm"), Qt::CaseInsensitive) == 0 &&
          key.compare(QLatin1String("LoginPWD"), Qt::CaseInsensitive) == 0) ||
         (app.compare(QLatin1String("QZSendKYR"), Qt::CaseInsensitive) == 0 &&
          key.compare(QLatin1String("FtpPassword"), Qt::CaseInsensitive) == 0);
}

Status MsgGetReg(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  return guarded(ctx.logs, QStringLiteral("fmDIRIre_MsgGetReg"), false, [&] {
    if (r.body.size() < 6) { return Status::Error(kBadFormat); }
    SettingsStore& st = ctx.settings;
    const QFileInfo fi(st.file());
    // An empty store path or an existing but unreadable file is refused; a missing file passes,
    // has no entries and ends in the "no entries" refusal below.
    if (st.file().isEmpty() || (fi.exists() && !fi.isReadable())) {
      return Status::Error(QStringLiteral("讀取Registry失敗"));
    }
    st.reload();  // other programs of the store may have changed it
    const QList<SettingsStore::Entry> all = st.entries();
    QStringList lines;
    for (const SettingsStore::Entry& e : all) {
      // Applications whose name starts with MICROSOFT in any case are left out.
      if (e.app.toUpper().startsWith(QLatin1String("MICROSOFT"))) continue;
      const QString value = isSecretSetting(e.app, e.section, e.key) ? QStringLiteral("****") : e.value;
      lines << e.app + QLatin1Char('\t') + e.section + QLatin1Char('\t') + e.key + QLatin1Char('\t') + value;
    }
    if (lines.isEmpty()) { return Status::Error(QStringLiteral("無Registry")); }
    // A header row, then one row per entry, fields split by tabs and rows by ";".
    s.send(okReply(sv, QStringLiteral("SCHEMA"),
                   QStringLiteral("KEY 1\tKEY 2\tKEY 3\tValue;") + lines.join(QLatin1Char(';'))));
    return Status::Ok();
  });
}

}  // namespace qz
