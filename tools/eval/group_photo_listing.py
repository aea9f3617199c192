#!/usr/bin/env python3
"""A photo listing of the shared group photos for tessaly: one record a photo,
each annotated face of faces.csv a tag at its box centre (in percent, as a
listing gives tags), named PHOTO_personNN so that every face is its own person,
the photo fetched from BASE (a local server of the photo folder).

Usage: group_photo_listing.py GROUP_PHOTOS_DIR BASE > listing.json
       (BASE such as http://127.0.0.1:8765/)
"""
import csv
import json
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: group_photo_listing.py GROUP_PHOTOS_DIR BASE > listing.json")
    folder, base = sys.argv[1], sys.argv[2]
    photos = {}
    with open(folder + "/faces.csv", newline="") as faces:
        for row in csv.DictReader(faces):
            name = row["file"].rsplit(".", 1)[0] + "_" + row["person"]
            tag = {"name": name, "x": float(row["center_x_pct"]), "y": float(row["center_y_pct"])}
            photos.setdefault(row["file"], []).append(tag)
    # tessaly reads one key a line, each photo's tags before its source.
    listing = {"photos": [{"tags": tags, "source": base + photo} for photo, tags in photos.items()]}
    print(json.dumps(listing, indent=3))


if __name__ == "__main__":
    main()
