#!/usr/bin/env bash
# Peak resident memory of whole lorvex runs on 1 and on N workers, for every
# route, at 640 x 480 and at 1920 x 1080 (goals: N = 15 at most 1.5 times one
# worker at 640 x 480, 2 times at 1080p). Each route's model is trained once
# from the demo's training list (--save-model), then named with on a video of
# ORL faces written by bench_threads_frame_loop (MJPG), rounds interleaved.
#
# Usage: bench/rss_routes.sh [BUILD_DIR] [WORKERS] [ROUNDS]   (defaults: build 15 2)
#   ROUTES (default "pixels lbp-hog embedding"), SIZES (default "640x480 1920x1080")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
workers=${2:-15}
rounds=${3:-2}
routes=${ROUTES:-pixels lbp-hog embedding}
sizes=${SIZES:-640x480 1920x1080}
work=$build/bench-scratch/rss-routes
mkdir -p "$work"
list=$build/test-scratch/DemoDataAgain/trainingSet_5subjects_5samples.txt
[ -f "$list" ] || list=$(find "$build" -name trainingSet_5subjects_5samples.txt | head -1)

for route in $routes; do
  model=$work/$route.yml
  [ -f "$model" ] || (cd "$(dirname "$list")" && "$build/lorvex" --training "$list" --features "$route" \
    --save-model "$model" --progress=false > /dev/null 2>&1)
done
for size in $sizes; do
  frames=300
  [ "$size" = 640x480 ] || frames=60
  video=$work/faces-$size.avi
  [ -f "$video" ] || "$build/bench_threads_frame_loop" --write-video "$video" --size "$size" --frames "$frames" \
    --source mjpg --people 5 > /dev/null
  for route in $routes; do
    declare -A peak=()
    for ((r = 0; r < rounds; r++)); do
      for n in 1 "$workers"; do
        log=$work/time-$route-$size-$n.txt
        /usr/bin/time -v "$build/lorvex" --model "$work/$route.yml" --video "$video" --threads "$n" --format jsonl \
          --progress=false > /dev/null 2> "$log"
        kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
        peak[$n]="${peak[$n]:-} $kb"
      done
    done
    low() { tr ' ' '\n' | grep . | sort -n | head -1; }
    one=$(low <<< "${peak[1]}")
    many=$(low <<< "${peak[$workers]}")
    echo "$route $size: 1 worker ${peak[1]} kB, $workers workers ${peak[$workers]} kB;" \
      "ratio of the lowest $(awk -v a="$one" -v b="$many" 'BEGIN { printf "%.2f", b / a }')"
    unset peak
  done
done
