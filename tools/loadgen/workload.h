#pragma once
// The messages loadgen sends, one function per message type.
#include <QString>

namespace loadgen {

// ECHOSV: answered at once with the terminal's address.
QString echoMessage(const QString& apid);
// ORDERB: terminal's m-th posting, three lines, to one of the tables T01..Tnn
// (area 5, table numbers 1..n), starting at a table of the terminal's own.
QString orderbMessage(const QString& apid, int terminal, int m, int tables);

}  // namespace loadgen
