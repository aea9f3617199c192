#!/usr/bin/env bash
# Builds each fuzz target (tests/fuzz/fuzz_NAME.cpp) with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it for a bounded time (FUZZ_SECONDS, 60 by
# default) from its seeds in tests/fuzz/corpus/NAME. A crash, a leak or undefined
# behaviour ends the run with a non-zero status and leaves the input in the build dir.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
mkdir -p "$out"
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  # The rooms' compiled parts that the targets drive.
  sources=("$root"/harvester/core/listing_scanner.cpp "$root"/harvester/core/fetch.cpp)
  clang++ -std=c++17 -O1 -g -Wall -Wextra -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$src" "${sources[@]}" -o "$out/$name"
  # The working corpus grows as the fuzzer finds new inputs; it stays out of the tree.
  corpus="$out/$name-corpus"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
  if [ -d "$seeds" ]; then cp "$seeds"/* "$corpus"/; fi
  dict=()
  if [ -f "$seeds.dict" ]; then dict=(-dict="$seeds.dict"); fi
  echo "Fuzzing $name for ${seconds}s (log: $out/$name.log)"
  if ! (cd "$out" && "./$name" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" "$corpus" \
        >"$out/$name.log" 2>&1); then
    tail -n 60 "$out/$name.log"
    echo "$name failed; the input that did it is in $out"
    exit 1
  fi
  grep -E '^(Done|stat::peak_rss_mb)' "$out/$name.log"
done
