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
. "$here/side_by_side.sh"
names=(floor round fix diff reshape isequal norm nnz prod any all find log sin x+1 x.*x fliplr)
readme=(x+1@10000000 x.*x@10000000 diff@1000000 reshape@1000000 norm@1000000)
echo "== common built-ins at scale, median of 7, ms (bench/builtins_kernels.{zia,py})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
side_by_side builtins_kernels 9 1000000 10000000
