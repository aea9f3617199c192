#!/usr/bin/env python3
"""Checks that every include between the rooms points down.

The rooms and what each stands on directly are listed below, lowest first; a
room may include its own headers and those of every room it stands on, directly
or through another, never one beside or above it. Every folder under
recognizer/routes/ is a naming route and every folder under common/detectors/ a
face detector: each a room of its own over the rooms a route (or a detector)
stands on, which its registry (the folder above it) stands on in turn.

A test may add rooms to the product's, to show that a route or a detector is a
folder of its own: tests/extensions/ROUTE_OR_DETECTOR/ is a room over what a
product route (or detector) stands on, and tests/extensions/ itself a program's
room over the command line and them (EXTENSIONS).

Around the product: testing/ is the helpers' room, which may include any
product room and which no product room includes. A unit test in
tests/unit/ROOM/ includes ROOM, the rooms below it and testing/; the tests of
programs and of the system, the fuzz targets, the benches and the tools include
product rooms and testing/, never a test, a bench or a tool. Every folder
under tests/, bench/ and tools/ is one of the kinds listed below.
Prints one line per problem and exits 1 when there is any.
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
    "recognizer/routes": ["common/detectors"],  # the registry; stands on every route
    "recognizer/model_file": ["recognizer/routes"],
    "recognizer/training": ["recognizer/model_file", "common/detectors", "recognizer/strangers"],
    "recognizer/strangers": ["common"],
    "recognizer/video": ["recognizer/naming"],
    "recognizer/output": ["recognizer/video"],
    "recognizer/batch": ["recognizer/output"],
    "recognizer/eval": ["recognizer/training", "recognizer/output"],
    "recognizer/index": ["recognizer/batch", "recognizer/training", "recognizer/strangers"],
    "recognizer/cli": ["recognizer/training", "recognizer/batch", "recognizer/index"],
    "harvester/core": ["common/alignment", "common/detectors/haar"],
    "harvester/photos": ["harvester/core"],
    "harvester/cli": ["harvester/photos", "common/detectors"],
}

# Rooms the tests add, with what each stands on directly.
EXTENSIONS = {
    "tests/extensions/pixel_mean_route": ["recognizer/naming", "recognizer/model_fields"],
    "tests/extensions/mirrored_haar": ["common", "common/detectors/haar"],
    "tests/extensions": ["recognizer/cli", "tests/extensions/pixel_mean_route", "tests/extensions/mirrored_haar"],
}

# What every folder of a registry stands on.
FAMILIES = {
    "common/detectors": ["common"],
    "recognizer/routes": ["recognizer/naming", "recognizer/model_fields"],
}

# The helpers' room, and the folders of what is built around the product.
HELPERS = "testing"
AROUND = ("tests", "bench", "tools")

# The programs whose tests run them end to end (tests/programs/PROGRAM/).
PROGRAMS = ["lorvex", "lorvex-eval", "tessaly", "tessaly-list", "make_demo_data"]

# Folders of data, whose insides are theirs to arrange.
DATA = ["tests/expected", "tests/fixtures", "tests/fuzz/corpus"]

# The tools' folders.
TOOLS = ["tools/demo_data", "tools/embedding_reference", "tools/detector_reference", "tools/face_api_node", "tools/eval", "tools/cluster", "tools/layout"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rooms_of(root):
    """Every room with the rooms it stands on directly, the family folders included."""
    rooms = {room: list(below) for room, below in ROOMS.items()}
    rooms.update({room: list(below) for room, below in EXTENSIONS.items()})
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
                if match.group(1).split("/")[0] in (HELPERS,) + AROUND and target not in EXTENSIONS:
                    yield f"{source.relative_to(root)}:{number}: {room} may not include {match.group(1)}: product rooms never include tests, benches, tools or {HELPERS}/"
                elif target is None and "/" in match.group(1):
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


def includes(source):
    """Every quoted include of a source file with a folder in it, with its line number."""
    for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match and "/" in match.group(1):
            yield number, match.group(1)


def around_arrows(root, rooms, closure):
    """Includes of the helpers, tests, benches and tools."""
    for top in (HELPERS,) + AROUND:
        for source in sorted((root / top).rglob("*.[ch]pp")):
            path = source.relative_to(root)
            if any(str(path).startswith(data + "/") for data in DATA) or room_of(rooms, str(path)) in EXTENSIONS:
                continue
            folder = str(path.parent)
            # The room a unit test is of, from its folder's path under tests/unit/.
            unit = folder[len("tests/unit/"):] if folder.startswith("tests/unit/") else None
            for number, name in includes(source):
                first = name.split("/")[0]
                target = room_of(rooms, name)
                where = f"{path}:{number}: includes {name}"
                if first in AROUND:
                    yield f"{where}: tests, benches and tools include product rooms and {HELPERS}/ only"
                elif first == HELPERS:
                    continue
                elif target is None:
                    yield f"{where}, which is in no room"
                elif unit in rooms and target != unit and target not in closure[unit]:
                    yield f"{where} ({target}): a unit test of {unit} includes {unit}, the rooms below it and {HELPERS}/"


def allowed_folders(rooms):
    """Every folder the kinds allow under tests/, bench/ and tools/."""
    allowed = {"tests", "bench", "tools", "tests/unit", "tests/programs", "tests/system", "tests/fuzz"}
    allowed |= {f"tests/programs/{program}" for program in PROGRAMS}
    allowed |= set(DATA) | set(TOOLS) | set(EXTENSIONS)
    for room in rooms:
        parts = room.split("/")
        allowed |= {"tests/unit/" + "/".join(parts[:k]) for k in range(1, len(parts) + 1)}
    return allowed


def unknown_folders(root, rooms):
    allowed = allowed_folders(rooms)
    for top in AROUND:
        for folder in sorted(p for p in (root / top).rglob("*") if p.is_dir()):
            path = str(folder.relative_to(root))
            if folder.name == "__pycache__" or any(path.startswith(data + "/") for data in DATA):
                continue
            if path not in allowed:
                yield f"{path}: a folder of no known kind; tests go in tests/unit/ROOM, tests/programs/PROGRAM, tests/system or tests/fuzz, tools in a folder listed in {pathlib.Path(__file__).name}"
    # A test or helper beside the kinds' folders would not be built, or not be found.
    for source in sorted((root / "tests").glob("*.[ch]pp")):
        yield f"{source.relative_to(root)}: a test goes in a folder of its kind, a helper header in {HELPERS}/"
    for source in sorted((root / "tests").rglob("*.hpp")):
        path = str(source.relative_to(root))
        if room_of(rooms, path) in EXTENSIONS:
            continue
        if not any(path.startswith(data + "/") for data in DATA) and source.parent != root / "tests":
            yield f"{source.relative_to(root)}: helper headers go in {HELPERS}/"
    for source in sorted((root / "tests" / "unit").rglob("*.cpp")):
        if str(source.parent.relative_to(root / "tests" / "unit")) not in rooms:
            yield f"{source.relative_to(root)}: a unit test goes in the folder of its room"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    rooms = rooms_of(root)
    closure = stands_on(rooms)
    problems = list(wrong_arrows(root, rooms, closure)) + list(unlisted_rooms(root, rooms))
    problems += list(around_arrows(root, rooms, closure)) + list(unknown_folders(root, rooms))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
