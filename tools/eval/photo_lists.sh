#!/usr/bin/env bash
# Writes lists of the ORL and Yale photos themselves (not crops), for
# lorvex-eval --align, which cuts every face as lorvex cuts a training photo:
#   OUT/orl-train.txt, orl-test.txt        images 1-5 of each person train, 6-10 test
#   OUT/orls-train.txt, orls-test.txt      s1-s30 train on 1-5; all 40 test on 6-10
#                                          (s31-s40 strangers)
#   OUT/yale-COND-train.txt, -test.txt     one Yale condition tests, the other ten train
# subject04.sad is left out: it is a copy of subject04.normal.
# Usage: photo_lists.sh DATA_DIR OUT_DIR
set -euo pipefail
data=$1 out=$2
mkdir -p "$out"
orl=$data/att_faces yale=$data/yalefaces
: > "$out/orl-train.txt"; : > "$out/orl-test.txt"
for p in $(seq 1 40); do
  for i in 1 2 3 4 5; do echo "s$p $orl/s$p/$i.pgm" >> "$out/orl-train.txt"; done
  for i in 6 7 8 9 10; do echo "s$p $orl/s$p/$i.pgm" >> "$out/orl-test.txt"; done
done
head -150 "$out/orl-train.txt" > "$out/orls-train.txt"
cp "$out/orl-test.txt" "$out/orls-test.txt"
conditions="centerlight glasses happy leftlight noglasses normal rightlight sad sleepy surprised wink"
for c in $conditions; do
  : > "$out/yale-$c-train.txt"; : > "$out/yale-$c-test.txt"
  for s in $(seq -w 1 15); do
    for d in $conditions; do
      [ "$s.$d" = "04.sad" ] && continue
      if [ "$d" = "$c" ]; then list=test; else list=train; fi
      echo "subject$s $yale/subject$s.$d.png" >> "$out/yale-$c-$list.txt"
    done
  done
done
