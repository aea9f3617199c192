#!/usr/bin/env python3
"""Scores lorvex --tracks --format jsonl on make_appearance_video's video.

Usage: score_appearances.py TRUTH RECORDS
  TRUTH: make_appearance_video's truth.txt ("FRAME APPEARANCE NAME X Y W H" per drawn face).
  RECORDS: what lorvex wrote on standard output.
A face record belongs to the drawn photo that holds its rectangle's centre. Names starting with
"stranger-" are people the recognizer does not know: right when answered "none".
Prints per face (each face's own answer: faceName when named by track) and per appearance (the
appearance record's name, and the majority of its faces' own answers) the share named right, and
how many drawn appearances were split into several tracks or tracks held several drawn ones, and
how many appearance records are not a drawn appearance's own track (extra). An appearance is named
by the track that holds most of its faces.
"""
import collections
import json
import sys


def right(truth, name):
    return name == "none" if truth.startswith("stranger-") else name == truth


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    drawn = collections.defaultdict(list)  # frame -> [(appearance, name, x, y, w, h)]
    names = {}
    with open(sys.argv[1]) as truth:
        for line in truth:
            f, a, name, x, y, w, h = line.split()
            drawn[int(f)].append((int(a), name, int(x), int(y), int(w), int(h)))
            names[int(a)] = name
    faces = collections.Counter()
    tracks_of = collections.defaultdict(collections.Counter)  # appearance -> track -> faces
    drawn_of = collections.defaultdict(set)
    own = collections.defaultdict(collections.Counter)  # appearance -> own answers
    track_name = {}
    unmatched = 0
    with open(sys.argv[2]) as records:
        for line in records:
            r = json.loads(line)
            if r["type"] == "appearance":
                track_name[r["track"]] = r["name"]
            if r["type"] != "face":
                continue
            cx = r["rect"]["x"] + r["rect"]["width"] / 2
            cy = r["rect"]["y"] + r["rect"]["height"] / 2
            hit = [d for d in drawn[r["frame"]] if d[2] <= cx < d[2] + d[4] and d[3] <= cy < d[3] + d[5]]
            if not hit:
                unmatched += 1
                continue
            a, truth = hit[0][0], hit[0][1]
            answer = r.get("faceName", r["name"])
            kind = "stranger" if truth.startswith("stranger-") else "known"
            faces[kind] += 1
            faces[kind + " right"] += right(truth, answer)
            faces[kind + " right as named"] += right(truth, r["name"])
            tracks_of[a][r["track"]] += 1
            drawn_of[r["track"]].add(a)
            own[a][answer] += 1
    print("faces: known %d, right %.1f %%; strangers %d, none %.1f %%; not on a drawn photo %d" % (
        faces["known"], 100.0 * faces["known right"] / max(1, faces["known"]), faces["stranger"],
        100.0 * faces["stranger right"] / max(1, faces["stranger"]), unmatched))
    print("faces as named (by track, when so): known right %.1f %%, strangers none %.1f %%" % (
        100.0 * faces["known right as named"] / max(1, faces["known"]),
        100.0 * faces["stranger right as named"] / max(1, faces["stranger"])))
    tally = collections.Counter()
    for a, name in sorted(names.items()):
        kind = "stranger" if name.startswith("stranger-") else "known"
        tally[kind] += 1
        if a not in tracks_of:
            tally[kind + " unseen"] += 1
            continue
        # The appearance's track is the one with most of its faces; others are
        # split-off parts, or short tracks of a second detection on the same photo.
        main, _ = tracks_of[a].most_common(1)[0]
        for t, n in tracks_of[a].items():
            if t != main:
                tally["extra faces" if n <= 2 else "split"] += 1
        tally[kind + " by track"] += right(name, track_name.get(main, "?"))
        majority = sorted(own[a].items(), key=lambda kv: (-kv[1], kv[0]))[0][0]
        tally[kind + " by majority"] += right(name, majority)
    merged = sum(1 for t, a in drawn_of.items() if len(a) > 1)
    own_tracks = {tracks_of[a].most_common(1)[0][0] for a in names if a in tracks_of}
    for kind in ("known", "stranger"):
        n = max(1, tally[kind])
        print("%s appearances: %d (%d unseen), by track %.1f %%, by majority of faces %.1f %%" % (
            kind, tally[kind], tally[kind + " unseen"], 100.0 * tally[kind + " by track"] / n,
            100.0 * tally[kind + " by majority"] / n))
    print("tracks: %d; split-off parts of 3 faces or more %d, short extra tracks (1-2 faces) %d; "
          "tracks holding several appearances %d" % (len(drawn_of), tally["split"], tally["extra faces"], merged))
    extra = [name for t, name in track_name.items() if t not in own_tracks]
    print("appearance records: %d, %d of them a drawn appearance's own track, %d extra (%d named as a known "
          "person, %d none)" % (len(track_name), len(track_name) - len(extra), len(extra),
                                sum(1 for n in extra if n != "none"), sum(1 for n in extra if n == "none")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
