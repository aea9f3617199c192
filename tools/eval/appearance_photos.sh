#!/usr/bin/env bash
# The known people of make_appearance_video as a folder of photos, for
# lorvex --training DIR: the same photos its train.txt crops were cut from
# (ORL s1-s6 images 1-5; Yale A subjects 04 and 05 in normal, noglasses, happy,
# centerlight and sleepy), one folder per person under the video's names.
# With "yale" (the video made with "yale"): Yale A subjects 04-11 in those five
# conditions; with "strangers" (the videos made with "strangers 1|2"): ORL s1,
# s2 and Yale A subjects 04 and 05.
#
# Usage: tools/eval/appearance_photos.sh DATA_DIR OUT_DIR [yale|strangers]   (OUT_DIR must not exist)
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ $# -eq 3 ] && [ "$3" != yale ] && [ "$3" != strangers ]; }; then
  echo "Usage: $0 DATA_DIR OUT_DIR [yale|strangers]" >&2
  exit 2
fi
data=$1 out=$2
if [ -e "$out" ]; then
  echo "Error: $out exists already" >&2
  exit 1
fi
mkdir -p "$out"
if [ $# -eq 3 ] && [ "$3" = strangers ]; then
  orl="1 2" yale="04 05"
elif [ $# -eq 3 ]; then
  orl="" yale="04 05 06 07 08 09 10 11"
else
  orl="1 2 3 4 5 6" yale="04 05"
fi
for s in $orl; do
  mkdir "$out/s$s"
  for i in 1 2 3 4 5; do cp "$data/att_faces/s$s/$i.pgm" "$out/s$s/$i.pgm"; done
done
for s in $yale; do
  mkdir "$out/yale$s"
  for look in normal noglasses happy centerlight sleepy; do
    cp "$data/yalefaces/subject$s.$look.png" "$out/yale$s/$look.png"
  done
done
