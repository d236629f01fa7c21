#pragma once
// The store's shared settings, filled once at start-up (InitGlobal, the
// database set-up) and read everywhere else. One instance lives in the store
// context. Loop-only (written on the event-loop thread; workers get copies).
#include <QString>

namespace qz {

struct GlobalSettings {
  QString iniPath;  // the service INI file
  QString logPath;  // activity log
  QString errPath;  // error log
  QString custName;
  QString corpName;
  QString calendar = "YYYY/MM/DD";
  QString dateSep = "/";
  QString logoFile;
  QString checkLogoFile;
  QString userId;
  QString computerName;
  QString amtFmt = "#,##0";
  QString captionFile;
  QString sqlQuote = "'";      // SQL text quote character
  QString sqlDateQuote = "'";  // "'", "#" or "TO_DATE", set per database kind
  QString programName = "QZRAzizAzu";
  QString passwordKey = "QZ3PWD";  // the family password key of user passwords ([Param] PasswordKey)
};

}  // namespace qz
