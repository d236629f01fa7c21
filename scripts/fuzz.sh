#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-san (the sanitizer build
# of scripts/sanitize.sh) and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS per target, default 75] [TARGET...]
# Seeds come from fuzz/corpus/<target>; the growing corpus stays in
# build-san/corpus/<target>. A crash fails the run; its input is left in
# build-san/artifacts/<target>/ (fix it, then keep the input in
# fuzz/regressions/<target>/, where the regular suite replays it).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
SECONDS_EACH=${1:-75}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(framing ini datafile escpos hqlink menufiles downloadlist sqltext)
B=${QZ_SAN_BUILD:-build-san}
CC=clang CXX=clang++ cmake -S . -B $B -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG -DQZ_THREAD_CHECKS" \
  -DQZ_FUZZ=ON -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build $B -j"${QZ_JOBS:-2}" --target "${TARGETS[@]/#/fuzz_}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
summary=()
for t in "${TARGETS[@]}"; do
  mkdir -p $B/corpus/$t $B/artifacts/$t
  log=$B/fuzz-$t.log
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  if ! $B/fuzz/fuzz_$t -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=$B/artifacts/$t/ $B/corpus/$t fuzz/corpus/$t >"$log" 2>&1; then
    status=1
    tail -60 "$log"
    echo "fuzz_$t FAILED; input kept in $B/artifacts/$t/"
    # A CI machine's files are gone after the run: show each input so that it
    # can be kept in fuzz/regressions/$t/ (base64 -d) once the fault is fixed.
    for a in $B/artifacts/$t/*; do
      [ -f "$a" ] && { echo "--- $(basename "$a") (base64)"; base64 -w 76 "$a"; }
    done
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  files=$(find $B/corpus/$t -type f | wc -l)
  bytes=$(du -sb $B/corpus/$t | cut -f1)
  summary+=("fuzz_$t: ${runs:-?} runs, ${secs:-?} exec/s, corpus ${files} files / ${bytes} bytes")
done
printf '%s\n' "${summary[@]}"
exit $status
