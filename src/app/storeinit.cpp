/*
 * Creates a new store for --init. It refuses when the service INI already exists in the program
 * directory, then creates the store's folder tree and writes the default INI entries. It seeds the
 * settings store's login password only when absent, then runs each subsystem's init step in the
 * order the steps were appended. Every failure prints to stderr and returns at once, so later
 * steps never run and what earlier steps made stays in place.
 */
#include "app/storeinit.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "app/options.h"
#include "app/storecontext.h"
#include "core/service.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "util/ini.h"

namespace qz {

int initStore(StoreContext& ctx, const Options& opt) {
  const PathMapper& pm = ctx.paths;
  const QString ini = pm.programDir() + QLatin1Char('/') + Service::programName() + QLatin1String(".INI");
  // The INI's presence alone marks an existing store, and exit status 2 keeps that case apart from
  // a failure (1).
  if (QFileInfo::exists(ini)) {
    fprintf(stderr, "qzrazizazu: a store already exists under %s (%s); not touching it.\n", qPrintable(opt.root),
            qPrintable(ini));
    return 2;
  }
  // mkpath creates missing parents and succeeds on folders that already exist; the first folder it
  // cannot make ends init with 1.
  for (const char* d : {"C/DO35/EXE/LOG", "C/DO35/DAT", "C/DO35/LOG", "C/DO35/DAT/UPLOAD", "C/DO35/DAT/DOWNLOAD"}) {
    if (!QDir().mkpath(pm.root() + QLatin1Char('/') + QLatin1String(d))) {
      fprintf(stderr, "qzrazizazu: cannot create %s/%s\n", qPrintable(pm.root()), d);
      return 1;
    }
  }
  struct Kv {
    const char* section;
    const char* key;
    QString value;
  };
  const Kv defaults[] = {
      {"PARAM", "PORTNO", QStringLiteral("3501")},        {"PARAM", "APID", QStringLiteral("DO35")},
      {"PARAM", "APName", QStringLiteral("餐飲系統")},    {"PARAM", "MaxClients", QStringLiteral("32")},
      {"PARAM", "StartWait", QStringLiteral("50")},       {"PARAM", "EchoCycle", QStringLiteral("3600")},
      {"PARAM", "SendDataTime", QStringLiteral("600")},   {"PARAM", "ShutDownTime", QString()},
      {"PARAM", "chkDaily", QStringLiteral("Y")},         {"PARAM", "chkNoSendData", QStringLiteral("N")},
      {"PARAM", "chkNoUpdDownload", QStringLiteral("N")}, {"PARAM", "Calendar", QStringLiteral("YYYY/MM/DD")},
      {"PARAM", "DateSep", QStringLiteral("/")},          {"PARAM", "AmtFmt", QStringLiteral("#,##0")},
      {"ECHO", "Password", QStringLiteral("4729")},       {"ECHO", "PortNo", QStringLiteral("1777")},
      {"ECHO", "CycleTime", QStringLiteral("60")},
  };
  // Keys are written one at a time, so a failed write stops init with the keys before it already
  // in the INI.
  for (const Kv& kv : defaults) {
    if (!WriteINI(ini, QString::fromLatin1(kv.section), QString::fromLatin1(kv.key), kv.value)) {
      fprintf(stderr, "qzrazizazu: cannot write %s\n", qPrintable(ini));
      return 1;
    }
  }
  SettingsStore& st = ctx.settings;
  // Only written when missing, so a settings store that already exists keeps its password.
  if (!st.contains(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD")))
    st.set(QStringLiteral("Dunm"), Service::programName(), QStringLiteral("LoginPWD"), QStringLiteral("4729"));
  // The first step returning a failed Status ends init with 1 and prints that Status's message.
  for (const InitStep& step : ctx.initSteps) {
    if (const Status done = step(opt); !done) {
      fprintf(stderr, "qzrazizazu: store initialisation failed: %s\n", qPrintable(done.message()));
      return 1;
    }
  }
  printf("New store created under %s\n", qPrintable(opt.root));
  return 0;
}

}  // namespace qz
