#!/usr/bin/env bash
# Builds the Debian package from the tree with CPack: build/dist/qzrazizazu_VERSION_ARCH.deb.
# Reuses the tree's build folder (the one ./test.sh makes) when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build --target qzrazizazu qzterm printer-sim escpos-decode qzsqlitefn qz_package_files
(cd build && cpack -G DEB >/dev/null)
ls build/dist/qzrazizazu_*.deb
