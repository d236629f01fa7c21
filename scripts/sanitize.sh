#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer + UndefinedBehaviorSanitizer
# and the fuzzers' coverage (-DQZ_FUZZ=ON) in build-san, and runs the whole
# CTest suite there (the tests that start the service or the tools start the
# sanitized programs), leaving out the cases labelled "timing", "resources"
# or "package".
# A failing case or any report, also from a child process, fails the run.
# scripts/fuzz.sh uses the same build. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
B=${QZ_SAN_BUILD:-build-san}
REPORTS=$PWD/$B/sanitizer-reports
CC=clang CXX=clang++ cmake -S . -B $B -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG -DQZ_THREAD_CHECKS" \
  -DQZ_FUZZ=ON -DQZ_BUILD_BENCH=OFF >/dev/null
# (The build lists each test program's cases; leaks are not looked for there.)
ASAN_OPTIONS=detect_leaks=0 cmake --build $B -j"${QZ_JOBS:-2}"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# Reports go to files (one per process) so that a fault in a child process a
# test does not watch still fails the run.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$REPORTS/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$REPORTS/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
status=0
# Cases labelled "timing" or "resources" assert durations, rates or memory,
# which the sanitizers stretch several times over, and "package" checks the
# Debian package of a hardened release build; they run in the regular suite
# only.
(cd $B && ctest --output-on-failure --timeout 900 -j"${QZ_JOBS:-2}" -LE "timing|resources|package" "$@") || status=$?
if compgen -G "$REPORTS/*" >/dev/null; then
  echo "Sanitizer reports:"
  for f in "$REPORTS"/*; do
    echo "=== $f"
    cat "$f"
  done
  status=1
fi
[ $status -eq 0 ] && echo "Sanitizer run clean."
exit $status
