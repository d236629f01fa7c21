#pragma once
// The QSTORE answer text: labelled lines with labels and values right-aligned
// in CP950 byte widths, built from the day's figures (summed by the data layer, data/storesums.h).
// Thread-safe (pure functions).
#include <QList>
#include <QString>

#include "data/storesums.h"

namespace qz {

// label right-aligned in 14 bytes & ":" & value right-aligned in 10 bytes.
QString storeLine(const QString& label, const QString& value);
// The answer text; godwit selects the customer variant with cash/pay-type detail.
QString buildStoreViewText(const StoreFigures& f, bool godwit, const QString& payType1Name, const QString& amtFmt);

}  // namespace qz
