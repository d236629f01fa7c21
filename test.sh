#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# QZ_WERROR=ON makes compiler warnings errors. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_WERROR="${QZ_WERROR:-OFF}" >/dev/null
cmake --build build
cd build
ctest --output-on-failure --timeout 600 -j2 "$@"
