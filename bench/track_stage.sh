#!/usr/bin/env bash
# With --name-by track, where each face's evidence (the vote counts over every
# person) is made: the same video named by two lorvex builds on THREADS workers
# (default 15) in three ways, --name-by track --fast-vote, --name-by track
# alone, and --fast-vote without tracks for reference, each through
# before_after.sh (wall, user CPU, peak memory over RUNS runs of each build in
# turn, and whether the jsonl output is the same). The cost shows with many
# people: bench_model_file train --people 200 --save M.yml.gz saves a model of
# 200 (ORL faces, then ORL variants as new people).
#
# Usage: track_stage.sh BEFORE_BIN AFTER_BIN MODEL VIDEO [RUNS]   (RUNS default 5)
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 BEFORE_BIN AFTER_BIN MODEL VIDEO [RUNS]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
model=$(realpath "$3")
video=$(realpath "$4")
runs=${5:-5}
threads=${THREADS:-15}
for way in "--name-by track --fast-vote" "--name-by track" "--fast-vote"; do
  # shellcheck disable=SC2086  # the way is several words
  bash "$here/before_after.sh" "$1" "$2" "$runs" --model "$model" --video "$video" --threads "$threads" $way \
    --format jsonl
  echo
done
