#!/usr/bin/env bash
# arrayfun and cellfun with a user function: bench/mapcalls.sh [path/to/zia]. For n = 10^4, 10^5 and 10^6, the
# median ms of 5 runs of arrayfun(@g, x), the same calls as a for loop in the language, cellfun(@g, c) and
# arrayfun of an anonymous function (bench/mapcalls.zia), beside CPython's list(map(g, x)) (bench/mapcalls.py)
# and Lua 5.4's loop r[i] = g(x[i]) (bench/mapcalls.lua), from the same run, pinned by the caller; then
# arrayfun over the loop, the issue's yardstick (at most 1.3), and over the peers. Timings are taken inside each
# program and exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
lua=lua5.4
echo "== arrayfun(@g, x) with g(x) = 2 * x + 1, median of 5, ms (bench/mapcalls.{zia,py,lua})"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-9s %10s %10s %10s %10s %10s %10s %9s %9s %9s\n' n "arrayfun" "for loop" "cellfun" "anonymous" \
  "py map" "lua loop" "af/loop" "af/py" "af/lua"
for n in 10000 100000 1000000; do
  read -r a l c f < <("$zia" -e "n = $n; $(cat "$here/mapcalls.zia")")
  read -r p < <("$py" "$here/mapcalls.py" "$n")
  read -r u < <("$lua" "$here/mapcalls.lua" "$n")
  awk -v n="$n" -v a="$a" -v l="$l" -v c="$c" -v f="$f" -v p="$p" -v u="$u" 'BEGIN {
    printf "%-9s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %9.2f %9.2f %9.2f\n", n, a * 1e3, l * 1e3, c * 1e3,
      f * 1e3, p * 1e3, u * 1e3, a / l, a / p, a / u }'
  if [ "$n" = 1000000 ]; then
    awk -v a="$a" -v p="$p" -v u="$u" 'BEGIN {
      printf "readme-row: arrayfun(@g, x) of 10^6, g a user function | %.2f | CPython map\n", a / p
      printf "readme-row: arrayfun(@g, x) of 10^6, g a user function | %.2f | Lua 5.4 loop\n", a / u }'
  fi
done
