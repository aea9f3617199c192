#!/usr/bin/env python3
"""Scores lorvex --strangers --format jsonl on make_appearance_video's strangers videos.

Usage: score_strangers.py TRUTH RECORDS [TRUTH RECORDS ...]
  TRUTH: a video's truth.txt ("FRAME APPEARANCE NAME X Y W H" per drawn face).
  RECORDS: the records lorvex wrote for that video (with "track" and "stranger").
A face record belongs to the drawn photo that holds its rectangle's centre; a track (an appearance
record) to the drawn person most of its faces are of. Names starting with "stranger-" are people
the recognizer does not know. Prints, per video and over all of them: the strangers whose every
appearance (the track holding most of its faces) got one stranger id, the ids that hold two people
or more, the strangers' appearances named as a known person, the known people's appearances named
right, and the tracks holding faces of two people.
"""
import collections
import json
import sys


def score(truth_path, records_path):
    drawn = collections.defaultdict(list)  # frame -> [(appearance, name, x, y, w, h)]
    names = {}
    with open(truth_path) as truth:
        for line in truth:
            f, a, name, x, y, w, h = line.split()
            drawn[int(f)].append((int(a), name, int(x), int(y), int(w), int(h)))
            names[int(a)] = name
    tracks_of = collections.defaultdict(collections.Counter)  # drawn appearance -> track -> faces
    people_of = collections.defaultdict(collections.Counter)  # track -> drawn person -> faces
    records = {}
    with open(records_path) as lines:
        for line in lines:
            r = json.loads(line)
            if r["type"] == "appearance":
                records[r["track"]] = r
            if r["type"] != "face":
                continue
            cx = r["rect"]["x"] + r["rect"]["width"] / 2
            cy = r["rect"]["y"] + r["rect"]["height"] / 2
            hit = [d for d in drawn[r["frame"]] if d[2] <= cx < d[2] + d[4] and d[3] <= cy < d[3] + d[5]]
            if hit:
                tracks_of[hit[0][0]][r["track"]] += 1
                people_of[r["track"]][hit[0][1]] += 1
    seen = []  # (person, id or name) per drawn appearance, through its main track
    tally = collections.Counter()
    for a, person in sorted(names.items()):
        if a not in tracks_of:
            tally["unseen"] += 1
            continue
        main = tracks_of[a].most_common(1)[0][0]
        r = records.get(main)
        if r is None:
            tally["no appearance record"] += 1
            continue
        answer = ("stranger", r["stranger"]) if "stranger" in r else ("name", r["name"])
        seen.append((person, answer))
    mixed_tracks = sum(1 for t, people in people_of.items() if len(people) > 1 and t in records)
    return seen, tally, mixed_tracks


def report(label, seen, tally, mixed_tracks):
    ids = collections.defaultdict(set)
    holders = collections.defaultdict(set)
    strangers_named = known_right = known = strangers = 0
    for person, (kind, value) in seen:
        if person.startswith("stranger-"):
            strangers += 1
            if kind == "stranger":
                ids[person].add(value)
                holders[value].add(person)
            else:
                ids[person].add("name " + value)
                strangers_named += value != "none"
        else:
            known += 1
            known_right += kind == "name" and value == person
            if kind == "stranger":
                holders[value].add(person)
    one = sum(1 for p, given in ids.items() if len(given) == 1 and not any(str(g).startswith("name") for g in given))
    mixed = sum(1 for i, held in holders.items() if len(held) > 1)
    print("%s: strangers %d, one id across all their appearances %d (%.1f %%); ids %d, holding two people or "
          "more %d; strangers' appearances %d, named as a known person %d; known appearances %d, named right %d "
          "(%.1f %%); tracks holding two people %d; drawn appearances unseen %d" % (
              label, len(ids), one, 100.0 * one / max(1, len(ids)), len(holders), mixed, strangers, strangers_named,
              known, known_right, 100.0 * known_right / max(1, known), mixed_tracks, tally["unseen"]))
    for person in sorted(ids):
        print("  %s: %s" % (person, ", ".join(str(i) for i in sorted(ids[person], key=str))))


def main():
    if len(sys.argv) < 3 or len(sys.argv) % 2 != 1:
        print(__doc__)
        return 2
    everything, mixed_all = [], 0
    total = collections.Counter()
    for k in range(1, len(sys.argv), 2):
        seen, tally, mixed_tracks = score(sys.argv[k], sys.argv[k + 1])
        report(sys.argv[k + 1], seen, tally, mixed_tracks)
        everything += seen
        total += tally
        mixed_all += mixed_tracks
    if len(sys.argv) > 3:
        report("all videos", everything, total, mixed_all)
    return 0


if __name__ == "__main__":
    sys.exit(main())
