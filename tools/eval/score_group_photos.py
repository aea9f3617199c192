#!/usr/bin/env python3
"""Scores lorvex's face records (--format jsonl) on frames of the group photos
made by make_photo_frames: a face is the annotated face of faces.csv whose box
holds its centre (on the photo, where make_photo_frames put it), whose name
group_photo_listing.py gave (PHOTO_personNN); a face no box holds is a false
detection. Prints one line: faces, right, named as another, none, false
detections and how many of them were answered none.

Usage: score_group_photos.py FACES_CSV FRAMES_TXT RECORDS_JSONL
       (FRAMES_TXT: what make_photo_frames printed)
"""
import csv
import json
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: score_group_photos.py FACES_CSV FRAMES_TXT RECORDS_JSONL")
    boxes = list(csv.DictReader(open(sys.argv[1], newline="")))
    frames = {}
    for index, line in enumerate(open(sys.argv[2])):
        _, photo, x, y = line.rsplit(" ", 3)
        frames[index] = (photo.rsplit("/", 1)[-1], int(x), int(y))
    counts = {"right": 0, "another": 0, "none": 0, "false": 0, "false none": 0}
    faces = 0
    for line in open(sys.argv[3]):
        record = json.loads(line)
        if record.get("type") != "face":
            continue
        faces += 1
        photo, left, top = frames[record["frame"]]
        rect = record["rect"]
        cx, cy = rect["x"] + rect["width"] / 2 - left, rect["y"] + rect["height"] / 2 - top
        truth = None
        for box in boxes:
            x, y, w, h = (int(box[k]) for k in ("left", "top", "width", "height"))
            if box["file"] == photo and x <= cx <= x + w and y <= cy <= y + h:
                truth = photo.rsplit(".", 1)[0] + "_" + box["person"]
        if truth is None:
            counts["false"] += 1
            counts["false none"] += record["name"] == "none"
        elif record["name"] == truth:
            counts["right"] += 1
        else:
            counts["none" if record["name"] == "none" else "another"] += 1
    print(f"{faces} faces: {counts['right']} right, {counts['another']} named as another, {counts['none']} none, "
          f"{counts['false']} false detections ({counts['false none']} of them none)")


if __name__ == "__main__":
    main()
