#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: in a
# release build, then in a debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs the fuzz targets for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh"

bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLORVEX_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

if [ -f "$root/scripts/fuzz.sh" ]; then
  bash "$root/scripts/fuzz.sh"
fi
