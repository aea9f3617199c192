#!/usr/bin/env python3
"""Scores lorvex --features embedding --tracks --name-by track --reject off on make_scene_video's video,
at any per-face and per-track distance, by face width and by light.

Usage: score_scenes.py VIDEO_DIR RECORDS [--face T] [--track T] [--sweep]
  VIDEO_DIR: make_scene_video's folder (truth.txt, conditions.txt).
  RECORDS: what lorvex wrote with --reject off (every face and track named after the nearest person
  mean, with its distance), so that any threshold can be applied here: a face (or a track) is that
  person when its distance is at most T, else none.
A face record belongs to the drawn face whose box, widened by a fifth each way, holds its centre. An
appearance is named by the track that holds most of its faces. Prints, per face (each face's own
answer) and per appearance (its track's answer), the share of known ones named right and of
strangers' ones answered none, and how many appearance records the appearances were split into;
with --sweep, a table over thresholds for both.
"""
import collections
import json
import sys


def width_bin(w):
    return "40-54" if w < 55 else "55-69" if w < 70 else "70-99" if w < 100 else "100-139" if w < 140 else "140-200"


def read(video_dir, records_file):
    drawn = collections.defaultdict(list)
    names, light, width = {}, {}, {}
    for line in open(video_dir + "/truth.txt"):
        f, a, name, x, y, w, h = line.split()
        drawn[int(f)].append((int(a), name, int(x), int(y), int(w), int(h)))
        names[int(a)] = name
    for line in open(video_dir + "/conditions.txt"):
        a, name, kind, w = line.split()
        light[int(a)] = kind
    faces = []  # (appearance, truth, answer, distance, width)
    tracks = {}  # track -> (name, distance)
    faces_of = collections.defaultdict(collections.Counter)
    for line in open(records_file):
        r = json.loads(line)
        if r["type"] == "appearance":
            tracks[r["track"]] = (r["name"], r["score"])
        if r["type"] != "face":
            continue
        cx = r["rect"]["x"] + r["rect"]["width"] / 2
        cy = r["rect"]["y"] + r["rect"]["height"] / 2
        hit = [d for d in drawn[r["frame"]]
               if d[2] - d[4] / 5 <= cx < d[2] + d[4] * 6 / 5 and d[3] - d[5] / 5 <= cy < d[3] + d[5] * 6 / 5]
        if not hit:
            continue
        a, truth, w = hit[0][0], hit[0][1], hit[0][4]
        faces.append((a, truth, r.get("faceName", r["name"]), r["nearestDistance"], w))
        faces_of[a][r["track"]] += 1
    return names, light, faces, tracks, faces_of


def right(truth, name, distance, threshold):
    answer = name if distance <= threshold else "none"
    return answer == "none" if truth.startswith("stranger-") else answer == truth


def face_shares(faces, threshold, light, key=None):
    tally = collections.Counter()
    for a, truth, name, d, w in faces:
        kind = "stranger" if truth.startswith("stranger-") else "known"
        group = key(a, w) if key else ""
        tally[(group, kind)] += 1
        tally[(group, kind, "right")] += right(truth, name, d, threshold)
    return tally


def track_shares(names, tracks, faces_of, threshold):
    tally = collections.Counter()
    for a, truth in names.items():
        kind = "stranger" if truth.startswith("stranger-") else "known"
        tally[kind] += 1
        if a not in faces_of:
            continue
        main = faces_of[a].most_common(1)[0][0]
        name, d = tracks.get(main, ("none", 9))
        tally[kind + " right"] += right(truth, name, d, threshold)
    return tally


def pct(n, d):
    return 100.0 * n / d if d else float("nan")


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    face_t = float(args[args.index("--face") + 1]) if "--face" in args else 0.45
    track_t = float(args[args.index("--track") + 1]) if "--track" in args else face_t
    names, light, faces, tracks, faces_of = read(args[0], args[1])
    if "--sweep" in args:
        print("T      face known / strangers   track known / strangers")
        for t in [0.40 + 0.01 * k for k in range(21)]:
            f = face_shares(faces, t, light)
            k = track_shares(names, tracks, faces_of, t)
            print("%.2f   %5.1f / %5.1f            %5.1f / %5.1f" % (
                t, pct(f[("", "known", "right")], f[("", "known")]), pct(f[("", "stranger", "right")], f[("", "stranger")]),
                pct(k["known right"], k["known"]), pct(k["stranger right"], k["stranger"])))
        return 0
    f = face_shares(faces, face_t, light)
    k = track_shares(names, tracks, faces_of, track_t)
    print("per face at %.3f: known right %.1f %% (%d), strangers none %.1f %% (%d)" % (
        face_t, pct(f[("", "known", "right")], f[("", "known")]), f[("", "known")],
        pct(f[("", "stranger", "right")], f[("", "stranger")]), f[("", "stranger")]))
    print("by track at %.3f: known appearances right %.1f %% (%d), strangers' none %.1f %% (%d)" % (
        track_t, pct(k["known right"], k["known"]), k["known"], pct(k["stranger right"], k["stranger"]), k["stranger"]))
    split = sum(1 for a in names for t in faces_of.get(a, {}) if t in tracks)
    print("  %d appearance records hold the faces of %d appearances drawn (%d missed entirely)" % (
        split, len(names), sum(1 for a in names if not any(t in tracks for t in faces_of.get(a, {})))))
    for label, key, groups in (("by width", lambda a, w: width_bin(w), ["40-54", "55-69", "70-99", "100-139", "140-200"]),
                               ("by light", lambda a, w: light[a], ["near", "moderate", "harsh"])):
        g = face_shares(faces, face_t, light, key)
        print("  known faces right %s: %s" % (label, "  ".join(
            "%s %.1f %%" % (b, pct(g[(b, "known", "right")], g[(b, "known")])) for b in groups if g[(b, "known")])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
