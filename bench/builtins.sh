#!/usr/bin/env bash
# Common built-ins at scale: bench/builtins.sh [path/to/zia]. For x = rand(1, n), n = 10^6 and 10^7, the median
# seconds of 7 runs of floor, round, fix, diff, reshape, isequal, norm, nnz, prod, any, all, find(x > 0.99), log,
# sin, x + 1, x .* x and fliplr (bench/builtins_kernels.zia) beside numpy's counterparts (bench/builtins_kernels.py;
# reshape against a reshaped copy, fliplr against np.flip's view), from the same run, pinned by the caller.
# Timings are taken inside each program (tic/toc, time.perf_counter) and exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
names=(floor round fix diff reshape isequal norm nnz prod any all find log sin x+1 x.*x fliplr)
echo "== common built-ins at scale, median of 7, ms (bench/builtins_kernels.{zia,py})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
for n in 1000000 10000000; do
  read -r -a zk < <("$zia" -e "n = $n; $(cat "$here/builtins_kernels.zia")")
  read -r -a pk < <("$py" "$here/builtins_kernels.py" "$n")
  printf '%-9s %9s %9s %8s\n' "n=$n" zia numpy zia/np
  for j in "${!names[@]}"; do
    awk -v nm="${names[$j]}" -v a="${zk[$j]}" -v b="${pk[$j]}" \
      'BEGIN { printf "%-9s %9.2f %9.2f %8.2f\n", nm, a * 1e3, b * 1e3, (b > 0 ? a / b : 0) }'
  done
done
