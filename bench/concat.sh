#!/usr/bin/env bash
# Joins of n operands: bench/concat.sh [path/to/zia]. [c{:}] and vertcat(c{:}) of n structures and of n cells,
# and [int8(1), c{:}] of n doubles (each converted to the first operand's class), beside the peer that
# bench/peer_octave.sh installs when missing (benchmark only; bench/concat.{zia,m}); each side times inside
# its program the best of two runs after an untimed one, for n = 10^5 and 10^6, and shows its growth from
# 10^5 to 10^6 (a join linear in its operands grows about 10x).
# Ratios are zia over the peer; a program that outlasts $limit seconds is stopped and shown as "-".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
limit="${CONCAT_LIMIT:-900}"
. "$here/peer_octave.sh"
. "$here/compare_lines.sh"
echo "== joins of n operands (bench/concat.sh), seconds"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
for n in 100000 1000000; do
  times "$zia" -e "n = $n;" "$here/concat.zia" > "$tmp/zia$n"
  { echo "n = $n;"; cat "$here/concat.m"; } > "$tmp/run.m"
  (cd "$tmp" && times octave-cli --norc "$tmp/run.m") > "$tmp/oct$n"
done
names=("[c{:}] of structures" "vertcat(c{:}) of structures" "[c{:}] of cells" "vertcat(c{:}) of cells"
       "[int8(1), c{:}] of numbers")
printf '%-30s %9s %9s %9s %9s %11s %11s\n' "" n zia Octave zia/Oct "zia growth" "Oct growth"
for what in "${names[@]}"; do
  for n in 100000 1000000; do
    z=$(pick "$what" "$tmp/zia$n"); o=$(pick "$what" "$tmp/oct$n")
    zg=""; og=""
    if [ "$n" = 1000000 ]; then
      zg=$(ratio "$z" "$(pick "$what" "$tmp/zia100000")"); og=$(ratio "$o" "$(pick "$what" "$tmp/oct100000")")
    fi
    printf '%-30s %9s %9s %9s %9s %11s %11s\n' "$what" "$n" "${z:--}" "${o:--}" "$(ratio "$z" "$o")" "$zg" "$og"
    words=$([ "$n" = 100000 ] && echo "10^5" || echo "10^6")
    echo "readme-row: $what, $words operands | $(ratio "$z" "$o") | Octave"
  done
done
