"""Sums lorvex-eval JSON reports per split and prints one Markdown table.

Usage: summarize_reports.py EVAL_DIR [VIDEO_SCORE_FILE]
A split is a folder with report.json, or a folder of such folders (the folds of a
leave-out split), whose counts are added up.

Usage: summarize_reports.py --rejection REJECTION_DIR
Tables of evaluate_rejection's reports: accuracy of the vote and of OpenCV's LBPH
and Fisherface per lighting, then per lighting and stranger rule the strangers
answered "none" and the known faces the vote names right that keep their name,
at `auto` and at the best threshold that keeps 95 % of them, then the video.
Folds are pooled with each score taken relative to its fold's auto threshold.
"""
import json
import math
import pathlib
import sys

LIGHTINGS = ["none", "clahe", "tan-triggs"]
RULES = ["fisher-voted", "fisher-ratio", "pca-residual", "pca-voted", "pca-ratio", "vote-margin", "decision",
         "decision-mean"]
# (title, file-name test) in table order; a report belongs to the first group it fits.
REJECTION_GROUPS = [
    ("ORL 5/5 (40 people)", lambda n: n == "orl"),
    ("ORL 30 known + 10 strangers (s31-s40)", lambda n: n == "orl-strangers"),
    ("ORL, 10 strangers in turn (4 splits)", lambda n: n.startswith("orl-rotation-")),
    ("Yale leave-one-condition-out", lambda n: n.startswith("yale-loo-") and not n.startswith("yale-loo-people-")),
    ("Yale leave-one-condition-out, 5 of 15 strangers (33 folds)", lambda n: n.startswith("yale-loo-people-")),
    ("Yale 6/5 by condition", lambda n: n == "yale-6-5"),
    ("Yale leave-one-image-out", lambda n: n.startswith("yale-loio-")),
]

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


def rejection_groups(folder):
    groups = {title: [] for title, _ in REJECTION_GROUPS}
    for path in sorted(folder.glob("*.json")):
        for title, fits in REJECTION_GROUPS:
            if fits(path.stem):
                groups[title].append(json.loads(path.read_text()))
                break
    return [(title, groups[title]) for title, _ in REJECTION_GROUPS if groups[title]]


def lighting_runs(reports, lighting):
    return [run for report in reports for run in report["lightings"] if run["lighting"] == lighting]


def accuracy_row(title, reports):
    cells = {"vote": [], "lbph": [], "fisherface": []}
    known = 0
    for lighting in LIGHTINGS:
        faces = [f for run in lighting_runs(reports, lighting) for f in run["faces"] if not f["stranger"]]
        known = len(faces)
        for answer in cells:
            cells[answer].append(pct(sum(f[answer] == f["label"] for f in faces), len(faces)))
    return [title, str(known)] + [" / ".join(cells[a]) for a in cells]


def pooled(runs, rule, calibration="auto"):
    """Known-right and named-stranger scores minus their fold's auto threshold, and
    the strangers the vote already answered none."""
    known, strangers, answered_none = [], [], 0
    for run in runs:
        threshold = run[calibration][rule]
        if threshold is None:  # no held-out face to calibrate from: nothing rejected
            threshold = math.inf
        for f in run["faces"]:
            score = f["scores"][rule] - threshold
            if f["stranger"]:
                if f["vote"] == "none":
                    answered_none += 1
                else:
                    strangers.append(score)
            elif f["vote"] == f["label"]:
                known.append(score)
    return known, strangers, answered_none


def tradeoff(known, strangers, answered_none, threshold):
    rejected = answered_none + sum(s > threshold for s in strangers)
    kept = sum(k <= threshold for k in known)
    return rejected / (len(strangers) + answered_none), kept / len(known)


def best_keeping(known, strangers, answered_none, share):
    """Strangers rejected at the lowest threshold that keeps `share` of the known."""
    ordered = sorted(known)
    threshold = ordered[max(1, math.ceil(share * len(ordered))) - 1]
    return tradeoff(known, strangers, answered_none, threshold)[0]


def rejection_cells(runs, rule):
    known, strangers, none = pooled(runs, rule)
    if not strangers and not none:
        return None
    rejected, kept = tradeoff(known, strangers, none, 0.0)
    best = best_keeping(known, strangers, none, 0.95)
    return f"{100 * rejected:.1f}% / {100 * kept:.1f}% | {100 * best:.1f}%"


def print_table(caption, header, rows):
    """A caption line, then a Markdown table; a header cell may name several
    columns, separated by " | "."""
    print()
    print(caption)
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + " --- |" * sum(cell.count("|") + 1 for cell in header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def rule_rows(stranger_groups):
    for lighting in LIGHTINGS:
        for rule in RULES:
            cells = [rejection_cells(lighting_runs(r, lighting), rule) or "- | -" for _, r in stranger_groups]
            yield [lighting, rule] + cells


def calibration_rows(stranger_groups):
    for lighting in LIGHTINGS:
        for calibration, title in (("auto", "all (auto)"), ("autoNearestRight", "nearest right"),
                                   ("autoVoteRight", "vote right")):
            cells = []
            for _, reports in stranger_groups:
                known, strangers, none = pooled(lighting_runs(reports, lighting), "fisher-ratio", calibration)
                rejected, kept = tradeoff(known, strangers, none, 0.0)
                cells.append(f"{100 * rejected:.1f}% / {100 * kept:.1f}%")
            yield [lighting, title] + cells


def video_rows(folder):
    for lighting in LIGHTINGS:
        cells = [lighting]
        for mode in ("off", "auto"):
            path = folder / f"video.{lighting}.{mode}.score"
            lines = path.read_text().splitlines() if path.exists() else []
            found = [line.split(": ", 1)[1] for line in lines if line.startswith("of the detected")]
            cells.append(found[0] if found else "-")
        yield cells


def main_rejection(folder):
    groups = rejection_groups(folder)
    print_table("Accuracy on the known people's test faces (right names), per lighting none / clahe / tan-triggs:",
                ["split", "known test faces", "vote", "OpenCV LBPH", "OpenCV Fisherface"],
                [accuracy_row(title, reports) for title, reports in groups])
    stranger_groups = [(t, r) for t, r in groups if any(f["stranger"] for run in lighting_runs(r, "none")
                                                        for f in run["faces"])]
    print_table("Strangers answered none / known faces named right that keep their name, at `auto`; then the "
                "strangers answered none at the best threshold that keeps 95 % of those known faces:",
                ["lighting", "rule"] + [f"{t}: auto | best at 95 %" for t, _ in stranger_groups],
                rule_rows(stranger_groups))
    print_table("The default rule (fisher-ratio) calibrated on all held-out training faces (`auto`), on those "
                "their round's nearest face named right, and on those its vote named right:",
                ["lighting", "calibration"] + [t for t, _ in stranger_groups], calibration_rows(stranger_groups))
    if list(folder.glob("video.*.score")):
        print_table("Known-people video (67 frames x 3 ORL faces), right / none / wrong of the detected faces:",
                    ["lighting", "rejection off", "rejection auto"], video_rows(folder))


def main():
    if sys.argv[1] == "--rejection":
        main_rejection(pathlib.Path(sys.argv[2]))
        return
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
