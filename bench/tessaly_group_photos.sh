#!/usr/bin/env bash
# Two tessaly builds on the 9 group photos of the shared data (43 tagged faces,
# each its own person), kept on disk beside the listing so that no server is
# needed: each run's wall time and peak resident memory (GNU time), and whether
# both builds wrote the same crops and the same lines (detection times masked).
#
# Usage: tessaly_group_photos.sh BEFORE_BIN AFTER_BIN [TESSALY_ARGS...]
#   (default arguments: --align landmarks --cut-size 4096 --jobs 15)
# Needs ../shared/data/group_photos, python3 and GNU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--align landmarks --cut-size 4096 --jobs 15)
photos=${GROUP_PHOTOS_DIR:-$root/../shared/data/group_photos}
[ -f "$photos/faces.csv" ] || { echo "$0: no group photos in $photos (set GROUP_PHOTOS_DIR)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/photos"
cp "$photos"/*.jpg "$scratch/photos/"
python3 "$root/tools/eval/group_photo_listing.py" "$photos" ./photos/ >"$scratch/listing.json"

echo "tessaly ${args[*]} listing.json ($(ls "$scratch/photos" | wc -l) photos)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for build in before after; do
  bin=${!build}
  mkdir -p "$scratch/$build"
  (cd "$scratch/$build" && /usr/bin/time -v -o ../$build.time "$bin" "${args[@]}" ../listing.json |
     sed -E 's/detection time = .*/detection time = T ms/' >../$build.out)
  awk -F': ' -v b="$build" '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%-7s wall %.2f s, peak %.1f MiB\n", b, wall, rss / 1024 }' "$scratch/$build.time"
done
echo "load average at the end:   $(cut -d' ' -f1-3 /proc/loadavg)"
cmp -s "$scratch/before.out" "$scratch/after.out" && echo "same lines: yes" || echo "same lines: no"
diff -rq "$scratch/before" "$scratch/after" >/dev/null && echo "same crops: yes" || echo "same crops: no"
