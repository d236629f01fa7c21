#!/usr/bin/env bash
# Installs what is missing, builds, creates a demo store under ./store on the
# first run and runs the service in the foreground (Ctrl-C ends it): with its
# window on a desktop, headless without a display or with --headless.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF >/dev/null
cmake --build build
STORE="${QZ_STORE:-$PWD/store}"
if [ ! -f "$STORE/C/DO35/EXE/QZRAzizAzu.INI" ]; then
  ./build/bin/qzrazizazu --root "$STORE" --init
  # The demo store starts without the count-down.
fi
exec ./build/bin/qzrazizazu --root "$STORE" --start-now "$@"
