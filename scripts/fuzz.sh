#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, clang with ASan and UBSan) in
# build/fuzz and runs each for a bounded time.
#
#   scripts/fuzz.sh                 # every target, 8 s each (what scripts/test.sh runs)
#   scripts/fuzz.sh 600             # every target, ten minutes each
#   scripts/fuzz.sh 600 evaluate    # one target
#   FUZZ_PARALLEL=4 scripts/fuzz.sh 600   # four targets at a time
#
# New inputs that reach new code go to build/fuzz/corpus/<target> (the seeds
# in tests/fuzz/seeds/<target> are read, never written); a crash, a leak, a
# timeout or an out-of-memory stops that target, leaves the input in
# build/fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-8}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(json_reader expression_parser evaluate pictures regex xml_convert
  reader_projection reader_parallel)
parallel=${FUZZ_PARALLEL:-1}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)"

dictionary() {
  case $1 in
    json_reader|xml_convert|reader_parallel) echo tests/fuzz/json.dict ;;
    pictures) echo tests/fuzz/pictures.dict ;;
    *) echo tests/fuzz/jsonata.dict ;;
  esac
}

run_target() {
  local target=$1 corpus=build/fuzz/corpus/$1 log=build/fuzz/logs/$1.log
  mkdir -p "$corpus" build/fuzz/artifacts build/fuzz/logs
  if build/fuzz/tests/fuzz/"$target"_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -max_len=4096 -dict="$(dictionary "$target")" -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- "$corpus" tests/fuzz/seeds/"$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2) runs in ${seconds}s, nothing found"
  else
    echo "fuzz $target: FAILED, see $log"
    grep -m3 -E 'ERROR|failure|SUMMARY' "$log" || tail -5 "$log"
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
