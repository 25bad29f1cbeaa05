#!/usr/bin/env python3
"""The matcher benchmark's peer: Python's re finding every match of each case of bench_regexp. Prints one
figure per case, the best of PASSES runs in milliseconds, or -1 when a run did not end within LIMIT seconds
(each case runs in a child process that is killed at the limit).

usage: regexp_re.py PASSES LIMIT
"""
import subprocess
import sys

# Pattern, text (a Python expression): the same cases, in the same order, as bench_regexp.cpp.
CASES = [
    (r"(a+)+b", "'a' * 100000"),
    (r"(a|b|ab)*c", "'ab' * 1000"),
    (r"(\w+)@(\w+)[.]com", "'mail to someone@example.com or x@y.org; ' * 20000"),
    (r"\d+-\d+", "'tel 555-1234, fax 555-98765 ' * 30000"),
]

CHILD = """
import re, sys, time
pattern, text, passes = sys.argv[1], eval(sys.argv[2]), int(sys.argv[3])
compiled = re.compile(pattern)
best = 1e300
for _ in range(passes):
    t0 = time.perf_counter()
    found = sum(1 for _ in compiled.finditer(text))
    best = min(best, time.perf_counter() - t0)
print(best * 1000)
"""


def main():
    passes, limit = int(sys.argv[1]), float(sys.argv[2])
    for pattern, text in CASES:
        try:
            out = subprocess.run([sys.executable, "-c", CHILD, pattern, text, str(passes)], capture_output=True,
                                 text=True, timeout=limit, check=True).stdout
            print(float(out))
        except subprocess.TimeoutExpired:
            print(-1)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
