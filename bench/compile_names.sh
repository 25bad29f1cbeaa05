#!/usr/bin/env bash
# Times compiling texts that assign to many distinct names: bench/compile_names.sh [path/to/zia] [runs].
# 10,000 names at command level; 100,000 names in four functions of 25,000 (a function or workspace holds at
# most 32,767 names). Each text ends by printing a sum of some of its variables, checked against the value
# the generator expects, so a wrong compile is reported rather than timed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
runs="${2:-3}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# gen_top N: N assignments v1 = 1 ... vN = N, then disp(v1 + vN).
gen_top() {
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "v%d = %d;\n", i, i; printf "disp(v1 + v%d)\n", n }'
}
# gen_functions F N: F functions of N assignments each, every function returning v1 + vN; the script
# prints the sum of their results.
gen_functions() {
  awk -v f="$1" -v n="$2" 'BEGIN {
    for (k = 1; k <= f; k++) {
      printf "function r = part%d()\n", k
      for (i = 1; i <= n; i++) printf "  v%d = %d;\n", i, i + k
      printf "  r = v1 + v%d;\nend\n", n
    }
    printf "t = 0;\n"
    for (k = 1; k <= f; k++) printf "t = t + part%d();\n", k
    printf "disp(t)\n"
  }'
}

gen_top 10000 > "$tmp/names10k.zia"
gen_functions 4 25000 > "$tmp/names100k.zia"
want10k=10001
want100k=$(( 4 * (1 + 25000) + 2 * (1 + 2 + 3 + 4) ))

printf '%-12s %10s  %s\n' case "ms" result
for c in names10k names100k; do
  want_var="want${c#names}"
  want="${!want_var}"
  got="$("$zia" "$tmp/$c.zia" 2>&1 | tr -d ' ')" || true
  if [ "$got" != "$want" ]; then
    printf '%-12s %10s  %s\n' "$c" - "failed: $got (want $want)"
    continue
  fi
  times=()
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$zia" "$tmp/$c.zia" > /dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  printf '%-12s %10s  %s\n' "$c" "$median" ok
done
