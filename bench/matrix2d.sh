#!/usr/bin/env bash
# Whole-matrix kernels: bench/matrix2d.sh [path/to/zia] [n ...]. For A = rand(n) (n = 1000 and 3000 by default),
# the median seconds of 5 runs of the transpose, reductions and running sums along each dimension, A(:),
# reshape, both concatenations and row selections (bench/matrix2d_kernels.zia) beside numpy's counterparts
# (bench/matrix2d_kernels.py), from the same run, pinned by the caller. Timings exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
[ $# -gt 0 ] && shift
sizes=("${@:-1000 3000}")
read -r -a sizes <<< "${sizes[*]}"
py=/usr/bin/python3
names=("A'" "sum(A,1)" "sum(A,2)" "cumsum(A,1)" "cumsum(A,2)" "max(A,[],1)" "any(A,1)" "max(A(:))"
       "reshape" "[A;A]" "[A,A]" "A(1:2:end,:)" "A(7,:)" "A.*A+2*A")
echo "== whole-matrix kernels, median of 5, ms (bench/matrix2d_kernels.{zia,py})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
for n in "${sizes[@]}"; do
  read -r -a zk < <("$zia" -e "n = $n; $(cat "$here/matrix2d_kernels.zia")")
  read -r -a pk < <("$py" "$here/matrix2d_kernels.py" "$n")
  printf '%-13s %9s %9s %8s\n' "n=$n" zia numpy zia/np
  for j in "${!names[@]}"; do
    awk -v nm="${names[$j]}" -v a="${zk[$j]}" -v b="${pk[$j]}" \
      'BEGIN { printf "%-13s %9.2f %9.2f %8.2f\n", nm, a * 1e3, b * 1e3, (b > 0 ? a / b : 0) }'
  done
done
