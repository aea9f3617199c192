#!/usr/bin/env python3
"""Checks that every include between the rooms points down.

The rooms and what each stands on directly are listed below, lowest first; a
room may include its own headers and those of every room it stands on, directly
or through another, never one beside or above it. Every folder under
recognizer/routes/ is a naming route and every folder under common/detectors/ a
face detector: each a room of its own over the rooms a route (or a detector)
stands on, which its registry (the folder above it) stands on in turn.
Prints one line per wrong arrow and exits 1 when there is any.
Usage: check_layout.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

# room: the rooms it stands on directly.
ROOMS = {
    "common": [],
    "common/detectors": ["common"],  # the registry; stands on every detector too
    "common/alignment": ["common"],
    "recognizer/core": ["common", "common/detectors/haar"],
    "recognizer/embedding": ["common", "recognizer/core"],
    "recognizer/faces": ["common/alignment", "recognizer/core", "recognizer/embedding"],
    "recognizer/naming": ["recognizer/faces"],
    "recognizer/model_fields": ["common"],
    "recognizer/routes": [],  # the registry; stands on every route
    "recognizer/model_file": ["recognizer/routes"],
    "recognizer/training": ["recognizer/model_file", "common/detectors"],
    "recognizer/video": ["recognizer/naming"],
    "recognizer/output": ["recognizer/video"],
    "recognizer/batch": ["recognizer/output"],
    "recognizer/eval": ["recognizer/training", "recognizer/output"],
    "recognizer/cli": ["recognizer/training", "recognizer/batch"],
    "harvester/core": ["common/alignment", "common/detectors/haar"],
    "harvester/photos": ["harvester/core"],
    "harvester/cli": ["harvester/photos", "common/detectors"],
}

# What every folder of a registry stands on.
FAMILIES = {
    "common/detectors": ["common"],
    "recognizer/routes": ["recognizer/naming", "recognizer/model_fields"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rooms_of(root):
    """Every room with the rooms it stands on directly, the family folders included."""
    rooms = {room: list(below) for room, below in ROOMS.items()}
    for family, below in FAMILIES.items():
        folder = root / family
        for member in sorted(folder.iterdir()) if folder.is_dir() else []:
            if member.is_dir() and member.name != "__pycache__":
                name = f"{family}/{member.name}"
                rooms[name] = list(below)
                rooms[family].append(name)
    return rooms


def stands_on(rooms):
    """Every room's rooms below, directly or not."""
    closure = {}

    def below(room, seen=()):
        if room in closure:
            return closure[room]
        result = set()
        for direct in rooms.get(room, []):
            if direct in seen:
                continue
            result.add(direct)
            result |= below(direct, seen + (room,))
        closure[room] = result
        return result

    for room in rooms:
        below(room)
    return closure


def room_of(rooms, path):
    """The room a path inside the source tree belongs to, or None."""
    for room in sorted(rooms, key=len, reverse=True):
        if path == room or path.startswith(room + "/"):
            return room
    return None


def wrong_arrows(root, rooms, closure):
    for room in rooms:
        folder = root / room
        for source in sorted(folder.glob("*.[ch]pp")):
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = room_of(rooms, match.group(1))
                if target is None and "/" in match.group(1):
                    yield f"{source.relative_to(root)}:{number}: includes {match.group(1)}, which is in no room"
                elif target not in (None, room) and target not in closure[room]:
                    yield f"{source.relative_to(root)}:{number}: {room} may not include {match.group(1)} ({target})"
        for sub in folder.iterdir() if folder.is_dir() else []:
            if sub.is_dir() and sub.name != "__pycache__" and room_of(rooms, str(sub.relative_to(root))) == room:
                yield f"{sub.relative_to(root)}: a folder inside a room; make it a room of its own"


def unlisted_rooms(root, rooms):
    for program in ("recognizer", "harvester", "common"):
        for folder in sorted((root / program).iterdir()):
            name = f"{program}/{folder.name}"
            if folder.is_dir() and name not in rooms:
                yield f"{name}: a folder that is not a listed room; list it in {pathlib.Path(__file__).name}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    rooms = rooms_of(root)
    closure = stands_on(rooms)
    problems = list(wrong_arrows(root, rooms, closure)) + list(unlisted_rooms(root, rooms))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
