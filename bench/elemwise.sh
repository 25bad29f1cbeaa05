#!/usr/bin/env bash
# Element-wise built-ins of a stored array: bench/elemwise.sh [path/to/zia]. For x of n = 10^5, 10^6 and 10^7
# numbers, the median ms of 7 runs of y = f(x) for exp, log, sin, cos, sqrt and abs, first into a y that held a
# scalar and then again into the y the first call made (bench/elemwise_kernels.zia), beside numpy's y = f(x)
# twice in a row (bench/elemwise_kernels.py), from the same run, pinned by the caller. Timings are taken inside
# each program (tic/toc, time.perf_counter) and exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
. "$here/side_by_side.sh"
names=("exp first" "exp again" "log first" "log again" "sin first" "sin again" "cos first" "cos again"
       "sqrt first" "sqrt again" "abs first" "abs again")
echo "== y = f(x) of a stored x, median of 7, ms (bench/elemwise_kernels.{zia,py})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
readme=("exp first@10000000" "exp again@10000000" "log again@10000000" "sin again@10000000" "cos again@10000000"
        "sqrt again@10000000" "abs again@10000000")
readme_what="y = f(x), x stored, %s, of %s"
side_by_side elemwise_kernels 12 100000 1000000 10000000
