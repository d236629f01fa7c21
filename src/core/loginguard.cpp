/*
 * Tracks wrong passwords per address as a failure count and a deadline on a monotonic clock.
 * failed() pushes the deadline out, waitMs() reports what remains of it, and succeeded() forgets
 * the address. prune() keeps the table below kMaxAddresses.
 */
#include "core/loginguard.h"

#include "util/offloop.h"

#include <algorithm>

namespace qz {

LoginGuard::LoginGuard() { clock_.start(); }

qint64 LoginGuard::backoffFor(int failures) {
  if (failures <= 0) return 0;
  // Capping the shift keeps it from overflowing. For example, 1, 2 and 3 failures give 1000, 2000
  // and 4000 ms; from 7 failures on (64000) the 60000 cap holds.
  const int shift = std::min(failures - 1, 16);
  return std::min(kMaxBackoffMs, kFirstBackoffMs << shift);
}

qint64 LoginGuard::waitMs(const QString& address) const {
  QZ_ASSERT_LOOP_THREAD();
  const auto it = byAddress_.constFind(address);
  if (it == byAddress_.constEnd()) return 0;
  return std::max<qint64>(0, it->until - clock_.elapsed());
}

qint64 LoginGuard::failed(const QString& address) {
  QZ_ASSERT_LOOP_THREAD();
  if (byAddress_.size() >= kMaxAddresses && !byAddress_.contains(address)) prune();
  Entry& e = byAddress_[address];
  e.failures = std::min(e.failures + 1, 64);
  const qint64 backoff = backoffFor(e.failures);
  e.until = clock_.elapsed() + backoff;
  return backoff;
}

void LoginGuard::succeeded(const QString& address) { byAddress_.remove(address); }

void LoginGuard::prune() {
  QZ_ASSERT_LOOP_THREAD();
  // An address whose back-off ran out long ago (twice the longest) starts over.
  const qint64 now = clock_.elapsed();
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    if (it->until + 2 * kMaxBackoffMs < now) it = byAddress_.erase(it);
    else ++it;
  }
  // Still full: a flood from many addresses; forget the ones whose wait is over.
  if (byAddress_.size() >= kMaxAddresses) {
    for (auto it = byAddress_.begin(); it != byAddress_.end();) {
      if (it->until <= now) it = byAddress_.erase(it);
      else ++it;
    }
  }
  // As a last resort, one entry in hash order is erased so the new address fits.
  if (byAddress_.size() >= kMaxAddresses) byAddress_.erase(byAddress_.begin());
}

}  // namespace qz
