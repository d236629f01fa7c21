#pragma once
// Process-wide settings filled once at start-up (InitGlobal, the database
// set-up) and read everywhere else. Only the event-loop thread writes them.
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
};

GlobalSettings& globals();

}  // namespace qz
