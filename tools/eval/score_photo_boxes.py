#!/usr/bin/env python3
"""Scores the faces lorvex --images found on photos whose face boxes are known (the group photos'
faces.csv: file, person, left, top, width, height, ...), as score_detectors scores a video's.

Usage: score_photo_boxes.py FACES_CSV RECORDS
  RECORDS: what lorvex --images PHOTOS --format jsonl wrote (one record a face found).
A box finds a known face when its centre lies within the face's box widened by a fifth each way; a
face is found when some box finds it; a box that finds none is false. Prints the share found, by face
width, and the false boxes.
"""
import collections
import csv
import json
import os
import sys


def width_bin(w):
    return "under 40" if w < 40 else "40-69" if w < 70 else "70-99" if w < 100 else "100 and over"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    known = collections.defaultdict(list)
    with open(sys.argv[1], newline="") as table:
        for row in csv.DictReader(table):
            known[row["file"]].append(tuple(int(row[k]) for k in ("left", "top", "width", "height")))
    boxes = collections.defaultdict(list)
    with open(sys.argv[2]) as records:
        for number, line in enumerate(records, 1):
            try:
                record = json.loads(line)
            except json.JSONDecodeError:
                sys.exit("%s:%d: not a JSON record" % (sys.argv[2], number))
            if record.get("type") == "face":
                r = record["rect"]
                boxes[os.path.basename(record["file"])].append(
                    (r["x"] + r["width"] / 2, r["y"] + r["height"] / 2))
    found, false_boxes = collections.Counter(), 0
    shown = collections.Counter()
    for photo in set(known) | set(boxes):
        hit = [False] * len(known[photo])
        for cx, cy in boxes[photo]:
            any_face = False
            for i, (x, y, w, h) in enumerate(known[photo]):
                if x - w / 5 <= cx <= x + w * 6 / 5 and y - h / 5 <= cy <= y + h * 6 / 5:
                    hit[i] = any_face = True
            false_boxes += 0 if any_face else 1
        for (x, y, w, h), was in zip(known[photo], hit):
            shown[width_bin(w)] += 1
            found[width_bin(w)] += was
    total = sum(shown.values())
    print("found %.1f %% (%d of %d)  false %d" % (100.0 * sum(found.values()) / total, sum(found.values()), total,
                                                 false_boxes))
    print("by width: " + "  ".join("%s %d/%d" % (b, found[b], shown[b])
                                   for b in ("under 40", "40-69", "70-99", "100 and over") if shown[b]))


if __name__ == "__main__":
    main()
