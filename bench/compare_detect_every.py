#!/usr/bin/env python3
"""What a lorvex --detect-every K run keeps of the every-frame run's faces and appearances.

Usage: compare_detect_every.py EVERY.jsonl K.jsonl
  Both: lorvex --format jsonl --tracks (--name-by track) on the same video and model.
A face of the every-frame run is kept when the K run has a face in the same frame overlapping it
(intersection over union at least 0.5), and named alike when that face has its name. An appearance
(an "appearance" record) is kept when the K-run track holding most of its kept faces is an
appearance, and named alike when that appearance has its name. Prints one line of shares.
"""
import collections
import json
import sys


def records(path):
    faces = collections.defaultdict(list)  # frame -> [(rect, name, track)]
    appearances = {}  # track -> name
    with open(path) as lines:
        for line in lines:
            record = json.loads(line)
            if record["type"] == "face":
                r = record["rect"]
                faces[record["frame"]].append(((r["x"], r["y"], r["width"], r["height"]), record["name"],
                                               record.get("track")))
            elif record["type"] == "appearance":
                appearances[record["track"]] = record["name"]
    return faces, appearances


def overlap(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    inter = max(0, x1 - x0) * max(0, y1 - y0)
    union = a[2] * a[3] + b[2] * b[3] - inter
    return inter / union if union else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    every, every_appearances = records(sys.argv[1])
    k, k_appearances = records(sys.argv[2])
    total = kept = alike = 0
    matched = collections.defaultdict(collections.Counter)  # every-frame track -> K track -> faces
    for frame, faces in every.items():
        for rect, name, track in faces:
            total += 1
            best = max(k.get(frame, []), key=lambda other: overlap(rect, other[0]), default=None)
            if best is None or overlap(rect, best[0]) < 0.5:
                continue
            kept += 1
            alike += best[1] == name
            matched[track][best[2]] += 1
    shown = len(every_appearances)
    kept_appearances = alike_appearances = 0
    for track, name in every_appearances.items():
        if not matched[track]:
            continue
        k_track = matched[track].most_common(1)[0][0]
        if k_track not in k_appearances:
            continue
        kept_appearances += 1
        alike_appearances += k_appearances[k_track] == name
    share = lambda part, whole: 100.0 * part / whole if whole else 0
    print(f"faces {total}: kept {share(kept, total):.1f} %, named alike {share(alike, total):.1f} %; "
          f"appearances {shown}: kept {share(kept_appearances, shown):.1f} %, "
          f"named alike {share(alike_appearances, shown):.1f} %; "
          f"K run: {sum(len(f) for f in k.values())} faces, {len(k_appearances)} appearances")
    return 0


if __name__ == "__main__":
    sys.exit(main())
