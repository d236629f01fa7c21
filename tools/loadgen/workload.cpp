/*
 * Builds the text of the two messages loadgen sends, the echo request and a table-order posting.
 * orderbMessage picks a table by rotating through the tables, then joins a tab-separated header
 * with three tab-separated item lines, each led by a semicolon, behind the apid and the ORDERB01
 * code.
 */
#include "loadgen/workload.h"

#include <QStringList>

namespace loadgen {

QString echoMessage(const QString& apid) { return apid + QStringLiteral("ECHOSV00"); }

QString orderbMessage(const QString& apid, int terminal, int m, int tables) {
  // Example with terminal 2, posting 7 and 8 tables: (2 + 7) % 8 + 1 = 2, so table 2. Each posting
  // moves one table on, and neighbouring terminals start one table apart.
  const int t = (terminal + m) % tables + 1;
  // Zero-padded to at least two digits, so table 2 becomes T02.
  const QString tbl = QStringLiteral("T%1").arg(t, 2, 10, QLatin1Char('0'));
  const QString header = QStringList{QStringLiteral("5"),
                                     QString::number(t),
                                     tbl,
                                     QStringLiteral("2"),
                                     QStringLiteral("270"),
                                     QStringLiteral("W%1").arg(terminal + 1),
                                     QStringLiteral("P%1").arg(terminal + 1)}
                             .join(QLatin1Char('\t'));
  static const char* const kItems[3][3] = {{"牛肉麵", "S1", "PK"}, {"滷肉飯", "A1", "PK"}, {"珍珠奶茶", "T1", "PB"}};
  QString body = header;
  for (const auto& item : kItems) {
    body += QLatin1Char(';') + QStringList{tbl,
                                           QStringLiteral("1"),
                                           QString::fromUtf8(item[0]),
                                           QString::fromUtf8(item[1]),
                                           QStringLiteral("90"),
                                           QStringLiteral("1"),
                                           QStringLiteral("90"),
                                           QStringLiteral("1"),
                                           QString(),
                                           QString::fromUtf8(item[2]),
                                           QStringLiteral("P%1").arg(terminal + 1),
                                           QString(),
                                           QString(),
                                           QStringLiteral("C01"),
                                           QStringLiteral("K")}
                                   .join(QLatin1Char('\t'));
  }
  return apid + QStringLiteral("ORDERB01") + body;
}

}  // namespace loadgen
