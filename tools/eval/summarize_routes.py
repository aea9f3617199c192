#!/usr/bin/env python3
"""Sums lorvex-eval --json reports of one split (one file, or the folds of a
split) and prints one line per split: each route's accuracy on the known
faces, and at the stranger rule's auto threshold the share of strangers
answered none and the share of the known faces the route names right that
keep their name.

Usage: summarize_routes.py NAME=REPORT[,REPORT...] ...   (a REPORT may be a glob)
       summarize_routes.py --answers NAME=ANSWERS[,...] ...  (descriptor_answers lines:
       the nearest person mean against the pairwise vote on the lbp-hog projection)
"""
import glob
import json
import sys

ROUTES = [  # (column, plain row, row with its stranger rule at auto)
    ("lbp-hog", "lbp-hog nearest mean", "lbp-hog nearest mean, reject auto"),
    ("designed vote", "svm vote", "svm vote, reject auto"),
    ("OpenCV LBPH", "opencv lbph", None),
    ("OpenCV Fisherface", "opencv fisherface", None),
]


def summed(paths):
    rows = {}
    for path in paths:
        with open(path) as f:
            report = json.load(f)
        for row in report["classifiers"]:
            sums = rows.setdefault(row["name"], {"known": 0, "right": 0, "strangers": 0, "none": 0})
            sums["known"] += row["known"]["tests"]
            sums["right"] += row["known"]["right"]
            sums["strangers"] += row["strangers"]["tests"]
            sums["none"] += row["strangers"]["none"]
    return rows


def percent(part, whole):
    return "–" if whole == 0 else "%.1f %%" % (100.0 * part / whole)


def line(name, rows):
    cells = [name]
    for _, plain, rejecting in ROUTES:
        r = rows.get(plain)
        cell = percent(r["right"], r["known"]) if r else "–"
        a = rows.get(rejecting) if rejecting else None
        if a and r:
            strangers = percent(a["none"], a["strangers"])
            cell += " (auto: %s / %s)" % (strangers, percent(a["right"], r["right"]))
        cells.append(cell)
    return "| " + " | ".join(cells) + " |"


def paths_of(name, files):
    paths = sorted(p for pattern in files.split(",") for p in glob.glob(pattern))
    if not paths:
        print("Error: no report for %s (%s)" % (name, files), file=sys.stderr)
    return paths


def answers(args):
    print("| split | known faces | nearest person mean | pairwise vote |")
    print("| --- | --- | --- | --- |")
    for arg in args:
        name, _, files = arg.partition("=")
        paths = paths_of(name, files)
        if not paths:
            return 1
        known = nearest = vote = 0
        for path in paths:
            with open(path) as f:
                line = json.load(f)
            known += line["known"]
            nearest += line["nearestRight"]
            vote += line["voteRight"]
        print("| %s | %d | %s | %s |" % (name, known, percent(nearest, known), percent(vote, known)))
    return 0


def main(args):
    if not args or args == ["--answers"]:
        print(__doc__.strip())
        return 2
    if args[0] == "--answers":
        return answers(args[1:])
    print("| split | " + " | ".join(column for column, _, _ in ROUTES) + " |")
    print("|" + " --- |" * (len(ROUTES) + 1))
    for arg in args:
        name, _, files = arg.partition("=")
        paths = paths_of(name, files)
        if not paths:
            return 1
        print(line(name, summed(paths)))
    print("accuracy on the known faces; auto: strangers answered none / known faces named right that keep their name")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
