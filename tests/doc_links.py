#!/usr/bin/env python3
"""Checks that every relative link of the documents leads somewhere: to a file or folder that exists
and, with a "#fragment", to a heading of that Markdown file (named as GitHub names headings).

    doc_links.py [FILE.md ...]

Without files it checks README.md, CHANGELOG.md and docs/*.md of the source tree it lies in.
Links with a scheme (https:, mailto:) are left alone, as is everything inside code. Prints one line
per broken link, "<file>:<line>: <target>: <why>", and exits with 1 when there is any.
"""
import glob
import os
import re
import sys
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`+[^`]*`+")
# [text](target "title") and ![alt](target); [name]: target; src="..." and href="..." of HTML.
INLINE = re.compile(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
HTML = re.compile(r"\b(?:src|href)=\"([^\"]+)\"")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(path):
    """(line number, text) of the lines outside fenced code, code spans blanked."""
    inside = False
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, CODE_SPAN.sub("", line)


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"[`*]|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading)
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if match:
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def targets(path):
    for number, line in prose_lines(path):
        for pattern in (INLINE, DEFINITION, HTML):
            for match in pattern.finditer(line):
                yield number, match.group(1)


def broken_links(path):
    for number, target in targets(path):
        if SCHEME.match(target):
            continue
        file_part, _, fragment = target.partition("#")
        file_part = urllib.parse.unquote(file_part.split("?")[0])
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(linked):
            yield number, target, "no such file"
        elif fragment and linked.endswith(".md") and urllib.parse.unquote(fragment) not in anchors(linked):
            yield number, target, f"no such heading in {os.path.relpath(linked, ROOT)}"


def main(paths):
    if not paths:
        paths = [os.path.join(ROOT, name) for name in ("README.md", "CHANGELOG.md")]
        paths += sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    broken = 0
    for path in paths:
        for number, target, why in broken_links(path):
            print(f"{os.path.relpath(path, ROOT)}:{number}: {target}: {why}")
            broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
