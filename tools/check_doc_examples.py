#!/usr/bin/env python3
"""Runs the examples of a guide, so that the guide cannot drift from what the programs do.

    check_doc_examples.py --writestate TV_WRITESTATE [--render TV_RENDER_PNG] [--zia ZIA] DOC...

A fenced block marked `tv` is a whole document: tv_writestate loads it, runs its init handlers and writes
its state, which must succeed, write a state file and print nothing on standard error. When the next fenced
block is marked `output`, the document must print exactly that (the tool's own closing line, the state's
size, is checked apart); without one it must print nothing. With --render, tv_render_png also paints each
document that has a figure into a picture: it must end 0.

A fenced block marked `zia` is a program of the language, saved as example.zia and run by `zia example.zia`;
its standard output and then its standard error must equal the `output` block that follows it (nothing when
there is none).

Prints one line per fault (document, line of the block, what went wrong) and exits 1 when there is any.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
STATE_LINE = re.compile(r"^\S+\.state: \d+ bytes, 1 instance\(s\)$")


def blocks(path):
    """Yields (line, kind, text) for each fenced block of the document."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, kind, body = i + 1, m.group(1), []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        yield start, kind, "\n".join(body) + "\n"


def examples(path):
    """Yields (line, kind, text, expected output) for each tv or zia block."""
    pending = None
    for line, kind, text in blocks(path):
        if kind == "output" and pending:
            yield pending + (text,)
            pending = None
            continue
        if pending:
            yield pending + ("",)
            pending = None
        if kind in ("tv", "zia"):
            pending = (line, kind, text)
    if pending:
        yield pending + ("",)


def differs(want, got):
    """The first differing line of two texts, as a short report."""
    w, g = want.split("\n"), got.split("\n")
    for k in range(max(len(w), len(g))):
        a = w[k] if k < len(w) else "(nothing)"
        b = g[k] if k < len(g) else "(nothing)"
        if a != b:
            return f"output line {k + 1}: expected {a!r}, got {b!r}"
    return ""


def run(argv, cwd):
    p = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return p.returncode, p.stdout, p.stderr


def check_tv(where, text, want, tools, tmp, number):
    faults = []
    doc = os.path.join(tmp, f"example{number}.tv")
    state = os.path.join(tmp, f"example{number}.state")
    with open(doc, "w", encoding="utf-8") as f:
        f.write(text)
    code, out, err = run([tools.writestate, doc, state], tmp)
    lines = out.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    closing = lines.pop() if lines else ""
    if code != 0:
        said = "; ".join(l for l in (err or out).split("\n") if l)
        faults.append(f"{where}: tv_writestate ended {code}: {said}")
    elif not STATE_LINE.match(closing) or not os.path.getsize(state):
        faults.append(f"{where}: no state written (last line {closing!r})")
    elif err:
        faults.append(f"{where}: tv_writestate wrote on standard error: {err.strip()}")
    else:
        got = "\n".join(lines) + "\n" if lines else ""
        if got != want:
            faults.append(f"{where}: {differs(want, got)}")
    if tools.render and not faults and re.search(r"^\s*figure\b", text, re.MULTILINE):
        code, out, err = run([tools.render, doc, os.path.join(tmp, f"example{number}.png")], tmp)
        if code != 0:
            drawn = "; ".join(l for l in err.split("\n") if l and not l.startswith("QStandardPaths"))
            faults.append(f"{where}: tv_render_png ended {code}: {drawn}")
    return faults


def check_zia(where, text, want, tools, tmp, number):
    # Errors name their file: the example is "example.zia" in the folder it runs in.
    with open(os.path.join(tmp, "example.zia"), "w", encoding="utf-8") as f:
        f.write(text)
    code, out, err = run([tools.zia, "example.zia"], tmp)
    got = out + err
    return [] if got == want else [f"{where}: {differs(want, got)}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--writestate", required=True)
    parser.add_argument("--render")
    parser.add_argument("--zia")
    parser.add_argument("docs", nargs="+")
    tools = parser.parse_args()
    for name in ("writestate", "render", "zia"):  # the examples run in a folder of their own
        if getattr(tools, name):
            setattr(tools, name, os.path.abspath(getattr(tools, name)))
    faults = []
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        for doc in tools.docs:
            for line, kind, text, want in examples(doc):
                count += 1
                where = f"{doc}:{line}"
                if kind == "tv":
                    faults += check_tv(where, text, want, tools, tmp, count)
                elif tools.zia:
                    faults += check_zia(where, text, want, tools, tmp, count)
                else:
                    faults.append(f"{where}: a zia example, and no --zia to run it")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"check_doc_examples: {count} examples ran as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
