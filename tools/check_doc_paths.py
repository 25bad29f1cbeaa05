#!/usr/bin/env python3
"""Checks that the paths a document names exist in the source tree.

    check_doc_paths.py ROOT DOC... [--max-line N] [--max-words N] [--built-by SCRIPT]

A path is a word of the form folder/.../name whose first folder is an entry at ROOT (engine/, tests/, ...),
written plainly or in backticks; `*` and `<name>` stand for any characters of one name, so
`engine/zia_heap.*` and `tests/<subsystem>/test_*.cpp` must match at least one file. A source file named in
backticks under a folder that is not at ROOT is reported too (a misspelt folder). Paths under build/ and
build-sanitize/, which the build creates, are not checked, but with --built-by a program named as build/bin/NAME
must be one that SCRIPT (a path under ROOT) builds with `--target NAME`, so that a reader who ran it can run
the program. Optional limits: the longest line and the number of words of each document. Prints one line per
fault and exits 1 when there is any.
"""
import argparse
import glob
import os
import re
import sys

# A path-shaped word: name/name/... possibly ending in "/", not part of a longer word, URL or absolute path.
PATH = re.compile(r"(?<![\w./<>:-])([\w.<][\w.<>*-]*/(?:[\w.<>*-]+/)*[\w.<>*-]*)")
# Files of these kinds live in the tree, so a path to one must start at one of its folders.
SOURCE = re.compile(r"\.(cpp|h|inc|py|sh|cmake|txt|md|zia|zil|tv|out)$")
BACKTICKED = re.compile(r"`([^`\s]+)`")
GENERATED = ("build/", "build-sanitize/")
PROGRAM = "build/bin/"


def built_targets(script):
    """The names that follow --target in a build script."""
    with open(script, encoding="utf-8") as f:
        return set(re.findall(r"--target\s+([\w-]+)", f.read()))


def candidates(text):
    """Yields (path, backticked) for every path-shaped word of text."""
    ticked = set(BACKTICKED.findall(text))
    for match in PATH.finditer(text):
        word = match.group(1)
        word = (word[:-2] if word.endswith("**") else word).rstrip(".")  # bold markup, end of a sentence
        if "/" not in word:
            continue
        yield word, word in ticked


def exists(root, path):
    pattern = re.sub(r"<[\w-]+>", "*", path)
    full = os.path.join(root, pattern)
    if any(c in pattern for c in "*?["):
        return bool(glob.glob(full))
    return os.path.exists(full)


def check(root, doc, max_line, max_words, built_by=None, built=()):
    faults = []
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    entries = set(os.listdir(root))
    seen = set()
    for path, ticked in candidates(text):
        if path in seen:
            continue
        seen.add(path)
        name = path[len(PROGRAM):]
        if built_by and path.startswith(PROGRAM) and "/" not in name and name not in built:
            faults.append(f"{doc}: `{name}` is run from {PROGRAM} but {built_by} does not build it")
        if path.startswith(GENERATED):
            continue
        first = path.split("/", 1)[0]
        if first in entries:
            if not exists(root, path):
                faults.append(f"{doc}: names {path}, which does not exist")
        elif ticked and SOURCE.search(path):
            faults.append(f"{doc}: names {path}, whose folder {first}/ is not in the tree")
    lines = text.split("\n")
    if max_line:
        for number, line in enumerate(lines, 1):
            if len(line) > max_line:
                faults.append(f"{doc}:{number}: line of {len(line)} characters (at most {max_line})")
    if max_words:
        words = len(text.split())
        if words > max_words:
            faults.append(f"{doc}: {words} words (at most {max_words})")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("docs", nargs="+")
    parser.add_argument("--max-line", type=int, default=0)
    parser.add_argument("--max-words", type=int, default=0)
    parser.add_argument("--built-by")
    args = parser.parse_args()
    built = built_targets(os.path.join(args.root, args.built_by)) if args.built_by else set()
    faults = []
    for doc in args.docs:
        faults += check(args.root, os.path.join(args.root, doc), args.max_line, args.max_words, args.built_by, built)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"check_doc_paths: every path named in {', '.join(args.docs)} exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
