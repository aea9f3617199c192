#!/usr/bin/env bash
# Peak memory of lorvex reading a folder of training photos, two builds side
# by side (before_after.sh): each run's time and peak resident memory.
#
#   bombs: the ORL photos of 3 people (10 each) and, in the first one's folder,
#          a PNG of 11000 x 11000 black pixels (a 0.4 MB file, 363 MB decoded,
#          just over the 120 MP a training photo may have); trained on the
#          designed route, the video missing, so the run ends after training.
#   many:  4000 ORL photos (the 400 of 40 people, each copied 10 times) and one
#          person of one photo, so that the run stops after reading every
#          photo ("too few faces"): the peak is what the read faces hold.
#
# Usage: training_photos.sh BEFORE_BIN AFTER_BIN [bombs|many] [RUNS]
# Needs the ORL faces in ../shared/data/att_faces and GNU time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
mode=${3:-bombs}
runs=${4:-3}
orl=${ORL_DIR:-$root/../shared/data/att_faces}
[ -f "$orl/s1/1.pgm" ] || { echo "$0: no ORL faces in $orl (set ORL_DIR)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A PNG of WIDTH x HEIGHT black pixels, its rows deflated as they are made.
png_bomb() {
  python3 - "$1" "$2" "$3" <<'EOF'
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
deflate = zlib.compressobj(9)
row = bytes(1 + 3 * width)
data = b"".join(deflate.compress(row) for _ in range(height)) + deflate.flush()
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
    out.write(chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
}

people="$scratch/people"
case "$mode" in
  bombs)
    for s in 1 2 3; do
      mkdir -p "$people/s$s"
      cp "$orl/s$s/"*.pgm "$people/s$s/"
    done
    png_bomb "$people/s1/bomb.png" 11000 11000
    echo "bomb.png: $(stat -c %s "$people/s1/bomb.png") bytes, 11000 x 11000"
    args=(--training "$people" --features pixels --video "$scratch/missing.avi" --progress=false)
    ;;
  many)
    for s in $(seq 1 40); do
      mkdir -p "$people/s$s"
      for copy in $(seq 1 10); do
        for i in $(seq 1 10); do cp "$orl/s$s/$i.pgm" "$people/s$s/$copy-$i.pgm"; done
      done
    done
    mkdir -p "$people/zz"
    cp "$orl/s1/1.pgm" "$people/zz/"
    args=(--training "$people" --features pixels --video "$scratch/missing.avi" --progress=false)
    ;;
  *)
    echo "usage: $0 BEFORE_BIN AFTER_BIN [bombs|many] [RUNS]" >&2
    exit 2
    ;;
esac
echo "$(find "$people" -type f | wc -l) photos"
bash "$root/bench/before_after.sh" "$before" "$after" "$runs" "${args[@]}"
