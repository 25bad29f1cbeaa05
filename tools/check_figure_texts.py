#!/usr/bin/env python3
"""Checks a figure's text report (tv_render_png DOC OUT.png WxH --texts FILE).

usage: check_figure_texts.py TEXTS WxH [--labels] [--work N]

Reports every text past the figure's edge, every two texts that overlap, and with --labels every 2-D subplot
whose x or y axis shows fewer than two labels (an axis with labels at all, or with a title) or keeps an axis title
beside fewer than two labels. Roles: xtick, ytick, alttick, ztick, xtitle, ytitle, alttitle, ztitle, title, text,
legend, other. Text elements (role text) may stand anywhere in their subplot, over any other text (a legend's
too), and are not checked for overlaps. A subplot with z labels or a z title is a 3-D box, whose axes need not
show two labels. With --work N it reports every subplot whose layout measured more than N texts (the report's
"measured" lines). Exit status 0 when nothing is reported, 1 otherwise.
"""
import sys
from collections import defaultdict


def read(path):
    """The texts, and each subplot's layout work: {subplot: (measured, asked)}."""
    texts, work = [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4 and parts[1] == "measured":
                work[int(parts[0])] = (int(parts[2]), int(parts[3]))
                continue
            if len(parts) < 7:
                continue
            texts.append((int(parts[0]), parts[1], *map(float, parts[2:6]), "\t".join(parts[6:])))
    return texts, work


def overlap(a, b):
    return min(a[4], b[4]) - max(a[2], b[2]) > 1e-3 and min(a[5], b[5]) - max(a[3], b[3]) > 1e-3


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    texts, work = read(sys.argv[1])
    width, height = map(float, sys.argv[2].split("x"))
    labels = "--labels" in sys.argv[3:]
    options = sys.argv[3:]
    bound = int(options[options.index("--work") + 1]) if "--work" in options[:-1] else None
    problems = []
    for subplot, (measured, _) in sorted(work.items()):
        if bound is not None and measured > bound:
            problems.append(f"subplot {subplot}: its layout measured {measured} texts, more than {bound}")
    for t in texts:
        if t[2] < -1e-3 or t[3] < -1e-3 or t[4] > width + 1e-3 or t[5] > height + 1e-3:
            problems.append(f"past the edge: {t}")
    settled = [t for t in texts if t[1] not in ("text",)]
    for i, a in enumerate(settled):
        for b in settled[i + 1:]:
            if overlap(a, b):
                problems.append(f"overlap: {a} and {b}")
    if labels:
        roles = defaultdict(lambda: defaultdict(int))
        for t in texts:
            roles[t[0]][t[1]] += 1
        for subplot, r in sorted(roles.items()):
            if r.get("ztick", 0) or r.get("ztitle", 0):
                continue
            for axis in ("x", "y", "alt"):
                ticks, title = r.get(axis + "tick", 0), r.get(axis + "title", 0)
                if title and ticks < 2:
                    problems.append(f"subplot {subplot}: {axis} title beside {ticks} labels")
                if axis != "alt" and ticks < 2 and (r.get("xtick", 0) or r.get("ytick", 0)):
                    problems.append(f"subplot {subplot}: {ticks} {axis} labels")
    for p in problems:
        print(p)
    print(f"{len(texts)} texts, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
