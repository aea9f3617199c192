#!/usr/bin/env bash
# Peak resident memory of lorvex's frame loop on 1 and on N workers over the
# same video (goal: N = 15 at most 1.5 times 1), with the ordered pipeline and a
# cascade per worker, as lorvex --threads N runs it.
# Usage: rss_threads.sh [BUILD_DIR] [SIZE] [FRAMES] [WORKERS] [PEOPLE]
#        (defaults: build 640x480 1000 15 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
size=${2:-640x480}
frames=${3:-1000}
workers=${4:-15}
people=${5:-5}
cmake --build "$build" --target bench_threads_frame_loop >/dev/null
video="$build/bench-scratch/rss-threads-$size-$frames.avi"
"$build/bench_threads_frame_loop" --write-video "$video" --size "$size" --frames "$frames" --source mjpg \
  --people "$people"

declare -A rss
for n in 1 "$workers"; do
  log="$build/bench-scratch/rss-threads-time-$n.txt"
  # Run where the cascade is, as lorvex reads it from the working directory.
  (cd "$build" && /usr/bin/time -v ./bench_threads_frame_loop --rss "$video" --threads "$n" --people "$people" \
    >"$build/bench-scratch/rss-threads-out-$n.txt" 2>"$log")
  rss[$n]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  echo "$n worker(s): peak RSS ${rss[$n]} kB, $(cat "$build/bench-scratch/rss-threads-out-$n.txt"), process wall $wall"
done
awk -v a="${rss[1]}" -v b="${rss[$workers]}" -v n="$workers" \
  'BEGIN { printf "ratio %d workers / 1: %.3f (goal <= 1.5)\n", n, b / a }'
