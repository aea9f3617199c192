#!/usr/bin/env bash
# Peak resident memory of lorvex on a 100-frame and a 1000-frame video of the
# same ten frames repeated: memory must not grow with the video (goal: ratio
# <= 1.05). Usage: rss_lorvex.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target bench_frame_loop lorvex_bench_data >/dev/null
data="$build/bench-scratch/lorvex-data"

declare -A rss
for frames in 100 1000; do
  "$build/bench_frame_loop" --write-data "$data" "$frames"
  log="$build/bench-scratch/time-$frames.txt"
  # Run where the cascade is, as lorvex reads it from the working directory.
  (cd "$build" && /usr/bin/time -v ./lorvex_bench_data >"$build/bench-scratch/out-$frames.txt" 2>"$log")
  rss[$frames]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  done=$(grep -c '^done detecting\.$' "$build/bench-scratch/out-$frames.txt" || true)
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  echo "frames $frames: peak RSS ${rss[$frames]} kB, frames read $done, wall $wall"
done
awk -v a="${rss[100]}" -v b="${rss[1000]}" 'BEGIN { printf "ratio 1000/100: %.3f (goal <= 1.05)\n", b / a }'
