#!/usr/bin/env bash
# A saved 40-person ORL model (40 x 5 faces, 1560 machines) loaded against the
# same recognizer trained, for .yml and .yml.gz: time (goal: loading at least
# 10x faster) and peak resident memory (goal: a load run no higher than a
# training run). Each run names the 400 ORL faces; the digests must agree.
# Usage: model_file.sh [BUILD_DIR] [LOAD_REPEATS]   (defaults: build, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repeats=${2:-5}
cmake --build "$build" --target bench_model_file >/dev/null
bench="$build/bench_model_file"
scratch="$build/bench-scratch/model"
rm -rf "$scratch"
mkdir -p "$scratch"

value() { awk -v key="$1" '$1 == key {print $2}' "$2"; }
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
digest() { awk '$1 == "faces" {print $6}' "$1"; }

/usr/bin/time -v "$bench" train >"$scratch/train.txt" 2>"$scratch/train.time"
"$bench" train --save "$scratch/model.yml" --save "$scratch/model.yml.gz" >"$scratch/save.txt"
train=$(value train_seconds "$scratch/train.txt")
echo "train: $train s (and $(value train_seconds "$scratch/save.txt") s in the saving run)," \
  "projection $(value projection_seconds "$scratch/train.txt") s, $(value machines "$scratch/train.txt") machines," \
  "peak RSS $(rss "$scratch/train.time") kB"
awk '$1 == "save" {printf "save %s: %s s, %.1f MB\n", $2, $4, $6 / 1e6}' "$scratch/save.txt"

for ending in yml yml.gz; do
  out="$scratch/load-$ending.txt"
  "$bench" load "$scratch/model.$ending" "$repeats" >"$out"
  /usr/bin/time -v "$bench" load "$scratch/model.$ending" >/dev/null 2>"$scratch/load-$ending.time"
  median=$(value load_seconds_median "$out")
  same=$([ "$(digest "$out")" = "$(digest "$scratch/train.txt")" ] && echo yes || echo NO)
  awk -v e="$ending" -v min="$(value load_seconds_min "$out")" -v med="$median" -v t="$train" \
    -v r="$(rss "$scratch/load-$ending.time")" -v tr="$(rss "$scratch/train.time")" -v same="$same" -v n="$repeats" \
    'BEGIN { printf "load .%s: median %.3f s, min %.3f s of %d; train/load %.1fx (goal >= 10); peak RSS %d kB, load/train %.2f (goal <= 1); same names: %s\n", e, med, min, n, t / med, r, r / tr, same }'
done
