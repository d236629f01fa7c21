#pragma once
// The store context, data part: the core pieces plus the store and menu
// database connections, the dialect values, the start-up values and the last
// numbering message. main() owns one (as part of the app's StoreContext); a
// test builds its own. Loop-only: every handle belongs to the event-loop thread.
#include <QString>
#include <functional>

#include "core/corecontext.h"
#include "data/database.h"
#include "data/roundnumbers.h"
#include "data/sqlworker.h"
#include "data/startvalues.h"

namespace qz {

struct DataContext : CoreContext {
  Database storeDb{&paths, &logs};
  Database menuDb{&paths, &logs};
  // Terminals' statements running on workers; interrupted when the context
  // goes away (before the connections above close).
  SqlRuns sqlRuns;
  // The dialect values SQL text splices in: those of the store connection, or
  // as the headquarters link changed them. dateQuote is mirrored into
  // globals.sqlDateQuote.
  Dialect dialect;
  StartValues startValues;
  // The numbers of the print round being laid out (kitchen list, order slip).
  RoundNumbers roundNumbers;
  // How the data layer tells the operator something ("title", "text"): the
  // application shows a box. Unset, the text goes to the activity log.
  std::function<void(const QString& title, const QString& text)> notice;

  void tellOperator(const QString& title, const QString& text) {
    if (notice) notice(title, text);
    else logs.WriteLog(QStringLiteral("[") + title + QStringLiteral("] ") + QString(text).replace('\n', ' '));
  }
};

}  // namespace qz
