"""Draws a document with the PNG tool at several sizes and checks each text report.

    render_texts.py TOOL CHECKER SAMPLE SIZE[+labels] ...

Each size must draw within 20 s (--timeout 20) and its report pass tools/check_figure_texts.py with --work 1000
(no subplot's layout measuring more than 1000 texts) and, for a size marked +labels, --labels.
"""
import os
import subprocess
import sys
import tempfile


def main():
    tool, checker, sample = (os.path.abspath(a) for a in sys.argv[1:4])
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for spec in sys.argv[4:]:
            size, _, mark = spec.partition("+")
            texts = os.path.join(work, "texts_%s.txt" % size)
            drawn = subprocess.run([tool, sample, os.path.join(work, "out.png"), size, "--timeout", "20", "--texts",
                                    texts], capture_output=True, text=True)
            if drawn.returncode != 0:
                print("%s: exit status %d\n%s" % (size, drawn.returncode, drawn.stderr))
                failed = True
                continue
            args = [sys.executable, checker, texts, size, "--work", "1000"] + (["--labels"] if mark else [])
            checked = subprocess.run(args, capture_output=True, text=True)
            print("%s: %s" % (size, checked.stdout.strip().replace("\n", "; ")))
            failed = failed or checked.returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
