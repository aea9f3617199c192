#!/usr/bin/env python3
"""Scores people added to a model (lorvex --add-person, --name-stranger) on make_appearance_video's videos.

Usage: score_enrolment.py DRAWN=NAME[,DRAWN=NAME ...] TRUTH BEFORE AFTER [TRUTH BEFORE AFTER ...]
  DRAWN=NAME: a drawn person (as truth.txt names them, e.g. stranger-s31) the new model knows as NAME.
  TRUTH: a video's truth.txt; BEFORE and AFTER: the records (--format jsonl --tracks) the model before
  and the model after the enrolment wrote for that video.
Each drawn appearance is answered by the track holding most of its faces (as score_strangers.py
matches them). Prints, per video and over all: the added people's appearances named as the new name
after (and what they were before), and the other appearances whose answer is the same before and after.
"""
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from score_strangers import score  # noqa: E402


def answers(truth, records):
    seen, _, _ = score(truth, records)
    return [(person, value) for person, (kind, value) in seen]


def report(label, rows, added):
    tally = collections.Counter()
    before_of = collections.defaultdict(collections.Counter)
    for person, before, after in rows:
        if person in added:
            tally["added"] += 1
            tally["added right"] += after == added[person]
            before_of[person][before] += 1
        else:
            tally["others"] += 1
            tally["others unchanged"] += before == after
    print("%s: added people's appearances %d, named as added %d; other appearances %d, answered as before %d" % (
        label, tally["added"], tally["added right"], tally["others"], tally["others unchanged"]))
    for person in sorted(before_of):
        print("  %s (now %s) before: %s" % (person, added[person], ", ".join(
            "%s x%d" % (str(v), n) for v, n in sorted(before_of[person].items(), key=str))))


def main():
    if len(sys.argv) < 5 or (len(sys.argv) - 2) % 3 != 0:
        print(__doc__)
        return 2
    added = dict(pair.split("=", 1) for pair in sys.argv[1].split(","))
    everything = []
    for k in range(2, len(sys.argv), 3):
        truth, before, after = sys.argv[k:k + 3]
        one, two = answers(truth, before), answers(truth, after)
        if [p for p, _ in one] != [p for p, _ in two]:
            print("%s: the two runs saw other appearances" % after)
            return 1
        rows = [(p, b, a) for (p, b), (_, a) in zip(one, two)]
        report(after, rows, added)
        everything += rows
    if len(sys.argv) > 5:
        report("all videos", everything, added)
    return 0


if __name__ == "__main__":
    sys.exit(main())
