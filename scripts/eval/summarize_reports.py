"""Sums lorvex-eval JSON reports per split and prints one Markdown table.

Usage: summarize_reports.py EVAL_DIR [VIDEO_SCORE_FILE]
A split is a folder with report.json, or a folder of such folders (the folds of a
leave-out split), whose counts are added up.
"""
import json
import pathlib
import sys

SPLITS = [
    ("orl", "ORL 5/5 (40 people)"),
    ("orl-strangers", "ORL 5/5, s1-s30 known, s31-s40 strangers"),
    ("yale-loio", "Yale leave-one-image-out (164 folds)"),
    ("yale-loo", "Yale leave-one-condition-out (11 folds)"),
    ("yale-6-5", "Yale 6/5 by condition"),
]


def reports(folder):
    if (folder / "report.json").exists():
        return [json.loads((folder / "report.json").read_text())]
    return [json.loads(p.read_text()) for p in sorted(folder.glob("*/report.json"))]


def summed(found):
    totals = {}
    thresholds = []
    for report in found:
        thresholds.append(report["suggestedThreshold"]["value"])
        for c in report["classifiers"]:
            t = totals.setdefault(c["name"], {"known": [0, 0, 0, 0], "strangers": [0, 0]})
            for i, key in enumerate(["tests", "right", "none", "wrong"]):
                t["known"][i] += c["known"][key]
            t["strangers"][0] += c["strangers"]["tests"]
            t["strangers"][1] += c["strangers"]["right"]
    return totals, thresholds


def pct(part, whole):
    return f"{100.0 * part / whole:.1f}%" if whole else "-"


def main():
    eval_dir = pathlib.Path(sys.argv[1])
    print("| split | known test faces | vote right / none / wrong | NN (100) right | "
          "NN suggested T: right / none | strangers rejected: vote / NN / NN suggested |")
    print("| --- | --- | --- | --- | --- | --- |")
    for name, title in SPLITS:
        found = reports(eval_dir / name)
        if not found:
            continue
        totals, thresholds = summed(found)
        vote, nn, sug = totals["svm vote"], totals["nn"], totals["nn suggested"]
        n = vote["known"][0]
        t = (f"{thresholds[0]:.2f}" if len(thresholds) == 1
             else f"{min(thresholds):.2f}-{max(thresholds):.2f}")
        strangers = " / ".join(pct(c["strangers"][1], c["strangers"][0]) for c in (vote, nn, sug))
        print(f"| {title} | {n} | {pct(vote['known'][1], n)} / {pct(vote['known'][2], n)} / "
              f"{pct(vote['known'][3], n)} | {pct(nn['known'][1], n)} | "
              f"T = {t}: {pct(sug['known'][1], n)} / {pct(sug['known'][2], n)} | {strangers} |")
    if len(sys.argv) > 2:
        print()
        print("Known-people video (lorvex, the vote):")
        print(pathlib.Path(sys.argv[2]).read_text().rstrip())


if __name__ == "__main__":
    main()
