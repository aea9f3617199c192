#!/usr/bin/env python3
"""Checks that every include between the rooms points down.

The rooms and their order are listed below, lowest first; a file of a room may
include its own room's headers and those of the rooms it stands on, never one
beside or above it. Prints one line per wrong arrow and exits 1 when there is any.
Usage: check_layout.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

# room: the rooms it may include (besides itself).
ROOMS = {
    "common": [],
    "common/alignment": ["common"],
    "recognizer/core": ["common"],
    "recognizer/embedding": ["common", "recognizer/core"],
    "recognizer/training": ["common", "common/alignment", "recognizer/core", "recognizer/embedding"],
    "recognizer/naming": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training"],
    "recognizer/model_file": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training"],
    "recognizer/video": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training", "recognizer/naming"],
    "recognizer/output": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training", "recognizer/naming",
                          "recognizer/video"],
    "recognizer/batch": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training", "recognizer/naming",
                         "recognizer/video", "recognizer/output"],
    "recognizer/eval": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training", "recognizer/naming",
                        "recognizer/model_file", "recognizer/video", "recognizer/output"],
    "recognizer/cli": ["common", "common/alignment", "recognizer/core", "recognizer/embedding", "recognizer/training", "recognizer/naming",
                       "recognizer/model_file", "recognizer/video", "recognizer/output", "recognizer/batch"],
    "harvester/core": ["common", "common/alignment"],
    "harvester/photos": ["common", "common/alignment", "harvester/core"],
    "harvester/cli": ["common", "common/alignment", "harvester/core", "harvester/photos"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    """The room a path inside the source tree belongs to, or None."""
    for room in sorted(ROOMS, key=len, reverse=True):
        if path == room or path.startswith(room + "/"):
            return room
    return None


def wrong_arrows(root):
    for room in ROOMS:
        folder = root / room
        for source in sorted(folder.glob("*.[ch]pp")):
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = room_of(match.group(1))
                if target is None and "/" in match.group(1):
                    yield f"{source.relative_to(root)}:{number}: includes {match.group(1)}, which is in no room"
                elif target not in (None, room) and target not in ROOMS[room]:
                    yield f"{source.relative_to(root)}:{number}: {room} may not include {match.group(1)} ({target})"
        for sub in folder.iterdir() if folder.is_dir() else []:
            if sub.is_dir() and sub.name != "__pycache__" and room_of(str(sub.relative_to(root))) == room:
                yield f"{sub.relative_to(root)}: a folder inside a room; make it a room of its own"


def unlisted_rooms(root):
    for program in ("recognizer", "harvester"):
        for folder in sorted((root / program).iterdir()):
            name = f"{program}/{folder.name}"
            if folder.is_dir() and name not in ROOMS:
                yield f"{name}: a folder that is not a listed room; list it in {pathlib.Path(__file__).name}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = list(wrong_arrows(root)) + list(unlisted_rooms(root))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
