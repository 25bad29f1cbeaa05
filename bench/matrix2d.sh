#!/usr/bin/env bash
# Whole-matrix kernels: bench/matrix2d.sh [path/to/zia] [n ...]. For A = rand(n) (n = 1000 and 3000 by default),
# the median seconds of 5 runs of the transpose, reductions and running sums along each dimension, A(:),
# reshape, both concatenations and row selections (bench/matrix2d_kernels.zia) beside numpy's counterparts
# (bench/matrix2d_kernels.py), from the same run, pinned by the caller. Timings exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
[ $# -gt 0 ] && shift
sizes=(1000 3000)
[ $# -gt 0 ] && sizes=("$@")
py=/usr/bin/python3
. "$here/side_by_side.sh"
names=("A'" "sum(A,1)" "sum(A,2)" "cumsum(A,1)" "cumsum(A,2)" "max(A,[],1)" "any(A,1)" "max(A(:))"
       "reshape" "[A;A]" "[A,A]" "A(1:2:end,:)" "A(7,:)" "A.*A+2*A")
readme=("A'@3000" "sum(A,1)@3000" "cumsum(A,1)@3000" "[A;A]@3000")
readme_what="%s, A = rand(%s)"
echo "== whole-matrix kernels, median of 5, ms (bench/matrix2d_kernels.{zia,py})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
side_by_side matrix2d_kernels 13 "${sizes[@]}"
