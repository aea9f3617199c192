#!/usr/bin/env python3
"""Checks that every relative link of the README and of docs/ leads somewhere.

A link [text](path), [text](path#anchor) or [text](#anchor) must name a file
or folder of the source tree, and its anchor a heading of that Markdown file,
as GitHub makes anchors of headings: lower case, spaces as hyphens, every
character but letters, digits, hyphens and underscores dropped. Links with a
scheme (https:, mailto:) are not followed. Links inside code are no links.
Prints one line per broken link and exits 1 when there is any.
Usage: check_links.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines of a Markdown text outside code blocks: number, line, and the
    line with its code spans blanked."""
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if inside or line.startswith("    ") and not line.lstrip().startswith(("-", "*", "[", "(")):
            continue
        yield number, line, re.sub(r"`[^`]*`", "", line)


def anchor_of(heading):
    slug = heading.strip().lower().replace("`", "")
    slug = re.sub(r"[^\w\- ]", "", slug)
    return slug.replace(" ", "-")


def anchors_of(path, cache={}):
    if path not in cache:
        seen = {}
        anchors = set()
        for _, line, _ in prose_lines(path.read_text(errors="replace")):
            match = HEADING.match(line)
            if not match:
                continue
            anchor = anchor_of(match.group(1))
            # GitHub numbers a heading's later namesakes: name, name-1, name-2.
            count = seen.get(anchor, 0)
            anchors.add(anchor if count == 0 else f"{anchor}-{count}")
            seen[anchor] = count + 1
        cache[path] = anchors
    return cache[path]


def broken_links(root):
    pages = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
    for page in pages:
        if not page.is_file():
            continue
        for number, _, prose in prose_lines(page.read_text(errors="replace")):
            for target in LINK.findall(prose):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                path_part, _, anchor = target.partition("#")
                where = f"{page.relative_to(root)}:{number}: {target}"
                linked = (page.parent / path_part).resolve() if path_part else page
                if not linked.exists():
                    yield f"{where}: no such file"
                elif anchor and linked.suffix == ".md" and anchor not in anchors_of(linked):
                    yield f"{where}: no heading gives the anchor #{anchor}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    problems = list(broken_links(root))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
