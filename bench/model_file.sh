#!/usr/bin/env bash
# Saved models of 40, 100 and 200 people (ORL's 40, then each ORL person again
# as a mirrored, shifted or darker new one; 5 faces a person, N (N - 1)
# machines) loaded against the same recognizer trained: time (goal: loading at
# least 10x faster than training), peak resident memory and file size, for the
# version-2 layout (.yml and .yml.gz) and the version-1 one (.yml.gz) that
# older lorvex wrote. Each run names the same faces; the digests must agree.
# Usage: model_file.sh [BUILD_DIR] [LOAD_REPEATS] [PEOPLE...]
#        (defaults: build, 3, 40 100 200; THREADS=6 workers train)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repeats=${2:-3}
shift $(($# < 2 ? $# : 2))
people=("${@:-40 100 200}")
[ $# -eq 0 ] && people=(40 100 200)
threads=${THREADS:-6}
cmake --build "$build" --target bench_model_file >/dev/null
bench="$build/bench_model_file"
scratch="$build/bench-scratch/model"

value() { awk -v key="$1" '$1 == key {print $2}' "$2"; }
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
digest() { awk '$1 == "faces" {print $6}' "$1"; }

for n in "${people[@]}"; do
  dir="$scratch/p$n"
  rm -rf "$dir"
  mkdir -p "$dir"
  /usr/bin/time -v "$bench" train --people "$n" --threads "$threads" --save "$dir/model.yml" \
    --save "$dir/model.yml.gz" --save-v1 "$dir/model-v1.yml.gz" >"$dir/train.txt" 2>"$dir/train.time"
  train=$(value train_seconds "$dir/train.txt")
  echo "$n people: train $train s on $threads workers ($(value machines "$dir/train.txt") machines," \
    "peak RSS $(rss "$dir/train.time") kB, training and saving)"
  awk '$1 == "save" {n = split($2, p, "/"); printf "  save %s: %s s, %.2f MB\n", p[n], $4, $6 / 1e6}' "$dir/train.txt"
  for file in model.yml model.yml.gz model-v1.yml.gz; do
    out="$dir/load-$file.txt"
    loads=$repeats
    [ "$file" = model-v1.yml.gz ] && loads=1
    "$bench" load "$dir/$file" "$loads" >"$out"
    /usr/bin/time -v "$bench" load "$dir/$file" >/dev/null 2>"$dir/load-$file.time"
    same=$([ "$(digest "$out")" = "$(digest "$dir/train.txt")" ] && echo yes || echo NO)
    awk -v f="$file" -v med="$(value load_seconds_median "$out")" -v t="$train" -v n="$loads" \
      -v r="$(rss "$dir/load-$file.time")" -v same="$same" \
      'BEGIN { printf "  load %s: median %.3f s of %d; train/load %.1fx (goal >= 10); peak RSS %d kB; same names: %s\n", f, med, n, t / med, r, same }'
  done
done
