#pragma once
// The one code-page-950 codec of the program. Everything outside the program
// (wire, INI files, logs, data files, printers) is CP950; inside, text is Unicode.
// The user-defined codes (FA40-FEFE, 8E40-A0FE, 8140-8DFE, C6A1-C8FE) map to
// and from the private-use area U+E000-U+F848 as Windows maps them.
// Characters CP950 cannot hold become '?'; invalid bytes decode to U+FFFD.
#include <QByteArray>
#include <QString>

#include "util/status.h"

namespace qz {

QByteArray toCp950(const QString& text);
QString fromCp950(const QByteArray& bytes);
// Byte length of text once encoded (the width a receipt printer sees).
int cp950Width(const QString& text);
// Whether the system can convert to and from code page 950; the program checks
// it once at start, as it cannot work without.
Status cp950Ready();

}  // namespace qz
