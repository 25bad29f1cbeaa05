#!/usr/bin/env bash
# Dumps of long collections: bench/dumps.sh [path/to/zia]. Seconds of s = dumpvar(x) for a cell of numbers
# (num2cell(1:n)), a list (num2list(1:n)), a structure array (structarray('a', num2cell(1:n))) and a cell of
# strings (repmat({'ab'}, 1, n)), for n = 10^5 and 10^6, timed inside the program (bench/dumps.zia, best of 11
# or more dumps after one that is not counted); beside them dumpvar(1:1e5) and the dump of 10^5 numbers that
# make no range. Then the CPU time of whole processes (median of 5, user + system) that build the cell of 10^5
# numbers and dump it, or dump 1:1e5 instead. Targets: each collection grows at most 12x from 10^5 to 10^6
# (linear time), and the process that dumps the 10^5 cell takes at most 10x the one that dumps 1:1e5. The
# script fails when a target is missed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
echo "== dumps of long collections (bench/dumps.sh)"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
read -r -a small < <("$zia" -e "n = 1e5; ref = 1; $(cat "$here/dumps.zia")")
read -r -a large < <("$zia" -e "n = 1e6; ref = 0; $(cat "$here/dumps.zia")")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
status=0
kinds=("cell of numbers" "list" "structure array" "cell of strings")
printf '%-16s %10s %10s %8s %14s %14s\n' value "10^5 s" "10^6 s" growth "/ dumpvar(1:n)" "/ 10^5 numbers"
for k in 0 1 2 3; do
  growth="$(ratio "${large[$k]}" "${small[$k]}")"
  printf '%-16s %10s %10s %8s %14s %14s\n' "${kinds[$k]}" "${small[$k]}" "${large[$k]}" "$growth" \
    "$(ratio "${small[$k]}" "${small[4]}")" "$(ratio "${small[$k]}" "${small[5]}")"
  if awk -v g="$growth" 'BEGIN { exit !(g > 12) }'; then
    echo "target missed: ${kinds[$k]} grows ${growth}x from 10^5 to 10^6 (at most 12x)"; status=1
  fi
done
echo "dumpvar(1:1e5): ${small[4]} s; 10^5 numbers sqrt(1:1e5): ${small[5]} s"
# median_cpu CMD...: the median CPU seconds (user + system) of 5 runs.
median_cpu() {
  local times=() i t TIMEFORMAT='%3U %3S'
  for ((i = 0; i < 5; i++)); do
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    times+=("$(awk -v u="${t% *}" -v s="${t#* }" 'BEGIN { printf "%.3f\n", u + s }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
cell="$(median_cpu "$zia" -e "c = num2cell(1:1e5); s = dumpvar(c);")"
range="$(median_cpu "$zia" -e "c = num2cell(1:1e5); s = dumpvar(1:1e5);")"
r="$(ratio "$cell" "$range")"
echo "processes: dumpvar of the 10^5 cell ${cell} s, of 1:1e5 ${range} s (the same cell built): ${r}x"
if awk -v g="$r" 'BEGIN { exit !(g > 10) }'; then
  echo "target missed: the 10^5 cell's dump takes ${r}x dumpvar(1:1e5) (at most 10x)"; status=1
fi
[ "$status" = 0 ] && echo "targets met"
exit $status
