#!/usr/bin/env bash
# lorvex --detect-every K against every-frame search on real-face videos: the
# appearance videos of make_appearance_video (640 x 480, ORL and Yale faces
# drifting, the light changing every frame), named by track with a model of
# their known people. For each video and K: frames a second of the whole run
# on one thread (every-frame first, then each K, in turns, ROUNDS times; the
# median), and what the K run keeps of the every-frame run's faces and
# appearances (compare_detect_every.py), and each run's score against the
# drawn truth (tools/eval/score_appearances.py).
#
# Usage: bench/detect_every.sh [BUILD_DIR [DATA_DIR [K... ]]]
#   ROUNDS (default 3), SEEDS (default "17 18 19 20"), FEATURES (default pixels;
#   embedding trains from the videos' photo folders).
set -euo pipefail
build=${1:-build}
data=${2:-../shared/data}
if [ $# -gt 2 ]; then ks=("${@:3}"); else ks=(2 3 5); fi
rounds=${ROUNDS:-3}
seeds=${SEEDS:-17 18 19 20}
features=${FEATURES:-pixels}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/bench-scratch/detect-every
mkdir -p "$work"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for seed in $seeds; do
  video=$work/appearances-$seed
  [ -f "$video/appearances.avi" ] || "$build/make_appearance_video" "$data" "$video" "$seed" > /dev/null
  model=$video/$features.yml
  if [ ! -f "$model" ]; then
    if [ "$features" = embedding ]; then
      rm -rf "$video/photos"
      bash "$here/../tools/eval/appearance_photos.sh" "$data" "$video/photos" > /dev/null
      "$build/lorvex" --training "$video/photos" --features embedding --reject auto --save-model "$model" \
        --progress=false 2> /dev/null
    else
      "$build/lorvex" --training "$video/train.txt" --reject auto --save-model "$model" --progress=false \
        > /dev/null 2>&1
    fi
  fi
  run() {  # K OUT: one run, its wall seconds on standard output
    local start end
    start=$(date +%s.%N)
    "$build/lorvex" --model "$model" --video "$video/appearances.avi" --format jsonl --tracks --name-by track --min-track-faces 3 \
      --threads 1 --detect-every "$1" --progress=false > "$2" 2> /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  }
  declare -A times=()
  for ((r = 0; r < rounds; r++)); do
    for k in 1 "${ks[@]}"; do times[$k]+="$(run "$k" "$video/k$k.jsonl") "; done
  done
  frames=$(grep -o '"frames":[0-9]*' "$video/k1.jsonl" | tail -1 | cut -d: -f2)
  every=$(tr ' ' '\n' <<< "${times[1]}" | grep . | median)
  echo "seed $seed ($features, $(grep -c '"type":"face"' "$video/k1.jsonl") faces in the every-frame run):"
  echo "  every frame: $(printf '%.2f' "$every") s ($(echo "$frames / $every" | bc -l | xargs printf '%.1f') frames/s)" \
    "| $(python3 "$here/../tools/eval/score_appearances.py" "$video/truth.txt" "$video/k1.jsonl" | tr '\n' ' ')"
  for k in "${ks[@]}"; do
    t=$(tr ' ' '\n' <<< "${times[$k]}" | grep . | median)
    echo "  K=$k: $(printf '%.2f' "$t") s, $(echo "$every / $t" | bc -l | xargs printf '%.2f')x the frames/s;" \
      "$(python3 "$here/compare_detect_every.py" "$video/k1.jsonl" "$video/k$k.jsonl")" \
      "| $(python3 "$here/../tools/eval/score_appearances.py" "$video/truth.txt" "$video/k$k.jsonl" | tr '\n' ' ')"
  done
  unset times
done
