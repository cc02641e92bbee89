#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite,
# then runs the engine tests again under AddressSanitizer + UBSan, then each
# libFuzzer target for a few seconds (scripts/fuzz.sh; skipped without clang).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_APP=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L engine --output-on-failure -j"$jobs"

if command -v clang++ >/dev/null; then
  scripts/fuzz.sh "${ORVANE_FUZZ_SECONDS:-8}"
else
  echo "clang++ not found: fuzz targets not run"
fi
