/*
 * Hands every caller one shared settings instance, built on first use.
 */
#include "util/globals.h"

namespace qz {
GlobalSettings& globals() {
  static GlobalSettings g;
  return g;
}
}  // namespace qz
