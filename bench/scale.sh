#!/usr/bin/env bash
# Memory at scale: bench/scale.sh [path/to/zia]. Peak resident memory and time of large arrays against numpy,
# the clean failure of an array larger than the machine, compile time and memory per 1,000 generated lines
# from 1k to 100k lines against CPython compiling (and running) the same program, and one 10 MB line.
# Every figure comes from /usr/bin/time (elapsed seconds, maximum resident KB) of a separate process.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# measure CMD...: prints "seconds KB" of one run (output discarded); fails when the command fails.
measure() {
  /usr/bin/time -f '%e %M' -o "$tmp/t" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; return 1; }
  cat "$tmp/t"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo)"
echo "== large arrays (800 MB each), zia at default settings"
printf '%-12s %9s %9s %11s %9s %9s %8s\n' case "zia s" "zia MB" "zia/array" "numpy s" "numpy MB" "zia/np"
for c in zeros rand; do
  read -r zs zk < <(measure "$zia" -e "x = $c(1e4); s = x(end, end);")
  if [ "$c" = zeros ]; then np="import numpy; x = numpy.zeros((10000, 10000)); x[:] = 0; s = x[-1, -1]"
  else np="import numpy; x = numpy.random.rand(10000, 10000); s = x[-1, -1]"; fi
  read -r ns nk < <(measure "$py" -c "$np")
  printf '%-12s %9s %9s %11s %9s %9s %8s\n' "$c(1e4)" "$zs" "$(mb "$zk")" "$(ratio "$zk" 781250)" "$ns" "$(mb "$nk")" \
    "$(ratio "$zk" "$nk")"
  if [ "$c" = zeros ]; then echo "readme-row: zeros(1e4), peak memory | $(ratio "$zk" "$nk") | numpy"; fi
done
# An array larger than the machine: the out-of-memory error, and the next command line still runs.
out="$("$zia" -e "x = zeros(1e5);" -e "disp('next')" 2>&1)" && st=0 || st=$?
if [ "$st" = 1 ] && grep -q overflow <<<"$out" && grep -q '^next$' <<<"$out"; then
  echo "zeros(1e5): fails cleanly ($(head -1 <<<"$out"))"
else
  echo "zeros(1e5): FAILED (status $st): $out"; exit 1
fi

echo "== compile (and run) of generated programs: lines 'vK = N + 2*M - abs(J);'"
printf '%-8s %9s %9s %12s %11s %11s %8s\n' lines "zia s" "zia MB" "zia ms/1k" "py compile" "py run" "zia/pyc"
for n in 1000 10000 30000 100000; do
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "v%d = %d + 2*%d - abs(%d);\n", i % 50, i, i % 7, i % 13 }' \
    > "$tmp/gen.zia"
  sed 's/;$//' "$tmp/gen.zia" > "$tmp/gen.py"
  read -r zs zk < <(measure "$zia" "$tmp/gen.zia")
  read -r pcs _ < <(measure "$py" -c "compile(open('$tmp/gen.py').read(), 'gen', 'exec')")
  read -r prs _ < <(measure "$py" "$tmp/gen.py")
  printf '%-8s %9s %9s %12s %11s %11s %8s\n' "$n" "$zs" "$(mb "$zk")" \
    "$(awk -v s="$zs" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / n }')" "$pcs" "$prs" "$(ratio "$zs" "$pcs")"
  if [ "$n" = 100000 ]; then
    echo "readme-row: compile and run 100,000 generated lines | $(ratio "$zs" "$pcs") | CPython compile()"
  fi
done

echo "== one 10 MB line: x = [0 1 ... 999; 1000 ...; ...]; (1,400 rows of 1,000 numbers; a row holds at most 32,764)"
awk 'BEGIN { printf "x = ["; for (r = 0; r < 1400; r++) { for (i = 0; i < 1000; i++) printf "%d ", r * 1000 + i; printf ";" }
             printf "]; disp(numel(x))\n" }' > "$tmp/line.zia"
awk 'BEGIN { printf "x = ["; for (r = 0; r < 1400; r++) { printf "["; for (i = 0; i < 1000; i++) printf "%d, ", r * 1000 + i;
             printf "], " } printf "]\nprint(len(x) * len(x[0]))\n" }' > "$tmp/line.py"
read -r zs zk < <(measure "$zia" "$tmp/line.zia")
read -r ps pk < <(measure "$py" "$tmp/line.py")
echo "zia: $zs s, $(mb "$zk") MB; python: $ps s, $(mb "$pk") MB (ratio $(ratio "$zs" "$ps"))"
