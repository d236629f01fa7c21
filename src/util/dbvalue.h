#pragma once
// The one way a value read from a database becomes text or a number. Every
// path (SELECT answers, order queries, store figures, kitchen rows) goes
// through here, so a sum of 100,000 is "100000" everywhere and never an
// exponent form that a leading-number read would take as 1.
#include <QString>
#include <QVariant>

namespace qz {

// A number as plain decimal text: no exponent, no trailing zeros, at most 15
// significant digits (binary noise such as 0.30000000000000004 reads 0.3).
// Not-a-number and infinities give "0".
QString numberText(double v);
// A database value as text: null is empty, numbers as numberText, booleans
// "True"/"False", anything else as its text.
QString dbText(const QVariant& v);
// A database value as a number: null is 0, numeric types exactly, text by its
// leading number (Val).
double dbNumber(const QVariant& v);

}  // namespace qz
