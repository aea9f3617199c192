#!/usr/bin/env bash
# Frames a second of lorvex over one video with each --detector: the model is
# trained once per detector from PHOTOS (a folder of photos, one folder a
# person) and saved, so that the runs time reading, searching and naming only;
# then the video is named RUNS times with that model on THREADS workers
# (default 15), the best route's way (--tracks --name-by track
# --min-track-faces 3; the model holds --features embedding and --reject
# auto). Prints per detector the wall time of each run, the median's frames a
# second, and the load average just before the runs and just after, since
# the figure means little on a machine that other work keeps busy.
#
# The frame count is the video's own (the AVI main header), else the last
# frame any record names, plus one.
#
# Usage: detector_speed.sh LORVEX PHOTOS VIDEO [DETECTORS] [RUNS]
#   DETECTORS comma-separated (default haar,union), RUNS default 3.
# Example, on a scene video of tools/eval/make_scene_video.cpp (960 x 540):
#   bash bench/detector_speed.sh build/lorvex v/test-busy-head/photos v/test-busy-head/scene.avi haar,dnn,union
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 LORVEX PHOTOS VIDEO [DETECTORS] [RUNS]" >&2
  exit 2
fi
lorvex=$(realpath "$1")
photos=$(realpath "$2")
video=$(realpath "$3")
detectors=${4:-haar,union}
runs=${5:-3}
threads=${THREADS:-15}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

frames_of() {  # the AVI main header's total frames, else the last record's frame + 1
  python3 - "$video" "$1" <<'EOF'
import json, struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(64)
if head[:4] == b"RIFF" and head[8:12] == b"AVI " and head[24:28] == b"avih":
    total = struct.unpack("<I", head[48:52])[0]  # dwTotalFrames
    if total > 0:
        print(total)
        sys.exit(0)
last = -1
for line in open(sys.argv[2]):
    record = json.loads(line)
    last = max(last, record.get("frame", -1))
print(last + 1)
EOF
}

load() { cut -d' ' -f1 /proc/loadavg; }

echo "video $video, $threads workers, $runs runs a detector, $(nproc) cores"
for detector in ${detectors//,/ }; do
  model="$scratch/$detector.yml.gz"
  "$lorvex" --training "$photos" --features embedding --reject auto --detector "$detector" --save-model "$model" \
    --progress=false >/dev/null 2>"$scratch/train.err" || { cat "$scratch/train.err" >&2; exit 1; }
  before=$(load)
  walls=()
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s.%N)
    "$lorvex" --model "$model" --video "$video" --tracks --name-by track --min-track-faces 3 --format jsonl \
      --threads "$threads" --progress=false >"$scratch/records.jsonl" 2>/dev/null
    walls+=("$(echo "$(date +%s.%N) - $start" | bc -l)")
  done
  after=$(load)
  frames=$(frames_of "$scratch/records.jsonl")
  median=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")
  printf '%-10s %4d frames  runs %s s  median %.2f s: %.1f frames/s  (load average %s before, %s after)\n' \
    "$detector" "$frames" "$(printf '%.2f ' "${walls[@]}" | sed 's/ $//')" "$median" \
    "$(echo "$frames / $median" | bc -l)" "$before" "$after"
done
