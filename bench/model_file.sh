#!/usr/bin/env bash
# Saved models of 40, 100 and 200 people (ORL's 40, then each ORL person again
# as a mirrored, shifted or darker new one; 5 faces a person, N (N - 1)
# machines) loaded against the same recognizer trained: time (goal: loading at
# least 10x faster than training), peak resident memory and file size, for the
# version-2 layout (.yml.gz on 1 and on THREADS workers, .yml on THREADS) and
# the version-1 one (.yml.gz, as older lorvex wrote it). Each run names the
# same faces; the digests must agree. Peak memory is that of the load run
# (its first load; later repeats hold two models for a moment).
# Usage: model_file.sh [BUILD_DIR] [LOAD_REPEATS] [PEOPLE...]
#        (defaults: build, 1, 40 100 200; THREADS=6 workers train and load)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
repeats=${2:-1}
people=("${@:3}")
[ ${#people[@]} -eq 0 ] && people=(40 100 200)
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
  echo "$n people: train $train s on $threads workers ($(value machines "$dir/train.txt") machines;" \
    "peak RSS $(rss "$dir/train.time") kB, training and saving)"
  awk '$1 == "save" {n = split($2, p, "/"); printf "  save %s: %s s, %.2f MB\n", p[n], $4, $6 / 1e6}' "$dir/train.txt"
  for run in "model.yml.gz 1" "model.yml.gz $threads" "model.yml $threads" "model-v1.yml.gz 1"; do
    set -- $run
    out="$dir/load-$1-$2.txt"
    /usr/bin/time -v "$bench" load "$dir/$1" "$repeats" "$2" >"$out" 2>"$out.time"
    same=$([ "$(digest "$out")" = "$(digest "$dir/train.txt")" ] && echo yes || echo NO)
    awk -v f="$1" -v w="$2" -v med="$(value load_seconds_median "$out")" -v t="$train" -v n="$repeats" \
      -v r="$(rss "$out.time")" -v same="$same" \
      'BEGIN { printf "  load %s on %d workers: median %.3f s of %d; train/load %.1fx (goal >= 10); peak RSS %d kB; same names: %s\n", f, w, med, n, t / med, r, same }'
  done
done
