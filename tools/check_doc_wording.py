#!/usr/bin/env python3
"""Checks that documents speak of the project alone: no numbered work periods of the team, no helpers.

    check_doc_wording.py ROOT DOC...

A DOC may be a pattern (docs/*.md), so that a new page is checked without a change here.

A document names a work period with "session 12", "sessions", "session's" and the like; the option
`--session` of zia is a name of the product and is allowed. Helpers are named as people: "the other
helpers", "a helper's build", "helpers ran". What was measured when, and by whom, belongs in the commit log.
Prints one line per fault (document, line, the words) and exits 1 when there is any.
"""
import glob
import os
import re
import sys

FAULTS = [
    # "session" as a period of work, not the zia option --session.
    (re.compile(r"(?<![-\w])sessions?(?:'s?)?\b", re.IGNORECASE), "names a work period"),
    (re.compile(r"\bwork periods?\b", re.IGNORECASE), "names a work period"),
    (re.compile(r"\bhelpers'|\bhelper's\b", re.IGNORECASE), "names helpers"),
    (re.compile(r"\b(?:other|another|each|parallel)\s+helpers?\b", re.IGNORECASE), "names helpers"),
    (re.compile(r"\bby\s+(?:a|the)\s+helpers?\b", re.IGNORECASE), "names helpers"),
    (re.compile(r"\bhelpers?\s+(?:ran|run|runs|measured|wrote|built|found|took)\b", re.IGNORECASE), "names helpers"),
]


def check(path):
    faults = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for pattern, what in FAULTS:
                for match in pattern.finditer(line):
                    faults.append(f"{path}:{number}: {what}: \"{match.group(0)}\"")
    return faults


def main(argv):
    if len(argv) < 3:
        print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    root = argv[1]
    faults = []
    paths = []
    for doc in argv[2:]:
        matches = sorted(glob.glob(os.path.join(root, doc)))
        if not matches:
            faults.append(f"{doc}: no such document")
        paths += matches
    for path in paths:
        faults += check(path)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"check_doc_wording: {len(paths)} documents name no work period and no helper")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
