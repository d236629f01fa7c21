#pragma once
// The SQLite store the database targets load into: the real schema and demo
// data, made once per process on the scratch directory (no disk syncs).
#include "data/datacontext.h"

namespace qzfuzz {

qz::DataContext& fuzzStore();
// A count query on the store; -1 when it fails.
qint64 storeCount(const QString& sql);

}  // namespace qzfuzz
